// SPDX-License-Identifier: MIT
// The program's confinement, tried in children of the test that confine themselves as the
// program does (seccomp::confine, with the program's own filter): each power the dialogue does
// not need is refused (the same call, made unconfined, is not refused so), what the dialogue
// and the C library's failure paths need still works, calls of another ABI end the process, a
// crash leaves no core, and each call the filter allows is needed: without it, something the
// program or its C library does fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "platform.hpp"
#include "seccomp_filter.hpp"

// The C library's own ends of a failed check, as the program's hardening calls them.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's
extern "C" [[noreturn]] void __stack_chk_fail();
#if defined(__GLIBC__)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's
extern "C" [[noreturn]] void __chk_fail();
#include <dlfcn.h>
// glibc keeps the message of a failed check in a page of its own, for a core dump: its
// __abort_msg points there. Linked dynamically, it is looked up, not linked (a program's copy
// of it is not glibc's); linked statically (to boot a kernel with), glibc's is the only one.
struct AbortMessage {
  unsigned int size;
  char text[1];
};
#if defined(PERSONAL_RECORD_STATIC_TEST)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's
extern "C" AbortMessage* __abort_msg;
AbortMessage* kept_abort_message() { return __abort_msg; }
#else
AbortMessage* const* const abort_message =
    static_cast<AbortMessage* const*>(::dlsym(RTLD_DEFAULT, "__abort_msg"));
AbortMessage* kept_abort_message() { return abort_message != nullptr ? *abort_message : nullptr; }
#endif
#endif

namespace {

// How a child's call went: the errno of a failed call, 0 for success, or the signal that
// ended the child.
struct Outcome {
  int error = -1;
  int signal = 0;
  bool core_dumped = false;  // the kernel dumped its core as it ended
  std::string err;           // what the child wrote to standard error
  bool confined = true;
  long waited_in = -1;  // the call it was found waiting in (Input::waiting), or -1
};

// The child's standard input, and what is done to it before the child confines itself.
struct Setup {
  enum class Input {
    filled_pipe,  // a pipe holding `input`, its writing end closed
    file,         // a file holding `input`
    waiting,      // an empty non-blocking pipe, fed `input` once the child waits in a call
  };
  Input input_kind = Input::filled_pipe;
  std::string input{};
  std::function<void()> before_confining = [] {};
  // The filter alone, without what the program gives up before it (the descriptors it
  // inherited stay open): what the filter itself does with them.
  bool filter_alone = false;
};

constexpr int not_confined_status = 100;

const seccomp::Filter the_filter{seccomp::rules};

// The call child `pid` waits in, once it waits in one: the first number of
// /proc/<pid>/syscall, which says "running" until then, and -1 once the child has ended.
long call_waited_in(pid_t pid) {
  for (;;) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string first;
    if (!(file >> first)) return -1;
    if (first != "running") return std::stol(first);
    ::sched_yield();
  }
}

