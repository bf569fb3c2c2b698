// The built program end to end: answers in, report out, byte for byte.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "child_process.hpp"

namespace {

const std::string program = PERSONAL_RECORD_PATH;

const std::string prompts =
    "Input No. :\nInput Your Name :\nInput Your Agh :\nInput Your High :\nInput Your Weight :";

// The whole output of a run whose answers are not echoed, for the record it should hold.
struct Record {
  std::string no, name, agh, high, weight;
};

std::string output_for(const Record& r) {
  return prompts + "----------Program By . " + r.name + "  No: " + r.no +
         "----------\n----------Welcome everyone.--------------------\nYour No. " + r.no +
         "\n:Your Name. " + r.name + "\n:Your Agh. " + r.agh + "\n:Your High. " + r.high +
         "\n:Your Weight. " + r.weight + "\n:--------------------";
}

const std::string lee_output =
    "Input No. :\n"
    "Input Your Name :\n"
    "Input Your Agh :\n"
    "Input Your High :\n"
    "Input Your Weight :----------Program By . Lee  No: 7----------\n"
    "----------Welcome everyone.--------------------\n"
    "Your No. 7\n"
    ":Your Name. Lee\n"
    ":Your Agh. 21\n"
    ":Your High. 170.500000\n"
    ":Your Weight. 60.000000\n"
    ":--------------------";

const std::string empty_output =
    "Input No. :\n"
    "Input Your Name :\n"
    "Input Your Agh :\n"
    "Input Your High :\n"
    "Input Your Weight :----------Program By .   No: 0----------\n"
    "----------Welcome everyone.--------------------\n"
    "Your No. 0\n"
    ":Your Name. \n"
    ":Your Agh. 0\n"
    ":Your High. 0.000000\n"
    ":Your Weight. 0.000000\n"
    ":--------------------";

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
      {"a UTF-8 name", "7\nJos\xc3\xa9\n21\n170.5\n60\n",
       output_for({"7", "Jos\xc3\xa9", "21", "170.500000", "60.000000"})},
  };
  for (const PipedCase& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult result = run_child(program, {.input = c.input});
    EXPECT_EQ(result.out, c.output);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

TEST(Program, ReadsAFileAndIgnoresItsArguments) {
  const ChildResult from_null = run_child(program, {.stdin_path = "/dev/null"});
  EXPECT_EQ(from_null.out, empty_output);
  EXPECT_EQ(from_null.exit_status, 0);

  const ChildResult with_arguments =
      run_child(program, {.input = "7 Lee 21 170.5 60", .arguments = {"--help", "-v", "x"}});
  EXPECT_EQ(with_arguments.out, lee_output);
  EXPECT_EQ(with_arguments.exit_status, 0);
}

TEST(Program, AReportThatCannotBeWrittenIsAnError) {
  const ChildResult full =
      run_child(program, {.input = "7 Lee 21 170.5 60", .stdout_path = "/dev/full"});
  EXPECT_EQ(full.exit_status, 1);
  EXPECT_EQ(full.err, "personal_record: write error: No space left on device\n");

  const ChildResult closed =
      run_child(program, {.input = "7 Lee 21 170.5 60", .stdout_closed = true});
  EXPECT_EQ(closed.exit_status, 1);
  EXPECT_EQ(closed.err, "personal_record: write error: Bad file descriptor\n");
}

// Like any filter, the program ends by SIGPIPE when the reader of its output has gone.
TEST(Program, EndsBySigpipeWhenNobodyReadsItsOutput) {
  const ChildResult result =
      run_child(program, {.input = "7 Lee 21 170.5 60", .stdout_unread = true});
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.err, "");
}

TEST(Program, InputThatCannotBeReadCountsAsEmpty) {
  for (const ChildSetup& setup :
       {ChildSetup{.stdin_closed = true}, ChildSetup{.stdin_path = "/"}}) {
    const ChildResult result = run_child(program, setup);
    EXPECT_EQ(result.out, empty_output);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_status, 0);
  }
}

// A terminal: it echoes what is typed and turns each \n the program writes into \r\n.
class Terminal {
 public:
  Terminal() {
    pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      ::execl(program.c_str(), program.c_str(), nullptr);
      _exit(127);
    }
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the screen until it ends with `text`; false if that does not happen in time.
  bool wait_for(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!screen_.ends_with(text)) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (read_some(100) == Read::ended) return false;
    }
    return true;
  }

  void type(const std::string& keys) const {
    EXPECT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
  }

  // Reads the rest of the screen and the exit status once the program ends.
  int finish() {
    Read read;
    while ((read = read_some(20000)) == Read::got_some) {
    }
    if (read == Read::timed_out) ::kill(pid_, SIGKILL);  // waiting for input it should not wait for
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  enum class Read { got_some, timed_out, ended };

  Read read_some(int timeout_ms) {
    pollfd request{master_, POLLIN, 0};
    if (::poll(&request, 1, timeout_ms) == 0) return Read::timed_out;
    char chunk[4096];
    const ssize_t n = ::read(master_, chunk, sizeof chunk);
    if (n <= 0) return Read::ended;  // EIO once the program has ended
    screen_.append(chunk, static_cast<std::size_t>(n));
    return Read::got_some;
  }

  int master_ = -1;
  pid_t pid_ = -1;
  std::string screen_;
};

std::string as_terminal_shows(std::string text) {
  for (std::size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
    text.replace(at, 1, "\r\n");
  }
  return text;
}

TEST(Program, ShowsEachPromptBeforeWaitingAtATerminal) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  const std::vector<std::pair<std::string, std::string>> dialogue = {
      {"Input No. :", "7"},
      {"\r\nInput Your Name :", "Lee"},
      {"\r\nInput Your Agh :", "21"},
      {"\r\nInput Your High :", "170.5"},
      {"\r\nInput Your Weight :", "60"},
  };
  for (const auto& [prompt, answer] : dialogue) {
    ASSERT_TRUE(terminal.wait_for(prompt)) << "screen so far:\n" << terminal.screen();
    terminal.type(answer + "\n");
  }
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.screen(), as_terminal_shows("Input No. :7\n"
                                                 "\n"
                                                 "Input Your Name :Lee\n"
                                                 "\n"
                                                 "Input Your Agh :21\n"
                                                 "\n"
                                                 "Input Your High :170.5\n"
                                                 "\n"
                                                 "Input Your Weight :60\n"
                                                 "----------Program By . Lee  No: 7----------\n"
                                                 "----------Welcome everyone.--------------------\n"
                                                 "Your No. 7\n"
                                                 ":Your Name. Lee\n"
                                                 ":Your Agh. 21\n"
                                                 ":Your High. 170.500000\n"
                                                 ":Your Weight. 60.000000\n"
                                                 ":--------------------"));
}

TEST(Program, EndOfInputAtATerminalEndsTheDialogue) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("Input No. :"));
  terminal.type("\x04");  // Ctrl-D: end of input, and no further read may wait for more
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.screen(), as_terminal_shows(empty_output));
}

}  // namespace
