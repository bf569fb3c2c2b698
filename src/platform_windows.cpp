// SPDX-License-Identifier: MIT
// The platform layer on Windows (MinGW-w64, or MSVC).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>

#include "platform.hpp"

namespace {

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(_get_osfhandle(fd)); }

bool is_console(HANDLE handle) {
  DWORD mode = 0;
  return GetConsoleMode(handle, &mode) != 0;
}

// A text stream ends at a Ctrl-Z byte, as the C runtime's text mode has it: typed at a
// console (Ctrl-Z, then Enter), or written by old Windows and DOS tools at the end of a file.
constexpr char end_of_text = '\x1a';

// A console read asks for no more than this: larger reads can fail where the console's
// shared memory is small. Files and pipes take the caller's whole buffer.
constexpr std::size_t console_read_limit = 4096;

// Windows reports a pipe whose reader has gone as ERROR_NO_DATA, ERROR_BROKEN_PIPE or (Wine)
// ERROR_PIPE_NOT_CONNECTED, which the C runtime turns into EINVAL; it is EPIPE, as everywhere
// else.
int write_errno(DWORD system_error) {
  switch (system_error) {
    case ERROR_NO_DATA:
    case ERROR_BROKEN_PIPE:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    default:
      return errno;
  }
}

// Writes the bytes unchanged, however many calls that takes.
int write_raw(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX));
    const int count = _write(fd, bytes, chunk);
    if (count < 0) return write_errno(GetLastError());
    if (count == 0) return EIO;  // a write that takes nothing would take nothing forever
    bytes += count;
    size -= static_cast<std::size_t>(count);
  }
  return 0;
}

}  // namespace

namespace platform {

void start() {
  // Bytes pass unchanged: the C runtime's text mode makes offsets unusable for handing input
  // back. Line ends are written by write_all, and read() ends the input at a Ctrl-Z.
  _setmode(standard_input, _O_BINARY);
  _setmode(standard_output, _O_BINARY);
  _setmode(standard_error, _O_BINARY);
  confine();
}

ReadResult read(int fd, char* buffer, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  if (is_console(handle)) size = std::min(size, console_read_limit);
  const int count = _read(fd, buffer, static_cast<unsigned>(std::min<std::size_t>(size, INT_MAX)));
  if (count < 0) return {.error = errno};
  const auto* marker =
      static_cast<const char*>(std::memchr(buffer, end_of_text, static_cast<std::size_t>(count)));
  if (marker == nullptr) return {.count = static_cast<std::size_t>(count)};
  const auto kept = static_cast<std::size_t>(marker - buffer);
  // A file is left at the marker, so that the next reader of it finds its end there too.
  if (GetFileType(handle) == FILE_TYPE_DISK) {
    _lseeki64(fd, static_cast<std::int64_t>(kept) - count, SEEK_CUR);
  }
  return {.count = kept, .ended = true};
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

int unread(int fd, std::uint64_t count) {
  // Only a file can give bytes back: a pipe or a console has nothing to hand them to.
  if (count == 0 || GetFileType(handle_of(fd)) != FILE_TYPE_DISK) return 0;
  if (count > INT64_MAX) return EOVERFLOW;
  return _lseeki64(fd, -static_cast<std::int64_t>(count), SEEK_CUR) < 0 ? errno : 0;
}

}  // namespace platform
