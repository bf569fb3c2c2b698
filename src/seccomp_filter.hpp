// SPDX-License-Identifier: MIT
// The seccomp-bpf filter that confines the program on Linux (confine_linux.cpp installs it):
// after start the process may read and seek standard input, write standard output and
// standard error, wait, sleep on the real-time clock, map private memory that is never
// executable and never over what is mapped, restore SIGABRT, signal itself and end. Nothing else:
// no other descriptor, no file, no program, no socket, no other process or its clock.
//
// The filter is one list of rules, each a call and the test its arguments must pass, compiled
// to classic BPF when the program is compiled: a filter that outgrows its room, or a jump
// that a classic-BPF offset cannot reach, does not build. The rules are the same on every
// processor; what differs (the architecture the kernel names, the calls it has, byte order)
// comes from that processor's own headers, below.
#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/syscall.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <iterator>
#include <span>

namespace seccomp {

// The processors the filter is written for, each with the architecture its kernel names its
// own calls by. A call of any other architecture (x86-64's 32-bit ABI, AArch64's 32-bit ARM)
// ends the process; x86-64 also has x32, whose calls carry this bit.
#if defined(__x86_64__) && !defined(__ILP32__)
inline constexpr std::uint32_t architecture = AUDIT_ARCH_X86_64;
inline constexpr std::uint32_t x32_call_bit = 0x40000000;
#elif defined(__aarch64__) && !defined(__ILP32__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr std::uint32_t architecture = AUDIT_ARCH_AARCH64;
inline constexpr std::uint32_t x32_call_bit = 0;  // (none)
#elif defined(__i386__)
inline constexpr std::uint32_t architecture = AUDIT_ARCH_I386;
inline constexpr std::uint32_t x32_call_bit = 0;  // (none)
#elif defined(__arm__) && defined(__ARM_EABI__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr std::uint32_t architecture = AUDIT_ARCH_ARM;
inline constexpr std::uint32_t x32_call_bit = 0;  // (none)
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr std::uint32_t architecture = AUDIT_ARCH_PPC64LE;
inline constexpr std::uint32_t x32_call_bit = 0;  // (none)
#elif defined(__s390x__)
inline constexpr std::uint32_t architecture = AUDIT_ARCH_S390X;
inline constexpr std::uint32_t x32_call_bit = 0;  // (none)
#elif defined(__riscv) && __riscv_xlen == 64
inline constexpr std::uint32_t architecture = AUDIT_ARCH_RISCV64;
inline constexpr std::uint32_t x32_call_bit = 0;  // (none)
#elif defined(__mips64) && _MIPS_SIM == _ABI64 && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
inline constexpr std::uint32_t architecture = AUDIT_ARCH_MIPSEL64;  // (n64: o32 and n32 are others)
inline constexpr std::uint32_t x32_call_bit = 0;                    // (none)
#else
#error "no confinement filter is written for this processor"
#endif
inline constexpr bool big_endian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// The calls a processor may not have (the newer ones have only their successors: AArch64 has
// no poll and no select), or has beside the ones the C library makes (it seeks with _llseek
// wherever there is one, 64-bit PowerPC too; a 32-bit processor maps with mmap2, and has
// calls that take 64-bit times), each this processor's number or `absent`.
inline constexpr std::uint32_t absent = 0xffffffff;
#if defined(SYS_poll)
inline constexpr std::uint32_t poll_call = SYS_poll;
#else
inline constexpr std::uint32_t poll_call = absent;
#endif
#if defined(SYS_select) && !defined(SYS__newselect)
inline constexpr std::uint32_t select_call = SYS_select;
#elif defined(SYS__newselect)  // (32-bit x86's select takes its arguments through a pointer)
inline constexpr std::uint32_t select_call = SYS__newselect;
#else
inline constexpr std::uint32_t select_call = absent;
#endif
#if defined(SYS__llseek)
inline constexpr std::uint32_t seek_call = SYS__llseek;
#else
inline constexpr std::uint32_t seek_call = SYS_lseek;
#endif
#if defined(SYS_mmap2)  // (32-bit x86's mmap takes its arguments through a pointer)
inline constexpr std::uint32_t map_call = SYS_mmap2;
#elif defined(__s390x__)  // (its only mmap takes them through a pointer: it is denied)
inline constexpr std::uint32_t map_call = absent;
#else
inline constexpr std::uint32_t map_call = SYS_mmap;
#endif
// On a 32-bit processor musl names the clock calls that take 32-bit times by that
// (SYS_clock_nanosleep_time32); glibc by the call's own name, as the kernel does.
#if defined(SYS_clock_nanosleep)
inline constexpr std::uint32_t clock_nanosleep_call = SYS_clock_nanosleep;
#else
inline constexpr std::uint32_t clock_nanosleep_call = SYS_clock_nanosleep_time32;
#endif
#if defined(SYS_pselect6_time64)
inline constexpr std::uint32_t pselect6_time64_call = SYS_pselect6_time64;
inline constexpr std::uint32_t clock_nanosleep_time64_call = SYS_clock_nanosleep_time64;
#else
inline constexpr std::uint32_t pselect6_time64_call = absent;
inline constexpr std::uint32_t clock_nanosleep_time64_call = absent;
#endif

// `successor` where `call` is absent (the C library then makes that call instead), else absent.
constexpr std::uint32_t instead_of(std::uint32_t call, std::uint32_t successor) {
  return call == absent ? successor : absent;
}

// What a call's arguments must be for the call to be allowed. Descriptors and process ids are
// the kernel's 32-bit ints (it ignores the upper half of their registers); flags are tested in
// all 64 bits.
enum class Check : std::uint8_t {
  none,                      // allowed whatever its arguments
  standard_input,            // its first argument is descriptor 0
  standard_output_or_error,  // its first argument is descriptor 1 or 2
  realtime_clock,            // its first argument is CLOCK_REALTIME, the clock sleeps use
  this_process,              // its first argument is the process's own id
  abort_signal,              // its first argument is SIGABRT
  private_memory,            // mmap: anonymous, private, never executable, never fixed
                             // (which would replace what is mapped there)
};

struct Rule {
  std::uint32_t call;
  Check check;
};

// Every call the program makes once confined, or the C library makes for it, and why; the
// calls it makes most come first, since each call is tested against the rules in order. A
// test shows each one needed: denied, it fails (confinement_test, program_test). A rule
// whose call is absent here is left out of this processor's filter.
inline constexpr Rule rules[] = {
    {poll_call, Check::none},                              // is input waiting? wait for it
    {instead_of(poll_call, SYS_ppoll), Check::none},       // poll, where there is only ppoll
    {SYS_read, Check::standard_input},                     // the answers
    {SYS_write, Check::standard_output_or_error},          // the prompts, the report, a failure
    {SYS_exit_group, Check::none},                         // the end
    {seek_call, Check::standard_input},                    // unused input handed back to a file
    {pselect6_time64_call, Check::none},                   // glibc's select, where time is 64-bit
    {SYS_pselect6, Check::none},                           // glibc's select, where poll fails
    {select_call, Check::none},                            // musl's select, where poll fails
    {clock_nanosleep_time64_call, Check::realtime_clock},  // glibc's, where time is 64-bit
    {clock_nanosleep_call, Check::realtime_clock},         // glibc's nanosleep, where both fail
    {SYS_nanosleep, Check::none},                          // musl's nanosleep, where both fail
    {SYS_writev, Check::standard_output_or_error},         // glibc's failed-check message
    {map_call, Check::private_memory},                     // glibc keeps that message for a core
    {SYS_rt_sigprocmask, Check::none},                     // abort(): SIGABRT unblocked
    {SYS_rt_sigaction, Check::abort_signal},               // abort(): SIGABRT's default restored
    {SYS_getpid, Check::none},                             // glibc's abort(): who it is
    {SYS_gettid, Check::none},                             //
    {SYS_tgkill, Check::this_process},                     // glibc's abort(): SIGABRT to itself
    {SYS_tkill, Check::this_process},                      // musl's abort()
};

// Actions. A denied call fails with EPERM: the program, or the C library on a path it did not
// expect, reports the failure as it would any other, rather than dying without a word. Only
// calls that no program of this processor makes (another ABI's) end the process.
inline constexpr std::uint32_t allow = SECCOMP_RET_ALLOW;
inline constexpr std::uint32_t deny = SECCOMP_RET_ERRNO | EPERM;
inline constexpr std::uint32_t kill_process = SECCOMP_RET_KILL_PROCESS;
// A call number of -1 is no call: ptrace (strace's fault injection) leaves it for the kernel
// to fail with ENOSYS, and the tracer then returns the error it injects.
inline constexpr std::uint32_t no_call = SECCOMP_RET_ERRNO | ENOSYS;

// Called only where a filter would be wrong; being no constexpr function, it stops a filter
// compiled with the program from building.
[[noreturn]] void filter_does_not_fit();

// A classic-BPF program, compiled from rules.
class Filter {
 public:
  static constexpr std::size_t capacity = 64;

