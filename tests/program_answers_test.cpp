// SPDX-License-Identifier: MIT
// The program end to end: answers in, report out, byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program_run.hpp"

namespace {

struct PipedCase {
  const char* what;
  std::string input;
  std::string output;
};

TEST(Program, WritesThePromptsAndTheReportForPipedAnswers) {
  const std::vector<PipedCase> cases = {
      {"answers on five lines", "7\nLee\n21\n170.5\n60\n", lee_output},
      {"empty input", "", empty_output},
      {"answers on one line", "7 Lee 21 170.5 60", lee_output},
      {"DOS line ends", "7\r\nLee\r\n21\r\n170.5\r\n60\r\n", lee_output},
      {"blank lines and no final newline", "\n\n  7\n\n\tLee 21\n170.5\n\n60", lee_output},
      {"letters where the number is due", "abc\n21\n170.5\n60\n",
       output_for({"0", "abc", "21", "170.500000", "60.000000"})},
      {"a number running into a word", "12abc\n21\n170.5\n60\n",
       output_for({"12", "abc", "21", "170.500000", "60.000000"})},
      {"a two-word name", "7\nAnn Lee\n21\n170.5\n60\n",
       output_for({"7", "Ann", "0", "0.000000", "0.000000"})},
      {"negative age and height", "7\nLee\n-5\n-5.25\n60\n",
       output_for({"7", "Lee", "-5", "-5.250000", "60.000000"})},
      {"a negative number and age", "-7\nLee\n-21\n170.5\n60\n",
       output_for({"-7", "Lee", "-21", "170.500000", "60.000000"})},
      // Windows text streams end at a Ctrl-Z byte; elsewhere it is a byte like any other.
      {"a Ctrl-Z byte", "7\nLee\x1a\n21\n170.5\n60\n",
       windows_text ? output_for({"7", "Lee", "0", "0.000000", "0.000000"})
                    : output_for({"7", "Lee\x1a", "21", "170.500000", "60.000000"})},
      {"single-precision heights and weights", "1\nA\n2\n165.2\n72.4\n",
       output_for({"1", "A", "2", "165.199997", "72.400002"})},
      {"more of them", "1\nA\n2\n170.1\n60.3\n",
       output_for({"1", "A", "2", "170.100006", "60.299999"})},
      {"a name too long for its field", "7\nAbcdefghijklmnopqrstuvwxyzABCDEFGHIJ\n21\n170.5\n60\n",
       output_for({"7", "AbcdefghijklmnopqrstuvwxyzABC", "21", "170.500000", "60.000000"})},
      {"numbers out of range", "99999999999\nLee\n-99999999999\n1e39\n-1e39\n",
       output_for({"2147483647", "Lee", "-2147483648", "inf", "-inf"})},
      {"a lone sign for the height", "7\nLee\n21\n-\n5\n",
       output_for({"7", "Lee", "21", "0.000000", "5.000000"})},
      {"input that ends early", "7\nLee\n", output_for({"7", "Lee", "0", "0.000000", "0.000000"})},
      {"a Ctrl-Z as the last byte", "7 Lee\x1a",
       output_for({"7", windows_text ? "Lee" : "Lee\x1a", "0", "0.000000", "0.000000"})},
      {"a UTF-8 name", "7\nJos\xc3\xa9\n21\n170.5\n60\n",
       output_for({"7", "Jos\xc3\xa9", "21", "170.500000", "60.000000"})},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = run_program({.input = c.input});
    EXPECT_EQ(result.out, text(c.output));
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(Program, ReadsAFileAndIgnoresItsArguments) {
  const ChildResult from_null = run_program({.stdin_path = "/dev/null"});
  EXPECT_EQ(from_null.out, text(empty_output));
  EXPECT_EQ(from_null.exit_status, 0);

  const ChildResult with_arguments =
      run_program({.input = "7 Lee 21 170.5 60", .arguments = {"--help", "-v", "x"}});
  EXPECT_EQ(with_arguments.out, text(lee_output));
  EXPECT_EQ(with_arguments.exit_status, 0);
}

// Input that comes through a pipe after a Ctrl-Z, in a later read, is never read on Windows.
// The later bytes are written only once the name's prompt has come out: on Windows the
// program writes it with the rest of its output, once the Ctrl-Z has ended its input;
// elsewhere, when the name (which goes on past that byte) waits for more.
TEST(Program, ReadsNothingThatFollowsACtrlZInAPipe) {
  const ChildResult result = run_program(
      {.input = "7 Lee\x1a", .later_input = " 21 170.5 60", .later_input_after = text(prompt(1))});
  const Record expected = windows_text ? Record{"7", "Lee", "0", "0.000000", "0.000000"}
                                       : Record{"7", "Lee\x1a", "21", "170.500000", "60.000000"};
  EXPECT_EQ(result.out, text(output_for(expected)));
  EXPECT_EQ(result.exit_status, 0);
}

}  // namespace