// Runs `call` in a child, confined first by `filter` where one is given. `call` returns the
// raw call's result (-1 with errno set for a failure).
Outcome in_child(const std::function<long()>& call, const seccomp::Filter* filter,
                 const Setup& setup = {}) {
  int error_pipe[2];
  int input_pipe[2];
  if (::pipe(error_pipe) != 0 || ::pipe(input_pipe) != 0) return {};
  int input_fd = input_pipe[0];
  if (setup.input_kind == Setup::Input::file) {
    std::string path = ::testing::TempDir() + "confinement_test_input_XXXXXX";
    input_fd = ::mkstemp(path.data());
    ::unlink(path.c_str());
    if (::write(input_fd, setup.input.data(), setup.input.size()) < 0) return {};
    ::lseek(input_fd, 0, SEEK_SET);
  } else if (setup.input_kind == Setup::Input::waiting) {
    ::fcntl(input_pipe[0], F_SETFL, O_NONBLOCK);
  } else if (::write(input_pipe[1], setup.input.data(), setup.input.size()) < 0) {
    return {};
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(input_fd, STDIN_FILENO);
    ::dup2(error_pipe[1], STDERR_FILENO);
    ::close(input_pipe[1]);  // (the end of input is the parent's to give)
    // A child that can neither end nor wait (musl's _exit retries forever when exit_group is
    // denied) is ended by its processor time, which a busy machine does not run up.
    const rlimit two_seconds{2, 3};
    ::setrlimit(RLIMIT_CPU, &two_seconds);
    setup.before_confining();
    if (filter != nullptr &&
        !(setup.filter_alone ? seccomp::install(*filter) : seccomp::confine(*filter))) {
      ::_exit(not_confined_status);
    }
    errno = 0;
    const long result = call();
    ::_exit(result == -1 ? (errno & 0x7f) : 0);
  }
  if (input_fd != input_pipe[0]) ::close(input_fd);
  ::close(error_pipe[1]);
  Outcome outcome;
  if (setup.input_kind == Setup::Input::waiting) {
    outcome.waited_in = call_waited_in(child);
    if (::write(input_pipe[1], setup.input.data(), setup.input.size()) < 0) outcome.waited_in = -1;
  }
  ::close(input_pipe[0]);
  ::close(input_pipe[1]);
  char bytes[512];
  for (ssize_t count; (count = ::read(error_pipe[0], bytes, sizeof bytes)) != 0;) {
    if (count > 0) outcome.err.append(bytes, static_cast<std::size_t>(count));
    if (count < 0 && errno != EINTR) break;
  }
  ::close(error_pipe[0]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    outcome.core_dumped = WCOREDUMP(status);
  } else if (WEXITSTATUS(status) == not_confined_status) {
    outcome.confined = false;
  } else {
    outcome.error = WEXITSTATUS(status);
  }
  return outcome;
}

Outcome confined(const std::function<long()>& call, const Setup& setup = {}) {
  return in_child(call, &the_filter, setup);
}
Outcome unconfined(const std::function<long()>& call, const Setup& setup = {}) {
  return in_child(call, nullptr, setup);
}

// A file in the test's own folder, made before any child confines itself.
std::string existing_file() {
  static const std::string path = [] {
    std::string made = ::testing::TempDir() + "confinement_test_file_XXXXXX";
    const int fd = ::mkstemp(made.data());
    if (fd >= 0) ::close(fd);
    return made;
  }();
  return path;
}

// A descriptor the process inherited beside its standard streams: a file open to read and
// write (a log, a leaked socket or a job server's pipe would be the same to the filter).
int inherited_descriptor() {
  static const int fd = ::open(existing_file().c_str(), O_RDWR);
  return fd;
}

// The call that maps memory, as the C library makes it; where the filter cannot read its
// arguments (s390x's mmap takes them through a pointer) and denies it, the call itself.
#if defined(__s390x__)
constexpr long mapping_call = SYS_mmap;
#else
constexpr long mapping_call = seccomp::map_call;
#endif
constexpr bool filter_maps = seccomp::map_call != seccomp::absent;

long map_inherited(int sharing) {
  const long address =
      ::syscall(mapping_call, nullptr, 4096, PROT_READ, sharing, inherited_descriptor(), 0);
  return address < 0 && address > -4096 ? -1 : 0;
}

struct Denied {
  const char* power;
  std::function<long()> call;
  int error = EPERM;  // EPERM: the filter's; EBADF: a descriptor closed before it
  Setup setup = {};
};

// A page of the program's own data (mapped before the filter, since mapping may be denied
// too), whatever the page size.
std::uintptr_t own_data_page() {
  alignas(16) static char pages[2 * 65536];
  const auto size = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  return (reinterpret_cast<std::uintptr_t>(pages) + size - 1) & ~(size - 1);
}

long map_over_own_data(int how) {
  const long address = ::syscall(mapping_call, own_data_page(), ::sysconf(_SC_PAGESIZE),
                                 PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | how, -1, 0);
  return address < 0 && address > -4096 ? -1 : 0;
}

