// Classes of bytes that the reader skips in long runs, eight bytes at a time.
//
// Each class answers, for a 64-bit word of eight input bytes, which bytes are NOT in the class:
// the result has the high bit of each such byte set and every other bit clear. The arithmetic
// works on the low seven bits of each byte, so no carry crosses from one byte into the next,
// and bytes from 0x80 up are handled through their high bit. A single byte is tested by the
// same formula, so the word and the byte paths can never disagree.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byte_runs {

inline constexpr std::uint64_t ones = 0x0101010101010101;
inline constexpr std::uint64_t high_bits = 0x80 * ones;
inline constexpr std::uint64_t low_bits = 0x7F * ones;

// High bit set in each byte whose low seven bits are at least `floor` (1 to 0x7F).
constexpr std::uint64_t at_least(std::uint64_t low7, unsigned floor) {
  return (low7 + (0x80 - floor) * ones) & high_bits;
}

// High bit set in each byte of `word` that is not zero.
constexpr std::uint64_t nonzero(std::uint64_t word) {
  return (((word & low_bits) + low_bits) | word) & high_bits;
}

// The C locale's whitespace: blank, \t, \n, \v, \f and \r.
constexpr std::uint64_t spaces(std::uint64_t word) {
  const std::uint64_t low7 = word & low_bits;
  const std::uint64_t blank = ~nonzero(low7 ^ (0x20 * ones));
  const std::uint64_t tab_to_return = at_least(low7, 0x09) & ~at_least(low7, 0x0E);
  return (blank | tab_to_return) & ~word & high_bits;
}

constexpr std::uint64_t digits(std::uint64_t word) {
  const std::uint64_t low7 = word & low_bits;
  return at_least(low7, '0') & ~at_least(low7, '9' + 1) & ~word & high_bits;
}

struct Space {
  static constexpr std::uint64_t outsiders(std::uint64_t word) { return ~spaces(word) & high_bits; }
};

// Anything but whitespace: the bytes of a word.
struct Word {
  static constexpr std::uint64_t outsiders(std::uint64_t word) { return spaces(word); }
};

struct Digit {
  static constexpr std::uint64_t outsiders(std::uint64_t word) { return ~digits(word) & high_bits; }
};

struct Zero {
  static constexpr std::uint64_t outsiders(std::uint64_t word) {
    return nonzero(word ^ ('0' * ones));
  }
};

template <typename Class>
constexpr bool contains(int byte) {
  return byte >= 0 && (Class::outsiders(static_cast<std::uint8_t>(byte)) & 0x80) == 0;
}

// Index of the first byte marked in an `outsiders` result; the bytes were loaded in memory order.
inline std::size_t first_marked(std::uint64_t marks) {
  if constexpr (std::endian::native == std::endian::little) {
    return static_cast<std::size_t>(std::countr_zero(marks)) / 8;
  } else {
    return static_cast<std::size_t>(std::countl_zero(marks)) / 8;
  }
}

// How many bytes at the start of [bytes, bytes + size) belong to `Class`.
template <typename Class>
std::size_t run_length(const char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; size - i >= sizeof(std::uint64_t); i += sizeof(std::uint64_t)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof word);
    if (const std::uint64_t marks = Class::outsiders(word); marks != 0) {
      return i + first_marked(marks);
    }
  }
  while (i < size && contains<Class>(static_cast<unsigned char>(bytes[i]))) ++i;
  return i;
}

}  // namespace byte_runs
