// SPDX-License-Identifier: MIT
// The program's confinement, tried in children of the test that confine themselves with the
// program's own function: each power the dialogue does not need is refused by the filter
// (the same call, made unconfined, is not refused so), what the dialogue and the C library's
// failure paths need still works, and calls of another ABI end the process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "platform.hpp"

// The C library's own ends of a failed check, as the program's hardening calls them.
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's
extern "C" [[noreturn]] void __stack_chk_fail();
#if defined(__GLIBC__)
// NOLINTNEXTLINE(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp): the C library's
extern "C" [[noreturn]] void __chk_fail();
#endif

namespace {

// How a child's call went: the errno of a failed call, 0 for success, or the signal that
// ended the child.
struct Outcome {
  int error = -1;
  int signal = 0;
  std::string err;  // what the child wrote to standard error
  bool confined = true;
};

constexpr int not_confined_status = 100;

// Runs `call` in a child, confined first when `confine` is set. `call` returns the raw call's
// result (-1 with errno set for a failure).
Outcome in_child(const std::function<long()>& call, bool confine) {
  int error_pipe[2];
  if (::pipe(error_pipe) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(error_pipe[1], STDERR_FILENO);
    if (confine && !platform::confine()) ::_exit(not_confined_status);
    errno = 0;
    const long result = call();
    ::_exit(result == -1 ? (errno & 0x7f) : 0);
  }
  ::close(error_pipe[1]);
  Outcome outcome;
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
  } else if (WEXITSTATUS(status) == not_confined_status) {
    outcome.confined = false;
  } else {
    outcome.error = WEXITSTATUS(status);
  }
  return outcome;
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

struct Denied {
  const char* power;
  std::function<long()> call;
};

// Each power the dialogue does not need, asked for as directly as the kernel allows.
const Denied denied_calls[] = {
    {"open a file",
     [] { return ::syscall(SYS_openat, AT_FDCWD, existing_file().c_str(), O_RDONLY); }},
    {"open a file (the old call)",
     [] { return ::syscall(SYS_open, existing_file().c_str(), O_RDONLY); }},
    {"create a file",
     [] {
       const std::string path = existing_file() + ".new";
       return ::syscall(SYS_openat, AT_FDCWD, path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
     }},
    {"remove a file", [] { return ::syscall(SYS_unlinkat, AT_FDCWD, existing_file().c_str(), 0); }},
    {"start a program",
     [] {
       char* const arguments[] = {const_cast<char*>("true"), nullptr};
       return ::syscall(SYS_execve, "/bin/true", arguments, nullptr);
     }},
    {"make a socket", [] { return ::syscall(SYS_socket, AF_UNIX, SOCK_STREAM, 0); }},
    {"map executable memory",
     [] {
       const long address = ::syscall(SYS_mmap, nullptr, 4096, PROT_READ | PROT_EXEC,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return address < 0 && address > -4096 ? -1 : 0;
     }},
    {"make mapped memory executable",
     [] {
       void* page =
           ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       if (page == MAP_FAILED) return 0L;  // not the call under test
       return ::syscall(SYS_mprotect, page, 4096, PROT_READ | PROT_EXEC);
     }},
    {"signal another process",
     [] {
       const pid_t parent = ::getppid();
       return ::syscall(SYS_tgkill, parent, parent, 0);
     }},
    {"signal another thread by its id", [] { return ::syscall(SYS_tkill, ::getppid(), 0); }},
    {"signal with kill", [] { return ::syscall(SYS_kill, ::getppid(), 0); }},
    {"be traced", [] { return ::syscall(SYS_ptrace, PTRACE_TRACEME, 0, nullptr, nullptr); }},
    {"start a process", [] { return ::syscall(SYS_fork); }},
    {"change itself with prctl",
     [] { return ::syscall(SYS_prctl, PR_SET_NAME, "renamed", 0, 0, 0); }},
    {"control a device", [] {
       int bytes_waiting = 0;
       return ::syscall(SYS_ioctl, STDERR_FILENO, FIONREAD, &bytes_waiting);
     }}};

// Every power in the table is refused by the filter with EPERM, and nothing is made or
// removed; the same call unconfined is not refused so (it succeeds, or fails for another
// reason), which shows the refusal is the filter's.
TEST(Confinement, RefusesEachPowerTheDialogueDoesNotNeed) {
  const std::string file = existing_file();
  const std::string new_file = file + ".new";
  ASSERT_FALSE(file.empty());
  for (const Denied& denied : denied_calls) {
    SCOPED_TRACE(denied.power);
    const Outcome confined = in_child(denied.call, true);
    ASSERT_TRUE(confined.confined) << "the filter could not be installed";
    EXPECT_EQ(confined.signal, 0);
    EXPECT_EQ(confined.error, EPERM) << std::strerror(confined.error);
    struct stat file_status {};
    EXPECT_EQ(::stat(file.c_str(), &file_status), 0) << "the file was removed";
    EXPECT_NE(::stat(new_file.c_str(), &file_status), 0) << "a file was made";

    const Outcome unconfined = in_child(denied.call, false);
    EXPECT_FALSE(unconfined.signal == 0 && unconfined.error == EPERM)
        << "unconfined, the call is refused as well: the case shows nothing";
    ::unlink(new_file.c_str());
    const int remade = ::open(file.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(remade, 0);
    ::close(remade);
  }
  ::unlink(file.c_str());
}

// What the dialogue needs, and the error the kernel itself gives it here (standard error is a
// pipe, which cannot seek).
struct Allowed {
  const char* use;
  std::function<long()> call;
  int error = 0;
};

const Allowed allowed_calls[] = {
    {"write to standard error", [] { return ::syscall(SYS_write, STDERR_FILENO, "x", 1); }},
    {"wait on a descriptor",
     [] {
       pollfd request{STDERR_FILENO, POLLOUT, 0};
       return ::syscall(SYS_poll, &request, 1, 0);
     }},
    {"seek", [] { return ::syscall(SYS_lseek, STDERR_FILENO, 0, SEEK_CUR) == -1 ? -1L : 0L; },
     ESPIPE},
    {"sleep",
     [] {
       const timespec pause{0, 1000};
       return ::syscall(SYS_nanosleep, &pause, nullptr);
     }},
    {"map memory that is not executable",
     [] {
       void* page =
           ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
       return page == MAP_FAILED ? -1L : ::syscall(SYS_munmap, page, 4096);
     }},
    {"signal itself", [] { return ::syscall(SYS_tgkill, ::getpid(), ::syscall(SYS_gettid), 0); }}};

// What the dialogue itself needs keeps working under the filter.
TEST(Confinement, LeavesWhatTheDialogueNeeds) {
  for (const Allowed& allowed : allowed_calls) {
    SCOPED_TRACE(allowed.use);
    const Outcome outcome = in_child(allowed.call, true);
    ASSERT_TRUE(outcome.confined);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_EQ(outcome.error, allowed.error) << std::strerror(outcome.error);
  }
}

// A call number of -1, as a tracer injecting a failure leaves it, fails as the kernel fails
// it; calls of another ABI end the process.
TEST(Confinement, TellsNoCallFromAnotherABI) {
  EXPECT_EQ(in_child([] { return ::syscall(-1); }, true).error, ENOSYS);
  const Outcome x32 = in_child([] { return ::syscall(SYS_getpid | 0x40000000); }, true);
  EXPECT_EQ(x32.signal, SIGSYS);
}

TEST(Confinement, EndsOnACallOfThe32BitABI) {
  // getpid in the 32-bit ABI, which the kernel may not offer (then the process crashes,
  // confined or not).
  const auto call_in_32_bits = []() -> long {
    long result = 20;
    asm volatile("int $0x80" : "+a"(result)::"memory");
    return result;
  };
  if (in_child(call_in_32_bits, false).signal != 0) {
    GTEST_SKIP() << "this kernel runs no 32-bit x86 calls, so none can be refused";
  }
  EXPECT_EQ(in_child(call_in_32_bits, true).signal, SIGSYS);
}

// The C library's failure paths end the program as they do unconfined: a failed check's
// message, then SIGABRT (musl's stack-protector failure crashes on purpose: SIGSEGV).
TEST(Confinement, LeavesTheCLibrarysFailurePaths) {
  const Outcome aborted = in_child([]() -> long { std::abort(); }, true);
  EXPECT_EQ(aborted.signal, SIGABRT);
  const Outcome smashed = in_child([]() -> long { __stack_chk_fail(); }, true);
#if defined(__GLIBC__)
  EXPECT_EQ(smashed.signal, SIGABRT);
  EXPECT_NE(smashed.err.find("*** stack smashing detected ***"), std::string::npos) << smashed.err;
  const Outcome overflowed = in_child([]() -> long { __chk_fail(); }, true);
  EXPECT_EQ(overflowed.signal, SIGABRT);
  EXPECT_NE(overflowed.err.find("*** buffer overflow detected ***"), std::string::npos)
      << overflowed.err;
#else
  EXPECT_EQ(smashed.signal, SIGSEGV);
#endif
}

}  // namespace
