// SPDX-License-Identifier: MIT
#include "input.hpp"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdio>  // EOF
#include <cstdlib>
#include <limits>

#include "byte_runs.hpp"
#include "platform.hpp"

// A decimal number as far as it matters for rounding to float: its first significant digits,
// whether any nonzero digit was dropped after them, and a power of ten.
//
// Every number halfway between two floats has at most 113 significant digits, so 120 digits
// plus the knowledge "something nonzero followed" rank the input against every such point
// exactly as the full digit string would: rounding stays exact however long the number is.
struct Input::Decimal {
  static constexpr std::size_t max_digits = 120;
  char digits[max_digits];
  std::size_t count = 0;
  bool nonzero_dropped = false;
  std::int64_t exponent = 0;  // value = digits * 10^exponent (+ a sliver if nonzero_dropped)

  float to_float(bool negative) const;
};

namespace {

// Exponents are kept within this bound: far beyond where every float overflows or underflows,
// yet small enough that the sum of two of them cannot overflow.
constexpr std::int64_t exponent_limit = std::int64_t{1} << 60;

// A count of digits, as a step of the exponent.
std::int64_t as_step(std::uint64_t digits) {
  return static_cast<std::int64_t>(std::min<std::uint64_t>(digits, exponent_limit));
}

std::int64_t shifted(std::int64_t exponent, std::int64_t step) {
  return std::clamp(exponent + step, -exponent_limit, exponent_limit);
}

bool is_digit(int byte) { return byte_runs::contains<byte_runs::Digit>(byte); }

// Writes "e" and `exponent` in decimal at `out`, NUL-terminated.
void put_exponent(char* out, std::int32_t exponent) {
  *out++ = 'e';
  if (exponent < 0) *out++ = '-';
  auto magnitude = static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent);
  char reversed[10];
  std::size_t count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  out = std::reverse_copy(reversed, reversed + count, out);
  *out = '\0';
}

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the UTF-8 character that `lead` begins. Bytes that can begin no character
// (C0, C1 and F5 to FF) count as one byte of their own, and are kept as they come.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// Where to cut `kept` bytes of a word that goes on with `next`, so that the cut does not leave
// the leading bytes of a UTF-8 character without the rest of it.
std::size_t utf8_cut(const char* word, std::size_t kept, unsigned char next) {
  if (!is_continuation(next)) return kept;
  for (std::size_t back = 1; back <= 3 && back <= kept; ++back) {
    const auto byte = static_cast<unsigned char>(word[kept - back]);
    if (is_continuation(byte)) continue;
    return utf8_length(byte) > back ? kept - back : kept;
  }
  return kept;
}

}  // namespace

// The C library rounds a decimal string correctly; handing it the kept digits, a final 1 for
// the dropped ones and a bounded exponent gives it a short string with the same rounding.
float Input::Decimal::to_float(bool negative) const {
  if (count == 0) return negative ? -0.0F : 0.0F;
  // With at most 121 digits, 10^±100000 is far past both ends of the float range.
  constexpr std::int64_t far_exponent = 100000;
  char text[1 + max_digits + 1 + 2 + 8];
  char* out = text;
  if (negative) *out++ = '-';
  out = std::copy_n(digits, count, out);
  std::int64_t power = exponent;
  if (nonzero_dropped) {
    *out++ = '1';
    power -= 1;
  }
  put_exponent(out, static_cast<std::int32_t>(std::clamp(power, -far_exponent, far_exponent)));
  const int saved_errno = errno;  // out of range is not an error here
  const float value = std::strtof(text, nullptr);
  errno = saved_errno;
  return value;
}

bool Input::fill() {
  if (position_ < end_) return true;
  if (at_end_) return false;
  // Whatever was written must be on screen before the program waits for an answer; when the
  // answers are already waiting (a pipe, a file), output can go out in one piece at the end.
  if (before_waiting_ != nullptr && platform::read_would_wait(fd_)) before_waiting_();
  // A read that ends the input (at a Ctrl-Z on Windows) still hands over the bytes before it.
  const platform::ReadResult read = platform::read(fd_, buffer_.data(), buffer_.size());
  error_ = read.error;
  at_end_ = read.ended;
  if (read.count == 0) {
    at_end_ = true;
    return false;
  }
  taken_before_buffer_ += end_;
  position_ = 0;
  end_ = read.count;
  return true;
}

