// SPDX-License-Identifier: MIT
// Reading answers from standard input (or any file descriptor) with fixed memory.
//
// Each read follows the C formatted-input conversion it is named after:
//   - it first skips whitespace (blank, \t, \n, \v, \f, \r; any amount, across lines);
//   - it then takes the longest run of bytes that is, or could still begin, an answer of its
//     kind, and leaves everything after that run for the next read;
//   - if the run holds a complete answer, it stores the longest one into the field and returns
//     true; otherwise the field keeps its value and the read returns false.
// End of input, and any error reading it, is final: every read after it stores nothing. The
// error is kept for the caller to report. A read interrupted by a signal, or one that would
// wait on a non-blocking descriptor, is not an error: the reader waits for input.
//
// The reader never holds more than its buffer, however long a run of blanks, digits or
// letters is, and it asks the descriptor only for what the current read still needs. Before
// it would wait for input, it calls `before_waiting` (the program flushes its prompts there).
// The bytes it has read ahead but not used are counted by unused(), so they can be handed
// back to a seekable input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class Input {
 public:
  // `buffer` is all the memory the reader uses; any size from one byte works.
  Input(int fd, std::span<char> buffer, void (*before_waiting)() = nullptr) noexcept
      : fd_{fd}, buffer_{buffer}, before_waiting_{before_waiting} {}

  // "%d": an optional sign and decimal digits. A value outside the 32-bit range is clamped
  // to the nearest end of it.
  bool read_int(std::int32_t& field);

  // "%s": a run of non-whitespace bytes, stored NUL-terminated. A word longer than the field
  // keeps the first field.size() - 1 bytes, less any leading bytes of a UTF-8 character the
  // cut would split (a lead byte C2 to F4 followed by continuation bytes); the rest of the
  // word is taken and dropped. Bytes that are not well-formed UTF-8 are kept as they come.
  // `field` must not be empty.
  bool read_word(std::span<char> field);

  // "%f": an optional sign, digits with an optional decimal point, and an optional exponent
  // (e or E, an optional sign, digits), rounded correctly to the nearest float, ties to even.
  // Out of range, it becomes infinity or a (signed) zero as that rounding gives.
  bool read_real(float& field);

  // How many bytes the reads have taken so far.
  std::uint64_t taken() const noexcept { return taken_before_buffer_ + position_; }

  // How many bytes were read from the descriptor but not taken by a read.
  std::size_t unused() const noexcept { return end_ - position_; }

  // The errno of the read error that ended the input, or 0 if none did.
  int error() const noexcept { return error_; }

 private:
  struct Decimal;  // a number as far as rounding to float needs it (input.cpp)

  bool fill();
  int peek();
  int take();
  template <typename Class>
  std::uint64_t skip();
  void skip_whitespace();
  bool take_sign();
  bool take_digits(Decimal& number, bool in_fraction);
  std::int64_t take_exponent();

  int fd_;
  std::span<char> buffer_;
  void (*before_waiting_)();
  std::size_t position_ = 0;
  std::size_t end_ = 0;
  std::uint64_t taken_before_buffer_ = 0;
  bool at_end_ = false;
  int error_ = 0;
};
