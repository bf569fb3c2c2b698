// SPDX-License-Identifier: MIT
// The confinement's cost: platform::confine() itself, and what the filter adds to each later
// call, measured in children that confine themselves as the program does (by the monotonic
// clock: run it on an idle core); then, for each program named on the command line, a whole
// run on no input (its standard streams /dev/null), in processor time. Prints medians, in
// microseconds and nanoseconds.
// Usage: confine_cost [PROGRAM...]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "platform.hpp"

namespace {

constexpr int children = 400;
constexpr int calls = 2000;

// Confined, the process cannot ask the kernel for its processor time: the monotonic clock,
// which the vDSO reads without a call, times the child instead.
double processor_ns() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Nanoseconds a getpid call takes, on average over `calls` of them.
double call_ns() {
  const double start = processor_ns();
  for (int i = 0; i < calls; ++i) ::syscall(SYS_getpid);
  return (processor_ns() - start) / calls;
}

struct Sample {
  double confine_ns;
  double call_before_ns;
  double call_after_ns;
};

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Processor time of one whole run of `program`, in microseconds, or a negative number when it
// could not be run.
double run_us(const char* program) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::execl(program, program, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  const auto us = [](const timeval& time) {
    return static_cast<double>(time.tv_sec) * 1e6 + static_cast<double>(time.tv_usec);
  };
  return us(usage.ru_utime) + us(usage.ru_stime);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<double> confine;
  std::vector<double> before;
  std::vector<double> after;
  for (int child = 0; child < children; ++child) {
    int channel[2];
    if (::pipe(channel) != 0) return 1;
    const pid_t pid = ::fork();
    if (pid < 0) return 1;
    if (pid == 0) {
      // Confined, the child may write only to its standard output and error.
      ::dup2(channel[1], STDOUT_FILENO);
      Sample sample{};
      sample.call_before_ns = call_ns();
      const double start = processor_ns();
      const bool confined = platform::confine();
      sample.confine_ns = processor_ns() - start;
      sample.call_after_ns = call_ns();
      if (!confined) ::_exit(2);
      ::_exit(::write(STDOUT_FILENO, &sample, sizeof sample) == sizeof sample ? 0 : 1);
    }
    ::close(channel[1]);
    Sample sample{};
    const bool read_whole = ::read(channel[0], &sample, sizeof sample) == sizeof sample;
    ::close(channel[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!read_whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "a child could not confine itself or report\n");
      return 1;
    }
    confine.push_back(sample.confine_ns);
    before.push_back(sample.call_before_ns);
    after.push_back(sample.call_after_ns);
  }
  std::printf(
      "confine(): %.1f us; a call: %.0f ns unconfined, %.0f ns confined (medians of %d "
      "children, monotonic clock)\n",
      median(confine) / 1e3, median(before), median(after), children);
  constexpr int runs = 2000;
  for (int program = 1; program < argc; ++program) {
    std::vector<double> times;
    for (int run = 0; run < runs; ++run) {
      const double us = run_us(argv[program]);
      if (us < 0) {
        std::fprintf(stderr, "%s did not run to a good end\n", argv[program]);
        return 1;
      }
      times.push_back(us);
    }
    std::printf("%s: a whole run on no input, %.0f us (median of %d runs, processor time)\n",
                argv[program], median(times), runs);
  }
  return 0;
}
