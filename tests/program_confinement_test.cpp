// SPDX-License-Identifier: MIT
// The program confines itself before it reads anything: while it waits for its first answer,
// the kernel says it can gain no privileges and runs a filter on its calls.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "program_run.hpp"

namespace {

// The lines of /proc/<pid>/status that say how the process is confined.
std::string confinement_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  std::string found;
  while (std::getline(status, line)) {
    if (line.starts_with("NoNewPrivs:") || line.starts_with("Seccomp:")) found += line + "\n";
  }
  return found;
}

TEST(Program, IsConfinedWhileItWaitsForItsFirstAnswer) {
  if (!target_has("confined")) {
    GTEST_SKIP() << "no confinement these tests can see: the target's programs carry no filter "
                    "(the table of targets, or a build without the confinement), or run under "
                    "qemu-user, which refuses filters (then its booted kernel shows them "
                    "confined: .ci/kernel.py)";
  }
  int input[2];
  int output[2];
  ASSERT_EQ(::pipe(input), 0);
  ASSERT_EQ(::pipe(output), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::dup2(input[0], STDIN_FILENO);
    ::dup2(output[1], STDOUT_FILENO);
    ::close(input[1]);
    ::close(output[0]);
    ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(input[0]);
  ::close(output[1]);
  // The first prompt is shown once the program waits for its answer.
  const std::string first_prompt = "Input No. :";
  std::string shown;
  char bytes[256];
  while (shown.size() < first_prompt.size()) {
    const ssize_t count = ::read(output[0], bytes, sizeof bytes);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    shown.append(bytes, static_cast<std::size_t>(count));
  }
  EXPECT_EQ(shown, first_prompt);
  const std::string confinement = confinement_of(child);

  write_all(input[1], "7 Lee 21 170.5 60\n");
  ::close(input[1]);
  while (::read(output[0], bytes, sizeof bytes) > 0) {
  }
  ::close(output[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(confinement, "NoNewPrivs:\t1\nSeccomp:\t2\n");
}

}  // namespace