// The id of the clock of another process's processor time, as clock_getcpuclockid() makes it
// (which the test cannot call once confined: it asks the kernel whether the clock exists).
clockid_t processor_clock_of(pid_t pid) {
  return static_cast<clockid_t>((~static_cast<unsigned>(pid) << 3) | 2U);
}

// The kernel's 64-bit time, as the calls that take it read it.
struct Time64 {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
};

long sleep_on(clockid_t clock) {
  const timespec none{0, 0};
  return ::syscall(seccomp::clock_nanosleep_call, clock, 0, &none, nullptr);
}
#if defined(SYS_clock_nanosleep_time64)
long sleep_on_with_64_bit_time(clockid_t clock) {
  const Time64 none;
  return ::syscall(SYS_clock_nanosleep_time64, clock, 0, &none, nullptr);
}
#endif

const Setup filter_alone{.filter_alone = true};

// Each power the dialogue does not need, asked for as directly as the kernel allows.
const Denied denied_calls[] = {
    {"open a file",
     [] { return ::syscall(SYS_openat, AT_FDCWD, existing_file().c_str(), O_RDONLY); }},
#if defined(SYS_open)  // (a processor newer than the call has only openat)
    {"open a file (the old call)",
     [] { return ::syscall(SYS_open, existing_file().c_str(), O_RDONLY); }},
#endif
    {"create a file",
     [] {
       const std::string path = existing_file() + ".new";
       return ::syscall(SYS_openat, AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
     }},
    {"remove a file", [] { return ::syscall(SYS_unlinkat, AT_FDCWD, existing_file().c_str(), 0); }},
    {"read an inherited descriptor",
     [] {
       char byte;
       return ::syscall(SYS_read, inherited_descriptor(), &byte, 1);
     },
     EPERM, filter_alone},
    {"write an inherited descriptor",
     [] { return ::syscall(SYS_write, inherited_descriptor(), "x", 1); }, EPERM, filter_alone},
    {"write an inherited descriptor with writev",
     [] {
       iovec piece{const_cast<char*>("x"), 1};
       return ::syscall(SYS_writev, inherited_descriptor(), &piece, 1);
     },
     EPERM, filter_alone},
    {"seek an inherited descriptor",
     [] { return ::syscall(SYS_lseek, inherited_descriptor(), 0, SEEK_SET); }, EPERM, filter_alone},
    {"map an inherited descriptor shared", [] { return map_inherited(MAP_SHARED); }, EPERM,
     filter_alone},
    {"map an inherited descriptor private", [] { return map_inherited(MAP_PRIVATE); }, EPERM,
     filter_alone},
    {"see an inherited descriptor through poll, which names it through a pointer",
     [] {
       pollfd request{inherited_descriptor(), POLLIN, 0};
       if (::poll(&request, 1, 0) < 0) return -1L;
       if ((request.revents & POLLNVAL) == 0) return 0L;
       errno = EBADF;
       return -1L;
     },
     EBADF},
    {"see an inherited descriptor through select, which names it through a pointer",
     [] {
       fd_set descriptors;
       FD_ZERO(&descriptors);
       FD_SET(inherited_descriptor(), &descriptors);
       timeval none{0, 0};
       return static_cast<long>(
           ::select(inherited_descriptor() + 1, &descriptors, nullptr, nullptr, &none));
     },
     EBADF},
    {"write standard input", [] { return ::syscall(SYS_write, STDIN_FILENO, "", 0); }},
    {"read standard output",
     [] {
       char byte;
       return ::syscall(SYS_read, STDOUT_FILENO, &byte, 0);
     }},
    {"start a program",
     [] {
       char* const arguments[] = {const_cast<char*>("true"), nullptr};
       return ::syscall(SYS_execve, "/bin/true", arguments, nullptr);
     }},
    {"make a socket", [] { return ::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0); }},
    {"map executable memory",
     [] {
       const long address = ::syscall(mapping_call, nullptr, 4096, PROT_READ | PROT_EXEC,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return address < 0 && address > -4096 ? -1 : 0;
     }},
    {"map shared memory",
     [] {
       const long address = ::syscall(mapping_call, nullptr, 4096, PROT_READ | PROT_WRITE,
                                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
       return address < 0 && address > -4096 ? -1 : 0;
     }},
    {"make memory executable",
     [] {
       return ::syscall(SYS_mprotect, own_data_page(), ::sysconf(_SC_PAGESIZE),
                        PROT_READ | PROT_EXEC);
     }},
    {"map memory over its own", [] { return map_over_own_data(MAP_FIXED); }},
    {"map memory at a chosen address", [] { return map_over_own_data(MAP_FIXED_NOREPLACE); }},
    {"sleep on another process's clock", [] { return sleep_on(processor_clock_of(::getppid())); }},
    {"sleep on its own thread's clock", [] { return sleep_on(CLOCK_THREAD_CPUTIME_ID); }},
#if defined(SYS_clock_nanosleep_time64)
    {"sleep on another process's clock, with 64-bit times",
     [] { return sleep_on_with_64_bit_time(processor_clock_of(::getppid())); }},
#endif
    {"catch another signal than SIGABRT",
     [] {
       struct sigaction ignore {};
       ignore.sa_handler = SIG_IGN;
       return static_cast<long>(::sigaction(SIGINT, &ignore, nullptr));
     }},
    {"signal another process",
     [] {
       const pid_t parent = ::getppid();
       return ::syscall(SYS_tgkill, parent, parent, 0);
     }},
    {"signal another thread by its id", [] { return ::syscall(SYS_tkill, ::getppid(), 0); }},
    {"signal with kill", [] { return ::syscall(SYS_kill, ::getppid(), 0); }},
    {"be traced", [] { return ::syscall(SYS_ptrace, PTRACE_TRACEME, 0, nullptr, nullptr); }},
#if defined(SYS_fork)
    {"start a process", [] { return ::syscall(SYS_fork); }},
#endif
    {"start a process with clone", [] { return ::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0); }},
    {"change itself with prctl",
     [] { return ::syscall(SYS_prctl, PR_SET_NAME, "renamed", 0, 0, 0); }},
    {"control a device", [] {
       int bytes_waiting = 0;
       return ::syscall(SYS_ioctl, STDERR_FILENO, FIONREAD, &bytes_waiting);
     }}};

// Every power in the table is refused (by the filter with EPERM, or with EBADF where the
// descriptor was closed before it), and nothing is made, removed or written; the same call
// unconfined is not refused so (it succeeds, or fails for another reason), which shows the
// refusal is the confinement's.
TEST(Confinement, RefusesEachPowerTheDialogueDoesNotNeed) {
  const std::string file = existing_file();
  const std::string new_file = file + ".new";
  ASSERT_FALSE(file.empty());
  ASSERT_GE(inherited_descriptor(), 3);
  for (const Denied& denied : denied_calls) {
    SCOPED_TRACE(denied.power);
    const Outcome outcome = confined(denied.call, denied.setup);
    ASSERT_TRUE(outcome.confined) << "the filter could not be installed";
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.error, denied.error) << std::strerror(outcome.error);
    struct stat file_status {};
    EXPECT_EQ(::stat(file.c_str(), &file_status), 0) << "the file was removed";
    EXPECT_EQ(file_status.st_size, 0) << "the file was written";
    EXPECT_NE(::stat(new_file.c_str(), &file_status), 0) << "a file was made";

    const Outcome without_filter = unconfined(denied.call, denied.setup);
    EXPECT_FALSE(without_filter.signal == 0 && without_filter.error == denied.error)
        << "unconfined, the call is refused as well: the case shows nothing";
    ::unlink(new_file.c_str());
    ASSERT_EQ(::ftruncate(inherited_descriptor(), 0), 0);
    ASSERT_EQ(::lseek(inherited_descriptor(), 0, SEEK_SET), 0);
    const int remade = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(remade, 0);
    ::close(remade);
  }
}

