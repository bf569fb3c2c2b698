// SPDX-License-Identifier: MIT
#include "output.hpp"

#include <algorithm>
#include <cassert>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "platform.hpp"

namespace {

// More than the whole output of a run: the prompts and the report come to under 700 bytes.
char held[4096];
std::size_t held_size = 0;
int first_error = 0;

// Writes straight to standard output, unless a write has failed already.
void write_out(const char* bytes, std::size_t size) {
  if (size > 0 && first_error == 0) {
    first_error = platform::write_all(platform::standard_output, bytes, size);
  }
}

PERSONAL_RECORD_PRINTF_LIKE(1, 0) void append(const char* format, std::va_list arguments) {
  std::va_list again;
  va_copy(again, arguments);
  const std::size_t room = sizeof held - held_size;
  const int length = std::vsnprintf(held + held_size, room, format, arguments);
  if (length >= 0 && static_cast<std::size_t>(length) >= room) {
    // It did not fit after what is held: make room, and format it again.
    output::flush();
    const int again_length = std::vsnprintf(held, sizeof held, format, again);
    // No piece of this program's output comes near the size of the buffer; were one to, it
    // would be cut, never written past the buffer.
    assert(again_length >= 0 && static_cast<std::size_t>(again_length) < sizeof held);
    held_size =
        again_length < 0 ? 0 : std::min(static_cast<std::size_t>(again_length), sizeof held - 1);
  } else if (length > 0) {
    held_size += static_cast<std::size_t>(length);
  }
  va_end(again);
}

}  // namespace

namespace output {

// The printf family's own form, so that the compiler checks each call's arguments against
// its format (the format attribute in output.hpp).
void print(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::va_list arguments;
  va_start(arguments, format);
  append(format, arguments);
  va_end(arguments);
}

void put(const char* text) {
  const std::size_t length = std::strlen(text);
  if (length > sizeof held - held_size) flush();
  if (length > sizeof held) {
    write_out(text, length);
    return;
  }
  std::copy_n(text, length, held + held_size);
  held_size += length;
}

void flush() {
  write_out(held, held_size);
  held_size = 0;
}

int error() { return first_error; }

void error_line_after(const char* lead, const char* format, std::va_list arguments) {
  char line[512];
  // The text fills at most sizeof line - 1 bytes, which leaves the newline its place.
  const std::size_t room = sizeof line - 1;
  std::size_t size = 0;
  for (const char* part : {"personal_record: ", lead}) {
    const std::size_t length = std::min(std::strlen(part), room - size);
    std::copy_n(part, length, line + size);
    size += length;
  }
  const int length = std::vsnprintf(line + size, room + 1 - size, format, arguments);
  if (length < 0) return;
  size = std::min(size + static_cast<std::size_t>(length), room);
  line[size++] = '\n';
  platform::write_all(platform::standard_error, line, size);
}

void error_line(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::va_list arguments;
  va_start(arguments, format);
  error_line_after("", format, arguments);
  va_end(arguments);
}

}  // namespace output
