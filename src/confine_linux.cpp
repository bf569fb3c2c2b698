// SPDX-License-Identifier: MIT
// Confinement on Linux: the seccomp-bpf filter of seccomp_filter.hpp, compiled with the
// program and installed at start. Once installed it holds until the process ends, and nothing
// the process does afterwards (an exploited bug included) can widen it.
//
// Built for the processors whose filter is proven (cmake/targets.txt, its filter column): a
// filter for a processor on which it is not run here could stop the program on real hardware
// with a call nobody saw it make.
#include <dirent.h>
#include <fcntl.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

extern "C" char**
    environ;  // NOLINT(readability-redundant-declaration): (unistd.h's, with _GNU_SOURCE)

namespace {

// In the environment of the program started again without READ_IMPLIES_EXEC: should it find
// the personality set once more, the kernel set it, and starting again would never end.
constexpr char restarted[] = "PERSONAL_RECORD_RESTARTED";
constexpr char restarted_entry[] = "PERSONAL_RECORD_RESTARTED=1";

// The path the program was started by, as its parent gave it to execve (the kernel keeps it at
// the top of the stack), or null.
const char* started_from() {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the auxiliary vector holds addresses as integers
  return reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
}

// Whether this processor can refuse to execute a readable page. Before ARMv6 (the kernel names
// the architecture: "v5l", "v7l") it cannot, and the kernel gives every program
// READ_IMPLIES_EXEC itself: then nothing is to be gained, and the program runs as C would.
bool pages_can_refuse_execution() {
#if defined(__arm__)
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the auxiliary vector holds addresses as integers
  const auto* const architecture = reinterpret_cast<const char*>(::getauxval(AT_PLATFORM));
  return architecture == nullptr || architecture[0] != 'v' || std::atoi(architecture + 1) >= 6;
#else
  return true;
#endif
}

// Whether the stack may be refused execution. Before 4.8 a kernel for MIPS emulated a
// floating-point instruction in a branch's delay slot by running it from the stack.
bool stack_may_refuse_execution() {
#if defined(__mips__)
  utsname system{};
  if (::uname(&system) != 0) return false;
  char* minor = nullptr;
  const long major = std::strtol(system.release, &minor, 10);
  return major > 4 || (major == 4 && *minor == '.' && std::strtol(minor + 1, nullptr, 10) >= 8);
#else
  return true;
#endif
}

// The stack, never executable. A dynamic program's loader makes it executable when a library
// asks (Debian's glibc libraries for 64-bit MIPS do, built for those kernels), from the page
// its start-up frame is on down: the pages above may stay as they were, a mapping of their
// own. So the protection is set, with PROT_GROWSDOWN, from this frame down to the stack's end,
// then from this frame up to the stack's top (the path the program was started by is there:
// the kernel puts it there first). A static program has no loader (AT_BASE is 0), and its
// stack is as its own header asks: not executable.
void make_stack_unexecutable() {
  const char* const path = started_from();
  // cppcheck-suppress knownConditionTrueFalse ; (a fact of the processor built for)
  if (path == nullptr || ::getauxval(AT_BASE) == 0 || !stack_may_refuse_execution()) return;
  const auto page_size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto page_of = [page_size](const char* address) {
    return address - (reinterpret_cast<std::uintptr_t>(address) & (page_size - 1));
  };
  char here = 0;
  char* const frame = const_cast<char*>(page_of(&here));
  const char* const top = page_of(path + std::strlen(path)) + page_size;
  // (Down first: were the pages above set first, they would be a mapping of their own, where
  // PROT_GROWSDOWN would stop.)
  ::mprotect(frame, page_size, PROT_READ | PROT_WRITE | PROT_GROWSDOWN);
  ::mprotect(frame, static_cast<std::size_t>(top - frame), PROT_READ | PROT_WRITE);
}

// The environment with the restarted entry first, or null where there is no memory for it.
char** environment_when_restarted() {
  std::size_t count = 0;
  while (environ[count] != nullptr) ++count;
  auto** const entries = static_cast<char**>(std::malloc((count + 2) * sizeof(char*)));
  if (entries == nullptr) return nullptr;
  entries[0] = const_cast<char*>(restarted_entry);
  std::memcpy(entries + 1, environ, (count + 1) * sizeof(char*));
  return entries;
}

// Every descriptor beyond the three streams, closed: poll and select take theirs through a
// pointer the filter cannot read, so an inherited one would stay within reach. Where the
// kernel has no close_range (before 5.9), or an outer filter refuses it, those /proc lists
// are closed; without /proc, each below the process's limit on descriptors, and one above it
// (left by a parent that lowered the limit after opening it) stays open.
void close_inherited_descriptors() {
  if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) return;
  if (DIR* const listed = ::opendir("/proc/self/fd")) {
    const int own = ::dirfd(listed);
    while (const dirent* const entry = ::readdir(listed)) {
      const int fd = std::atoi(entry->d_name);  // (0 for "." and "..")
      if (fd > 2 && fd != own) ::close(fd);
    }
    ::closedir(listed);
    return;
  }
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (long fd = 3; fd < limit; ++fd) ::close(static_cast<int>(fd));
}

