// SPDX-License-Identifier: MIT
// The processor time of whole runs (user and system, the kernel's part included, as wait4
// gives it for the child alone), of each program named, in rounds: every round runs each once,
// in an order shuffled anew, so that whatever else the machine does falls on all alike.
// Standard input is FILE, standard output /dev/null. Prints one line per round: the
// microseconds of each program, in the order named (a header line first).
// Usage: whole_run ROUNDS FILE NAME=PROGRAM...
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

struct Program {
  std::string name;
  std::string path;
};

// Microseconds of processor time of one run of `path`, or a negative number when it could not
// be run or did not end well.
double run_us(const std::string& path, const char* input) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    const int in = ::open(input, O_RDONLY);
    const int null = ::open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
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
  if (argc < 4) {
    std::fprintf(stderr, "usage: whole_run ROUNDS FILE NAME=PROGRAM...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  const char* input = argv[2];
  std::vector<Program> programs;
  for (int i = 3; i < argc; ++i) {
    const std::string argument = argv[i];
    const auto equals = argument.find('=');
    if (equals == std::string::npos) {
      std::fprintf(stderr, "whole_run: %s: not NAME=PROGRAM\n", argv[i]);
      return 2;
    }
    programs.push_back({argument.substr(0, equals), argument.substr(equals + 1)});
  }
  for (std::size_t i = 0; i < programs.size(); ++i) {
    std::printf("%s%s", i ? "\t" : "", programs[i].name.c_str());
  }
  std::printf("\n");
  std::vector<std::size_t> order(programs.size());
  std::iota(order.begin(), order.end(), 0);
  std::mt19937 shuffler(20261218);
  std::vector<double> times(programs.size());
  for (int round = 0; round < rounds; ++round) {
    std::shuffle(order.begin(), order.end(), shuffler);
    for (const std::size_t i : order) {
      times[i] = run_us(programs[i].path, input);
      if (times[i] < 0) {
        std::fprintf(stderr, "whole_run: %s did not run to a good end\n", programs[i].path.c_str());
        return 1;
      }
    }
    for (std::size_t i = 0; i < times.size(); ++i) std::printf("%s%.0f", i ? "\t" : "", times[i]);
    std::printf("\n");
  }
  return 0;
}