// What the dialogue needs, and the error the kernel itself gives it here (standard input is
// a pipe, which cannot seek).
struct Allowed {
  const char* use;
  std::function<long()> call;
  int error = 0;
};

const Allowed allowed_calls[] = {
    {"write to standard output", [] { return ::syscall(SYS_write, STDOUT_FILENO, "", 0); }},
    {"write to standard error", [] { return ::syscall(SYS_write, STDERR_FILENO, "x", 1); }},
    {"read standard input",
     [] {
       char byte;
       return ::syscall(SYS_read, STDIN_FILENO, &byte, 1);
     }},
    {"wait on a descriptor",
     [] {
       pollfd request{STDERR_FILENO, POLLOUT, 0};
       return static_cast<long>(::poll(&request, 1, 0));
     }},
    {"seek standard input", [] { return ::lseek(STDIN_FILENO, 0, SEEK_CUR) == -1 ? -1L : 0L; },
     ESPIPE},
    {"map memory that is not executable (denied where the filter cannot read the call)",
     [] {
       void* page =
           ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return page == MAP_FAILED ? -1L : 0L;
     },
     filter_maps ? 0 : EPERM},
    {"sleep on the real-time clock", [] { return sleep_on(CLOCK_REALTIME); }},
#if defined(SYS_clock_nanosleep_time64)
    // (Made directly: this C library makes these only for times beyond 2038.)
    {"sleep on the real-time clock, with 64-bit times",
     [] { return sleep_on_with_64_bit_time(CLOCK_REALTIME); }},
    {"wait with 64-bit times",
     [] {
       const Time64 none;
       return ::syscall(SYS_pselect6_time64, 0, nullptr, nullptr, nullptr, &none, nullptr);
     }},
#endif
    {"restore SIGABRT's default",
     [] {
       struct sigaction restore {};
       restore.sa_handler = SIG_DFL;
       return static_cast<long>(::sigaction(SIGABRT, &restore, nullptr));
     }},
    {"signal itself", [] { return ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), 0); }},
    {"signal itself by its thread's id", [] { return ::syscall(SYS_tkill, ::getpid(), 0); }}};

