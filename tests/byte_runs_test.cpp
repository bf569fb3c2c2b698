// SPDX-License-Identifier: MIT
// Every scan of the byte classes must agree with the C library's classes for every byte
// value in every lane, or long runs would be cut at the wrong place.
#include "byte_runs.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <utility>
#include <vector>

namespace {

// The run lengths of every scan this build has: the one the reader uses, and the portable one
// that compilers without vectors use.
template <typename Class>
std::vector<std::pair<const char*, std::size_t (*)(const char*, std::size_t)>> scans() {
  return {{"the reader's scan", byte_runs::run_length<Class>},
          {"the portable scan", byte_runs::portable_run_length<Class>}};
}

template <typename Class>
void expect_class_matches(bool (*reference)(int)) {
  // Two whole blocks and a tail, so every lane of a block and the byte-by-byte end are seen.
  for (std::size_t lane = 0; lane < 40; ++lane) {
    for (int value = 0; value < 256; ++value) {
      for (const char filler : {'0', ' ', 'a', '\x80'}) {
        // Bytes after the one under test must not change where the run ends.
        std::array<char, 40> bytes;
        bytes.fill(filler);
        bytes[lane] = static_cast<char>(value);
        std::size_t expected = 0;
        while (expected < bytes.size() && reference(static_cast<unsigned char>(bytes[expected]))) {
          ++expected;
        }
        for (const auto& [scan, run_length] : scans<Class>()) {
          ASSERT_EQ(run_length(bytes.data(), bytes.size()), expected)
              << scan << ": byte " << value << " in lane " << lane << " among '" << filler << "'";
        }
      }
      ASSERT_EQ(byte_runs::contains<Class>(value), reference(value)) << "byte " << value;
    }
  }
}

bool is_space(int c) { return std::isspace(c) != 0; }
bool is_word(int c) { return std::isspace(c) == 0; }
bool is_digit(int c) { return std::isdigit(c) != 0; }
bool is_zero(int c) { return c == '0'; }

TEST(ByteRuns, ClassesAgreeWithTheCLocaleForEveryByteInEveryLane) {
  expect_class_matches<byte_runs::Space>(is_space);
  expect_class_matches<byte_runs::Word>(is_word);
  expect_class_matches<byte_runs::Digit>(is_digit);
  expect_class_matches<byte_runs::Zero>(is_zero);
}

TEST(ByteRuns, EndOfInputIsInNoClass) {
  EXPECT_FALSE(byte_runs::contains<byte_runs::Word>(EOF));
  EXPECT_FALSE(byte_runs::contains<byte_runs::Space>(EOF));
}

TEST(ByteRuns, RunsEndAtTheBufferEnd) {
  const std::string spaces(1000, ' ');
  for (const auto& [scan, run_length] : scans<byte_runs::Space>()) {
    for (std::size_t size = 0; size <= 40; ++size) {
      EXPECT_EQ(run_length(spaces.data(), size), size) << scan;
    }
  }
}

}  // namespace
