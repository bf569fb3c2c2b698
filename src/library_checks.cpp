// SPDX-License-Identifier: MIT
// The end of the program when one of the C++ library's own checks fails (an index past the
// end of a std::span, say, built with _GLIBCXX_ASSERTIONS or _LIBCPP_ENABLE_ASSERTIONS): a
// one-line message on standard error, then abort(). The libraries' own handlers do the same
// through their C++ runtime (libc++'s through libc++abi, with its demangler and unwinder),
// which a static program would carry and relocate at every start.
#include <cstdarg>
#include <cstdlib>
#include <version>

#include "output.hpp"

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 160000
#include <__verbose_abort>
#endif

// libstdc++ calls std::__glibcxx_assert_fail, declared in its <bits/c++config.h>, for a failed
// _GLIBCXX_ASSERTIONS check; a definition in the program is taken before the library's.
#if defined(__GLIBCXX__)

// NOLINTNEXTLINE(cert-dcl58-cpp): the definition that takes the place of libstdc++'s own
namespace std {
void __glibcxx_assert_fail(const char* file, int line, const char* /*function*/,
                           const char* condition) noexcept {
  output::error_line("internal error: %s:%d: %s", file, line, condition);
  std::abort();
}
}  // namespace std

// libc++ (16 on: _LIBCPP_VERSION 160000) calls std::__libcpp_verbose_abort with a printf format
// ("<file>:<line>: assertion <condition> failed: <why>"); a definition in the program is taken
// before the library's. (libc++ 15 has the hook too, yet no way for a program to take its place.)
#elif defined(_LIBCPP_VERSION) && _LIBCPP_VERSION >= 160000

_LIBCPP_BEGIN_NAMESPACE_STD
void __libcpp_verbose_abort(const char* format, ...) {  // NOLINT(cert-dcl50-cpp)
  std::va_list arguments;
  va_start(arguments, format);
  output::error_line_after("internal error: ", format, arguments);
  va_end(arguments);
  std::abort();
}
_LIBCPP_END_NAMESPACE_STD

#endif
