// SPDX-License-Identifier: MIT
// The built program end to end: answers in, report out, byte for byte.
//
// PERSONAL_RECORD_PROGRAM names another build of the program to test (for another system),
// and PERSONAL_RECORD_LAUNCHER the emulator that runs it (qemu-s390x-static, wine). A program
// whose name ends in .exe writes Windows line ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "child_process.hpp"
#include "hardest_decimals.hpp"
#include "hex.hpp"
#include "name_cut.hpp"

namespace {

std::string from_environment(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// The program is built as the tests are: with the sanitizers, or without.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool built_with_address_sanitizer = true;
#elif defined(__has_feature)
constexpr bool built_with_address_sanitizer = __has_feature(address_sanitizer);
#else
constexpr bool built_with_address_sanitizer = false;
#endif

const std::string program = from_environment("PERSONAL_RECORD_PROGRAM", PERSONAL_RECORD_PATH);
const std::string launcher = from_environment("PERSONAL_RECORD_LAUNCHER", "");
const bool windows_line_ends = program.ends_with(".exe");

ChildResult run_program(const ChildSetup& setup) {
  return run_child(launcher.empty() ? std::vector{program} : std::vector{launcher, program}, setup);
}

// `lines` with each \n turned into \r\n.
std::string with_crlf(std::string lines) {
  for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += 2) {
    lines.replace(at, 1, "\r\n");
  }
  return lines;
}

// Output text as the program writes it on its platform: \n, or \r\n on Windows.
std::string text(std::string lines) {
  return windows_line_ends ? with_crlf(std::move(lines)) : lines;
}

const std::string prompts =
    "Input No. :\nInput Your Name :\nInput Your Agh :\nInput Your High :\nInput Your Weight :";

// The whole output of a run whose answers are not echoed, for the record it should hold.
struct Record {
  std::string no, name, agh, high, weight;
};

std::string output_for(const Record& r) {
  return prompts + "----------Program By . " + r.name + "  No: " + r.no +
         "----------\n----------Welcome everyone.--------------------\nYour No. " + r.no +
         "\n:Your Name. " + r.name + "\n:Your Agh. " + r.agh + "\n:Your High. " + r.high +
         "\n:Your Weight. " + r.weight + "\n:--------------------";
}

const std::string lee_output =
    "Input No. :\n"
    "Input Your Name :\n"
    "Input Your Agh :\n"
    "Input Your High :\n"
    "Input Your Weight :----------Program By . Lee  No: 7----------\n"
    "----------Welcome everyone.--------------------\n"
    "Your No. 7\n"
    ":Your Name. Lee\n"
    ":Your Agh. 21\n"
    ":Your High. 170.500000\n"
    ":Your Weight. 60.000000\n"
    ":--------------------";

const std::string empty_output =
    "Input No. :\n"
    "Input Your Name :\n"
    "Input Your Agh :\n"
    "Input Your High :\n"
    "Input Your Weight :----------Program By .   No: 0----------\n"
    "----------Welcome everyone.--------------------\n"
    "Your No. 0\n"
    ":Your Name. \n"
    ":Your Agh. 0\n"
    ":Your High. 0.000000\n"
    ":Your Weight. 0.000000\n"
    ":--------------------";

struct PipedCase {
  const char* what;
  std::string input;
  std::string output;
};

TEST(Program, WritesThePromptsAndTheReportForPipedAnswers) {
  const std::vector<PipedCase> cases = {
      {"answers on five lines", "7\nLee\n21\n170.5\n60\n", lee_output},
      {"empty input", "", empty_output},
      {"answers on one line", "7 Lee 21 170.5 60", lee_output},
      {"DOS line ends", "7\r\nLee\r\n21\r\n170.5\r\n60\r\n", lee_output},
      {"blank lines and no final newline", "\n\n  7\n\n\tLee 21\n170.5\n\n60", lee_output},
      {"letters where the number is due", "abc\n21\n170.5\n60\n",
       output_for({"0", "abc", "21", "170.500000", "60.000000"})},
      {"a number running into a word", "12abc\n21\n170.5\n60\n",
       output_for({"12", "abc", "21", "170.500000", "60.000000"})},
      {"a two-word name", "7\nAnn Lee\n21\n170.5\n60\n",
       output_for({"7", "Ann", "0", "0.000000", "0.000000"})},
      {"negative age and height", "7\nLee\n-5\n-5.25\n60\n",
       output_for({"7", "Lee", "-5", "-5.250000", "60.000000"})},
      {"a negative number and age", "-7\nLee\n-21\n170.5\n60\n",
       output_for({"-7", "Lee", "-21", "170.500000", "60.000000"})},
      // Windows text streams end at a Ctrl-Z byte; elsewhere it is a byte like any other.
      {"a Ctrl-Z byte", "7\nLee\x1a\n21\n170.5\n60\n",
       windows_line_ends ? output_for({"7", "Lee", "0", "0.000000", "0.000000"})
                         : output_for({"7", "Lee\x1a", "21", "170.500000", "60.000000"})},
      {"single-precision heights and weights", "1\nA\n2\n165.2\n72.4\n",
       output_for({"1", "A", "2", "165.199997", "72.400002"})},
      {"more of them", "1\nA\n2\n170.1\n60.3\n",
       output_for({"1", "A", "2", "170.100006", "60.299999"})},
      {"a name too long for its field", "7\nAbcdefghijklmnopqrstuvwxyzABCDEFGHIJ\n21\n170.5\n60\n",
       output_for({"7", "AbcdefghijklmnopqrstuvwxyzABC", "21", "170.500000", "60.000000"})},
      {"numbers out of range", "99999999999\nLee\n-99999999999\n1e39\n-1e39\n",
       output_for({"2147483647", "Lee", "-2147483648", "inf", "-inf"})},
      {"a lone sign for the height", "7\nLee\n21\n-\n5\n",
       output_for({"7", "Lee", "21", "0.000000", "5.000000"})},
      {"input that ends early", "7\nLee\n", output_for({"7", "Lee", "0", "0.000000", "0.000000"})},
      {"a Ctrl-Z as the last byte", "7 Lee\x1a",
       output_for({"7", windows_line_ends ? "Lee" : "Lee\x1a", "0", "0.000000", "0.000000"})},
      {"a UTF-8 name", "7\nJos\xc3\xa9\n21\n170.5\n60\n",
       output_for({"7", "Jos\xc3\xa9", "21", "170.500000", "60.000000"})},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = run_program({.input = c.input});
    EXPECT_EQ(result.out, text(c.output));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(Program, ReadsAFileAndIgnoresItsArguments) {
  const ChildResult from_null = run_program({.stdin_path = "/dev/null"});
  EXPECT_EQ(from_null.out, text(empty_output));
  EXPECT_EQ(from_null.exit_status, 0);

  const ChildResult with_arguments =
      run_program({.input = "7 Lee 21 170.5 60", .arguments = {"--help", "-v", "x"}});
  EXPECT_EQ(with_arguments.out, text(lee_output));
  EXPECT_EQ(with_arguments.exit_status, 0);
}

// A file of records read by one run per record, each run on the same open file: every run
// must start just past the last answer the one before it took, as with C's stdio.
struct SharedFileCase {
  const char* what;
  std::string contents;
  std::vector<Record> records;  // what each run in turn reports
};

// An open file holding `contents`, at its start, that nothing else names.
int shared_file(const std::string& contents) {
  char path[] = "/tmp/personal_record_test_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return fd;
  ::unlink(path);
  write_all(fd, contents);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

TEST(Program, RunsSharingOneFileEachGetTheirOwnRecord) {
  const Record lee{"7", "Lee", "21", "170.500000", "60.000000"};
  const Record ann{"8", "Ann", "22", "160.000000", "50.000000"};
  const Record empty{"0", "", "0", "0.000000", "0.000000"};
  // On Windows the file stays at its end, the Ctrl-Z; elsewhere that is an ordinary byte.
  std::vector<Record> after_ctrl_z{lee, empty, empty};
  if (!windows_line_ends) {
    after_ctrl_z = {lee,
                    {"0", "\x1a", "8", "0.000000", "0.000000"},
                    {"0", "Ann", "22", "160.000000", "50.000000"}};
  }
  const std::vector<SharedFileCase> cases = {
      {"a record per line", "7 Lee 21 170.5 60\n8 Ann 22 160 50\n", {lee, ann, empty}},
      {"an answer per line", "7\nLee\n21\n170.5\n60\n8\nAnn\n22\n160\n50\n", {lee, ann, empty}},
      {"DOS line ends", "7\r\nLee\r\n21\r\n170.5\r\n60\r\n8 Ann 22 160 50\r\n", {lee, ann, empty}},
      {"more blanks between records than one read takes",
       "7 Lee 21 170.5 60" + std::string(std::size_t{150} * 1024, ' ') + "8 Ann 22 160 50",
       {lee, ann, empty}},
      {"a Ctrl-Z byte between records", "7 Lee 21 170.5 60\n\x1a\n8 Ann 22 160 50\n", after_ctrl_z},
      {"a Ctrl-Z as the last byte",
       "7 Lee 21 170.5 60\x1a",
       {lee, windows_line_ends ? empty : Record{"0", "\x1a", "0", "0.000000", "0.000000"}}},
      // Counted in bytes as they stand in the file: a CR before the LF is not lost.
      {"DOS line ends, an answer ended right before the CR",
       "1 A 2 3 4x\r\n5 B 6 7 8\r\n",
       {{"1", "A", "2", "3.000000", "4.000000"},
        {"0", "x", "5", "0.000000", "0.000000"},
        {"0", "B", "6", "7.000000", "8.000000"}}},
      // The byte that ends the last answer is left for the next run.
      {"an answer ended by a non-blank",
       "1 A 2 3 2x6 Lu 5 6 7",
       {{"1", "A", "2", "3.000000", "2.000000"},
        {"0", "x6", "0", "0.000000", "0.000000"},
        {"0", "Lu", "5", "6.000000", "7.000000"}}},
  };
  for (const SharedFileCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = shared_file(c.contents);
    ASSERT_GE(fd, 0);
    for (std::size_t run = 0; run < c.records.size(); ++run) {
      SCOPED_TRACE("run " + std::to_string(run + 1));
      const ChildResult result = run_program({.stdin_fd = fd});
      EXPECT_EQ(result.out, text(output_for(c.records[run])));
      EXPECT_EQ(result.exit_status, 0);
    }
    ::close(fd);
  }
}

// Where a run leaves a shared file: just past its last answer, or, on Windows, at the Ctrl-Z
// that ended its input.
TEST(Program, LeavesASharedFileWhereItsInputEnded) {
  struct OffsetCase {
    const char* what;
    std::string contents;
    off_t offset;
  };
  const std::vector<OffsetCase> cases = {
      {"more records after", "7 Lee 21 170.5 60 8 Ann", 17},
      {"a Ctrl-Z right after the last answer", "7 Lee 21 170.5 60\x1a", 17},
      {"a Ctrl-Z after the name", "7 Lee\x1a 21 170.5 60", windows_line_ends ? 5 : 18},
  };
  for (const OffsetCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int fd = shared_file(c.contents);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(run_program({.stdin_fd = fd}).exit_status, 0);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), c.offset);
    ::close(fd);
  }
}

// Input that comes through a pipe after a Ctrl-Z, in a later read, is never read on Windows.
// The later bytes are written only once the name's prompt has come out: on Windows the
// program writes it with the rest of its output, once the Ctrl-Z has ended its input;
// elsewhere, when the name (which goes on past that byte) waits for more.
TEST(Program, ReadsNothingThatFollowsACtrlZInAPipe) {
  const ChildResult result = run_program({.input = "7 Lee\x1a",
                                          .later_input = " 21 170.5 60",
                                          .later_input_after = text("Input Your Name :")});
  const Record expected = windows_line_ends
                              ? Record{"7", "Lee", "0", "0.000000", "0.000000"}
                              : Record{"7", "Lee\x1a", "21", "170.500000", "60.000000"};
  EXPECT_EQ(result.out, text(output_for(expected)));
  EXPECT_EQ(result.exit_status, 0);
}

// A write error that is not a broken pipe keeps its own reason, on every system.
TEST(Program, SaysWhyItCouldNotWrite) {
  if (::access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full here";
  const ChildResult result =
      run_program({.input = "7 Lee 21 170.5 60", .stdout_path = "/dev/full"});
  EXPECT_EQ(result.err, text("personal_record: write error: No space left on device\n"));
  EXPECT_EQ(result.exit_status, 1);
}

// A run killed by its last write (its reader has gone) has handed its unused input back
// already: the next run on the same file reads the next record.
TEST(Program, RunsSharingOneFileLoseNoRecordWhenOneIsKilledWriting) {
  const int fd = shared_file("7 Lee 21 170.5 60\n8 Ann 22 160 50\n");
  ASSERT_GE(fd, 0);
  const ChildResult killed = run_program({.stdin_fd = fd, .stdout_unread = true});
  EXPECT_NE(killed.exit_status, 0);
  const ChildResult next = run_program({.stdin_fd = fd});
  EXPECT_EQ(next.out, text(output_for({"8", "Ann", "22", "160.000000", "50.000000"})));
  ::close(fd);
}

// Each system call the program makes on a shared file of two records, made to fail by strace
// in turn: a transient failure (EINTR, EAGAIN) changes nothing, and any other either changes
// nothing or ends the run with status 1 and a message that says why. Above all, no run passes
// for success with the next record lost or the report unwritten.
// Why strace cannot make the program's own calls fail here, or nothing if it can.
std::string why_strace_cannot_inject() {
  if (!launcher.empty())
    return "strace would make the emulator's own calls fail, not the program's";
  if (built_with_address_sanitizer) {
    return "the sanitizers' runtime reads and writes files of its own, which strace would make "
           "fail in the program's place";
  }
  if (run_child({"strace", "-o", "/dev/null", "true"}, {}).exit_status != 0) {
    return "strace cannot run here (Debian: strace), or may not trace";
  }
  return "";
}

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
      EXPECT_EQ(result.out_before_input, text("Input No. :"));
    }
    if (result.read_write_calls && unhindered.read_write_calls) {
      EXPECT_LT(*result.read_write_calls, *unhindered.read_write_calls + calls_a_wait_may_make)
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

struct FailureCase {
  const char* what;
  ChildSetup setup;
  std::string output;
  std::string messages;
};

// A run whose answers could not be read, or whose report could not be written, ends with
// status 1 and says why; the report is still written in full when it can be.
TEST(Program, ReportsEachFailureWithItsOwnReason) {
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
  const ChildResult result = run_program({.input = "7 Lee 21 170.5 60", .stdout_unread = true});
  if (windows_line_ends) {
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(result.err, text("personal_record: write error: Broken pipe\n"));
  } else {
    EXPECT_EQ(result.signal, SIGPIPE);
    EXPECT_EQ(result.err, "");
  }
}

// ---- The whole dialogue against the same dialogue written plainly in C (c_dialogue.c), built
// by the same toolchain for the same system. On answers inside the C standard's defined domain
// the two write the same bytes. Outside it, every difference is one the README names: for each
// such class, C given the answers as the README says the program takes them writes what the
// program writes.

const std::string c_program =
    from_environment("PERSONAL_RECORD_C_PROGRAM", PERSONAL_RECORD_C_DIALOGUE_PATH);

// Under an emulator a child is, now and then, ended before it has written anything (Wine,
// under load). The program and C's dialogue both write their first prompt before they read a
// byte, so a run without it never got to its input: it is made again, a few times at most, and
// counted. A child that fails on what it is given fails every time.
std::size_t runs_made_again = 0;

ChildResult run_until_started(const std::vector<std::string>& command, const std::string& input) {
  ChildResult result = run_child(command, {.input = input});
  for (int again = 0; again < 3 && !result.out.starts_with("Input No. :"); ++again) {
    ++runs_made_again;
    result = run_child(command, {.input = input});
  }
  return result;
}

ChildResult run_c_program(const std::string& input) {
  ChildResult c = run_until_started(
      launcher.empty() ? std::vector{c_program} : std::vector{launcher, c_program}, input);
  EXPECT_EQ(c.exit_status, 0) << "C's dialogue did not run: signal " << c.signal
                              << ", standard error:\n"
                              << c.err;
  return c;
}

// Five answers and the whitespace around them.
struct Dialogue {
  std::array<std::string, 5> answers;  // number, name, age, height, weight
  std::array<std::string, 6> spaces;   // before, between and after the answers
  std::string text() const {
    std::string joined = spaces[0];
    for (std::size_t i = 0; i < answers.size(); ++i) joined += answers[i] + spaces[i + 1];
    return joined;
  }
};

enum Field { number, name_field, age, height, weight };

// Answers drawn at random, the same ones again from the same seed.
class Answers {
 public:
  explicit Answers(std::uint64_t seed) : random_{seed} {}

  // A dialogue inside C's defined domain.
  Dialogue dialogue(const std::vector<std::string>& hardest) {
    Dialogue d;
    d.answers = {integer(), name(29), integer(), real(hardest), real(hardest)};
    for (std::size_t i = 0; i < d.spaces.size(); ++i) {
      d.spaces[i] = i == 0 || i == 5 ? (chance(2) ? space() : "") : space();
    }
    return d;
  }

  // Blanks, tabs, line ends (LF or CRLF) and the other whitespace.
  std::string space() {
    static const char* const pieces[] = {" ", "\t", "\n", "\r\n", "\v", "\f", "  "};
    std::string blanks;
    for (std::size_t n = below(3) + 1; n > 0; --n) blanks += pieces[below(std::size(pieces))];
    return blanks;
  }

  // A whole number in the 32-bit range, with a sign or leading zeros now and then.
  std::string integer() {
    const std::int64_t value = chance(2) ? between(-1000, 1000) : between(INT32_MIN, INT32_MAX);
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (chance(10)) digits.insert(0, below(5) + 1, '0');
    if (value < 0) return "-" + digits;
    return chance(10) ? "+" + digits : digits;
  }

  // A word of up to `longest` bytes: ASCII, whole UTF-8 characters, now and then a NUL or a
  // Ctrl-Z (the end of a Windows text stream, there for the program and C alike).
  std::string name(std::size_t longest, std::size_t shortest = 1) {
    static const char* const characters[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    const std::size_t length = shortest + below(longest - shortest + 1);
    std::string word;
    while (word.size() < length) {
      std::string piece;
      if (chance(6)) {
        piece = characters[below(std::size(characters))];
      } else if (chance(80)) {
        piece = std::string(1, chance(2) ? '\0' : '\x1a');
      } else {
        piece = std::string(1, static_cast<char>('!' + below('~' - '!' + 1)));
      }
      if (word.size() + piece.size() > length) piece = "a";
      word += piece;
    }
    return word;
  }

  // A decimal real: digits of any count around a point, an exponent now and then, from far
  // below the smallest float to beyond the largest; or one of the hardest decimals to round.
  std::string real(const std::vector<std::string>& hardest) {
    if (chance(4)) return hardest[below(hardest.size())];
    std::string digits;
    for (std::size_t n = below(25) + 1; n > 0; --n) digits += static_cast<char>('0' + below(10));
    const std::size_t point = below(digits.size() + 1);
    std::string decimal = digits;
    if (chance(2)) decimal = digits.substr(0, point) + "." + digits.substr(point);
    if (chance(3)) decimal += (chance(2) ? "e" : "E") + std::to_string(between(-50, 40));
    if (chance(3)) decimal.insert(0, chance(2) ? "-" : "+");
    return decimal;
  }

  std::size_t below(std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>{0, limit - 1}(random_);
  }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>{low, high}(random_);
  }

 private:
  std::mt19937_64 random_;
};

// A class of answers outside C's defined domain that the README names: it turns a dialogue's
// answer into one outside the domain, and gives the answer on which C does what the program
// does on that one.
struct Difference {
  const char* name;
  Field field;
  std::function<std::pair<std::string, std::string>(Answers&)> answers;  // (given, for C)
};

const std::vector<Difference> differences = {
    {"a number beyond the 32-bit range, clamped", age,
     [](Answers& a) {
       std::string digits;
       for (std::size_t n = a.below(20) + 11; n > 0; --n) {
         digits += static_cast<char>('1' + a.below(9));
       }
       return a.chance(2) ? std::pair{"-" + digits, std::string{"-2147483648"}}
                          : std::pair{digits, std::string{"2147483647"}};
     }},
    {"a name beyond 29 bytes, cut between characters and the rest dropped", name_field,
     [](Answers& a) {
       const std::string word = a.name(60, 30);
       return std::pair{word, std::string{name_cut::kept(word, 29)}};
     }},
    {"hexadecimal, read as its 0", weight,
     [](Answers& a) {
       const std::string sign = a.chance(2) ? "-" : "";
       return std::pair{
           sign + "0x1." + std::to_string(a.below(1000)) + "p" + std::to_string(a.between(-20, 20)),
           sign + "0"};
     }},
    {"inf and nan, not numbers", weight,
     [](Answers& a) {
       static const char* const words[] = {"inf", "-inf", "+INF",   "infinity",
                                           "nan", "-NaN", "nan(12)"};
       return std::pair{std::string{words[a.below(std::size(words))]}, std::string{}};
     }},
    {"an exponent without digits, taken and ignored", weight,
     [](Answers& a) {
       const std::string mantissa =
           std::to_string(a.below(1000)) + "." + std::to_string(a.below(100));
       static const char* const letters[] = {"e", "E", "e+", "e-", "E-"};
       return std::pair{mantissa + letters[a.below(std::size(letters))], mantissa};
     }},
};

std::size_t from_environment(const char* variable, std::size_t otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0'
             ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10))
             : otherwise;
}

TEST(Program, WritesWhatTheSameDialogueInCWrites) {
  // PERSONAL_RECORD_DIALOGUES: how many (fewer under an emulator);
  // PERSONAL_RECORD_DIALOGUE_SEED: another seed, to draw others or to draw a failure again.
  const std::size_t count = from_environment("PERSONAL_RECORD_DIALOGUES", 800);
  const std::uint64_t seed = from_environment("PERSONAL_RECORD_DIALOGUE_SEED", 20261215);
  std::mt19937 hardest_random{static_cast<std::uint32_t>(seed)};
  const std::vector<std::string> hardest = hardest_decimals(hardest_random, 2);
  Answers draw{seed};
  std::size_t identical = 0;
  std::map<std::string, std::size_t> explained;
  for (std::size_t i = 0; i < count && !HasFailure(); ++i) {
    Dialogue given = draw.dialogue(hardest);
    Dialogue for_c = given;
    const Difference* difference = nullptr;
    // One in three outside the domain, one class at a time.
    if (draw.chance(3)) {
      difference = &differences[draw.below(differences.size())];
      std::tie(given.answers[difference->field], for_c.answers[difference->field]) =
          difference->answers(draw);
    }
    const ChildResult ours = run_until_started(
        launcher.empty() ? std::vector{program} : std::vector{launcher, program}, given.text());
    const ChildResult c = run_c_program(given.text());
    EXPECT_EQ(ours.exit_status, 0);
    if (ours.out == c.out) {
      ++identical;
      continue;
    }
    const std::string context = "dialogue " + std::to_string(i) + " of seed " +
                                std::to_string(seed) + ", answers [" + hex(given.text()) + "]";
    if (difference == nullptr) {
      ADD_FAILURE() << context << ": inside C's domain, yet\nC wrote:\n"
                    << c.out << "\nthe program wrote:\n"
                    << ours.out;
      continue;
    }
    const ChildResult c_as_needed = run_c_program(for_c.text());
    EXPECT_EQ(ours.out, c_as_needed.out)
        << context << ": " << difference->name << ", C on [" << hex(for_c.text()) << "]";
    ++explained[difference->name];
  }
  std::printf("%zu dialogues (seed %llu): %zu byte for byte as C writes them", count,
              static_cast<unsigned long long>(seed), identical);
  for (const auto& [name, n] : explained) std::printf("; %zu %s", n, name.c_str());
  if (runs_made_again > 0) {
    std::printf("; %zu runs ended by the emulator before they began, made again", runs_made_again);
  }
  std::printf("\n");
}

// A terminal: it echoes what is typed and turns each \n the program writes into \r\n
// (with_crlf).
class Terminal {
 public:
  // With the POSIX pseudo-terminal calls (<cstdlib>), the same on every such system.
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    const std::string terminal_name = name;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A session of its own, whose controlling terminal the new one is.
      ::setsid();
      const int terminal = ::open(terminal_name.c_str(), O_RDWR);
      if (terminal < 0) _exit(127);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(terminal, fd);
      ::close(terminal);
      ::close(master_);
      if (launcher.empty()) {
        ::execl(program.c_str(), program.c_str(), nullptr);
      } else {
        ::execlp(launcher.c_str(), launcher.c_str(), program.c_str(), nullptr);
      }
      _exit(127);
    }
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the screen until it ends with `text`; false if that does not happen in time.
  bool wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!screen_.ends_with(text)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (read_some(100) == Read::ended) return false;
    }
    return true;
  }

  void type(const std::string& keys) const {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the rest of the screen and the exit status once the program ends.
  int finish() {
    Read read;
    while ((read = read_some(120'000)) == Read::got_some) {
    }
    if (read == Read::timed_out) ::kill(pid_, SIGKILL);  // waiting for input it should not wait for
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  enum class Read { got_some, timed_out, ended };

  Read read_some(int timeout_ms) {
    pollfd request{master_, POLLIN, 0};
    if (::poll(&request, 1, timeout_ms) == 0) return Read::timed_out;
    char chunk[4096];
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) return Read::ended;  // EIO once the program has ended
    screen_.append(chunk, static_cast<std::size_t>(n));
    return Read::got_some;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

TEST(Program, ShowsEachPromptBeforeWaitingAtATerminal) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  const std::vector<std::pair<std::string, std::string>> dialogue = {
      {"Input No. :", "7"},
      {"\r\nInput Your Name :", "Lee"},
      {"\r\nInput Your Agh :", "21"},
      {"\r\nInput Your High :", "170.5"},
      {"\r\nInput Your Weight :", "60"},
  };
  for (const auto& [prompt, answer] : dialogue) {
    ASSERT_TRUE(terminal.wait_for(prompt)) << "screen so far:\n" << terminal.screen();
    terminal.type(answer + "\n");
  }
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.screen(), with_crlf("Input No. :7\n"
                                         "\n"
                                         "Input Your Name :Lee\n"
                                         "\n"
                                         "Input Your Agh :21\n"
                                         "\n"
                                         "Input Your High :170.5\n"
                                         "\n"
                                         "Input Your Weight :60\n"
                                         "----------Program By . Lee  No: 7----------\n"
                                         "----------Welcome everyone.--------------------\n"
                                         "Your No. 7\n"
                                         ":Your Name. Lee\n"
                                         ":Your Agh. 21\n"
                                         ":Your High. 170.500000\n"
                                         ":Your Weight. 60.000000\n"
                                         ":--------------------"));
}

TEST(Program, EndOfInputAtATerminalEndsTheDialogue) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("Input No. :"));
  terminal.type("\x04");  // Ctrl-D: end of input, and no further read may wait for more
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.screen(), with_crlf(empty_output));
}

}  // namespace
