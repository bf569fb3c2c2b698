// SPDX-License-Identifier: MIT
// The C++ library's own checks (an index past the end of a std::span) end the program with
// the program's one-line message, where the library lets a program handle them (libstdc++,
// libc++ from 16 on), and through the library's own handler elsewhere (libc++ 15). A build
// that configure says has the checks, yet has none, fails here.
#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <span>
#include <version>

#include "platform.hpp"

namespace {

// Out of line, so that the compiler cannot see the index is out of range and refuse it.
[[maybe_unused]] int at(std::span<const int> values, std::size_t index) { return values[index]; }

#if (defined(__GLIBCXX__) && defined(_GLIBCXX_ASSERTIONS)) || \
    (defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 160000 && \
     defined(_LIBCPP_ENABLE_ASSERTIONS) && _LIBCPP_ENABLE_ASSERTIONS)

// Confined as the program is, it still ends by abort(): SIGABRT, not the filter's SIGSYS.
TEST(LibraryChecks, AFailedCheckEndsTheProgramWithItsOwnMessage) {
  const int values[] = {1, 2, 3};
  volatile std::size_t past_the_end = 3;
  const char* const message = "^personal_record: internal error: .*span.*\n$";
#if defined(_WIN32)
  EXPECT_DEATH(at(values, past_the_end), message);
#else
  EXPECT_EXIT(
      {
        platform::confine();
        at(values, past_the_end);
      },
      testing::KilledBySignal(SIGABRT), message);
#endif
}

#elif defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 15000 && \
    defined(_LIBCPP_ENABLE_ASSERTIONS) && _LIBCPP_ENABLE_ASSERTIONS

TEST(LibraryChecks, AFailedCheckEndsTheProgram) {
  const int values[] = {1, 2, 3};
  volatile std::size_t past_the_end = 3;
  EXPECT_DEATH(at(values, past_the_end), "");
}

#else

TEST(LibraryChecks, AFailedCheckEndsTheProgram) {
  if (PERSONAL_RECORD_LIBRARY_CHECKS) {
    FAIL() << "configure turned the C++ library's checks on, yet this build has none";
  }
  GTEST_SKIP() << "configure left the C++ library's checks out (PERSONAL_RECORD_HARDENING=OFF, "
                  "a compiler other than GCC and Clang, or libc++ before 15)";
}

#endif

}  // namespace
