// SPDX-License-Identifier: MIT
// Non-blocking descriptors: the program waits on them, never takes them for the end of input
// or a failed write, and does not spin while it waits.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

// Whoever started the program may have left a descriptor non-blocking: the program waits on
// it as it would on a blocking one, and waits without spinning, even where poll cannot be used
// (no descriptor may be opened, so poll fails with EINVAL). Spinning is told by the read and
// write calls the program makes, which a busy machine cannot hide as it hides processor time:
// a loop that retries at once makes tens of thousands a second, a wait a few.
struct WaitCase {
  const char* what;
  ChildSetup setup;
};

constexpr int wait_ms = 1000;
constexpr std::uint64_t calls_a_wait_may_make = 200;
// Run natively, a wait in poll or select is one call, and a read and a write before and after
// it: the sleep between tries, where it stood in for them, makes some fifteen in a second.
// (An emulator's own calls are counted with the program's.)
constexpr std::uint64_t calls_a_native_wait_may_make = 8;

void expect_waits_without_spinning(const std::vector<WaitCase>& cases) {
  // What a run costs when nothing keeps it waiting (an emulator's start-up, say).
  const ChildResult unhindered = run_program({.input = "7 Lee 21 170.5 60"});
  for (const WaitCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setup.no_descriptors && !launcher.empty()) {
      std::printf("an emulator needs descriptors of its own: skipping \"%s\"\n", c.what);
      continue;
    }
    const ChildResult result = run_program(c.setup);
    if (c.setup.no_descriptors && result.exit_status == 127) {
      std::printf(
          "a dynamically linked program cannot start without descriptors: skipping "
          "\"%s\"\n",
          c.what);
      continue;
    }
    EXPECT_EQ(result.out, text(lee_output));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
    if (c.setup.input_delay_ms > 0) {
      // The prompt was on its way before the program waited for the answer.
      EXPECT_EQ(result.out_before_input, text(prompt(0)));
    }
    if (result.read_write_calls && unhindered.read_write_calls) {
      const std::uint64_t may_make =
          launcher.empty() ? calls_a_native_wait_may_make : calls_a_wait_may_make;
      EXPECT_LT(*result.read_write_calls, *unhindered.read_write_calls + may_make)
          << "waited " << wait_ms << " ms";
    } else {
      std::printf("this system counts no read and write calls: only the output is checked\n");
    }
  }
}

TEST(Program, WaitsForAnswersOnANonBlockingInput) {
  const std::string answers = "7 Lee 21 170.5 60";
  expect_waits_without_spinning({
      {"a non-blocking input",
       {.input = answers, .input_delay_ms = wait_ms, .stdin_nonblocking = true}},
      {"and no descriptors",
       {.input = answers,
        .input_delay_ms = wait_ms,
        .stdin_nonblocking = true,
        .no_descriptors = true}},
  });
}

// Where neither poll nor select can wait (strace makes both fail), the program sleeps between
// its tries, a little longer each time: a second's wait for the answers costs a few reads,
// where a loop that retried at once would make tens of thousands.
TEST(Program, WaitsWithoutSpinningWherePollAndSelectFail) {
  if (const std::string why = why_strace_cannot_inject(); !why.empty()) GTEST_SKIP() << why;
  char trace[] = "/tmp/personal_record_trace_XXXXXX";
  const int trace_fd = ::mkstemp(trace);
  ASSERT_GE(trace_fd, 0);
  ::close(trace_fd);
  // (strace's regular expressions begin with a slash, and end with the argument.)
  const std::string waits = "/^(poll|ppoll|select|_newselect|pselect6)$";
  const ChildResult result = run_child(
      {"strace", "-qq", "-o", trace, "-e",
       "trace=/^(poll|ppoll|select|_newselect|pselect6|read|nanosleep|clock_nanosleep)$", "-e",
       "inject=" + waits + ":error=EINVAL", program},
      {.input = "7 Lee 21 170.5 60", .input_delay_ms = wait_ms, .stdin_nonblocking = true});
  std::map<std::string, std::size_t> calls;
  if (std::FILE* file = std::fopen(trace, "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, file) != nullptr) {
      const std::string_view call{line};
      calls[std::string{call.substr(0, call.find('('))}]++;
    }
    std::fclose(file);
  }
  ::unlink(trace);
  EXPECT_EQ(result.out, text(lee_output));
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_GT(calls["nanosleep"] + calls["clock_nanosleep"], 0U) << "the last resort never slept";
  EXPECT_LT(calls["read"], calls_a_wait_may_make) << "waited " << wait_ms << " ms";
}

TEST(Program, DeliversAllOutputThroughAFullNonBlockingPipe) {
  const std::string answers = "7 Lee 21 170.5 60";
  expect_waits_without_spinning({
      {"a full non-blocking output",
       {.input = answers, .stdout_full = true, .drain_delay_ms = wait_ms}},
      {"and no descriptors",
       {.input = answers, .stdout_full = true, .drain_delay_ms = wait_ms, .no_descriptors = true}},
  });
}

}  // namespace