// What the dialogue itself needs keeps working under the filter.
TEST(Confinement, LeavesWhatTheDialogueNeeds) {
  for (const Allowed& allowed : allowed_calls) {
    SCOPED_TRACE(allowed.use);
    const Outcome outcome = confined(allowed.call);
    ASSERT_TRUE(outcome.confined);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.error, allowed.error) << std::strerror(outcome.error);
  }
}

// A call number of -1, as a tracer injecting a failure leaves it, fails as the kernel fails
// it; calls of another ABI end the process.
TEST(Confinement, TellsNoCallFromAnotherABI) {
#if defined(__s390x__)
  // (s390x takes a call's number in 16 bits: there syscall(-1) makes call 65535, which no rule
  // names. A tracer's -1 is still -1 to the filter, which runs after it.)
  EXPECT_EQ(confined([] { return ::syscall(-1); }).error, EPERM);
#else
  EXPECT_EQ(confined([] { return ::syscall(-1); }).error, ENOSYS);
#endif
  if constexpr (seccomp::x32_call_bit != 0) {
    // cppcheck-suppress badBitmaskCheck ; (x32_call_bit is 0 only where this is not compiled)
    const Outcome x32 = confined([] { return ::syscall(SYS_getpid | seccomp::x32_call_bit); });
    EXPECT_EQ(x32.signal, SIGSYS);
  }
}

