// SPDX-License-Identifier: MIT
// Classes of bytes that the reader skips in long runs.
//
// Each class says whether one byte belongs to it. Where the compiler has the GCC and Clang
// vector extension, mark_outsiders also marks, in a block of sixteen bytes, every byte that
// does not belong, and runs are crossed a block at a time (SSE2 on x86-64, NEON on Arm, plain code
// elsewhere). Other compilers, such as MSVC, take the portable byte-at-a-time loop, and so does
// any build that defines PERSONAL_RECORD_PORTABLE_SCAN.
//
// Blocks are passed by reference and every function that touches one is inline: a vector
// never crosses a call, so no target's vector calling convention (which differs on 32-bit x86
// without SSE, and on powerpc) comes into play.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#if (defined(__GNUC__) || defined(__clang__)) && !defined(PERSONAL_RECORD_PORTABLE_SCAN)
#define PERSONAL_RECORD_VECTOR_SCAN 1
#else
#define PERSONAL_RECORD_VECTOR_SCAN 0
#endif

namespace byte_runs {

// The C locale's whitespace: blank, \t, \n, \v, \f and \r.
struct Space {
  static constexpr bool contains(std::uint8_t byte) {
    return byte == ' ' || static_cast<std::uint8_t>(byte - '\t') <= '\r' - '\t';
  }
};

// Anything but whitespace: the bytes of a word.
struct Word {
  static constexpr bool contains(std::uint8_t byte) { return !Space::contains(byte); }
};

struct Digit {
  static constexpr bool contains(std::uint8_t byte) {
    return static_cast<std::uint8_t>(byte - '0') <= 9;
  }
};

struct Zero {
  static constexpr bool contains(std::uint8_t byte) { return byte == '0'; }
};

// Whether `byte` (a byte value, or EOF) belongs to `Class`.
template <typename Class>
constexpr bool contains(int byte) {
  return byte >= 0 && Class::contains(static_cast<std::uint8_t>(byte));
}

// How many bytes at the start of [bytes, bytes + size) belong to `Class`, a byte at a time.
template <typename Class>
std::size_t portable_run_length(const char* bytes, std::size_t size) {
  std::size_t i = 0;
  while (i < size && Class::contains(static_cast<std::uint8_t>(bytes[i]))) ++i;
  return i;
}

#if PERSONAL_RECORD_VECTOR_SCAN
using Block = std::uint8_t __attribute__((vector_size(16)));
// A comparison of blocks gives all ones in each byte where it holds, zeros elsewhere.
using Marks = decltype(std::declval<Block>() == std::declval<Block>());

// Marks every byte of a block that does not belong to `Class`.
template <typename Class>
void mark_outsiders(const Block& bytes, Marks& marks);

template <>
inline void mark_outsiders<Word>(const Block& bytes, Marks& marks) {
  marks = (bytes == ' ') | (static_cast<Block>(bytes - '\t') <= '\r' - '\t');
}

template <>
inline void mark_outsiders<Space>(const Block& bytes, Marks& marks) {
  mark_outsiders<Word>(bytes, marks);
  marks = ~marks;
}

template <>
inline void mark_outsiders<Digit>(const Block& bytes, Marks& marks) {
  marks = static_cast<Block>(bytes - '0') > 9;
}

template <>
inline void mark_outsiders<Zero>(const Block& bytes, Marks& marks) {
  marks = bytes != '0';
}

// The index of the first marked byte of a block, or sizeof(Block) if none is marked.
inline std::size_t first_marked(const Marks& marks) {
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

// The same, sixteen bytes at a time.
template <typename Class>
std::size_t vector_run_length(const char* bytes, std::size_t size) {
  std::size_t i = 0;
  for (; size - i >= sizeof(Block); i += sizeof(Block)) {
    Block block;
    std::memcpy(&block, bytes + i, sizeof block);
    Marks outsiders;
    mark_outsiders<Class>(block, outsiders);
    if (const std::size_t end = first_marked(outsiders); end < sizeof(Block)) return i + end;
  }
  return i + portable_run_length<Class>(bytes + i, size - i);
}
#endif

template <typename Class>
std::size_t run_length(const char* bytes, std::size_t size) {
#if PERSONAL_RECORD_VECTOR_SCAN
  return vector_run_length<Class>(bytes, size);
#else
  return portable_run_length<Class>(bytes, size);
#endif
}

}  // namespace byte_runs
