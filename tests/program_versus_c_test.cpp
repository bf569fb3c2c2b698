// SPDX-License-Identifier: MIT
// The whole dialogue against the same dialogue written plainly in C, built by the same toolchain
// for the same system.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "hardest_decimals.hpp"
#include "hex.hpp"
#include "name_cut.hpp"

#include "program_run.hpp"

namespace {

// ---- The whole dialogue against the same dialogue written plainly in C (c_dialogue.c), built
// by the same toolchain for the same system. On answers inside the C standard's defined domain
// the two write the same bytes. Outside it, every difference is one the manual page names: for each
// such class, C given the answers as the manual page says the program takes them writes what the
// program writes.

const std::string c_program =
    from_environment("PERSONAL_RECORD_C_PROGRAM", PERSONAL_RECORD_C_DIALOGUE_PATH);

// Under an emulator a child is, now and then, ended before it has written anything (Wine,
// under load). The program and C's dialogue both write their first prompt before they read a
// byte, so a run without it never got to its input: it is made again, a few times at most, and
// counted. A child that fails on what it is given fails every time.
std::size_t runs_made_again = 0;

ChildResult run_until_started(const std::vector<std::string>& command, const std::string& input) {
  ChildResult result = run_child(command, {.input = input});
  for (int again = 0; again < 3 && !result.out.starts_with(prompt(0)); ++again) {
    ++runs_made_again;
    result = run_child(command, {.input = input});
  }
  return result;
}

ChildResult run_c_program(const std::string& input) {
  ChildResult c = run_until_started(
      launcher.empty() ? std::vector{c_program} : std::vector{launcher, c_program}, input);
  EXPECT_EQ(c.exit_status, 0) << "C's dialogue did not run: signal " << c.signal
                              << ", standard error:\n"
                              << c.err;
  return c;
}

// Five answers and the whitespace around them.
struct Dialogue {
  std::array<std::string, 5> answers;  // number, name, age, height, weight
  std::array<std::string, 6> spaces;   // before, between and after the answers
  std::string text() const {
    std::string joined = spaces[0];
    for (std::size_t i = 0; i < answers.size(); ++i) joined += answers[i] + spaces[i + 1];
    return joined;
  }
};

enum Field { number, name_field, age, height, weight };

// Answers drawn at random, the same ones again from the same seed.
class Answers {
 public:
  explicit Answers(std::uint64_t seed) : random_{seed} {}

  // A dialogue inside C's defined domain.
  Dialogue dialogue(const std::vector<std::string>& hardest) {
    Dialogue d;
    d.answers = {integer(), name(29), integer(), real(hardest), real(hardest)};
    for (std::size_t i = 0; i < d.spaces.size(); ++i) {
      d.spaces[i] = i == 0 || i == 5 ? (chance(2) ? space() : "") : space();
    }
    return d;
  }

  // Blanks, tabs, line ends (LF or CRLF) and the other whitespace.
  std::string space() {
    static const char* const pieces[] = {" ", "\t", "\n", "\r\n", "\v", "\f", "  "};
    std::string blanks;
    for (std::size_t n = below(3) + 1; n > 0; --n) blanks += pieces[below(std::size(pieces))];
    return blanks;
  }

  // A whole number in the 32-bit range, with a sign or leading zeros now and then.
  std::string integer() {
    const std::int64_t value = chance(2) ? between(-1000, 1000) : between(INT32_MIN, INT32_MAX);
    std::string digits = std::to_string(value < 0 ? -value : value);
    if (chance(10)) digits.insert(0, below(5) + 1, '0');
    if (value < 0) return "-" + digits;
    return chance(10) ? "+" + digits : digits;
  }

