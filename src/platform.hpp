// SPDX-License-Identifier: MIT
// What differs between operating systems, behind one small interface: one implementation file
// per platform family (platform_posix.cpp, platform_windows.cpp), and one per way of confining
// the process (confine_linux.cpp with seccomp_filter.hpp, confine_windows.cpp, confine_none.cpp).
// Everything else in the program is the same code everywhere.
//
// Descriptors are the C runtime's file descriptors on every system: 0 is standard input,
// 1 standard output and 2 standard error. Errors are errno values, which std::strerror
// describes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

inline constexpr int standard_input = 0;
inline constexpr int standard_output = 1;
inline constexpr int standard_error = 2;

// Sets up the standard streams for the program and confines it; called once, before anything
// is read or written.
void start();

// Gives up for good what the dialogue does not need. Linux: no executable data (where a parent
// handed down READ_IMPLIES_EXEC, the program first starts itself again without it, or ends
// with status 1 and a message where it cannot), no descriptor but the three streams, no core,
// then every call but those on the standard streams, waiting, sleeping, private memory,
// signals to itself and the end (no file, program, socket, other process or executable
// memory: docs/confinement.md). Windows: it asks for
// four mitigation policies (no dynamic code, child processes, foreign images or extension
// points), and a policy Windows refuses is left out. Returns whether it is confined; where the
// system cannot (an emulator, a kernel or a container that refuses), it runs as before.
bool confine();

// What one read gave.
struct ReadResult {
  std::size_t count = 0;  // bytes read; none at the end of input or on an error
  int error = 0;          // the errno of a failed read, or 0
  bool ended = false;     // the input ended right after these bytes (a Ctrl-Z on Windows)
};

// Reads at most `size` bytes from `fd` into `buffer`, waiting for input however long that
// takes, even when the descriptor is non-blocking. Where text streams end at a marker byte
// (Ctrl-Z on Windows), the input ends there: the marker and what follows are not returned,
// the bytes before it are, with `ended`, and a file is left at the marker.
ReadResult read(int fd, char* buffer, std::size_t size);

// Whether a read of `fd` would wait for input. True when that cannot be known, so that a
// prompt is never left unshown.
bool read_would_wait(int fd);

// Writes all `size` bytes to `fd` as a text stream (each \n becomes the platform's line end),
// waiting while a non-blocking descriptor is full. Returns 0, or the errno of the failure.
int write_all(int fd, const char* bytes, std::size_t size);

// Moves the offset of `fd` back over `count` bytes that were read but not used, so that the
// next reader of a shared file starts where this program stopped. Returns 0, or the errno of
// the failure: the next reader would miss those bytes. A pipe, a terminal or a socket cannot
// give bytes back, and nobody could find them there again: that is no failure.
int unread(int fd, std::uint64_t count);

}  // namespace platform