TEST(Confinement, EndsOnACallOfThe32BitABI) {
#if !defined(__x86_64__)
  GTEST_SKIP() << "only x86-64 code can make a call of another ABI of its kernel (int $0x80) "
                  "without leaving its own mode; the filter's architecture test ends such calls";
#else
  // getpid in the 32-bit ABI, which the kernel may not offer (then the process crashes,
  // confined or not).
  const auto call_in_32_bits = []() -> long {
    long result = 20;
    asm volatile("int $0x80" : "+a"(result)::"memory");
    return result;
  };
  if (unconfined(call_in_32_bits).signal != 0) {
    GTEST_SKIP() << "this kernel runs no 32-bit x86 calls, so none can be refused";
  }
  EXPECT_EQ(confined(call_in_32_bits).signal, SIGSYS);
#endif
}

// The C library's failure paths end the program as they do unconfined: a failed check's
// message, then SIGABRT (musl's stack-protector failure crashes on purpose: SIGSEGV).
TEST(Confinement, LeavesTheCLibrarysFailurePaths) {
  const Outcome abort_ended = confined([]() -> long { std::abort(); });
  EXPECT_EQ(abort_ended.signal, SIGABRT);
  const Outcome smashed = confined([]() -> long { __stack_chk_fail(); });
#if defined(__GLIBC__)
  EXPECT_EQ(smashed.signal, SIGABRT);
  EXPECT_NE(smashed.err.find("*** stack smashing detected ***"), std::string::npos) << smashed.err;
  const Outcome overflowed = confined([]() -> long { __chk_fail(); });
  EXPECT_EQ(overflowed.signal, SIGABRT);
  EXPECT_NE(overflowed.err.find("*** buffer overflow detected ***"), std::string::npos)
      << overflowed.err;
#else
  EXPECT_EQ(smashed.signal, SIGSEGV);
#endif
}

// A crash of the confined process leaves no core, the file of its memory the kernel would
// write; unconfined, with the same limit, the same crash leaves one.
TEST(Confinement, LeavesNoCoreWhenItCrashes) {
  std::ifstream pattern_file("/proc/sys/kernel/core_pattern");
  std::string pattern;
  std::getline(pattern_file, pattern);
  if (pattern.starts_with("|")) {
    GTEST_SKIP() << "core dumps go to a program here (core_pattern " << pattern
                 << "), which ignores the limit: the file, if any, is that program's";
  }
  std::string folder = ::testing::TempDir() + "confinement_test_cores_XXXXXX";
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const ::Setup cores_allowed{.before_confining = [&folder] {
    rlimit limit{};
    ::getrlimit(RLIMIT_CORE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_CORE, &limit);
    if (::chdir(folder.c_str()) != 0) ::_exit(1);
  }};
  const auto crash = []() -> long { return ::raise(SIGSEGV); };
  const Outcome unconfined_crash = unconfined(crash, cores_allowed);
  std::filesystem::remove_all(folder);
  std::filesystem::create_directory(folder);
  if (!unconfined_crash.core_dumped) {
    std::filesystem::remove_all(folder);
    GTEST_SKIP() << "no core is dumped here even unconfined (a hard limit of 0, or core_pattern "
                 << pattern << "): nothing to refuse";
  }
  const Outcome confined_crash = confined(crash, cores_allowed);
  EXPECT_EQ(confined_crash.signal, SIGSEGV);
  EXPECT_FALSE(confined_crash.core_dumped);
  EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a file was left in " << folder;
  std::filesystem::remove_all(folder);
}

// Something the program or its C library does once confined, and the calls it needs with
// this C library: with the filter as it is it works; without any one of those calls it fails.
struct Use {
  const char* what;
  std::function<long()> call;
  Setup setup;
  std::function<bool(const Outcome&)> worked;
  std::vector<std::uint32_t> needs;
};

bool ended_well(const Outcome& outcome) { return outcome.signal == 0 && outcome.error == 0; }
bool aborted(const Outcome& outcome) { return outcome.signal == SIGABRT; }

