// SPDX-License-Identifier: MIT
// Standard output for the dialogue and the report.
//
// Text is formatted by the C library's printf conversions (or, where there is nothing to
// format, copied as it is) into a buffer of the program's own,
// and goes out through the platform's write loop, which drops no byte even when standard
// output is a non-blocking descriptor that is momentarily full. Nothing is written until
// flush() (or a full buffer), so a run whose answers are all waiting writes once.
#pragma once

#include <cstdarg>

// The compiler checks the arguments of each call against its format (and, with 0 for the
// first argument, a function that hands its format on to the printf family).
#if defined(__GNUC__)
#define PERSONAL_RECORD_PRINTF_LIKE(format_index, first_argument) \
  __attribute__((format(printf, format_index, first_argument)))
#else
#define PERSONAL_RECORD_PRINTF_LIKE(format_index, first_argument)
#endif

namespace output {

// As printf: formats `format` with its arguments onto standard output.
void print(const char* format, ...) PERSONAL_RECORD_PRINTF_LIKE(1, 2);

// As fputs: `text` as it is, with nothing to format.
void put(const char* text);

// Writes out everything held so far.
void flush();

// The errno of the first write that failed, or 0. After a failure, output is discarded.
int error();

// Writes one line straight to standard error: "personal_record: ", `lead`, then `format`
// formatted with `arguments` (handed on, as to vprintf), then a newline (the text cut at 511
// bytes). It goes through the same write loop as standard output: a non-blocking standard error
// that is momentarily full still gets the whole line. A closed standard error loses it, harmlessly.
void error_line_after(const char* lead, const char* format, std::va_list arguments)
    PERSONAL_RECORD_PRINTF_LIKE(2, 0);

// The same with no lead and the arguments in the call.
void error_line(const char* format, ...) PERSONAL_RECORD_PRINTF_LIKE(1, 2);

}  // namespace output
