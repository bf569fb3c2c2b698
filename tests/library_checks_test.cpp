// SPDX-License-Identifier: MIT
// The C++ library's own checks (an index past the end of a std::span) end the program with
// the program's one-line message, not the library's. (libstdc++ with its assertions: other
// C++ libraries end the program through their own handlers.)
#include <gtest/gtest.h>

#include <cstddef>
#include <span>
#include <version>

namespace {

#if defined(__GLIBCXX__) && defined(_GLIBCXX_ASSERTIONS)

// Out of line, so that the compiler cannot see the index is out of range and refuse it.
int at(std::span<const int> values, std::size_t index) { return values[index]; }

TEST(LibraryChecks, AFailedCheckEndsTheProgramWithItsOwnMessage) {
  const int values[] = {1, 2, 3};
  volatile std::size_t past_the_end = 3;
  EXPECT_DEATH(at(values, past_the_end), "^personal_record: internal error: .*span.*\n$");
}

#else

TEST(LibraryChecks, AFailedCheckEndsTheProgramWithItsOwnMessage) {
  GTEST_SKIP() << "built without libstdc++'s assertions";
}

#endif

}  // namespace
