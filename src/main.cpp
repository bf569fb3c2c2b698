// SPDX-License-Identifier: MIT
// personal_record: asks for a number, a name, an age, a height and a weight, then writes a
// framed report that repeats them.

#include <cstdio>
#include <cstring>

#include "input.hpp"
#include "output.hpp"
#include "personal_record.hpp"
#include "platform.hpp"

std::int32_t no;
char name[name_capacity];
std::int32_t Agh;
float High;
float Weight;

namespace {

// One pipe's worth: a piped answer arrives in one read, and long input costs no more memory.
char input_buffer[64 * 1024];

// Failures are reported once, here at the end, each with its own reason: a run whose answers
// could not be read, or whose report could not be written, must not pass for success.
int exit_status(int read_error, int write_error) {
  if (read_error != 0) {
    std::fprintf(stderr, "personal_record: read error: %s\n", std::strerror(read_error));
  }
  if (write_error != 0) {
    std::fprintf(stderr, "personal_record: write error: %s\n", std::strerror(write_error));
  }
  return read_error != 0 || write_error != 0 ? 1 : 0;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  using output::print;
  platform::start();
  Input input{platform::standard_input, input_buffer, output::flush};

  print("Input No. :");
  input.read_int(no);
  print("\nInput Your Name :");
  input.read_word(name);
  print("\nInput Your Agh :");
  input.read_int(Agh);
  print("\nInput Your High :");
  input.read_real(High);
  print("\nInput Your Weight :");
  input.read_real(Weight);

  report();
  output::flush();
  // The next program reading a shared file starts just past the last answer, as after C's
  // stdio; bytes read ahead from a pipe or a terminal are gone.
  platform::unread(platform::standard_input, input.unused());
  return exit_status(input.error(), output::error());
}