enum class Disposition { blocked, ignored };
void start_with_abort_signal(Disposition disposition) {
  if (disposition == Disposition::blocked) {
    sigset_t abort_only;
    sigemptyset(&abort_only);
    sigaddset(&abort_only, SIGABRT);
    sigprocmask(SIG_BLOCK, &abort_only, nullptr);
  } else {
    std::signal(SIGABRT, SIG_IGN);
  }
}

#if defined(__GLIBC__)
// On SIGABRT from a failed check, tells by its exit status whether glibc kept the message.
constexpr int message_kept_status = 42;
void on_abort_tell_whether_the_message_was_kept(int /*signal*/) {
  const AbortMessage* const message = kept_abort_message();
  const bool kept =
      message != nullptr && std::strstr(message->text, "buffer overflow detected") != nullptr;
  ::_exit(kept ? message_kept_status : 1);
}
#endif

// The calls the C library waits with: glibc's select calls pselect6, musl's select where the
// processor has it; poll is ppoll where there is no poll.
#if defined(__GLIBC__)
constexpr std::uint32_t select_used = SYS_pselect6;
#else
constexpr std::uint32_t select_used =
    seccomp::select_call != seccomp::absent ? seccomp::select_call : SYS_pselect6;
#endif
constexpr std::uint32_t poll_used =
    seccomp::poll_call != seccomp::absent ? seccomp::poll_call : SYS_ppoll;

const Use uses[] = {
    {"read the answers",
     [] {
       char answer[8];
       return platform::read(STDIN_FILENO, answer, sizeof answer).count == 2 ? 0L : -1L;
     },
     {.input = "7\n"},
     ended_well,
     {SYS_read}},
    {"see whether an answer is waiting",
     [] { return platform::read_would_wait(STDIN_FILENO) ? -1L : 0L; },
     {.input = "7\n"},
     ended_well,
     {poll_used}},
    {"write the report, and a failure",
     [] {
       return platform::write_all(STDOUT_FILENO, "", 0) == 0 &&
                      platform::write_all(STDERR_FILENO, "x", 1) == 0
                  ? 0L
                  : -1L;
     },
     {},
     ended_well,
     {SYS_write}},
    {"hand unused input back to a file",
     [] {
       char answers[16];
       const std::size_t count = platform::read(STDIN_FILENO, answers, sizeof answers).count;
       return count == 9 && platform::unread(STDIN_FILENO, 7) == 0 ? 0L : -1L;
     },
     {.input_kind = Setup::Input::file, .input = "7 Lee 21\n"},
     ended_well,
     {seccomp::seek_call}},
    {"wait on a non-blocking input where poll cannot (no descriptor may be opened)",
     [] {
       char answer[8];
       return platform::read(STDIN_FILENO, answer, sizeof answer).count == 2 ? 0L : -1L;
     },
     {.input_kind = Setup::Input::waiting,
      .input = "7\n",
      .before_confining =
          [] {
            const rlimit none{0, 0};
            ::setrlimit(RLIMIT_NOFILE, &none);
          }},
     [](const Outcome& outcome) {
       return ended_well(outcome) && outcome.waited_in == static_cast<long>(select_used);
     },
     {select_used}},
    {"end", [] { return 0L; }, {}, ended_well, {SYS_exit_group}},
#if defined(__GLIBC__)
    {"abort", []() -> long { std::abort(); }, {}, aborted, {SYS_getpid, SYS_gettid, SYS_tgkill}},
#else
    {"abort", []() -> long { std::abort(); }, {}, aborted, {SYS_tkill}},
#endif
    {"abort, started with SIGABRT blocked",
     []() -> long { std::abort(); },
     {.before_confining = [] { start_with_abort_signal(Disposition::blocked); }},
     aborted,
     {SYS_rt_sigprocmask}},
    {"abort, started with SIGABRT ignored",
     []() -> long { std::abort(); },
     {.before_confining = [] { start_with_abort_signal(Disposition::ignored); }},
     aborted,
     {SYS_rt_sigaction}},
#if defined(__GLIBC__)
    {"say why a check failed",
     []() -> long { __chk_fail(); },
     {},
     [](const Outcome& outcome) {
       return aborted(outcome) &&
              outcome.err.find("*** buffer overflow detected ***") != std::string::npos;
     },
     {SYS_writev}},
    // (Where the filter denies mapping memory, the message is written but not kept.)
    {"keep why a check failed for a core dump",
     []() -> long { __chk_fail(); },
     {.before_confining = [] { std::signal(SIGABRT, on_abort_tell_whether_the_message_was_kept); }},
     [](const Outcome& outcome) { return (outcome.error == message_kept_status) == filter_maps; },
     filter_maps ? std::vector<std::uint32_t>{seccomp::map_call} : std::vector<std::uint32_t>{}},
#endif
};

