// SPDX-License-Identifier: MIT
// Runs the whole program (dialogue and report) in process on the fuzzer's bytes as standard
// input, then reads the same bytes again with the reader alone, and checks both against each
// other and against the C library's own conversions.
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "input.hpp"
#include "personal_record.hpp"

// The program's own main, compiled under this name for the fuzzer.
int personal_record_main(int argc, char** argv);

namespace {

// The five prompts and the report's closing rule, as the program writes them on empty input
// (LLVMFuzzerInitialize): every run must begin and end so.
std::string prompts;
std::string closing;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "check failed: %s\n", what);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

// A file of its own that nothing else can open, on any POSIX system.
int anonymous_file() {
  char path[] = "/tmp/dialogue_fuzzer_XXXXXX";
  const int fd = ::mkstemp(path);
  check(fd >= 0 && ::unlink(path) == 0, "mkstemp");
  return fd;
}

void rewrite(int fd, const void* data, std::size_t size) {
  check(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0, "rewind");
  check(size == 0 || ::write(fd, data, size) == static_cast<ssize_t>(size), "write");
  check(::lseek(fd, 0, SEEK_SET) == 0, "rewind");
}

std::string contents(int fd) {
  std::string text(static_cast<std::size_t>(::lseek(fd, 0, SEEK_END)), '\0');
  check(::pread(fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size()), "pread");
  return text;
}

bool is_space(char c) { return std::strchr(" \t\n\v\f\r", c) != nullptr && c != '\0'; }

// The answer text a read took: what it consumed, less the whitespace it skipped first.
std::string answer_text(std::string_view data, std::uint64_t from, std::uint64_t to) {
  std::string_view taken = data.substr(from, to - from);
  while (!taken.empty() && is_space(taken.front())) taken.remove_prefix(1);
  return std::string(taken);
}

std::int32_t c_library_int(const std::string& text) {
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  return static_cast<std::int32_t>(std::clamp<long long>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

bool same_float(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// Reads the five answers again with the reader alone and a small buffer (so answers straddle
// refills), checking each stored number against the C library and the record against them.
// Returns how many bytes the five reads took.
std::uint64_t check_against_reader(std::string_view data, int input_fd) {
  char buffer[13];
  Input input{input_fd, std::span{buffer, 1 + data.size() % sizeof buffer}};
  std::int32_t number = 0;
  std::int32_t age = 0;
  char word[name_capacity] = {};
  float height = 0;
  float weight = 0;

  auto read_int = [&](std::int32_t& field) {
    const std::uint64_t before = input.taken();
    if (input.read_int(field)) {
      check(field == c_library_int(answer_text(data, before, input.taken())), "int as strtoll");
    }
  };
  auto read_real = [&](float& field) {
    const std::uint64_t before = input.taken();
    if (input.read_real(field)) {
      const std::string text = answer_text(data, before, input.taken());
      check(same_float(field, std::strtof(text.c_str(), nullptr)), "real as strtof");
    }
  };
  read_int(number);
  input.read_word(word);
  read_int(age);
  read_real(height);
  read_real(weight);

  check(number == no && age == Agh, "numbers agree with the program");
  check(std::memcmp(word, name, sizeof word) == 0, "name agrees with the program");
  check(same_float(height, High) && same_float(weight, Weight), "reals agree with the program");
  return input.taken();
}

int input_fd = -1;
int output_fd = -1;

// The program's output on `data` as its standard input, from a record cleared first.
std::string output_on(std::string_view data) {
  no = 0;
  std::memset(name, 0, sizeof name);
  Agh = 0;
  High = 0;
  Weight = 0;
  rewrite(input_fd, data.data(), data.size());
  rewrite(output_fd, nullptr, 0);
  char program_name[] = "personal_record";
  char* argv[] = {program_name, nullptr};
  check(personal_record_main(1, argv) == 0, "exit status 0");
  return contents(output_fd);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  input_fd = anonymous_file();
  output_fd = anonymous_file();
  // The program reads descriptor 0 and writes descriptor 1; both now lead to the files.
  check(::dup2(input_fd, STDIN_FILENO) == STDIN_FILENO, "dup2 stdin");
  check(::dup2(output_fd, STDOUT_FILENO) == STDOUT_FILENO, "dup2 stdout");
  const std::string empty = output_on("");
  prompts = empty.substr(0, empty.find("----------"));
  closing = empty.substr(empty.rfind('\n') + 1);
  check(!prompts.empty() && !closing.empty(), "the prompts and the closing rule on empty input");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string_view data{reinterpret_cast<const char*>(bytes), size};
  const std::string output = output_on(data);
  check(output.starts_with(prompts), "output begins with the five prompts");
  check(output.ends_with(closing), "output ends with the closing rule");
  check(std::memchr(name, '\0', name_capacity) != nullptr, "name is NUL-terminated");

  // The program hands back what it read ahead: its input stands just past the last answer.
  const off_t handed_back_to = ::lseek(input_fd, 0, SEEK_CUR);
  check(::lseek(input_fd, 0, SEEK_SET) == 0, "rewind input");
  check(static_cast<std::uint64_t>(handed_back_to) == check_against_reader(data, input_fd),
        "input handed back to just past the last answer");
  return 0;
}
