// SPDX-License-Identifier: MIT
// The platform layer on POSIX systems: Linux, macOS and the BSDs.
#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "platform.hpp"

namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `fd` is ready for `events`; a descriptor left non-blocking by whoever started
// the program is waited on rather than given up.
void wait_for(int fd, short events) {
  pollfd request{fd, events, 0};
  while (::poll(&request, 1, -1) < 0 && errno == EINTR) {
  }
}

}  // namespace

namespace platform {

void start() {}

std::ptrdiff_t read(int fd, char* buffer, std::size_t size, int& error) {
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    if (would_block(errno)) {
      wait_for(fd, POLLIN);
      continue;
    }
    error = errno;
    return -1;
  }
}

bool read_would_wait(int fd) {
  pollfd request{fd, POLLIN, 0};
  if (::poll(&request, 1, 0) <= 0) return true;
  // Readable, or hung up (a read returns at once with the end of input). Anything else,
  // such as POLLNVAL for a terminal that poll cannot watch (macOS), counts as waiting.
  return (request.revents & (POLLIN | POLLHUP)) == 0;
}

int write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(fd, bytes, size);
    if (count > 0) {
      bytes += count;
      size -= static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && would_block(errno)) {
      wait_for(fd, POLLOUT);
    } else {
      // A write that takes nothing would take nothing forever: an I/O error, as stdio has it.
      return count < 0 ? errno : EIO;
    }
  }
  return 0;
}

void unread(int fd, std::uint64_t count) {
  if (count == 0 || count > std::numeric_limits<off_t>::max()) return;
  ::lseek(fd, -static_cast<off_t>(count), SEEK_CUR);  // fails harmlessly where unseekable
}

}  // namespace platform
