// SPDX-License-Identifier: MIT
// Confinement on Linux: a seccomp-bpf filter that leaves the process what OpenBSD's
// pledge("stdio") leaves it. Once installed it holds until the process ends, and nothing the
// process does afterwards (an exploited bug included) can widen it: no file is opened,
// created or removed, no program started, no socket made, no other process signalled or
// traced, no memory made executable.
//
// Written for x86-64 alone (configure builds it for no other processor): a filter for a
// processor on which it is not run here could stop the program on real hardware with a call
// nobody saw it make.
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <iterator>

#include "platform.hpp"

#if !defined(__x86_64__) || defined(__ILP32__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the confinement filter is written for x86-64 (LP64) only"
#endif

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

namespace {

// A denied call fails with EPERM: the program, or the C library on a path it did not expect,
// reports the failure as it would any other, rather than dying without a word. Only calls
// that no program of this processor makes (another ABI's) end the process.
constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
constexpr std::uint32_t deny = SECCOMP_RET_ERRNO | EPERM;
constexpr std::uint32_t kill_process = SECCOMP_RET_KILL_PROCESS;
// A call number of -1 is no call: ptrace (strace's fault injection) leaves it for the kernel
// to fail with ENOSYS, and the tracer then returns the error it injects.
constexpr std::uint32_t no_call = SECCOMP_RET_ERRNO | ENOSYS;
// x32 calls are x86-64 calls with this bit set: another ABI, with other numbers.
constexpr std::uint32_t x32_call_bit = 0x40000000;

// The calls the program makes, or the C library makes for it, once it has started, each with
// the variants a C library may choose instead on x86-64.
constexpr std::uint32_t allowed_calls[] = {
    // The dialogue: reads, writes, and giving unused input back to a shared file.
    SYS_read,
    SYS_write,
    SYS_writev,
    SYS_lseek,
    // Waiting on a non-blocking descriptor: poll, then select, then sleeping (a sleep stopped
    // by Ctrl-Z and resumed is carried on by restart_syscall).
    SYS_poll,
    SYS_ppoll,
    SYS_select,
    SYS_pselect6,
    SYS_nanosleep,
    SYS_clock_nanosleep,
    SYS_restart_syscall,
    // The end of the program, and abort() after a failed check (glibc's and musl's: blocking
    // and resetting signals, finding its own process and thread; tgkill and tkill are checked
    // below), with the return from any handler the C library runs.
    SYS_exit,
    SYS_exit_group,
    SYS_rt_sigprocmask,
    SYS_rt_sigaction,
    SYS_rt_sigreturn,
    SYS_getpid,
    SYS_gettid,
    // Memory, for the C library's own use (glibc maps a page for the message of a FORTIFY or
    // stack-protector failure); mmap and mprotect are checked below.
    SYS_brk,
    SYS_munmap,
    SYS_mremap,
    SYS_madvise,
    // Reading the clock, where the vDSO cannot.
    SYS_clock_gettime,
};

// One rule: a call allowed outright, allowed when none of some bits is set in an argument
// (all 64 bits of it), or allowed when an argument (an int) has one value. A call that fails
// its rule's test is denied.
struct Rule {
  enum class Test { none, without_bits, equal };
  std::uint32_t call;
  Test test = Test::none;
  int argument = 0;
  std::uint32_t value = 0;
};

// A filter program, written from the top down.
class Filter {
 public:
  const sock_fprog* program() {
    whole_ = {static_cast<unsigned short>(size_), code_};
    return &whole_;
  }
  std::size_t size() const { return size_; }

  void statement(std::uint16_t code, std::uint32_t value) { add(BPF_STMT(code, value)); }
  void jump(std::uint16_t code, std::uint32_t value, std::size_t if_true, std::size_t if_false) {
    add(BPF_JUMP(code, value, static_cast<std::uint8_t>(if_true),
                 static_cast<std::uint8_t>(if_false)));
  }
  void load(std::uint32_t offset) { statement(BPF_LD | BPF_W | BPF_ABS, offset); }
  void give(std::uint32_t action) { statement(BPF_RET | BPF_K, action); }

  // With the call number loaded: when it is `call`, gives `action`; otherwise goes on.
  void on_call(std::uint32_t call, std::uint32_t action) {
    jump(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 1);
    give(action);
  }

