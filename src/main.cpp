// personal_record: asks for a number, a name, an age, a height and a weight, then writes a
// framed report that repeats them.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "input.hpp"
#include "personal_record.hpp"

std::int32_t no;
char name[name_capacity];
std::int32_t Agh;
float High;
float Weight;

namespace {

// One pipe's worth: a piped answer arrives in one read, and long input costs no more memory.
char input_buffer[64 * 1024];

// Output errors are sticky on stdout, so they are checked once, here at the end: a report that
// could not be written must not pass for success.
int finish_output() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "personal_record: write error: %s\n", std::strerror(errno));
  return 1;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  Input input{STDIN_FILENO, input_buffer};

  std::printf("Input No. :");
  input.read_int(no);
  std::printf("\nInput Your Name :");
  input.read_word(name);
  std::printf("\nInput Your Agh :");
  input.read_int(Agh);
  std::printf("\nInput Your High :");
  input.read_real(High);
  std::printf("\nInput Your Weight :");
  input.read_real(Weight);

  report();
  return finish_output();
}
