// SPDX-License-Identifier: MIT
/* with_stdin FILE PROGRAM [ARGUMENT...]: runs PROGRAM with FILE as its standard input.
   Lets hyperfine time a program reading a file without a shell in between. */
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv) {
  if (argc < 3) return 127;
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0 || dup2(fd, 0) < 0) return 127;
  if (fd != 0) close(fd);
  execv(argv[2], argv + 2);
  return 127;
}
