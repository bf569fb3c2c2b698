// SPDX-License-Identifier: MIT
// What a program that has confined itself shows while it waits for its first answer, whatever
// its parent handed it (the starts below): the kernel runs the program's own filter on its
// calls (one filter more than it was started with, and where the checker may read it back,
// the very filter compiled), no mapping of it is both writable and executable, it holds no
// descriptor but the three streams, and it can leave no core. A check that read only the mode
// would pass a program that a wrapper's filter kept from installing its own: this one does
// not. Shared by the end-to-end test and boot_init (which links no test code).
#pragma once

#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "seccomp_filter.hpp"

namespace waiting_program {

// The value of a line "Name:\tvalue" of /proc/<pid>/status, or "" where there is none.
inline std::string status_field(const std::string& pid, const std::string& name) {
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with(name + ":"))
      return line.substr(line.find_first_not_of(" \t", name.size() + 1));
  }
  return "";
}

// How the program is started: what its parent hands it, done in the child before exec.
struct Start {
  const char* how;
  void (*before_exec)();
  int filters_added = 0;           // the filters the parent installed before exec
  bool confines_itself = true;     // false: the judgement must find it unconfined
  bool read_implies_exec = false;  // it hands the program READ_IMPLIES_EXEC
};

// Installs a wrapper's filter of `size` instructions, or ends the child.
inline void install_wrapper_filter(sock_filter* code, std::size_t size) {
  sock_fprog program{static_cast<unsigned short>(size), code};
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
      ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
    ::_exit(126);
  }
}

// A wrapper's filter that refuses the process any filter of its own (as an outer sandbox may),
// and allows everything else.
inline void refuse_further_filters() {
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_seccomp, 3, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_prctl, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
               offsetof(seccomp_data, args[0]) + (seccomp::big_endian ? 4 : 0)),  // (its low half)
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PR_SET_SECCOMP, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  install_wrapper_filter(code, std::size(code));
}

// An outer sandbox's filter that fails one call with `error` (where `only_with` is not none,
// only with that first argument), and allows everything else.
inline constexpr std::uint64_t any_argument = ~std::uint64_t{0};
inline void refuse_call(std::uint32_t call, int error, std::uint64_t only_with = any_argument) {
  const auto low_half =
      static_cast<std::uint32_t>(offsetof(seccomp_data, args[0]) + (seccomp::big_endian ? 4 : 0));
  const std::uint8_t to_allow = only_with == any_argument ? 0 : 1;  // (another first argument)
  sock_filter code[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, call, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, low_half),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(only_with), 0, to_allow),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<std::uint32_t>(error)),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  install_wrapper_filter(code, std::size(code));
}

// A file open on descriptor 3 and a socket on 4, as a parent may leave them.
inline void leave_descriptors() {
  const int file = ::open("/proc/self/exe", O_RDONLY);
  int sockets[2];
  if (file < 0 || ::dup2(file, 3) != 3 || ::socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0 ||
      ::dup2(sockets[0], 4) != 4) {
    ::_exit(126);
  }
}

inline void hand_read_implies_exec() {
  ::personality(static_cast<unsigned long>(::personality(0xffffffff) | READ_IMPLIES_EXEC));
}

inline const Start starts[] = {
    {"as a shell starts it", [] {}},
    {"with READ_IMPLIES_EXEC, as setarch -X starts it", hand_read_implies_exec, 0, true, true},
    {"with a file open on descriptor 3 and a socket on 4", leave_descriptors},
    {"by a wrapper whose filter refuses it one of its own", refuse_further_filters, 1, false},
    // (The program closes them through /proc, where close_range fails.)
    {"with descriptors 3 and 4, by a wrapper whose filter fails close_range",
     [] {
       leave_descriptors();
       refuse_call(SYS_close_range, ENOSYS);
     },
     1},
    // (The program reads its personality from /proc, where the question is refused.)
    {"with READ_IMPLIES_EXEC, by a wrapper whose filter refuses asking the personality",
     [] {
       hand_read_implies_exec();
       refuse_call(SYS_personality, EPERM, 0xffffffff);
     },
     1, true, true},
};

