// SPDX-License-Identifier: MIT
// The platform layer on POSIX systems: Linux, macOS and the BSDs.
#include <poll.h>
#include <sys/select.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <limits>

#include "platform.hpp"

namespace {

bool would_block(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

// Waits until `fd` is ready for `events`; a descriptor left non-blocking by whoever started
// the program is waited on rather than given up. Whatever happens, the wait costs next to
// no processor time: when poll cannot be used (it fails with EINVAL when the descriptor limit
// is 0), select waits instead, and when that fails too, a sleep that grows with `attempts`
// (up to a tenth of a second) stands in for it. The caller retries its read or write after.
void wait_for(int fd, short events, int& attempts) {
  pollfd request{fd, events, 0};
  if (::poll(&request, 1, -1) >= 0 || errno == EINTR) return;
  if (fd >= 0 && fd < FD_SETSIZE) {
    fd_set descriptors;
    FD_ZERO(&descriptors);
    FD_SET(fd, &descriptors);
    fd_set* readable = (events & POLLIN) != 0 ? &descriptors : nullptr;
    fd_set* writable = (events & POLLOUT) != 0 ? &descriptors : nullptr;
    if (::select(fd + 1, readable, writable, nullptr, nullptr) >= 0 || errno == EINTR) return;
  }
  constexpr long longest_sleep_ns = 100'000'000;
  const long sleep_ns = std::min(longest_sleep_ns, 1'000'000L << std::min(attempts, 7));
  ++attempts;
  const timespec pause{0, sleep_ns};
  ::nanosleep(&pause, nullptr);
}

}  // namespace

namespace platform {

void start() { confine(); }

ReadResult read(int fd, char* buffer, std::size_t size) {
  int waits = 0;
  for (;;) {
    const ssize_t count = ::read(fd, buffer, size);
    if (count >= 0) return {.count = static_cast<std::size_t>(count)};
    if (errno == EINTR) continue;
    if (would_block(errno)) {
      wait_for(fd, POLLIN, waits);
      continue;
    }
    return {.error = errno};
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
  int waits = 0;
  while (size > 0) {
    const ssize_t count = ::write(fd, bytes, size);
    if (count > 0) {
      bytes += count;
      size -= static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && would_block(errno)) {
      wait_for(fd, POLLOUT, waits);
    } else {
      // A write that takes nothing would take nothing forever: an I/O error, as stdio has it.
      return count < 0 ? errno : EIO;
    }
  }
  return 0;
}

int unread(int fd, std::uint64_t count) {
  if (count == 0) return 0;
  // More than a buffer's worth is never unused; were it, the offset could not be moved.
  if (count > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return EOVERFLOW;
  // A call that was interrupted, or told to try again, moved nothing: it is made again, a
  // few times at most, since no system is known to give either for a seek.
  for (int attempt = 1;; ++attempt) {
    if (::lseek(fd, -static_cast<off_t>(count), SEEK_CUR) >= 0) return 0;
    if (errno == ESPIPE) return 0;
    if ((errno != EINTR && !would_block(errno)) || attempt == 8) return errno;
  }
}

}  // namespace platform
