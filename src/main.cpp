// SPDX-License-Identifier: MIT
// personal_record: asks for a number, a name, an age, a height and a weight, then writes a
// framed report that repeats them.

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

// "personal_record: <what>: <reason>" on standard error.
void complain(const char* what, int error) {
  output::error_line("%s: %s", what, std::strerror(error));
}

// Failures are reported once, here at the end, each with its own reason: a run whose answers
// could not be read, whose unused input could not be handed back to a shared file (its next
// reader would miss a record), or whose report could not be written must not pass for success.
int exit_status(int read_error, int unread_error, int write_error) {
  if (read_error != 0) complain("read error", read_error);
  if (unread_error != 0) complain("could not hand back the unused input", unread_error);
  if (write_error != 0) complain("write error", write_error);
  return read_error != 0 || unread_error != 0 || write_error != 0 ? 1 : 0;
}

}  // namespace

int main(int /*argc*/, char** /*argv*/) {
  using output::put;
  platform::start();
  Input input{platform::standard_input, input_buffer, output::flush};

  put("Input No. :");
  input.read_int(no);
  put("\nInput Your Name :");
  input.read_word(name);
  put("\nInput Your Agh :");
  input.read_int(Agh);
  put("\nInput Your High :");
  input.read_real(High);
  put("\nInput Your Weight :");
  input.read_real(Weight);
  // The next program reading a shared file starts just past the last answer, as after C's
  // stdio; bytes read ahead from a pipe or a terminal are gone. Handed back before the report
  // is written, so that a run killed by that write (SIGPIPE) leaves the file right too.
  const int unread_error = platform::unread(platform::standard_input, input.unused());

  report();
  output::flush();
  return exit_status(input.error(), unread_error, output::error());
}