// No core dump: a crash would otherwise have the kernel write a file holding the process's
// memory, chosen bytes included. The limit is lowered for good (soft and hard); where core
// dumps go to a program instead (a core_pattern that starts with |), that program decides.
void forbid_core_dumps() {
  const rlimit none{0, 0};
  ::setrlimit(RLIMIT_CORE, &none);
}

// The personalities that make memory executable that the program did not ask to be: every
// readable mapping (READ_IMPLIES_EXEC, setarch -X), and a page at address 0 (MMAP_PAGE_ZERO,
// setarch -Z), which the kernel maps at exec.
constexpr int executable_personalities = READ_IMPLIES_EXEC | MMAP_PAGE_ZERO;

// The personality call, made directly: glibc's personality() reports a refusal (an outer
// filter's EPERM) as a personality, the error's number.
long personality_call(unsigned long persona) { return ::syscall(SYS_personality, persona); }

// The process's personality: asked of the kernel, or where an outer filter refuses the question,
// read from /proc; -1 where neither tells, with errno the question's.
int personality_now() {
  const long persona = personality_call(0xffffffff);
  if (persona != -1) return static_cast<int>(persona);
  const int refused = errno;
  const int file = ::open("/proc/self/personality", O_RDONLY | O_CLOEXEC);
  errno = refused;
  if (file < 0) return -1;
  char text[16] = {};
  const ssize_t count = ::read(file, text, sizeof text - 1);
  ::close(file);
  errno = refused;
  return count > 0 ? static_cast<int>(std::strtol(text, nullptr, 16)) : -1;
}

// A parent may hand the program an executable personality, which many processors' kernels keep
// at exec (the boot check says which: docs/confinement.md): under READ_IMPLIES_EXEC every readable
// mapping is executable, its data and its input buffer included, and so would be any memory it
// maps once confined. Clearing the bit changes only mappings made after, so the program starts
// again from the file it was started from (AT_EXECFN: the path its parent gave, resolved as the
// parent's was), that path its only argument (it takes none), with the same environment, and
// every mapping is made anew. Returns only where it need not, or cannot: 0, or the errno of why
// (a personality neither asked nor read cannot be known to be safe).
int make_data_unexecutable() {
  const int persona = personality_now();
  if (persona == -1) return errno;
  // cppcheck-suppress knownConditionTrueFalse ; (a fact of the processor built for)
  if ((persona & executable_personalities) == 0 || !pages_can_refuse_execution()) {
    make_stack_unexecutable();
    return 0;
  }
  if (std::getenv(restarted) != nullptr) return ENOTSUP;
  if (personality_call(static_cast<unsigned long>(persona & ~executable_personalities)) == -1) {
    return errno;
  }
  const char* const path = started_from();
  if (path == nullptr) return ENOENT;
  char** const environment = environment_when_restarted();
  if (environment == nullptr) return ENOMEM;
  char* const arguments[] = {const_cast<char*>(path), nullptr};
  ::execve(path, arguments, environment);
  return errno;
}

// Ends the program before it has read or written anything: status 1, and on standard error
// "personal_record: cannot make its data unexecutable: " and the reason.
[[noreturn]] void end_for(int error) {
  char line[256];
  const int length =
      std::snprintf(line, sizeof line, "personal_record: cannot make its data unexecutable: %s\n",
                    std::strerror(error));
  if (length > 0 && ::write(STDERR_FILENO, line,
                            std::min(sizeof line - 1, static_cast<std::size_t>(length))) < 0) {
    // (A closed standard error loses the line: the status still says it.)
  }
  ::_exit(1);
}

}  // namespace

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

bool confine(Filter filter) {
  close_inherited_descriptors();
  forbid_core_dumps();
  return install(filter);
}

}  // namespace seccomp

namespace platform {

bool confine() {
  // Compiled with the program: at start it is copied, and given the process's id.
  static constexpr seccomp::Filter filter{seccomp::rules};
  if (PERSONAL_RECORD_UNDER_VALGRIND()) return false;
  if (const int error = make_data_unexecutable(); error != 0) end_for(error);
  return seccomp::confine(filter);
}

}  // namespace platform
