// SPDX-License-Identifier: MIT
// Confinement on Linux: the seccomp-bpf filter of seccomp_filter.hpp, compiled with the
// program and installed at start. Once installed it holds until the process ends, and nothing
// the process does afterwards (an exploited bug included) can widen it.
//
// Built for x86-64 alone (configure builds it for no other processor): a filter for a
// processor on which it is not run here could stop the program on real hardware with a call
// nobody saw it make.
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "platform.hpp"
#include "seccomp_filter.hpp"

// Valgrind runs the program inside its own process: a filter would bind Valgrind's calls too
// (it maps the code it translates executable) and end the run. Under Valgrind, and only
// there, the program is left unconfined; natively the check is a few instructions that do
// nothing. Builds without Valgrind's header (every cross and Zig build) carry no check.
#if __has_include(<valgrind/valgrind.h>)
#include <valgrind/valgrind.h>
#define PERSONAL_RECORD_UNDER_VALGRIND() (RUNNING_ON_VALGRIND != 0)
#else
#define PERSONAL_RECORD_UNDER_VALGRIND() false
#endif

namespace seccomp {

void filter_does_not_fit() { std::abort(); }

bool install(Filter filter) {
  filter.set_process_id(static_cast<std::uint32_t>(::getpid()));
  // Without no_new_privs an unprivileged process may not install a filter; with it, no
  // program it could start would gain privileges anyway.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  sock_fprog program = filter.program();
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

}  // namespace seccomp

namespace platform {

bool confine() {
  // Compiled with the program: at start it is copied, and given the process's id.
  static constexpr seccomp::Filter filter{seccomp::rules};
  if (PERSONAL_RECORD_UNDER_VALGRIND()) return false;
  return seccomp::install(filter);
}

}  // namespace platform
