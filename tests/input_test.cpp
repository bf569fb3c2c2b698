// SPDX-License-Identifier: MIT
// The reader against tables of inputs: what each read stores, and what it leaves unread.
// Every case runs with buffers of many sizes, so each answer is also read split across
// several reads of the descriptor, at every possible place.
#include "input.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "personal_record.hpp"

namespace {

using namespace std::string_literals;

// A file holding `text`, readable from its start through a descriptor.
class InputFile {
 public:
  explicit InputFile(std::string_view text) : file_{std::tmpfile()} {
    EXPECT_NE(file_, nullptr);
    std::fwrite(text.data(), 1, text.size(), file_);
    std::fflush(file_);
    std::rewind(file_);
  }
  ~InputFile() { std::fclose(file_); }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  int fd() const { return fileno(file_); }

 private:
  std::FILE* file_;
};

std::vector<std::size_t> buffer_sizes(std::size_t input_size) {
  std::vector<std::size_t> sizes;
  for (std::size_t size = 1; size <= std::min<std::size_t>(input_size + 1, 40); ++size) {
    sizes.push_back(size);
  }
  sizes.push_back(std::size_t{64} * 1024);
  return sizes;
}

// An input, what one read of it should store (nothing, if empty), and what it should leave.
template <typename Value>
struct ReadCase {
  std::string input;
  std::optional<Value> stored;
  std::string left;
};

// Runs `read` on every case with every buffer size. `read` returns what it stored, if
// anything, and checks itself that a read that stores nothing leaves its field alone.
template <typename Value, typename Read>
void expect_reads(const std::vector<ReadCase<Value>>& cases, Read read) {
  for (const ReadCase<Value>& c : cases) {
    SCOPED_TRACE("input \"" + c.input.substr(0, 80) + "\"");
    for (const std::size_t size : buffer_sizes(c.input.size())) {
      SCOPED_TRACE("buffer of " + std::to_string(size) + " bytes");
      InputFile file{c.input};
      std::vector<char> buffer(size);
      Input input{file.fd(), buffer};
      EXPECT_EQ(read(input), c.stored);
      const auto taken =
          static_cast<std::size_t>(std::min<std::uint64_t>(input.taken(), c.input.size()));
      EXPECT_EQ(c.input.substr(taken), c.left);
    }
  }
}

std::optional<std::int32_t> read_int(Input& input) {
  std::int32_t field = 31337;
  if (input.read_int(field)) return field;
  EXPECT_EQ(field, 31337) << "field changed by a failed read";
  return std::nullopt;
}

constexpr std::int32_t int_max = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t int_min = std::numeric_limits<std::int32_t>::min();

TEST(ReadInt, StoresTheLongestNumberAndLeavesTheRest) {
  const std::vector<ReadCase<std::int32_t>> cases = {
      {"7\n", 7, "\n"},
      {" \t\n\v\f\r 42 rest", 42, " rest"},
      {"-5", -5, ""},
      {"+17x", 17, "x"},
      {"12abc", 12, "abc"},
      {"1.5", 1, ".5"},
      {"0x1A", 0, "x1A"},
      {"-0", 0, ""},
      {std::string(300, '0') + "12 next", 12, " next"},
      {"7\xff", 7, "\xff"},
      // Nothing that can begin a number: nothing taken, nothing stored.
      {"abc", std::nullopt, "abc"},
      {"", std::nullopt, ""},
      {" \n\t ", std::nullopt, ""},
      {"\xc3\xa9", std::nullopt, "\xc3\xa9"},
      {"\0"s + "5", std::nullopt, "\0"s + "5"},
      {"\xa0"
       "5",
       std::nullopt,
       "\xa0"
       "5"},
      // A sign that no digit follows is taken, and nothing is stored.
      {"-", std::nullopt, ""},
      {"-\n5", std::nullopt, "\n5"},
      {"- 5", std::nullopt, " 5"},
      {"+-5", std::nullopt, "-5"},
      // Out of range: clamped, and every digit taken.
      {"2147483647", int_max, ""},
      {"-2147483648", int_min, ""},
      {"2147483648", int_max, ""},
      {"-2147483649", int_min, ""},
      {"99999999999999999999999999 9", int_max, " 9"},
      {std::string("-").append(500, '9').append("x"), int_min, "x"},
      {"0000000000002147483648", int_max, ""},
  };
  expect_reads(cases, read_int);
}

std::string repeat(char c, std::size_t n) { return std::string(n, c); }

std::optional<std::string> read_word(Input& input) {
  char field[name_capacity];
  std::fill(std::begin(field), std::end(field), '#');
  if (!input.read_word(field)) {
    EXPECT_EQ(std::string(field, sizeof field), repeat('#', sizeof field))
        << "field changed by a failed read";
    return std::nullopt;
  }
  // The terminating NUL is the last one: a stored byte may itself be a NUL.
  std::size_t length = sizeof field - 1;
  while (length > 0 && field[length] != '\0') --length;
  return std::string(field, length);
}

TEST(ReadWord, StoresOneWordCutToFitWithoutSplittingACharacter) {
  const std::string e_acute = "\xc3\xa9";       // 2 bytes
  const std::string euro = "\xe2\x82\xac";      // 3 bytes
  const std::string grin = "\xf0\x9f\x98\x80";  // 4 bytes
  std::vector<ReadCase<std::string>> cases = {
      {"Lee\n", "Lee", "\n"},
      {"  Ann Lee", "Ann", " Lee"},
      {"\r\nJos" + e_acute + "\r\n", "Jos" + e_acute, "\r\n"},
      {"12abc", "12abc", ""},
      {"a\0b c"s, "a\0b"s, " c"},
      {"\xa0x y", "\xa0x", " y"},
      {"", std::nullopt, ""},
      {" \n\t\v\f\r", std::nullopt, ""},
      // The field holds 29 bytes; the rest of a longer word is taken and dropped.
      {repeat('a', 29) + " b", repeat('a', 29), " b"},
      {repeat('a', 30) + " b", repeat('a', 29), " b"},
      {repeat('a', 1000) + "\nb", repeat('a', 29), "\nb"},
      // A cut inside a UTF-8 character drops its leading bytes.
      {repeat('a', 28) + e_acute + " b", repeat('a', 28), " b"},
      {repeat('a', 27) + e_acute + "x b", repeat('a', 27) + e_acute, " b"},
      {repeat('a', 27) + euro, repeat('a', 27), ""},
      {repeat('a', 26) + euro + "x", repeat('a', 26) + euro, ""},
      {repeat('a', 26) + grin, repeat('a', 26), ""},
      {repeat('a', 25) + grin + "x", repeat('a', 25) + grin, ""},
      {repeat('a', 29) + e_acute, repeat('a', 29), ""},
      // A whole character that ends at byte 29 is kept, even with a stray continuation byte
      // after it.
      {repeat('a', 27) + e_acute + "\x80", repeat('a', 27) + e_acute, ""},
      {repeat('a', 26) + euro + "\x80 b", repeat('a', 26) + euro, " b"},
      // Bytes that are not well-formed UTF-8 are kept as they come: a stray lead byte, and
      // bytes that can begin no character at all.
      {repeat('\x80', 40), repeat('\x80', 29), ""},
      {repeat('a', 28) + "\xc3x", repeat('a', 28) + "\xc3", ""},
      {repeat('a', 28) + "\xc0\x80", repeat('a', 28) + "\xc0", ""},
      {repeat('a', 28) + "\xc1\x80", repeat('a', 28) + "\xc1", ""},
      {repeat('a', 28) + "\xf5\x80", repeat('a', 28) + "\xf5", ""},
      {repeat('a', 28) + "\xf8\x80", repeat('a', 28) + "\xf8", ""},
      {repeat('a', 28) + "\xff\x80", repeat('a', 28) + "\xff", ""},
  };
  // The cut right after each end of the lead-byte ranges, and inside the longer characters.
  for (const std::string& character : {"\xc2\x80"s, "\xdf\xbf"s, "\xe0\xa4\x85"s, "\xef\xbf\xbd"s,
                                       "\xf0\x9f\x98\x80"s, "\xf4\x8f\xbf\xbf"s}) {
    for (std::size_t inside = 1; inside < character.size(); ++inside) {
      cases.push_back(
          {repeat('a', 29 - inside) + character + " b", repeat('a', 29 - inside), " b"});
    }
  }
  expect_reads(cases, read_word);
}

// A float that equals only the same bit pattern: -0 is not 0.
struct ExactFloat {
  // Implicit, so that table entries can be plain float literals.
  // cppcheck-suppress noExplicitConstructor
  ExactFloat(float v) : value{v} {}
  float value;
  bool operator==(const ExactFloat& other) const {
    return std::bit_cast<std::uint32_t>(value) == std::bit_cast<std::uint32_t>(other.value);
  }
  friend std::ostream& operator<<(std::ostream& out, const ExactFloat& f) {
    return out << f.value << " (bits " << std::hex << std::bit_cast<std::uint32_t>(f.value)
               << std::dec << ")";
  }
};

std::optional<ExactFloat> read_real(Input& input) {
  float field = 31337.0F;
  if (input.read_real(field)) return field;
  EXPECT_EQ(field, 31337.0F) << "field changed by a failed read";
  return std::nullopt;
}

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float float_max = std::numeric_limits<float>::max();
constexpr float denorm_min = std::numeric_limits<float>::denorm_min();

TEST(ReadReal, StoresTheNearestFloatAndLeavesTheRest) {
  const std::string zeros(300, '0');
  const std::vector<ReadCase<ExactFloat>> cases = {
      {"170.5\n", 170.5F, "\n"},
      {"60", 60.0F, ""},
      {"170.1", 170.1F, ""},
      {"165.2 72.4", 165.2F, " 72.4"},
      {"-5.25", -5.25F, ""},
      {"+.5", 0.5F, ""},
      {"-.5", -0.5F, ""},
      {"1.", 1.0F, ""},
      {"1e3", 1000.0F, ""},
      {"1E+3", 1000.0F, ""},
      {"25e-2", 0.25F, ""},
      {"1.e1x", 10.0F, "x"},
      {"12abc", 12.0F, "abc"},
      {"-0", -0.0F, ""},
      {"0e999999999999999999999", 0.0F, ""},
      // An exponent letter, or letter and sign, with no digit after it is taken and ignored.
      {"1e", 1.0F, ""},
      {"1e+x", 1.0F, "x"},
      {"1ex", 1.0F, "x"},
      {"2E-\n3", 2.0F, "\n3"},
      // Plain decimal only.
      {"0x1p3", 0.0F, "x1p3"},
      {"inf", std::nullopt, "inf"},
      {"nan", std::nullopt, "nan"},
      {"abc", std::nullopt, "abc"},
      {"e5", std::nullopt, "e5"},
      // What could still begin a number is taken even when no number follows.
      {".", std::nullopt, ""},
      {"-", std::nullopt, ""},
      {"-\n5", std::nullopt, "\n5"},
      {".e5", std::nullopt, "e5"},
      {"-.x", std::nullopt, "x"},
      {"+-1", std::nullopt, "-1"},
      {"", std::nullopt, ""},
      {"  \n ", std::nullopt, ""},
      // Ends of the range.
      {"3.4028235e38", float_max, ""},
      {"3.40282356e38", float_max, ""},
      {"3.40282357e38", inf, ""},
      {"1e39", inf, ""},
      {"-1e39", -inf, ""},
      {"1e99999999999999999999999999", inf, ""},
      {"1e-45", denorm_min, ""},
      {"1e-46", 0.0F, ""},
      {"-1e-46", -0.0F, ""},
      {"1e-99999999999999999999999999", 0.0F, ""},
      // Halfway between two floats: ties go to even, and any nonzero digit far behind breaks
      // the tie, however many digits stand between.
      {"16777217", 16777216.0F, ""},
      {"16777219", 16777220.0F, ""},
      {"16777217." + zeros, 16777216.0F, ""},
      {"16777217." + zeros + "1", 16777218.0F, ""},
      {"16777217" + zeros + "e-300", 16777216.0F, ""},
      {"16777217" + zeros + "1e-301", 16777218.0F, ""},
      // The same at the bottom of the range, where halfway points have the most digits
      // (113 here): a nonzero digit far past the 120 that are kept still decides.
      {"2."
       "3509884914498053672149124358850538621499114215048837615401376489965919354407919428240347770"
       "042717456817626953125e-38",
       std::ldexp(16777214.0F, -149), ""},
      {"2."
       "3509884914498053672149124358850538621499114215048837615401376489965919354407919428240347770"
       "042717456817626953125" +
           repeat('0', 20) + "1e-38",
       std::ldexp(16777215.0F, -149), ""},
      {"7."
       "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418"
       "1060791015625e-46",
       0.0F, ""},
      {"7."
       "0064923216240853546186479164495806564013097093825788587853414194489554134293030074331909418"
       "1060791015625" +
           zeros + "1e-46",
       denorm_min, ""},
      // Leading zeros only scale.
      {zeros + "1.5", 1.5F, ""},
      {"0." + zeros + "15e301", 1.5F, ""},
      {zeros + "." + zeros + "1e301", 1.0F, ""},
  };
  expect_reads(cases, read_real);
}

// Random plain decimals, long and short, against the C library's correctly rounded strtof.
TEST(ReadReal, RoundsLikeStrtofOnRandomDecimals) {
  std::mt19937_64 random{20261215};
  auto digits = [&](std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += static_cast<char>('0' + random() % 10);
    return text;
  };
  auto one_in = [&](unsigned n) { return random() % n == 0; };
  auto some_digits = [&] {
    return digits(static_cast<std::size_t>(one_in(4) ? random() % 200 : random() % 12));
  };
  for (int trial = 0; trial < 20000; ++trial) {
    std::string text = one_in(2) ? "-" : "";
    text += some_digits();
    if (one_in(2)) text.append(".").append(some_digits());
    if (text.find_first_of("0123456789") == std::string::npos) text += "1";
    if (one_in(2)) text.append("e").append(std::to_string(static_cast<int>(random() % 120) - 70));
    SCOPED_TRACE(text);
    const float expected = std::strtof(text.c_str(), nullptr);
    InputFile file{text};
    char buffer[4096];
    Input input{file.fd(), buffer};
    float field = 0;
    ASSERT_TRUE(input.read_real(field));
    ASSERT_EQ(std::bit_cast<std::uint32_t>(field), std::bit_cast<std::uint32_t>(expected));
    ASSERT_EQ(input.taken(), text.size());
  }
}

TEST(Input, ReadsFollowOneAnotherAndEndOfInputIsFinal) {
  InputFile file{"7 Ann Lee\n21"};
  char buffer[3] = {};
  Input input{file.fd(), buffer};
  std::int32_t number = 0;
  char word[name_capacity] = {};
  float real = 0;
  EXPECT_TRUE(input.read_int(number));
  EXPECT_TRUE(input.read_word(word));
  EXPECT_FALSE(input.read_int(number));  // "Lee" is no number and stays unread
  EXPECT_TRUE(input.read_word(word));
  EXPECT_STREQ(word, "Lee");
  EXPECT_TRUE(input.read_real(real));
  EXPECT_EQ(real, 21.0F);
  EXPECT_FALSE(input.read_word(word));
  EXPECT_FALSE(input.read_int(number));
  EXPECT_EQ(input.taken(), 12U);
}

TEST(Input, AReadErrorEndsTheInputAndIsKept) {
  char buffer[16] = {};
  Input closed{-1, buffer};
  std::int32_t number = 5;
  EXPECT_FALSE(closed.read_int(number));
  EXPECT_EQ(number, 5);
  EXPECT_EQ(closed.error(), EBADF);

  InputFile file{"1 2"};
  Input fine{file.fd(), buffer};
  EXPECT_TRUE(fine.read_int(number));
  EXPECT_EQ(fine.error(), 0);
}

// What was read ahead but not taken is counted, so that it can be handed back.
TEST(Input, CountsTheBytesReadButNotTaken) {
  InputFile file{"7 Lee 21 170.5 60abc def"};
  char buffer[16] = {};  // "7 Lee 21 170.5 6", then "0abc def"
  Input input{file.fd(), buffer};
  std::int32_t number = 0;
  char word[name_capacity] = {};
  float real = 0;
  input.read_int(number);
  input.read_word(word);
  input.read_int(number);
  input.read_real(real);
  EXPECT_EQ(input.taken(), 14U);
  EXPECT_EQ(input.unused(), 2U);  // " 6"
  input.read_real(real);
  EXPECT_EQ(input.taken(), 17U);
  EXPECT_EQ(input.unused(), 7U);  // "abc def": the byte that ended the answer stays
}

}  // namespace
