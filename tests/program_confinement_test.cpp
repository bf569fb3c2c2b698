// SPDX-License-Identifier: MIT
// The program confines itself before it reads anything, whatever its parent hands it: while it
// waits for its first answer it shows what waiting_program.hpp judges, and its report is the
// example's, byte for byte.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <string>

#include "program_run.hpp"

#if defined(PERSONAL_RECORD_SECCOMP)  // (the program carries the filter: Linux)
#include "waiting_program.hpp"
#endif

namespace {

#if defined(PERSONAL_RECORD_SECCOMP)
using waiting_program::judged;
using waiting_program::starts;
using waiting_program::status_field;
#else
// (This build's program carries no filter: the test skips, by the target's traits.)
struct Start {
  const char* how;
  void (*before_exec)();
  int filters_added = 0;
  bool confines_itself = true;
};
struct Judgement {
  std::string faults, unchecked;
};
const Start starts[] = {{"as a shell starts it", [] {}}};
std::string status_field(const std::string& /*pid*/, const std::string& /*name*/) { return ""; }
Judgement judged(pid_t /*pid*/, int /*filters_at_start*/) {
  return {"this build carries no filter to judge\n", ""};
}
#endif

TEST(Program, IsConfinedWhileItWaitsForItsFirstAnswer) {
  if (!target_has("confined")) {
    GTEST_SKIP() << "no confinement these tests can see: the target's programs carry no filter "
                    "(the table of targets, or a build without the confinement), or run under "
                    "qemu-user, which refuses filters (then its booted kernel shows them "
                    "confined: .ci/kernel.py)";
  }
  const int own_filters = std::stoi("0" + status_field("self", "Seccomp_filters"));
  for (const auto& start : starts) {
    SCOPED_TRACE(start.how);
    int input[2];
    int output[2];
    ASSERT_EQ(::pipe(input), 0);
    ASSERT_EQ(::pipe(output), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::dup2(input[0], STDIN_FILENO);
      ::dup2(output[1], STDOUT_FILENO);
      for (const int fd : {input[0], input[1], output[0], output[1]}) ::close(fd);
      start.before_exec();
      ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    // The first prompt is shown once the program waits for its answer.
    const std::string first_prompt = prompt(0);
    std::string shown;
    char bytes[256];
    while (shown.size() < first_prompt.size()) {
      const ssize_t count = ::read(output[0], bytes, sizeof bytes);
      if (count < 0 && errno == EINTR) continue;
      if (count <= 0) break;
      shown.append(bytes, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(shown, first_prompt);
    const auto judgement = judged(child, own_filters + start.filters_added);
    const std::string& faults = judgement.faults;
    if (!judgement.unchecked.empty()) std::cout << start.how << ": " << judgement.unchecked;
    if (start.confines_itself) {
      EXPECT_EQ(faults, "");
    } else {
      EXPECT_NE(faults.find("Seccomp_filters is"), std::string::npos)
          << "a program that could not confine itself was judged confined: " << faults;
    }

    write_all(input[1], "7 Lee 21 170.5 60\n");
    ::close(input[1]);
    for (ssize_t count; (count = ::read(output[0], bytes, sizeof bytes)) != 0;) {
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) break;
      shown.append(bytes, static_cast<std::size_t>(count));
    }
    ::close(output[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(shown, text(lee_output));
  }
}

}  // namespace
