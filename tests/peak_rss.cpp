// SPDX-License-Identifier: MIT
// peak_rss PROGRAM [ARGUMENT...]: runs PROGRAM on this process's standard streams, then adds
// a last line "peak_rss_kib N" to standard error and exits as PROGRAM did.
//
// A child's peak resident size counts what it inherited at fork, before exec. A test process
// is large; this small process in between makes the figure the program's own.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) return 127;
  const pid_t pid = ::fork();
  if (pid < 0) return 127;
  if (pid == 0) {
    ::execv(argv[1], argv + 1);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(pid, &status, 0, &usage) != pid) return 127;
#if defined(__APPLE__)
  const long peak_kib = usage.ru_maxrss / 1024;  // bytes there, KiB elsewhere
#else
  const long peak_kib = usage.ru_maxrss;
#endif
  std::fprintf(stderr, "peak_rss_kib %ld\n", peak_kib);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