  // The filter for `rules`. Its layout, top to bottom:
  //   the architecture: another ABI (x86-64's int 0x80, AArch64's 32-bit ARM) ends the process;
  //   the call number: -1 is no call, an x32 call ends the process;
  //   one test per rule, jumping to ALLOW or to its check's block; a call no rule names: DENY;
  //   the argument checks the rules need, each ending in ALLOW or DENY;
  //   DENY, ALLOW, KILL, NO_CALL.
  // The architecture is tested by exclusive or, which the kernel's cache of always-allowed
  // calls does not evaluate: it builds no cache (a walk of the filter for every call number of
  // both ABIs at every start), and runs the filter for each of the few calls the program makes.
  // A kernel that evaluated it could only cache calls the filter allows whatever their
  // arguments.
  constexpr explicit Filter(std::span<const Rule> rules) {
    const Assembly assembly{rules};
    for (std::size_t i = 0; i < assembly.size; ++i) code_[i] = assembly.code[i];
    size_ = assembly.size;
    process_id_at_ = assembly.process_id_at;
  }

  // The filter with the process's own id where `this_process` tests it.
  constexpr void set_process_id(std::uint32_t id) {
    if (process_id_at_ != unplaced) code_[process_id_at_].k = id;
  }
  constexpr std::size_t size() const { return size_; }
  constexpr const sock_filter& operator[](std::size_t i) const { return code_[i]; }
  sock_fprog program() { return {static_cast<unsigned short>(size_), code_}; }

