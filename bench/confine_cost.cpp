// SPDX-License-Identifier: MIT
// The confinement's cost: platform::confine() itself, and what the filter adds to each later
// call, measured in children that confine themselves as the program does (by the monotonic
// clock: run it on an idle core). Prints medians, in microseconds and nanoseconds. (Whole runs
// are bench/whole_run's.)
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

}  // namespace

int main() {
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
  return 0;
}
