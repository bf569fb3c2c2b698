// SPDX-License-Identifier: MIT
// The platform layer on Windows (MinGW-w64, or MSVC).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>

#include "platform.hpp"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_console(int fd) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(fd), &mode) != 0;
}

// At a console, Ctrl-Z at the start of a line, then Enter, is the end-of-input key.
constexpr char end_of_input_key = '\x1a';

// Writes the bytes unchanged, however many calls that takes.
int write_raw(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    const int count = _write(fd, bytes, chunk);
    if (count < 0) return errno;
    if (count == 0) return EIO;  // a write that takes nothing would take nothing forever
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace

namespace platform {

void start() {
  // Bytes pass unchanged: the C runtime's text mode would end a file's input at a byte 26 and
  // make offsets unusable for handing input back. Line ends are written by write_all.
  _setmode(standard_input, _O_BINARY);
  _setmode(standard_output, _O_BINARY);
}

std::ptrdiff_t read(int fd, char* buffer, std::size_t size, int& error) {
  const int count = _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  if (count < 0) {
    error = errno;
    return -1;
  }
  if (count > 0 && buffer[0] == end_of_input_key && is_console(fd)) return 0;
  return count;
}

bool read_would_wait(int fd) {
  const HANDLE handle = handle_of(fd);
  switch (GetFileType(handle)) {
    case FILE_TYPE_DISK:
      return false;
    case FILE_TYPE_PIPE: {
      DWORD available = 0;
      if (PeekNamedPipe(handle, nullptr, 0, nullptr, &available, nullptr)) return available == 0;
      return GetLastError() != ERROR_BROKEN_PIPE;  // a closed pipe reads its end at once
    }
    default:  // a console, or a device nobody can tell about
      return true;
  }
}

int write_all(int fd, const char* bytes, std::size_t size) {
  // A text stream: each \n goes out as \r\n, the platform's line end.
  char translated[1024];
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof translated) {
      if (const int error = write_raw(fd, translated, used); error != 0) return error;
      used = 0;
    }
    if (bytes[i] == '\n') translated[used++] = '\r';
    translated[used++] = bytes[i];
  }
  return write_raw(fd, translated, used);
}

void unread(int fd, std::uint64_t count) {
  if (count == 0 || count > INT64_MAX || GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return;
  _lseeki64(fd, -static_cast<std::int64_t>(count), SEEK_CUR);
}

}  // namespace platform
