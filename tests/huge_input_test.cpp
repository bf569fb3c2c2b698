// SPDX-License-Identifier: MIT
// Answers hundreds of megabytes long, streamed through a pipe: the report must be right and
// the program's peak memory must not grow with the input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "child_process.hpp"
#include "program_run.hpp"

namespace {

const std::string program = PERSONAL_RECORD_PATH;

// Runs the program under peak_rss, which measures the program alone.
struct MeasuredRun {
  ChildResult result;
  long peak_rss_kib = -1;
};

MeasuredRun run_measured(const std::function<void(int)>& feed) {
  MeasuredRun run{run_child({PEAK_RSS_PATH, program}, {.feed = feed})};
  const std::string key = "peak_rss_kib ";
  if (const std::size_t at = run.result.err.rfind(key); at != std::string::npos) {
    run.peak_rss_kib = std::stol(run.result.err.substr(at + key.size()));
  }
  return run;
}

constexpr std::uint64_t huge = std::uint64_t{256} << 20;
constexpr std::uint64_t small = 1024;

// Writes `count` bytes cycling through `pattern`, a megabyte at a time.
void write_run(int fd, const std::string& pattern, std::uint64_t count) {
  std::string chunk;
  while (chunk.size() < (1U << 20)) chunk += pattern;
  chunk.resize((1U << 20) - (1U << 20) % pattern.size());
  while (count > 0) {
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(count, chunk.size()));
    write_all(fd, std::string_view{chunk}.substr(0, size));
    count -= size;
  }
}

struct HugeCase {
  const char* what;
  // Writes the whole input, with the long run `length` bytes long.
  std::function<void(int fd, std::uint64_t length)> feed;
  std::string output;  // the whole output of the run
};

// The output for the answers that follow the long run: 21 and 60 for the age and the weight.
std::string output_of(const std::string& no, const std::string& name, const std::string& high) {
  return output_for({no, name, "21", high, "60.000000"});
}

TEST(HugeInput, LongRunsGiveTheRightReportInConstantMemory) {
  const std::vector<HugeCase> cases = {
      {"whitespace before the answers",
       [](int fd, std::uint64_t length) {
         write_run(fd, " \t\n\r\v\f", length);
         write_all(fd, "7 Lee 21 170.5 60");
       },
       output_of("7", "Lee", "170.500000")},
      {"a number's digits",
       [](int fd, std::uint64_t length) {
         write_all(fd, "1");
         write_run(fd, "0123456789", length);
         write_all(fd, " Lee 21 170.5 60");
       },
       output_of("2147483647", "Lee", "170.500000")},
      {"a name",
       [](int fd, std::uint64_t length) {
         write_all(fd, "7 ");
         write_run(fd, "Abcdefghij", length);
         write_all(fd, " 21 170.5 60");
       },
       output_of("7", "AbcdefghijAbcdefghijAbcdefghi", "170.500000")},
      {"a height's digits",
       [](int fd, std::uint64_t length) {
         write_all(fd, "7 Lee 21 1705");
         write_run(fd, "0", length);
         write_all(fd, "e-" + std::to_string(length + 1) + " 60");
       },
       output_of("7", "Lee", "170.500000")},
      {"a height's fraction",
       [](int fd, std::uint64_t length) {
         write_all(fd, "7 Lee 21 0.");
         write_run(fd, "0", length);
         write_all(fd, "1705e" + std::to_string(length + 3) + " 60");
       },
       output_of("7", "Lee", "170.500000")},
  };
  for (const HugeCase& c : cases) {
    SCOPED_TRACE(c.what);
    const MeasuredRun small_run = run_measured([&](int fd) { c.feed(fd, small); });
    const MeasuredRun huge_run = run_measured([&](int fd) { c.feed(fd, huge); });
    for (const MeasuredRun* run : {&small_run, &huge_run}) {
      EXPECT_EQ(run->result.exit_status, 0);
      EXPECT_EQ(run->result.out, c.output);
    }
    if (small_run.peak_rss_kib == 0 && huge_run.peak_rss_kib == 0) {
      // The kernel adds up a process's pages in batches and reads its peak without the part
      // not yet added: a program small enough (static musl) can end with nothing counted,
      // and then there is no figure to compare.
      std::printf("no peak memory counted for so small a program: not compared for \"%s\"\n",
                  c.what);
      continue;
    }
    EXPECT_GT(small_run.peak_rss_kib, 0);
    EXPECT_GT(huge_run.peak_rss_kib, 0);
    EXPECT_LE(huge_run.peak_rss_kib, small_run.peak_rss_kib + 1024)
        << "peak memory " << small_run.peak_rss_kib << " KiB for 1 KiB of input, "
        << huge_run.peak_rss_kib << " KiB for 256 MiB";
  }
}

}  // namespace