 private:
  static constexpr std::size_t unplaced = SIZE_MAX;

  // The program being written: instructions whose jumps name labels, resolved to offsets once
  // every label has its place. (Compile time only: the filter keeps just the instructions.)
  struct Assembly {
    enum class Label : std::uint8_t {
      allow,
      deny,
      kill,
      no_call,
      zero_first_argument,
      standard_output_or_error,
      this_process,
      abort_signal,
      private_memory,
      count
    };
    static constexpr Label next = Label::count;  // the next instruction

    struct Targets {
      Label if_true;
      Label if_false;
    };
    sock_filter code[capacity]{};
    Targets jump_to[capacity]{};
    std::size_t at[static_cast<std::size_t>(Label::count)]{};
    std::size_t process_id_at = unplaced;  // the instruction that tests the process's id
    std::size_t size = 0;

    constexpr explicit Assembly(std::span<const Rule> rules) {
      std::fill(std::begin(at), std::end(at), unplaced);
      load(offsetof(seccomp_data, arch));
      add(BPF_ALU | BPF_XOR | BPF_K, architecture);
      jump_if(BPF_JEQ, 0, next, Label::kill);
      load(offsetof(seccomp_data, nr));
      jump_if(BPF_JEQ, static_cast<std::uint32_t>(-1), Label::no_call, next);
      // cppcheck-suppress knownConditionTrueFalse ; (a fact of the processor built for)
      if constexpr (x32_call_bit != 0) jump_if(BPF_JGE, x32_call_bit, Label::kill, next);
      for (const Rule& rule : rules) {
        if (rule.call != absent) jump_if(BPF_JEQ, rule.call, label_of(rule.check), next);
      }
      jump_to[size - 1].if_false = Label::deny;  // a call no rule names
      for (const Rule& rule : rules) {
        if (rule.call != absent && rule.check != Check::none && !placed(label_of(rule.check))) {
          argument_block(rule.check);
        }
      }
      place(Label::deny);
      add(BPF_RET | BPF_K, deny);
      place(Label::allow);
      add(BPF_RET | BPF_K, allow);
      place(Label::kill);
      add(BPF_RET | BPF_K, kill_process);
      place(Label::no_call);
      add(BPF_RET | BPF_K, no_call);
      resolve();
    }

    static constexpr Label label_of(Check check) {
      switch (check) {
        case Check::none:
          return Label::allow;
        case Check::standard_input:  // (standard input and the real-time clock are both 0: one
        case Check::realtime_clock:  // block tests both, which costs each start nothing more)
          return Label::zero_first_argument;
        case Check::standard_output_or_error:
          return Label::standard_output_or_error;
        case Check::this_process:
          return Label::this_process;
        case Check::abort_signal:
          return Label::abort_signal;
        case Check::private_memory:
          return Label::private_memory;
      }
      filter_does_not_fit();
    }