// The newest of the `filters` filters of process `pid`, read back through ptrace (which needs
// CAP_SYS_ADMIN; the kernel numbers them from the oldest), or none with `why_not` said.
inline std::vector<sock_filter> newest_filter_of(pid_t pid, long filters, std::string& why_not) {
  if (::ptrace(PTRACE_SEIZE, pid, 0, 0) != 0) {
    why_not = std::string("ptrace: ") + std::strerror(errno);
    return {};
  }
  ::ptrace(PTRACE_INTERRUPT, pid, 0, 0);
  int status = 0;
  ::waitpid(pid, &status, __WALL);
  std::vector<sock_filter> code;
  const long newest = filters - 1;
  const long count = ::ptrace(PTRACE_SECCOMP_GET_FILTER, pid, newest, nullptr);
  if (count > 0) {
    code.resize(static_cast<std::size_t>(count));
    ::ptrace(PTRACE_SECCOMP_GET_FILTER, pid, newest, code.data());
  } else {
    why_not = std::string("reading its filter: ") + std::strerror(errno);
  }
  ::ptrace(PTRACE_DETACH, pid, 0, 0);
  return code;
}

// What the judgement of a waiting program found.
struct Judgement {
  std::string faults;          // what is wrong, a line each (none: confined as promised)
  std::string unchecked;       // what could not be checked, and why
  bool started_again = false;  // it started itself again (without READ_IMPLIES_EXEC)
};

// The judgement of the waiting program `pid`, started with `filters_at_start` filters.
inline Judgement judged(pid_t pid, int filters_at_start) {
  const std::string id = std::to_string(pid);
  Judgement judgement;
  std::string& faults = judgement.faults;
  const auto expect = [&faults](bool holds, const std::string& fault) {
    if (!holds) faults += fault + "\n";
  };
  expect(status_field(id, "NoNewPrivs") == "1", "NoNewPrivs is not 1");
  expect(status_field(id, "Seccomp") == "2", "Seccomp is not 2 (filter)");
  const std::string filters = status_field(id, "Seccomp_filters");
  expect(filters == std::to_string(filters_at_start + 1),
         "Seccomp_filters is " + filters + ", not one more than the " +
             std::to_string(filters_at_start) + " it was started with");
  std::string why_not;
  const std::vector<sock_filter> newest =
      newest_filter_of(pid, std::strtol(filters.c_str(), nullptr, 10), why_not);
  if (newest.empty()) {
    judgement.unchecked += "its filter not read back (" + why_not + ")\n";
  } else {
    // (Compiled as the program compiles it: at compile time.)
    static constexpr seccomp::Filter as_built{seccomp::rules};
    seccomp::Filter compiled = as_built;
    compiled.set_process_id(static_cast<std::uint32_t>(pid));
    bool same = newest.size() == compiled.size();
    for (std::size_t i = 0; same && i < newest.size(); ++i) {
      same = std::memcmp(&newest[i], &compiled[i], sizeof(sock_filter)) == 0;
    }
    expect(same, "its newest filter (" + std::to_string(newest.size()) +
                     " instructions) is not the one compiled with the process's id in it");
  }
  std::ifstream personality_file("/proc/" + id + "/personality");
  unsigned long persona = 0;
  personality_file >> std::hex >> persona;
  expect(personality_file && (persona & READ_IMPLIES_EXEC) == 0,
         "its personality is not read, or has READ_IMPLIES_EXEC");
  std::ifstream environment("/proc/" + id + "/environ");
  for (std::string entry; std::getline(environment, entry, '\0');) {
    if (entry.starts_with("PERSONAL_RECORD_RESTARTED=")) judgement.started_again = true;
  }
  std::ifstream maps("/proc/" + id + "/maps");
  for (std::string line; std::getline(maps, line);) {
    std::istringstream fields(line);
    std::string range;
    std::string permissions;
    fields >> range >> permissions;
    expect(permissions.find('w') == std::string::npos || permissions.find('x') == std::string::npos,
           "writable and executable: " + line);
  }
  std::set<std::string> descriptors;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + id + "/fd")) {
    descriptors.insert(entry.path().filename().string());
  }
  expect(descriptors == std::set<std::string>{"0", "1", "2"},
         "it holds descriptors beyond 0, 1 and 2");
  std::ifstream limits("/proc/" + id + "/limits");
  bool no_core = false;
  for (std::string line; std::getline(limits, line);) {
    if (line.starts_with("Max core file size")) {
      std::istringstream fields(line.substr(18));
      std::string soft;
      std::string hard;
      fields >> soft >> hard;
      no_core = soft == "0" && hard == "0";
    }
  }
  expect(no_core, "it could leave a core (its core limit is not 0)");
  return judgement;
}
}  // namespace waiting_program
