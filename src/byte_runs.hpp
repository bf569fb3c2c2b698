// Classes of bytes that the reader skips in long runs, sixteen bytes at a time.
//
// Each class says whether one byte belongs to it, and marks, in a block of sixteen bytes,
// every byte that does not. The block form uses the compiler's vector extension, which GCC
// and Clang turn into SSE2 on x86-64 and NEON on Arm, and plain code elsewhere.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace byte_runs {

using Block = std::uint8_t __attribute__((vector_size(16)));
// A comparison of blocks gives all ones in each byte where it holds, zeros elsewhere.
using Marks = decltype(std::declval<Block>() == std::declval<Block>());

// The C locale's whitespace: blank, \t, \n, \v, \f and \r.
struct Space {
  static constexpr bool contains(std::uint8_t byte) {
    return byte == ' ' || static_cast<std::uint8_t>(byte - '\t') <= '\r' - '\t';
  }
  static Marks outsiders(Block bytes) {
    return ~((bytes == ' ') | (static_cast<Block>(bytes - '\t') <= '\r' - '\t'));
  }
};

// Anything but whitespace: the bytes of a word.
struct Word {
  static constexpr bool contains(std::uint8_t byte) { return !Space::contains(byte); }
  static Marks outsiders(Block bytes) { return ~Space::outsiders(bytes); }
};

struct Digit {
  static constexpr bool contains(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte - '0') <= 9;
  }
  static Marks outsiders(Block bytes) { return static_cast<Block>(bytes - '0') > 9; }
};

struct Zero {
  static constexpr bool contains(std::uint8_t byte) { return byte == '0'; }
  static Marks outsiders(Block bytes) { return bytes != '0'; }
};

// Whether `byte` (a byte value, or EOF) belongs to `Class`.
template <typename Class>
constexpr bool contains(int byte) {
  return byte >= 0 && Class::contains(static_cast<std::uint8_t>(byte));
}

// The index of the first marked byte of a block, or sizeof(Block) if none is marked.
inline std::size_t first_marked(Marks marks) {
  std::uint64_t halves[2];
  std::memcpy(halves, &marks, sizeof halves);
  for (std::size_t half = 0; half < 2; ++half) {
    if (halves[half] == 0) continue;
    const int bit = std::endian::native == std::endian::little ? std::countr_zero(halves[half])
                                                               : std::countl_zero(halves[half]);
    return half * 8 + static_cast<std::size_t>(bit) / 8;
  }
  return sizeof(Block);
}

// How many bytes at the start of [bytes, bytes + size) belong to `Class`.
template <typename Class>
std::size_t run_length(const char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; size - i >= sizeof(Block); i += sizeof(Block)) {
    Block block;
    std::memcpy(&block, bytes + i, sizeof block);
    if (const std::size_t end = first_marked(Class::outsiders(block)); end < sizeof(Block)) {
      return i + end;
    }
  }
  while (i < size && Class::contains(static_cast<std::uint8_t>(bytes[i]))) ++i;
  return i;
}

}  // namespace byte_runs
