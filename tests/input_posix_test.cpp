// SPDX-License-Identifier: MIT
// The reader and the write loop on POSIX descriptors: a read that would wait must wait, not
// end the input, and a write that takes part of its bytes must go on with the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <string>
#include <thread>

#include "input.hpp"
#include "platform.hpp"

namespace {

// A pipe whose reading end is read by `read` on another thread while this one writes `text`
// after a pause, doing `meanwhile` to the reader during the pause.
template <typename Read, typename Meanwhile>
void read_late_input(bool nonblocking, const char* text, Read read, Meanwhile meanwhile) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  if (nonblocking) ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  std::thread reader{[&] {
    char buffer[16];
    Input input{ends[0], buffer};
    read(input);
  }};
  meanwhile(reader);
  const auto size = static_cast<ssize_t>(std::char_traits<char>::length(text));
  ASSERT_EQ(::write(ends[1], text, static_cast<std::size_t>(size)), size);
  reader.join();
  ::close(ends[0]);
  ::close(ends[1]);
}

// A signal that interrupts a waiting read must not be taken for the end of input.
TEST(InputPosix, RetriesAReadInterruptedByASignal) {
  static std::atomic<int> interruptions{0};
  struct sigaction action {};
  action.sa_handler = [](int) { ++interruptions; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read fails with EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  std::int32_t number = 0;
  bool stored = false;
  read_late_input(
      false, "42 ", [&](Input& input) { stored = input.read_int(number); },
      [](std::thread& reader) {
        for (int i = 0; i < 20; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          pthread_kill(reader.native_handle(), SIGUSR1);
        }
      });
  sigaction(SIGUSR1, &previous, nullptr);

  EXPECT_GT(interruptions.load(), 0);
  EXPECT_TRUE(stored);
  EXPECT_EQ(number, 42);
}

// A non-blocking descriptor with nothing in it yet is waited on, as a blocking one would be.
TEST(InputPosix, WaitsOnANonBlockingDescriptor) {
  std::int32_t number = 0;
  bool stored = false;
  int error = -1;
  read_late_input(
      true, "42 ",
      [&](Input& input) {
        stored = input.read_int(number);
        error = input.error();
      },
      [](std::thread&) { std::this_thread::sleep_for(std::chrono::milliseconds(100)); });
  EXPECT_TRUE(stored);
  EXPECT_EQ(number, 42);
  EXPECT_EQ(error, 0);
}

int before_waiting_calls = 0;

// Prompts are flushed just before a read that would wait. A read that returns at once (input
// waiting, or a pipe whose writer has gone) must not flush; a descriptor that poll cannot
// watch (as a terminal on macOS) counts as waiting, so no prompt stays unshown.
TEST(InputPosix, CallsBeforeWaitingOnlyWhenAReadWouldWait) {
  struct Case {
    const char* what;
    bool with_input;
    bool writer_closed;
    bool reader_closed;
    int expected_calls;
  };
  const Case cases[] = {
      {"input waiting in a pipe", true, false, false, 0},
      {"a pipe whose writer has gone", false, true, false, 0},
      {"a descriptor poll cannot watch", false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    if (c.with_input) {
      ASSERT_EQ(::write(ends[1], "7 ", 2), 2);
    }
    if (c.writer_closed) ::close(ends[1]);
    if (c.reader_closed) ::close(ends[0]);
    before_waiting_calls = 0;
    char buffer[16];
    Input input{ends[0], buffer, [] { ++before_waiting_calls; }};
    std::int32_t number = 0;
    EXPECT_EQ(input.read_int(number), c.with_input);
    EXPECT_EQ(before_waiting_calls, c.expected_calls);
    if (!c.reader_closed) ::close(ends[0]);
    if (!c.writer_closed) ::close(ends[1]);
  }
}

// A non-blocking socket with the smallest send buffer takes a large write a piece at a time:
// every byte must arrive once, in order, however the pieces fall.
TEST(PlatformPosix, WritesEveryByteOnceThroughPartialWrites) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  const int smallest = 1;
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &smallest, sizeof smallest);
  ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
  std::string sent(std::size_t{256} * 1024, '\0');
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>('a' + i * 7 % 26);
  std::string received;
  std::thread reader{[&] {
    char chunk[1000];
    ssize_t n;
    while ((n = ::read(ends[1], chunk, sizeof chunk)) > 0) {
      received.append(chunk, static_cast<std::size_t>(n));
    }
  }};
  EXPECT_EQ(platform::write_all(ends[0], sent.data(), sent.size()), 0);
  ::close(ends[0]);
  reader.join();
  ::close(ends[1]);
  EXPECT_TRUE(received == sent) << "received " << received.size() << " of " << sent.size()
                                << " bytes, not all in order";
}

}  // namespace