int Input::peek() { return fill() ? static_cast<unsigned char>(buffer_[position_]) : EOF; }

int Input::take() {
  const int byte = peek();
  if (byte != EOF) ++position_;
  return byte;
}

template <typename Class>
std::uint64_t Input::skip() {
  std::uint64_t skipped = 0;
  while (fill()) {
    const std::size_t run =
        byte_runs::run_length<Class>(buffer_.data() + position_, end_ - position_);
    position_ += run;
    skipped += run;
    if (position_ < end_) break;
  }
  return skipped;
}

void Input::skip_whitespace() { skip<byte_runs::Space>(); }

// Takes an optional sign; true if it was a minus.
bool Input::take_sign() {
  const int byte = peek();
  if (byte != '+' && byte != '-') return false;
  take();
  return byte == '-';
}

bool Input::read_int(std::int32_t& field) {
  skip_whitespace();
  const bool negative = take_sign();
  // Saturates at 2^31, which is beyond both ends of the range once the sign is applied.
  constexpr std::int64_t saturated = std::int64_t{1} << 31;
  bool any_digit = skip<byte_runs::Zero>() > 0;
  std::int64_t magnitude = 0;
  while (is_digit(peek())) {
    any_digit = true;
    magnitude = std::min(magnitude * 10 + (take() - '0'), saturated);
    if (magnitude == saturated) {
      skip<byte_runs::Digit>();
      break;
    }
  }
  if (!any_digit) return false;
  const std::int64_t value = negative ? -magnitude : magnitude;
  field = static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
  return true;
}

bool Input::read_word(std::span<char> field) {
  assert(!field.empty());
  skip_whitespace();
  if (!byte_runs::contains<byte_runs::Word>(peek())) return false;
  const std::size_t room = field.size() - 1;
  std::size_t length = 0;
  while (length < room && byte_runs::contains<byte_runs::Word>(peek())) {
    field[length++] = static_cast<char>(take());
  }
  if (const int next = peek(); byte_runs::contains<byte_runs::Word>(next)) {
    length = utf8_cut(field.data(), length, static_cast<unsigned char>(next));
    skip<byte_runs::Word>();
  }
  field[length] = '\0';
  return true;
}

// Takes a run of digits into `number`; true if there was at least one digit.
bool Input::take_digits(Decimal& number, bool in_fraction) {
  bool any_digit = false;
  if (number.count == 0) {
    // Leading zeros are not significant; after the point they only scale the value.
    const std::uint64_t zeros = skip<byte_runs::Zero>();
    any_digit = zeros > 0;
    if (in_fraction) number.exponent = shifted(number.exponent, -as_step(zeros));
  }
  while (is_digit(peek())) {
    any_digit = true;
    if (number.count == Decimal::max_digits) {
      // Past the kept digits, only whether one of them is nonzero, and how many there are
      // before the point, still matter.
      std::uint64_t dropped = 0;
      if (!number.nonzero_dropped) {
        dropped += skip<byte_runs::Zero>();
        number.nonzero_dropped = is_digit(peek());
      }
      dropped += skip<byte_runs::Digit>();
      if (!in_fraction) number.exponent = shifted(number.exponent, as_step(dropped));
      break;
    }
    number.digits[number.count++] = static_cast<char>(take());
    if (in_fraction) --number.exponent;
  }
  return any_digit;
}

// Takes the digits and sign of an exponent after its letter; saturates far beyond any float.
std::int64_t Input::take_exponent() {
  const bool negative = take_sign();
  std::int64_t magnitude = 0;
  while (is_digit(peek())) {
    magnitude = magnitude * 10 + (take() - '0');
    if (magnitude >= exponent_limit / 10) {
      magnitude = exponent_limit / 10;
      skip<byte_runs::Digit>();
      break;
    }
  }
  return negative ? -magnitude : magnitude;
}

bool Input::read_real(float& field) {
  skip_whitespace();
  const bool negative = take_sign();
  Decimal number;
  bool any_digit = take_digits(number, false);
  if (peek() == '.') {
    take();
    any_digit = take_digits(number, true) || any_digit;
  }
  if (!any_digit) return false;
  if (const int letter = peek(); letter == 'e' || letter == 'E') {
    take();
    number.exponent = shifted(number.exponent, take_exponent());
  }
  field = number.to_float(negative);
  return true;
}