  // A word of up to `longest` bytes: ASCII, whole UTF-8 characters, now and then a NUL or a
  // Ctrl-Z (the end of a Windows text stream, there for the program and C alike).
  std::string name(std::size_t longest, std::size_t shortest = 1) {
    static const char* const characters[] = {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    const std::size_t length = shortest + below(longest - shortest + 1);
    std::string word;
    while (word.size() < length) {
      std::string piece;
      if (chance(6)) {
        piece = characters[below(std::size(characters))];
      } else if (chance(80)) {
        piece = std::string(1, chance(2) ? '\0' : '\x1a');
      } else {
        piece = std::string(1, static_cast<char>('!' + below('~' - '!' + 1)));
      }
      if (word.size() + piece.size() > length) piece = "a";
      word += piece;
    }
    return word;
  }

  // A decimal real: digits of any count around a point, an exponent now and then, from far
  // below the smallest float to beyond the largest; or one of the hardest decimals to round.
  std::string real(const std::vector<std::string>& hardest) {
    if (chance(4)) return hardest[below(hardest.size())];
    std::string digits;
    for (std::size_t n = below(25) + 1; n > 0; --n) digits += static_cast<char>('0' + below(10));
    const std::size_t point = below(digits.size() + 1);
    std::string decimal = digits;
    if (chance(2)) decimal = digits.substr(0, point) + "." + digits.substr(point);
    if (chance(3)) decimal += (chance(2) ? "e" : "E") + std::to_string(between(-50, 40));
    if (chance(3)) decimal.insert(0, chance(2) ? "-" : "+");
    return decimal;
  }

  std::size_t below(std::size_t limit) {
    return std::uniform_int_distribution<std::size_t>{0, limit - 1}(random_);
  }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  std::int64_t between(std::int64_t low, std::int64_t high) {
    return std::uniform_int_distribution<std::int64_t>{low, high}(random_);
  }

 private:
  std::mt19937_64 random_;
};

// A class of answers outside C's defined domain that the manual page names: it turns a dialogue's
// answer into one outside the domain, and gives the answer on which C does what the program
// does on that one.
struct Difference {
  const char* name;
  Field field;
  std::function<std::pair<std::string, std::string>(Answers&)> answers;  // (given, for C)
};

const std::vector<Difference> differences = {
    {"a number beyond the 32-bit range, clamped", age,
     [](Answers& a) {
       std::string digits;
       for (std::size_t n = a.below(20) + 11; n > 0; --n) {
         digits += static_cast<char>('1' + a.below(9));
       }
       return a.chance(2) ? std::pair{"-" + digits, std::string{"-2147483648"}}
                          : std::pair{digits, std::string{"2147483647"}};
     }},
    {"a name beyond 29 bytes, cut between characters and the rest dropped", name_field,
     [](Answers& a) {
       const std::string word = a.name(60, 30);
       return std::pair{word, std::string{name_cut::kept(word, 29)}};
     }},
    {"hexadecimal, read as its 0", weight,
     [](Answers& a) {
       const std::string sign = a.chance(2) ? "-" : "";
       return std::pair{
           sign + "0x1." + std::to_string(a.below(1000)) + "p" + std::to_string(a.between(-20, 20)),
           sign + "0"};
     }},
    {"inf and nan, not numbers", weight,
     [](Answers& a) {
       static const char* const words[] = {"inf", "-inf", "+INF",   "infinity",
                                           "nan", "-NaN", "nan(12)"};
       return std::pair{std::string{words[a.below(std::size(words))]}, std::string{}};
     }},
    {"an exponent without digits, taken and ignored", weight,
     [](Answers& a) {
       const std::string mantissa =
           std::to_string(a.below(1000)) + "." + std::to_string(a.below(100));
       static const char* const letters[] = {"e", "E", "e+", "e-", "E-"};
       return std::pair{mantissa + letters[a.below(std::size(letters))], mantissa};
     }},
};

// The example session (tests/fixtures/example-report), as the documents show it: the program
// and the dialogue in C, which has its text of its own, each write it.
TEST(Program, AndTheDialogueInCWriteTheExampleSession) {
  const std::string answers = "7 Lee 21 170.5 60";
  EXPECT_EQ(run_program({.input = answers}).out, text(example_report))
      << "the program does not write " << PERSONAL_RECORD_EXAMPLE_REPORT;
  EXPECT_EQ(run_c_program(answers).out, text(example_report))
      << "the dialogue in C does not write the example session";
}

TEST(Program, WritesWhatTheSameDialogueInCWrites) {
  // PERSONAL_RECORD_DIALOGUES: how many (fewer under an emulator);
  // PERSONAL_RECORD_DIALOGUE_SEED: another seed, to draw others or to draw a failure again.
  const std::size_t count = from_environment("PERSONAL_RECORD_DIALOGUES", 800);
  const std::uint64_t seed = from_environment("PERSONAL_RECORD_DIALOGUE_SEED", 20261215);
  std::mt19937 hardest_random{static_cast<std::uint32_t>(seed)};
  const std::vector<std::string> hardest = hardest_decimals(hardest_random, 2);
  Answers draw{seed};
  std::size_t identical = 0;
  std::map<std::string, std::size_t> explained;
  for (std::size_t i = 0; i < count && !HasFailure(); ++i) {
    Dialogue given = draw.dialogue(hardest);
    Dialogue for_c = given;
    const Difference* difference = nullptr;
    // One in three outside the domain, one class at a time.
    if (draw.chance(3)) {
      difference = &differences[draw.below(differences.size())];
      std::tie(given.answers[difference->field], for_c.answers[difference->field]) =
          difference->answers(draw);
    }
    const ChildResult ours = run_until_started(
        launcher.empty() ? std::vector{program} : std::vector{launcher, program}, given.text());
    const ChildResult c = run_c_program(given.text());
    EXPECT_EQ(ours.exit_status, 0);
    if (ours.out == c.out) {
      ++identical;
      continue;
    }
    const std::string context = "dialogue " + std::to_string(i) + " of seed " +
                                std::to_string(seed) + ", answers [" + hex(given.text()) + "]";
    if (difference == nullptr) {
      ADD_FAILURE() << context << ": inside C's domain, yet\nC wrote:\n"
                    << c.out << "\nthe program wrote:\n"
                    << ours.out;
      continue;
    }
    const ChildResult c_as_needed = run_c_program(for_c.text());
    EXPECT_EQ(ours.out, c_as_needed.out)
        << context << ": " << difference->name << ", C on [" << hex(for_c.text()) << "]";
    ++explained[difference->name];
  }
  std::printf("%zu dialogues (seed %llu): %zu byte for byte as C writes them", count,
              static_cast<unsigned long long>(seed), identical);
  for (const auto& [name, n] : explained) std::printf("; %zu %s", n, name.c_str());
  if (runs_made_again > 0) {
    std::printf("; %zu runs ended by the emulator before they began, made again", runs_made_again);
  }
  std::printf("\n");
}

}  // namespace
