// SPDX-License-Identifier: MIT
// The end of the program when one of the C++ library's own checks fails (an index past the
// end of a std::span, say, built with _GLIBCXX_ASSERTIONS): a one-line message on standard
// error, then abort(). The library's own handler does the same through its whole message
// formatting, which a static program would link in and relocate at every start.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <version>

#include "platform.hpp"

// libstdc++ calls std::__glibcxx_assert_fail, declared in its <bits/c++config.h>, for a failed
// _GLIBCXX_ASSERTIONS check; a definition in the program is taken before the library's.
// (libc++ ends the program through its own small handler.)
#if defined(__GLIBCXX__)

// NOLINTNEXTLINE(cert-dcl58-cpp): the definition that takes the place of libstdc++'s own
namespace std {
void __glibcxx_assert_fail(const char* file, int line, const char* /*function*/,
                           const char* condition) noexcept {
  char message[512];
  const int length =
      std::snprintf(message, sizeof message, "personal_record: internal error: %s:%d: %s\n", file,
                    line, condition);
  if (length > 0) {
    const auto size = static_cast<std::size_t>(length) < sizeof message
                          ? static_cast<std::size_t>(length)
                          : sizeof message - 1;
    platform::write_all(platform::standard_error, message, size);
  }
  std::abort();
}
}  // namespace std
#endif
