// SPDX-License-Identifier: MIT
// The first process of a kernel booted under qemu-system, to prove the confinement on a
// processor whose programs run here otherwise only under qemu-user, which refuses filters.
// It mounts what the tests read, then on the kernel of that processor:
//   - runs /confinement_test (every denied class denied, the C library's failure paths, each
//     allowed call needed);
//   - starts /personal_record, and once its first prompt has arrived (it waits for its first
//     answer) reads NoNewPrivs 1 and Seccomp 2 in its /proc status, then gives it the
//     example's answers: it must write /example-report byte for byte and end with status 0.
// Each result is a line on the console, "personal_record boot: ...", the last one "passed"
// or "N failed"; then the machine powers off. (Whoever boots it reads the console: qemu ends
// the same way after a pass, a failure or a panic.)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

int failures = 0;

void say(const std::string& line) {
  std::printf("personal_record boot: %s\n", line.c_str());
  std::fflush(stdout);
}
void fail(const std::string& why) {
  say("FAILED: " + why);
  ++failures;
}

std::string contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

// The status a child ended with, as words.
std::string ending(int status) {
  if (WIFSIGNALED(status)) return "signal " + std::to_string(WTERMSIG(status));
  return "status " + std::to_string(WEXITSTATUS(status));
}

void run_confinement_test() {
  const pid_t child = ::fork();
  if (child == 0) {
    ::execl("/confinement_test", "confinement_test", "--gtest_brief=1", nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    say("confinement_test: passed");
  } else {
    fail("confinement_test: " + ending(status));
  }
}

// The lines of /proc/<pid>/status that say how the process is confined.
std::vector<std::string> confinement_of(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::vector<std::string> lines;
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("NoNewPrivs:") || line.starts_with("Seccomp:")) lines.push_back(line);
  }
  return lines;
}

void run_program() {
  int to_program[2];
  int from_program[2];
  if (::pipe(to_program) != 0 || ::pipe(from_program) != 0) {
    fail(std::string("pipe: ") + std::strerror(errno));
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(to_program[0], STDIN_FILENO);
    ::dup2(from_program[1], STDOUT_FILENO);
    for (const int fd : {to_program[0], to_program[1], from_program[0], from_program[1]}) {
      ::close(fd);
    }
    ::execl("/personal_record", "personal_record", nullptr);
    ::_exit(127);
  }
  ::close(to_program[0]);
  ::close(from_program[1]);
  const std::string first_prompt = "Input No. :";
  std::string output;
  char bytes[4096];
  bool answered = false;
  for (ssize_t count; (count = ::read(from_program[0], bytes, sizeof bytes)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(std::string("reading the program's output: ") + std::strerror(errno));
      break;
    }
    output.append(bytes, static_cast<std::size_t>(count));
    if (!answered && output.size() >= first_prompt.size()) {
      // The prompt is written when the program would wait for its answer: it is waiting.
      const std::vector<std::string> confinement = confinement_of(child);
      const std::vector<std::string> expected = {"NoNewPrivs:\t1", "Seccomp:\t2"};
      if (confinement == expected) {
        say("the program is confined while it waits for its first answer");
      } else {
        std::string shown;
        for (const std::string& line : confinement) shown += " [" + line + "]";
        fail("the program waiting for its first answer is not confined:" + shown);
      }
      const std::string answers = "7 Lee 21 170.5 60";
      if (::write(to_program[1], answers.data(), answers.size()) !=
          static_cast<ssize_t>(answers.size())) {
        fail(std::string("writing the answers: ") + std::strerror(errno));
      }
      ::close(to_program[1]);
      answered = true;
    }
  }
  ::close(from_program[0]);
  if (!answered) ::close(to_program[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    fail("the program ended with " + ending(status));
  std::string expected = contents("/example-report");  // (the file ends in a newline; the
  if (expected.ends_with('\n')) expected.pop_back();   // report does not)
  if (output == expected) {
    say("the program wrote the example report byte for byte");
  } else {
    fail("the program wrote, instead of the example report:\n" + output);
  }
}

}  // namespace

int main() {
  // What the tests read: the processes' status, the devices, a scratch folder.
  ::mount("proc", "/proc", "proc", 0, nullptr);
  ::mount("devtmpfs", "/dev", "devtmpfs", 0, nullptr);
  ::mount("tmpfs", "/tmp", "tmpfs", 0, nullptr);
  ::setenv("TEST_TMPDIR", "/tmp/", 1);
  say("started");
  run_confinement_test();
  run_program();
  say(failures == 0 ? "passed" : std::to_string(failures) + " failed");
  ::sync();
  ::reboot(RB_POWER_OFF);
  return 0;
}
