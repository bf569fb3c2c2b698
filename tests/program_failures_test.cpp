// SPDX-License-Identifier: MIT
// Failures and signals: every failed read, write or hand-back ends the run with status 1 and
// its own message, and a reader that has gone ends the program as it ends any filter.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

// A write error that is not a broken pipe keeps its own reason, on every system.
TEST(Program, SaysWhyItCouldNotWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const ChildResult result =
      run_program({.input = "7 Lee 21 170.5 60", .stdout_path = "/dev/full"});
  EXPECT_EQ(result.err, text("personal_record: write error: No space left on device\n"));
  EXPECT_EQ(result.exit_status, 1);
}

// Each system call the program makes on a shared file of two records, made to fail by strace
// in turn: a transient failure (EINTR, EAGAIN) changes nothing, and any other either changes
// nothing or ends the run with status 1 and a message that says why. Above all, no run passes
// for success with the next record lost or the report unwritten.
TEST(Program, SurvivesOrReportsEachFailedSystemCall) {
  if (const std::string why = why_strace_cannot_inject(); !why.empty()) GTEST_SKIP() << why;
  const std::string records = "7 Lee 21 170.5 60\n8 Ann 22 160 50\n";
  const off_t next_record = 17;
  std::size_t reported = 0;
  for (const char* call : {"read", "write", "poll", "lseek"}) {
    for (const char* error : {"EINTR", "EAGAIN", "EIO", "EBADF", "ENOSPC", "EOVERFLOW"}) {
      for (int occurrence = 1; occurrence <= 3; ++occurrence) {
        const std::string injection = std::string{"inject="} + call + ":error=" + error +
                                      ":when=" + std::to_string(occurrence);
        SCOPED_TRACE(injection);
        const int fd = shared_file(records);
        ASSERT_GE(fd, 0);
        const ChildResult result = run_child(
            {"strace", "-qq", "-o", "/dev/null", "-e", injection, program}, {.stdin_fd = fd});
        const off_t offset = ::lseek(fd, 0, SEEK_CUR);
        ::close(fd);
        const bool unchanged = result.exit_status == 0 && result.err.empty() &&
                               result.out == text(lee_output) && offset == next_record;
        if (std::string_view{error} == "EINTR" || std::string_view{error} == "EAGAIN") {
          EXPECT_TRUE(unchanged) << "status " << result.exit_status << ", offset " << offset
                                 << ", standard error:\n"
                                 << result.err;
          continue;
        }
        if (unchanged) continue;
        ++reported;
        EXPECT_EQ(result.exit_status, 1) << "offset " << offset;
        EXPECT_TRUE(result.err.starts_with("personal_record: ") && result.err.ends_with("\n"))
            << result.err;
      }
    }
  }
  // Reads, writes and the hand-back can each fail for good: the table is not all no-ops.
  EXPECT_GT(reported, 0U);
}

struct FailureCase {
  const char* what;
  ChildSetup setup;
  std::string output;
  std::string messages;
};

// A run whose answers could not be read, or whose report could not be written, ends with
// status 1 and says why; the report is still written in full when it can be.
TEST(Program, ReportsEachFailureWithItsOwnReason) {
  if (!target_has("c-error-texts")) {
    GTEST_SKIP() << "the target's messages carry texts of its own for errno values (Windows' C "
                    "runtime, Node's WASI), not the C library's";
  }
  const std::string answers = "7 Lee 21 170.5 60";
  const std::string read_closed = "personal_record: read error: Bad file descriptor\n";
  const std::string write_full = "personal_record: write error: No space left on device\n";
  const std::vector<FailureCase> cases = {
      {"closed input", {.stdin_closed = true}, empty_output, read_closed},
      {"a directory as input",
       {.stdin_path = "/"},
       empty_output,
       "personal_record: read error: Is a directory\n"},
      {"a full disk as output", {.input = answers, .stdout_path = "/dev/full"}, "", write_full},
      {"closed output",
       {.input = answers, .stdout_closed = true},
       "",
       "personal_record: write error: Bad file descriptor\n"},
      {"both", {.stdin_closed = true, .stdout_path = "/dev/full"}, "", read_closed + write_full},
      {"a full non-blocking standard error, read later",
       {.stdin_closed = true, .stderr_full = true},
       empty_output,
       read_closed},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.setup.stdout_path == "/dev/full" && ::access("/dev/full", W_OK) != 0) {
      std::printf("no /dev/full here: skipping \"%s\"\n", c.what);
      continue;
    }
    const ChildResult result = run_program(c.setup);
    EXPECT_EQ(result.out, text(c.output));
    EXPECT_EQ(result.err, c.messages);
    EXPECT_EQ(result.exit_status, 1);
  }
}

// Like any filter, the program ends by SIGPIPE when the reader of its output has gone; on
// Windows, which has no SIGPIPE, that is a write error that says so.
TEST(Program, EndsLikeAFilterWhenNobodyReadsItsOutput) {
  if (!target_has("sigpipe") && !target_has("broken-pipe-error")) {
    GTEST_SKIP() << "the target tells a program neither by SIGPIPE nor by a write error that "
                    "its reader has gone (WASI under Node)";
  }
  const ChildResult result = run_program({.input = "7 Lee 21 170.5 60", .stdout_unread = true});
  if (target_has("sigpipe")) {
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
  } else {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, text("personal_record: write error: Broken pipe\n"));
  }
}

}  // namespace
