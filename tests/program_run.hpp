// SPDX-License-Identifier: MIT
// What the end-to-end tests share: the program under test and how to run it, what the target
// it is built for can show, and the output of a run.
//
// PERSONAL_RECORD_PROGRAM names another build of the program to test (for another system),
// PERSONAL_RECORD_LAUNCHER the emulator that runs it (qemu-s390x-static, wine), and
// PERSONAL_RECORD_TARGET_TRAITS what that system can show (target_has()).
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "child_process.hpp"

inline std::string from_environment(const char* variable, const char* otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0' ? value : otherwise;
}

// The program is built as the tests are: with the sanitizers, or without.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool built_with_address_sanitizer = true;
#elif defined(__has_feature)
inline constexpr bool built_with_address_sanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool built_with_address_sanitizer = false;
#endif

inline const std::string program =
    from_environment("PERSONAL_RECORD_PROGRAM", PERSONAL_RECORD_PATH);
inline const std::string launcher = from_environment("PERSONAL_RECORD_LAUNCHER", "");

// What the target can show, as the port that runs its programs says, comma-separated:
//   terminal           a pseudo-terminal reaches its programs;
//   sigpipe            a program writing to a pipe nobody reads ends by SIGPIPE;
//   broken-pipe-error  it gets a write error (EPIPE) instead, as on Windows;
//   c-error-texts      standard error carries the C library's texts for errno values;
//   windows-text       text streams as Windows has them: CR LF line ends, Ctrl-Z ends input;
//   confined           its programs confine themselves after start, where these tests can see
//                      it (seccomp-bpf on Linux, natively: qemu-user refuses filters).
// Unset, it is what the table of targets gives the system these tests are built for
// (PERSONAL_RECORD_BUILT_TRAITS).
inline bool target_has(std::string_view trait) {
  const std::string listed =
      "," + from_environment("PERSONAL_RECORD_TARGET_TRAITS", PERSONAL_RECORD_BUILT_TRAITS) + ",";
  const std::string wanted = "," + std::string(trait) + ",";
  return listed.find(wanted) != std::string::npos;
}

inline const bool windows_text = target_has("windows-text");

inline ChildResult run_program(const ChildSetup& setup) {
  return run_child(launcher.empty() ? std::vector{program} : std::vector{launcher, program}, setup);
}

// `lines` with each \n turned into \r\n.
inline std::string with_crlf(std::string lines) {
  for (std::size_t at = 0; (at = lines.find('\n', at)) != std::string::npos; at += 2) {
    lines.replace(at, 1, "\r\n");
  }
  return lines;
}

// Output text as the program writes it on its platform: \n, or \r\n on Windows.
inline std::string text(std::string lines) {
  return windows_text ? with_crlf(std::move(lines)) : lines;
}

// The example session's output (tests/fixtures/example-report: the answers 7 Lee 21 170.5 60,
// piped in), as the program writes it: its file ends in a newline, the report does not.
inline const std::string example_report = [] {
  std::ifstream fixture(PERSONAL_RECORD_EXAMPLE_REPORT, std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(fixture), {}};
  if (text.ends_with('\n')) text.pop_back();
  return text;
}();

// The five prompts, each after the first on a line of its own, as the example shows them.
inline const std::string prompts = example_report.substr(0, example_report.find("----------"));

// The prompt the program asks the answer `n` with (0 for the number), as a line of prompts.
inline std::string prompt(std::size_t n) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < n; ++i) start = prompts.find('\n', start) + 1;
  return prompts.substr(start, prompts.find('\n', start) - start);
}

// The whole output of a run whose answers are not echoed, for the record it should hold.
struct Record {
  std::string no, name, agh, high, weight;
};

inline std::string output_for(const Record& r) {
  return prompts + "----------Program By . " + r.name + "  No: " + r.no +
         "----------\n----------Welcome everyone.--------------------\nYour No. " + r.no +
         "\n:Your Name. " + r.name + "\n:Your Agh. " + r.agh + "\n:Your High. " + r.high +
         "\n:Your Weight. " + r.weight + "\n:--------------------";
}

inline const std::string lee_output = output_for({"7", "Lee", "21", "170.500000", "60.000000"});
inline const std::string empty_output = output_for({"0", "", "0", "0.000000", "0.000000"});

// An open file holding `contents`, at its start, that nothing else names.
inline int shared_file(const std::string& contents) {
  char path[] = "/tmp/personal_record_test_XXXXXX";
  const int fd = ::mkstemp(path);
  if (fd < 0) return fd;
  ::unlink(path);
  write_all(fd, contents);
  ::lseek(fd, 0, SEEK_SET);
  return fd;
}

// Why strace cannot make the program's own calls fail here, or nothing if it can.
inline std::string why_strace_cannot_inject() {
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

inline std::size_t from_environment(const char* variable, std::size_t otherwise) {
  const char* value = std::getenv(variable);
  return value != nullptr && *value != '\0'
             ? static_cast<std::size_t>(std::strtoull(value, nullptr, 10))
             : otherwise;
}
