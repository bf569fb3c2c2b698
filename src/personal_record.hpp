// SPDX-License-Identifier: MIT
// The personal record and the report that repeats it.
//
// The record is five program-wide fields, all zero or empty at start. The dialogue in main
// fills each of them at most once; report() only reads them.
#pragma once

#include <cstddef>
#include <cstdint>

// Room for a 29-byte name and its terminating NUL.
inline constexpr std::size_t name_capacity = 30;

extern std::int32_t no;
extern char name[name_capacity];
extern std::int32_t Agh;
extern float High;
extern float Weight;

// Writes the framed report of the record to standard output, ending without a newline.
void report();
