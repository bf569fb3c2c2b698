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

}  // namespace

// The write loop, in place of the platform's.
int platform::write_all(int fd, const char* bytes, std::size_t size) {
  EXPECT_EQ(fd, platform::standard_output);
  const int result = writes < failures.size() ? failures[writes] : 0;
  ++writes;
  if (result == 0) written.append(bytes, size);
  return result;
}

namespace {

// One test: a failure is held for the rest of the process, as it is for the rest of a run.
TEST(Output, HoldsTextUntilFlushedAndWritesNothingAfterTheFirstFailure) {
  failures = {0, ENOSPC, EIO};
  output::print("Your No. %d\n:", -2147483647 - 1);
  output::put_line("----------");
  output::print("Your High. %f\n:", 170.100006103515625);
  EXPECT_EQ(writes, 0U) << "wrote before a flush";
  output::flush();
  EXPECT_EQ(written, "Your No. -2147483648\n:----------\nYour High. 170.100006\n:");
  EXPECT_EQ(output::error(), 0);

  output::print("\nInput Your Name :");
  output::flush();  // fails: no space
  output::put_line("----------");
  output::flush();  // would fail otherwise
  output::print("--------------------");
  output::flush();  // would succeed otherwise

  EXPECT_EQ(written, "Your No. -2147483648\n:----------\nYour High. 170.100006\n:");
  EXPECT_EQ(writes, 2U) << "wrote again after a failure";
  EXPECT_EQ(output::error(), ENOSPC);
}

}  // namespace
