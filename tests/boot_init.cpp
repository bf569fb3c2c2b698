// SPDX-License-Identifier: MIT
// The first process of a kernel booted under qemu-system, to prove the confinement on a
// processor whose programs run here otherwise only under qemu-user, which refuses filters.
// It mounts what the tests read, then on the kernel of that processor:
//   - runs /confinement_test (every denied class denied, the C library's failure paths, each
//     allowed call needed);
//   - starts /personal_record in each way waiting_program.hpp names (as a shell would, with
//     READ_IMPLIES_EXEC, with inherited descriptors, by a wrapper that refuses it a filter),
//     and once its first prompt has arrived (it waits for its first answer) judges it as that
//     header does (a program the wrapper kept unconfined must be judged so), then gives it the
//     example's answers: it must write /example-report byte for byte and end with status 0.
// Each result is a line on the console, "personal_record boot: ...", the last one "passed"
// or "N failed"; then the machine powers off. (Whoever boots it reads the console: qemu ends
// the same way after a pass, a failure or a panic.)
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/personality.h>
#include <sys/reboot.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "waiting_program.hpp"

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

// Whether the kernel kept READ_IMPLIES_EXEC across exec, so that the program started itself
// again without it (a 64-bit x86 or ARM kernel clears it for a 64-bit program itself).
bool kernel_keeps_the_personality = false;

void run_program(const waiting_program::Start& start) {
  const std::string how = std::string(start.how) + ": ";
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
    start.before_exec();
    ::execl("/personal_record", "personal_record", nullptr);
    ::_exit(127);
  }
  ::close(to_program[0]);
  ::close(from_program[1]);
  const std::string example = contents("/example-report");
  const std::string first_prompt = example.substr(0, example.find('\n'));
  std::string output;
  char bytes[4096];
  bool answered = false;
  for (ssize_t count; (count = ::read(from_program[0], bytes, sizeof bytes)) != 0;) {
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(how + "reading the program's output: " + std::strerror(errno));
      break;
    }
    output.append(bytes, static_cast<std::size_t>(count));
    if (!answered && output.size() >= first_prompt.size()) {
      // The prompt is written when the program would wait for its answer: it is waiting.
      const waiting_program::Judgement judgement =
          waiting_program::judged(child, start.filters_added);
      const std::string& faults = judgement.faults;
      if (!judgement.unchecked.empty()) fail(how + judgement.unchecked);
      if (start.read_implies_exec) {
        kernel_keeps_the_personality = judgement.started_again;
        say(how + (judgement.started_again ? "the program started itself again without it"
                                           : "the kernel cleared it at exec"));
      }
      if (!start.confines_itself) {
        if (faults.find("Seccomp_filters is") != std::string::npos) {
          say(how + "the program that could not confine itself is judged so");
        } else {
          fail(how + "a program that could not confine itself is judged confined: " + faults);
        }
      } else if (faults.empty()) {
        say(how + "the program is confined as promised while it waits for its first answer");
      } else {
        std::string listed = faults;  // (one console line: each fault after a semicolon)
        std::replace(listed.begin(), listed.end(), '\n', ';');
        fail(how +
             "the program waiting for its first answer is not confined as promised: " + listed);
      }
      const std::string answers = "7 Lee 21 170.5 60";
      if (::write(to_program[1], answers.data(), answers.size()) !=
          static_cast<ssize_t>(answers.size())) {
        fail(how + "writing the answers: " + std::strerror(errno));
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
    fail(how + "the program ended with " + ending(status));
  std::string expected = contents("/example-report");  // (the file ends in a newline; the
  if (expected.ends_with('\n')) expected.pop_back();   // report does not)
  if (output == expected) {
    say(how + "the program wrote the example report byte for byte");
  } else {
    fail(how + "the program wrote, instead of the example report:\n" + output);
  }
}

// Started with READ_IMPLIES_EXEC and the mark of a second start, the program must not start
// again (that would never end where the kernel sets the personality itself), but end with
// status 1 and its message, having read and written nothing; where the kernel clears the
// personality at exec, it runs as any other.
void run_program_restarted_in_vain() {
  const std::string how = "with READ_IMPLIES_EXEC and the mark of a second start: ";
  int error_pipe[2];
  if (::pipe(error_pipe) != 0) {
    fail(how + "pipe: " + std::strerror(errno));
    return;
  }
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(error_pipe[1], STDERR_FILENO);
    ::close(error_pipe[0]);
    ::close(error_pipe[1]);
    const int nothing = ::open("/dev/null", O_RDWR);
    ::dup2(nothing, STDIN_FILENO);
    ::dup2(nothing, STDOUT_FILENO);
    ::personality(static_cast<unsigned long>(::personality(0xffffffff) | READ_IMPLIES_EXEC));
    char restarted[] = "PERSONAL_RECORD_RESTARTED=1";
    char* const environment[] = {restarted, nullptr};
    ::execle("/personal_record", "personal_record", nullptr, environment);
    ::_exit(127);
  }
  ::close(error_pipe[1]);
  std::string said;
  char bytes[512];
  for (ssize_t count; (count = ::read(error_pipe[0], bytes, sizeof bytes)) > 0;) {
    said.append(bytes, static_cast<std::size_t>(count));
  }
  ::close(error_pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  const std::string message = "personal_record: cannot make its data unexecutable: ";
  if (!kernel_keeps_the_personality) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
      say(how + "the kernel cleared the personality: the program ran");
    } else {
      fail(how + "the program ended with " + ending(status) + ": " + said);
    }
  } else if (WIFEXITED(status) && WEXITSTATUS(status) == 1 && said.starts_with(message) &&
             said.ends_with("\n") && said.find('\n') == said.size() - 1) {
    say(how + "the program ended with status 1 and said: " + said.substr(0, said.size() - 1));
  } else {
    fail(how + "the program ended with " + ending(status) + ", not status 1 and \"" + message +
         "...\": " + said);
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
  for (const waiting_program::Start& start : waiting_program::starts) run_program(start);
  run_program_restarted_in_vain();
  say(failures == 0 ? "passed" : std::to_string(failures) + " failed");
  ::sync();
  ::reboot(RB_POWER_OFF);
  return 0;
}