  // With the call number loaded: the rules, sorted by call, and a denial for every other call.
  // They are searched as a binary tree, so that every call, allowed or not, is decided in a
  // few steps (the kernel also runs the filter for every call number once, when it installs
  // it, to find those it always allows).
  void rules(const Rule* first, const Rule* last) {
    jump(BPF_JMP | BPF_JGT | BPF_K, last[-1].call, 0, 1);
    give(deny);
    constexpr std::ptrdiff_t leaf = 4;
    if (last - first > leaf) {
      const Rule* middle = first + (last - first) / 2;
      Filter lower;
      lower.rules(first, middle);
      jump(BPF_JMP | BPF_JGE | BPF_K, middle->call, lower.size(), 0);
      for (std::size_t i = 0; i < lower.size_; ++i) add(lower.code_[i]);
      rules(middle, last);
      return;
    }
    for (const Rule* rule = first; rule != last; ++rule) add_rule(*rule);
    give(deny);
  }

  static constexpr std::uint32_t call_number = offsetof(seccomp_data, nr);
  static constexpr std::uint32_t architecture = offsetof(seccomp_data, arch);

 private:
  void add_rule(const Rule& rule) {
    switch (rule.test) {
      case Rule::Test::none:
        on_call(rule.call, allow);
        break;
      case Rule::Test::without_bits:
        jump(BPF_JMP | BPF_JEQ | BPF_K, rule.call, 0, 6);
        load(high_half(rule.argument));
        jump(BPF_JMP | BPF_JEQ | BPF_K, 0, 0, 2);
        load(low_half(rule.argument));
        jump(BPF_JMP | BPF_JSET | BPF_K, rule.value, 0, 1);
        give(deny);
        give(allow);
        break;
      case Rule::Test::equal:
        jump(BPF_JMP | BPF_JEQ | BPF_K, rule.call, 0, 4);
        load(low_half(rule.argument));
        jump(BPF_JMP | BPF_JEQ | BPF_K, rule.value, 0, 1);
        give(allow);
        give(deny);
        break;
    }
  }

  static std::uint32_t low_half(int argument) {
    return static_cast<std::uint32_t>(offsetof(seccomp_data, args) +
                                      sizeof(std::uint64_t) * static_cast<std::size_t>(argument));
  }
  static std::uint32_t high_half(int argument) { return low_half(argument) + 4; }

  void add(sock_filter instruction) {
    // The program is fixed and fits; were it to outgrow its room, it would end without a
    // return, which the kernel refuses to install: the tests see the process unconfined.
    if (size_ < capacity) code_[size_++] = instruction;
  }

  static constexpr std::size_t capacity = 160;
  sock_filter code_[capacity]{};
  std::size_t size_ = 0;
  sock_fprog whole_{};
};

}  // namespace

namespace platform {

bool confine() {
  if (PERSONAL_RECORD_UNDER_VALGRIND()) return false;
  const auto self = static_cast<std::uint32_t>(::getpid());

  // The allowed calls, and those allowed with a test of their arguments: memory that is
  // never executable, and signals to this process alone (abort() sends itself SIGABRT; it
  // has one thread, whose id is the process's).
  constexpr std::size_t count = std::size(allowed_calls) + 4;
  Rule rules[count];
  std::size_t next = 0;
  for (const std::uint32_t call : allowed_calls) rules[next++] = {.call = call};
  rules[next++] = {SYS_mmap, Rule::Test::without_bits, 2, PROT_EXEC};
  rules[next++] = {SYS_mprotect, Rule::Test::without_bits, 2, PROT_EXEC};
  rules[next++] = {SYS_tgkill, Rule::Test::equal, 0, self};
  rules[next++] = {SYS_tkill, Rule::Test::equal, 0, self};
  std::sort(std::begin(rules), std::end(rules),
            [](const Rule& a, const Rule& b) { return a.call < b.call; });

  Filter filter;
  filter.load(Filter::architecture);
  filter.jump(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0);
  filter.give(kill_process);  // the 32-bit ABI (int 0x80)
  filter.load(Filter::call_number);
  filter.on_call(static_cast<std::uint32_t>(-1), no_call);
  filter.jump(BPF_JMP | BPF_JGE | BPF_K, x32_call_bit, 0, 1);
  filter.give(kill_process);
  filter.rules(std::begin(rules), std::end(rules));

  // Without no_new_privs an unprivileged process may not install a filter; with it, no
  // program it could start would gain privileges anyway. Where either step is refused (a
  // kernel without seccomp, qemu-user, a container that forbids filters), the program runs
  // as it always did.
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, filter.program()) == 0;
}

}  // namespace platform
