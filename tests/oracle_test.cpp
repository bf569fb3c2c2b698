// SPDX-License-Identifier: MIT
// The reader against the C library's own formatted input, on every input up to a length.
//
// Every string of up to `length` bytes over an alphabet holding one byte of every class that
// the reader or the C library tells apart is read once by each of the reader's conversions
// and once by fscanf with the same conversion ("%d", "%29s", "%f"), from a stream
// over the same bytes. Each enumerated string is also read with long runs (blanks, digits,
// fraction digits, name bytes) before and after it, across the reader's vector scan and its
// buffer refills. Where the C standard defines the result, the reader must store what C
// stores (bit for bit) and take as many bytes as C takes. Where the program reads otherwise
// on purpose (the manual page says so), the input must fall in one of the named classes below,
// each a small rule over the input, and the reader must do what that rule says. Anything else
// fails, with the input in hex.
//
// The length defaults to 4 (about a minute natively, all conversions together);
// PERSONAL_RECORD_ORACLE_LENGTH sets another, smaller under an emulator.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "hardest_decimals.hpp"
#include "hex.hpp"
#include "input.hpp"
#include "name_cut.hpp"
#include "personal_record.hpp"
#include "pipe.hpp"

namespace {

using namespace std::string_literals;

// One byte of each class: the digit 0 (leading zeros) and another digit, both signs, the
// point, both exponent letters, each whitespace byte, a letter that continues no number, the
// hexadecimal x and X, i and n (C's inf and nan), NUL, Ctrl-Z, the UTF-8 lead bytes at the
// ends of each range, a continuation byte, and a byte that begins no character.
constexpr std::array<unsigned char, 28> alphabet = {
    '0', '7', '+', '-', '.',  'e',  'E',  ' ',  '\t', '\n', '\v', '\f', '\r', 'a',
    'x', 'X', 'i', 'n', 0x00, 0x1A, 0xC2, 0xDF, 0xE0, 0xEF, 0xF0, 0xF4, 0x80, 0xFF};

std::size_t length_bound() {
  const char* text = std::getenv("PERSONAL_RECORD_ORACLE_LENGTH");
  return text != nullptr ? static_cast<std::size_t>(std::strtoul(text, nullptr, 10)) : 4;
}

// What one read did: whether it stored, what (as text: the number, the float's bits, or the
// word's bytes), and how many bytes it took.
struct Outcome {
  bool stored = false;
  std::string value;
  std::uint64_t taken = 0;
  bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& outcome) {
  return outcome.stored
             ? "stored [" + hex(outcome.value) + "], took " + std::to_string(outcome.taken)
             : "stored nothing, took " + std::to_string(outcome.taken);
}

std::string bits_of(float value) { return std::to_string(std::bit_cast<std::uint32_t>(value)); }

// ---- The oracle: the C library's fscanf on a stream over the input's bytes.

// Runs `scan` (one fscanf call, which gives what it stored, if anything) on a stream over
// `input`, and counts what it took.
template <typename Scan>
Outcome c_scans(std::string_view input, Scan scan) {
  std::FILE* stream = open_bytes(input);
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return {};
  const std::optional<std::string> stored = scan(stream);
  Outcome outcome{stored.has_value(), stored.value_or(""),
                  static_cast<std::uint64_t>(std::ftell(stream))};
  std::fclose(stream);
  return outcome;
}

Outcome c_reads_int(std::string_view input) {
  return c_scans(input, [](std::FILE* stream) -> std::optional<std::string> {
    int value = 0;
    // NOLINTNEXTLINE(cert-err34-c): fscanf is the oracle here, its result what is compared
    if (std::fscanf(stream, "%d", &value) != 1) return std::nullopt;
    return std::to_string(value);
  });
}

Outcome c_reads_float(std::string_view input) {
  return c_scans(input, [](std::FILE* stream) -> std::optional<std::string> {
    float value = 0;
    // NOLINTNEXTLINE(cert-err34-c): fscanf is the oracle here, its result what is compared
    if (std::fscanf(stream, "%f", &value) != 1) return std::nullopt;
    return bits_of(value);
  });
}

Outcome c_reads_word(std::string_view input) {
  std::FILE* stream = open_bytes(input);
  EXPECT_NE(stream, nullptr);
  if (stream == nullptr) return {};
  char word[name_capacity] = {};
  const bool stored = std::fscanf(stream, "%29s", word) == 1;
  Outcome outcome{stored, {}, static_cast<std::uint64_t>(std::ftell(stream))};
  std::fclose(stream);
  // The word's length is what was taken after the blanks: a stored byte may be a NUL.
  if (stored) {
    const std::size_t blanks = input.find_first_not_of(" \t\n\v\f\r");
    outcome.value.assign(word, static_cast<std::size_t>(outcome.taken) - blanks);
  }
  return outcome;
}

// ---- The reader, from a pipe holding the input, with a buffer of `buffer_size` bytes.

enum class Conversion { integer, word, real };

Outcome reader_reads(Conversion conversion, std::string_view input, std::size_t buffer_size) {
  Pipe pipe{input};
  std::vector<char> buffer(buffer_size);
  Input reader{pipe.read_end(), buffer};
  Outcome outcome;
  switch (conversion) {
    case Conversion::integer: {
      std::int32_t field = 0;
      outcome.stored = reader.read_int(field);
      if (outcome.stored) outcome.value = std::to_string(field);
      break;
    }
    case Conversion::word: {
      // Filled with a byte the inputs never hold: the stored bytes end at the last NUL, as a
      // stored byte may itself be a NUL.
      char field[name_capacity];
      std::fill(std::begin(field), std::end(field), '#');
      outcome.stored = reader.read_word(field);
      if (outcome.stored) {
        const std::string_view stored{field, sizeof field};
        outcome.value = stored.substr(0, stored.find_last_of('\0'));
      }
      break;
    }
    case Conversion::real: {
      float field = 0;
      outcome.stored = reader.read_real(field);
      if (outcome.stored) outcome.value = bits_of(field);
      break;
    }
  }
  outcome.taken = reader.taken();
  return outcome;
}

// ---- Where the program reads otherwise than C on purpose, as the manual page says.

bool is_space(char c) { return std::string_view{" \t\n\v\f\r"}.find(c) != std::string_view::npos; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The input from its first byte that is not whitespace.
std::size_t blanks_of(std::string_view input) {
  std::size_t at = 0;
  while (at < input.size() && is_space(input[at])) ++at;
  return at;
}

std::size_t digits_from(std::string_view input, std::size_t at) {
  while (at < input.size() && is_digit(input[at])) ++at;
  return at;
}

// A rule: for an input it covers, what the reader does there; nothing for other inputs.
struct Rule {
  const char* name;
  std::function<std::optional<Outcome>(std::string_view input)> expected;
};

// "%d": a number beyond the 32-bit range is clamped to its nearest end, every digit taken.
const Rule clamped = {
    "beyond the 32-bit range, clamped", [](std::string_view input) {
      std::size_t at = blanks_of(input);
      const bool negative = at < input.size() && input[at] == '-';
      if (at < input.size() && (input[at] == '-' || input[at] == '+')) ++at;
      const std::size_t end = digits_from(input, at);
      std::string digits{input.substr(at, end - at)};
      digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
      const std::string limit = negative ? "2147483648" : "2147483647";
      const bool beyond =
          digits.size() > limit.size() || (digits.size() == limit.size() && digits > limit);
      if (!beyond) return std::optional<Outcome>{};
      return std::optional<Outcome>{Outcome{true, negative ? "-2147483648" : "2147483647", end}};
    }};

// The mantissa of a decimal real at `at`: its end, or nothing when it has no digit.
std::optional<std::size_t> mantissa_end(std::string_view input, std::size_t at) {
  if (at < input.size() && (input[at] == '-' || input[at] == '+')) ++at;
  const std::size_t integer_end = digits_from(input, at);
  bool any_digit = integer_end > at;
  std::size_t end = integer_end;
  if (end < input.size() && input[end] == '.') {
    const std::size_t fraction_end = digits_from(input, end + 1);
    any_digit = any_digit || fraction_end > end + 1;
    end = fraction_end;
  }
  if (!any_digit) return std::nullopt;
  return end;
}

// "%f": hexadecimal is not read: "0x1p3" gives the 0 and leaves "x1p3".
const Rule no_hexadecimal = {
    "hexadecimal, read as its 0", [](std::string_view input) {
      const std::size_t at = blanks_of(input);
      const auto end = mantissa_end(input, at);
      if (!end || *end >= input.size() || (input[*end] != 'x' && input[*end] != 'X'))
        return std::optional<Outcome>{};
      const Outcome c = c_reads_float(input.substr(0, *end));
      return std::optional<Outcome>{Outcome{true, c.value, *end}};
    }};

// "%f": inf and nan are no numbers: nothing is stored, and only a sign before them is taken.
const Rule no_inf_or_nan = {
    "inf and nan, not numbers", [](std::string_view input) {
      std::size_t at = blanks_of(input);
      if (at < input.size() && (input[at] == '-' || input[at] == '+')) {
        ++at;
      }
      if (at >= input.size() || std::string_view{"iInN"}.find(input[at]) == std::string_view::npos)
        return std::optional<Outcome>{};
      return std::optional<Outcome>{Outcome{false, {}, at}};
    }};

// "%f": an exponent letter (and sign) with no digit after it is taken and ignored: "1e+x"
// gives 1 and leaves "x".
const Rule bare_exponent = {
    "an exponent without digits, taken and ignored", [](std::string_view input) {
      const std::size_t at = blanks_of(input);
      const auto end = mantissa_end(input, at);
      if (!end || *end >= input.size() || (input[*end] != 'e' && input[*end] != 'E'))
        return std::optional<Outcome>{};
      std::size_t after = *end + 1;
      if (after < input.size() && (input[after] == '-' || input[after] == '+')) ++after;
      if (after < input.size() && is_digit(input[after])) return std::optional<Outcome>{};
      const Outcome c = c_reads_float(input.substr(0, *end));
      return std::optional<Outcome>{Outcome{true, c.value, after}};
    }};

// "%s": a word longer than 29 bytes is cut between characters (name_cut.hpp); the rest of the
// word is taken and dropped.
const Rule long_word = {
    "a word beyond 29 bytes, cut between characters", [](std::string_view input) {
      const std::size_t at = blanks_of(input);
      std::size_t end = at;
      while (end < input.size() && !is_space(input[end])) ++end;
      const std::string_view word = input.substr(at, end - at);
      if (word.size() < name_capacity) return std::optional<Outcome>{};
      return std::optional<Outcome>{
          Outcome{true, std::string{name_cut::kept(word, name_capacity - 1)}, end}};
    }};

// "%d" and "%f": a sign or point that no digit follows is taken and gives nothing. (C
// libraries differ on how much of such a start they take: glibc and musl as the program,
// MinGW-w64 an exponent letter after the point too.)
const Rule lone_sign_or_point = {"a sign or point without digits, taken",
                                 [](std::string_view input) {
                                   std::size_t at = blanks_of(input);
                                   const std::size_t start = at;
                                   if (at < input.size() && (input[at] == '-' || input[at] == '+'))
                                     ++at;
                                   if (at < input.size() && input[at] == '.') ++at;
                                   if (at == start || (at < input.size() && is_digit(input[at])))
                                     return std::optional<Outcome>{};
                                   return std::optional<Outcome>{Outcome{false, {}, at}};
                                 }};

// ---- The check.

struct Tally {
  std::uint64_t inputs = 0;
  std::uint64_t agreed = 0;
  std::map<std::string, std::uint64_t> by_rule;
};

// Reads `input` both ways and checks them, counting the agreement or the rule that explains
// the difference.
template <typename CRead>
void check(Conversion conversion, std::string_view input, std::size_t buffer_size, CRead c_read,
           const std::vector<Rule>& rules, Tally& tally) {
  ++tally.inputs;
  const Outcome ours = reader_reads(conversion, input, buffer_size);
  // Windows text streams end at a Ctrl-Z byte, wherever it stands: C is given the input up to
  // it, and the reader must read that.
  std::string_view seen = input;
  if (windows_text_streams && seen.find('\x1a') != std::string_view::npos) {
    seen = seen.substr(0, seen.find('\x1a'));
    ++tally.by_rule["ended at a Ctrl-Z (Windows)"];
  }
  const Outcome theirs = c_read(seen);
  if (ours == theirs) {
    ++tally.agreed;
    return;
  }
  for (const Rule& rule : rules) {
    if (const auto expected = rule.expected(seen)) {
      if (*expected == ours) {
        ++tally.by_rule[rule.name];
        return;
      }
      ADD_FAILURE() << "input [" << hex(input) << "], " << rule.name << ": expected "
                    << describe(*expected) << ", the reader " << describe(ours) << " (C "
                    << describe(theirs) << "; buffer " << buffer_size << ")";
      return;
    }
  }
  ADD_FAILURE() << "input [" << hex(input) << "]: C " << describe(theirs) << ", the reader "
                << describe(ours) << ", and no rule explains it (buffer " << buffer_size << ")";
}

// Every string up to `length` over the alphabet, then each string up to length - 1 between
// long runs, for `conversion`.
template <typename CRead>
Tally check_all(Conversion conversion, CRead c_read, const std::vector<Rule>& rules) {
  Tally tally;
  const std::size_t length = length_bound();
  // Buffer sizes taken in turn: reads split at every place, and whole.
  constexpr std::array<std::size_t, 4> buffer_sizes = {1, 2, 3, 65536};
  const std::vector<std::string> runs = {std::string(70, ' '),
                                         std::string(70, '0'),
                                         std::string(70, '7'),
                                         "1." + std::string(130, '7'),
                                         "0." + std::string(50, '0') + "1",
                                         std::string(26, 'a'),
                                         std::string(27, 'a'),
                                         std::string(28, 'a'),
                                         std::string(29, 'a')};
  std::string input;
  std::vector<std::size_t> digits;
  for (std::size_t size = 0; size <= length; ++size) {
    digits.assign(size, 0);
    for (;;) {
      input.clear();
      for (const std::size_t d : digits) input += static_cast<char>(alphabet[d]);
      if (::testing::Test::HasFailure() && tally.inputs > 0 && tally.inputs % 1000 == 0) {
        return tally;  // one fault shows in many inputs: its first few are enough
      }
      check(conversion, input, buffer_sizes[tally.inputs % buffer_sizes.size()], c_read, rules,
            tally);
      if (size < length) {
        for (const std::string& run : runs) {
          check(conversion, run + input, buffer_sizes[tally.inputs % buffer_sizes.size()], c_read,
                rules, tally);
          check(conversion, input + run, buffer_sizes[tally.inputs % buffer_sizes.size()], c_read,
                rules, tally);
        }
      }
      // The next string, as a number in base alphabet.size().
      std::size_t position = 0;
      while (position < size && ++digits[position] == alphabet.size()) digits[position++] = 0;
      if (position == size) break;
    }
  }
  return tally;
}

void print(const char* conversion, const Tally& tally) {
  std::printf("%s: %llu inputs up to %zu bytes and with long runs; %llu read as C reads them",
              conversion, static_cast<unsigned long long>(tally.inputs), length_bound(),
              static_cast<unsigned long long>(tally.agreed));
  for (const auto& [rule, count] : tally.by_rule) {
    std::printf("; %llu %s", static_cast<unsigned long long>(count), rule.c_str());
  }
  std::printf("\n");
}

TEST(Oracle, ReadIntTakesAndStoresWhatScanfDoes) {
  const auto c_read = [](std::string_view input) { return c_reads_int(input); };
  const Tally tally = check_all(Conversion::integer, c_read, {clamped, lone_sign_or_point});
  print("%d", tally);
}

TEST(Oracle, ReadWordTakesAndStoresWhatScanfDoes) {
  const auto c_read = [](std::string_view input) { return c_reads_word(input); };
  const Tally tally = check_all(Conversion::word, c_read, {long_word});
  print("%s", tally);
}

TEST(Oracle, ReadRealTakesAndStoresWhatScanfDoes) {
  const auto c_read = [](std::string_view input) { return c_reads_float(input); };
  const Tally tally = check_all(Conversion::real, c_read,
                                {no_hexadecimal, no_inf_or_nan, bare_exponent, lone_sign_or_point});
  print("%f", tally);
}

// ---- The hardest decimals to round, with a seed that makes them again.

TEST(Oracle, ReadRealRoundsTheHardestDecimalsAsScanfDoes) {
  const std::uint32_t seed = 20261215;
  std::mt19937 random{seed};
  const auto c_read = [](std::string_view input) { return c_reads_float(input); };
  const std::vector<Rule> rules = {};
  Tally tally;
  std::size_t longest = 0;
  for (const std::string& text : hardest_decimals(random)) {
    longest = std::max(longest, text.size());
    check(Conversion::real, text + "\n",
          tally.inputs % 2 == 0 ? std::size_t{7} : std::size_t{65536}, c_read, rules, tally);
  }
  std::printf(
      "midpoints between floats and their neighbours (seed %u): %llu inputs of up to %zu "
      "characters; %llu read as C reads them\n",
      seed, static_cast<unsigned long long>(tally.inputs), longest,
      static_cast<unsigned long long>(tally.agreed));
  EXPECT_EQ(tally.agreed, tally.inputs);
}

}  // namespace
