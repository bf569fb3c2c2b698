// SPDX-License-Identifier: MIT
// Standard output against a write loop that fails when told to: after the first failure
// nothing more is written, and that failure is the one reported.
#include "output.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform.hpp"

namespace {

std::string written;
std::vector<int> failures;  // what each write in turn returns; 0 once they run out
std::size_t writes = 0;
std::vector<std::string> error_writes;  // each write to standard error

}  // namespace

// The write loop, in place of the platform's.
int platform::write_all(int fd, const char* bytes, std::size_t size) {
  if (fd == platform::standard_error) {
    error_writes.emplace_back(bytes, size);
    return 0;
  }
  EXPECT_EQ(fd, platform::standard_output);
  const int result = writes < failures.size() ? failures[writes] : 0;
  ++writes;
  if (result == 0) written.append(bytes, size);
  return result;
}

namespace {

// One test: a failure is held for the rest of the process, as it is for the rest of a run.
TEST(Output, HoldsTextUntilFlushedAndWritesNothingAfterTheFirstFailure) {
  failures = {0, 0, 0, 0, ENOSPC, EIO};
  output::print("Your No. %d\n:", -2147483647 - 1);
  output::put("----------\n");
  output::print("Your High. %f\n:", 170.100006103515625);
  EXPECT_EQ(writes, 0U) << "wrote before a flush";
  output::flush();
  std::string expected = "Your No. -2147483648\n:----------\nYour High. 170.100006\n:";
  EXPECT_EQ(written, expected);

  // Text longer than the buffer goes out whole, after what was held.
  const std::string long_text(10000, 'x');
  output::put("<");
  output::put(long_text.c_str());
  output::put(">");
  output::flush();
  expected += "<" + long_text + ">";
  EXPECT_TRUE(written == expected) << "the long text was not written whole and in order";
  EXPECT_EQ(output::error(), 0);

  output::put("\nA prompt :");
  output::flush();  // fails: no space
  output::put("----------\n");
  output::flush();  // would fail otherwise
  output::print("--------------------");
  output::flush();  // would succeed otherwise

  EXPECT_TRUE(written == expected) << "wrote after a failure";
  EXPECT_EQ(writes, 5U) << "wrote again after a failure";
  EXPECT_EQ(output::error(), ENOSPC);
}

// An error line is one write: the program's name, the lead, the text, a newline; text past
// the line's 511 bytes is cut, the newline kept.
TEST(Output, WritesEachErrorLineWholeInOneWrite) {
  const std::string long_text(600, 'y');
  output::error_line("%s: %s", "Reading your answers", "Input/output error");
  output::error_line("%s", long_text.c_str());
  ASSERT_EQ(error_writes.size(), 2U);
  EXPECT_EQ(error_writes[0], "personal_record: Reading your answers: Input/output error\n");
  EXPECT_EQ(error_writes[1], "personal_record: " + long_text.substr(0, 511 - 17) + "\n");
}

}  // namespace