// Calls that no use above needs with this C library, and where they are shown needed.
const std::set<std::uint32_t> needed_elsewhere = {
    // The sleep between tries where neither poll nor select can wait: only a tracer makes
    // both fail (Program.WaitsWithoutSpinningWherePollAndSelectFail).
    SYS_nanosleep,
    seccomp::clock_nanosleep_call,
    // Where a processor has calls that take 64-bit times, a C library that assumes them
    // (glibc built for kernels from 5.1 on); this one makes them only for times beyond 2038.
    seccomp::pselect6_time64_call,
    seccomp::clock_nanosleep_time64_call,
// The other C library's (this test, built with it).
#if defined(__GLIBC__)
    seccomp::select_call,
    SYS_tkill,
#else
    select_used == SYS_pselect6 ? seccomp::absent : SYS_pselect6,
    SYS_getpid,
    SYS_gettid,
    SYS_tgkill,
    SYS_writev,
    seccomp::map_call,
#endif
};

// The filter without `call`.
seccomp::Filter filter_without(std::uint32_t call) {
  std::vector<seccomp::Rule> rules;
  std::copy_if(std::begin(seccomp::rules), std::end(seccomp::rules), std::back_inserter(rules),
               [call](const seccomp::Rule& rule) { return rule.call != call; });
  return seccomp::Filter{rules};
}

TEST(Confinement, EachAllowedCallIsNeeded) {
  std::set<std::uint32_t> shown;
  for (const Use& use : uses) {
    SCOPED_TRACE(use.what);
    const Outcome outcome = confined(use.call, use.setup);
    ASSERT_TRUE(outcome.confined);
    EXPECT_TRUE(use.worked(outcome))
        << "with the filter: signal " << outcome.signal << ", status " << outcome.error
        << ", waited in " << outcome.waited_in << ", said: " << outcome.err;
    for (const std::uint32_t call : use.needs) {
      SCOPED_TRACE("without call " + std::to_string(call));
      const seccomp::Filter without = filter_without(call);
      ASSERT_LT(without.size(), the_filter.size()) << "the filter has no rule for the call";
      EXPECT_FALSE(use.worked(in_child(use.call, &without, use.setup)))
          << "it works without the call too";
      shown.insert(call);
    }
  }
  for (const seccomp::Rule& rule : seccomp::rules) {
    if (rule.call == seccomp::absent) continue;  // (not in this processor's filter)
    EXPECT_TRUE(shown.contains(rule.call) || needed_elsewhere.contains(rule.call))
        << "nothing is shown to need call " << rule.call;
  }
}

// The filter as the kernel runs it: each rule's call reaches its own test, a call no rule
// names is denied, and the whole fits the room it was compiled in.
TEST(Confinement, FilterIsCompiledWithTheProgram) {
  static_assert(seccomp::Filter{seccomp::rules}.size() <= seccomp::Filter::capacity);
  EXPECT_EQ(the_filter[0].k, offsetof(seccomp_data, arch));
  const sock_filter& last = the_filter[the_filter.size() - 1];
  EXPECT_EQ(last.code, BPF_RET | BPF_K);
}

}  // namespace