    // The low and high halves of argument `n`, each 32 bits of its 64, in the processor's
    // byte order: on a big-endian one the low half is the second.
    static constexpr std::uint32_t argument_at(std::size_t n) {
      return static_cast<std::uint32_t>(offsetof(seccomp_data, args) + sizeof(std::uint64_t) * n);
    }
    static constexpr std::uint32_t low_half(std::size_t n) {
      return argument_at(n) + (big_endian ? 4 : 0);
    }
    static constexpr std::uint32_t high_half(std::size_t n) {
      return argument_at(n) + (big_endian ? 0 : 4);
    }

    static_assert(CLOCK_REALTIME == 0, "one block tests standard input and the clock");

    constexpr void argument_block(Check check) {
      place(label_of(check));
      switch (check) {
        case Check::none:
          break;
        case Check::standard_input:
        case Check::realtime_clock:
          load(low_half(0));
          jump_if(BPF_JEQ, 0, Label::allow, Label::deny);
          break;
        case Check::standard_output_or_error:
          load(low_half(0));
          jump_if(BPF_JEQ, 1, Label::allow, next);
          jump_if(BPF_JEQ, 2, Label::allow, Label::deny);
          break;
        case Check::this_process:
          load(low_half(0));
          process_id_at = size;
          jump_if(BPF_JEQ, 0, Label::allow, Label::deny);  // the id: set_process_id
          break;
        case Check::abort_signal:
          // (Only the signal is read: the handler comes through a pointer, so a SIGABRT handler
          // can still be installed.)
          load(low_half(0));
          jump_if(BPF_JEQ, SIGABRT, Label::allow, Label::deny);
          break;
        case Check::private_memory:
          // mmap(address, length, protection, flags, descriptor, offset)
          load(high_half(3));
          jump_if(BPF_JEQ, 0, next, Label::deny);
          load(low_half(3));
          add(BPF_ALU | BPF_AND | BPF_K,
              MAP_SHARED | MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED | MAP_FIXED_NOREPLACE);
          jump_if(BPF_JEQ, MAP_PRIVATE | MAP_ANONYMOUS, next, Label::deny);
          load(high_half(2));
          jump_if(BPF_JEQ, 0, next, Label::deny);
          load(low_half(2));
          jump_if(BPF_JSET, PROT_EXEC, Label::deny, Label::allow);
          break;
      }
    }

    constexpr void load(std::uint32_t offset) { add(BPF_LD | BPF_W | BPF_ABS, offset); }

    constexpr void add(std::uint16_t operation, std::uint32_t k) {
      if (size == capacity) filter_does_not_fit();
      code[size] = {operation, 0, 0, k};
      jump_to[size] = {next, next};
      ++size;
    }

    constexpr void jump_if(std::uint16_t test, std::uint32_t k, Label if_true, Label if_false) {
      add(static_cast<std::uint16_t>(BPF_JMP | test | BPF_K), k);
      jump_to[size - 1] = {if_true, if_false};
    }

    constexpr void place(Label label) { at[static_cast<std::size_t>(label)] = size; }
    constexpr bool placed(Label label) const {
      return at[static_cast<std::size_t>(label)] != unplaced;
    }

    // Each jump's offsets, now that every label has its place: forward, and within the 255
    // instructions an offset reaches.
    constexpr void resolve() {
      for (std::size_t i = 0; i < size; ++i) {
        code[i].jt = offset(i, jump_to[i].if_true);
        code[i].jf = offset(i, jump_to[i].if_false);
      }
    }
    constexpr std::uint8_t offset(std::size_t from, Label to) const {
      if (to == next) return 0;
      const std::size_t target = at[static_cast<std::size_t>(to)];
      if (target == unplaced || target <= from || target - from - 1 > 255) filter_does_not_fit();
      return static_cast<std::uint8_t>(target - from - 1);
    }
  };

  sock_filter code_[capacity]{};
  std::size_t size_ = 0;
  std::size_t process_id_at_ = unplaced;
};

// Installs `filter` for good, with the process's own id in it. False where the kernel refuses
// (no seccomp, qemu-user, a container that forbids filters): the process is left as it was.
bool install(Filter filter);

// What the program does to confine itself: first gives up what a filter cannot guard (the
// descriptors it inherited beyond the three streams, which calls such as poll and select name
// through a pointer the filter cannot read; a core dump, a file the kernel would write with
// the process's memory in it), then installs `filter`. False where the kernel refuses it.
bool confine(Filter filter);

}  // namespace seccomp
