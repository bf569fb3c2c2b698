// SPDX-License-Identifier: MIT
// At a terminal: each prompt is on screen before the program waits, the README's example
// session is what the screen shows, and the end of input ends the dialogue.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "program_run.hpp"

namespace {

// A terminal: it echoes what is typed and turns each \n the program writes into \r\n
// (with_crlf).
class Terminal {
 public:
  // With the POSIX pseudo-terminal calls (<cstdlib>), the same on every such system.
  Terminal() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) return;
    const char* name = ::ptsname(master_);
    if (name == nullptr) return;
    const std::string terminal_name = name;
    pid_ = ::fork();
    if (pid_ == 0) {
      // A session of its own, whose controlling terminal the new one is.
      ::setsid();
      const int terminal = ::open(terminal_name.c_str(), O_RDWR);
      if (terminal < 0) _exit(127);
      for (const int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) ::dup2(terminal, fd);
      ::close(terminal);
      ::close(master_);
      if (launcher.empty()) {
        ::execl(program.c_str(), program.c_str(), nullptr);
      } else {
        ::execlp(launcher.c_str(), launcher.c_str(), program.c_str(), nullptr);
      }
      _exit(127);
    }
  }
  ~Terminal() {
    if (master_ >= 0) ::close(master_);
  }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  bool started() const { return pid_ > 0; }

  // Reads the screen until it is `expected`; false as soon as it can no longer become so (what
  // came differs), or if the program ends first, or does not get there in time (a hang).
  bool wait_for(const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (screen_ != expected) {
      if (!expected.starts_with(screen_)) return false;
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
    while ((read = read_some(120'000)) == Read::got_some) {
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

// The README's example session: the screen it shows (the report ends without a newline, so
// the block's last one is not the program's), and for each prompt in it, the screen up to
// that prompt and the answer typed after it. Empty if the README has no such block.
struct Session {
  std::string screen;
  std::vector<std::pair<std::string, std::string>> screens_and_answers;
};

Session readme_session() {
  std::ifstream file(PERSONAL_RECORD_README);
  const std::string readme{std::istreambuf_iterator<char>(file), {}};
  const std::string heading = "## An example session\n\n```text\n";
  const std::size_t start = readme.find(heading);
  if (start == std::string::npos) return {};
  const std::size_t first = start + heading.size();
  const std::size_t end = readme.find("\n```", first);
  if (end == std::string::npos) return {};
  Session session{readme.substr(first, end - first), {}};
  for (std::size_t line = 0; line < session.screen.size();) {
    const std::size_t line_end = std::min(session.screen.find('\n', line), session.screen.size());
    const std::string shown_line = session.screen.substr(line, line_end - line);
    if (const std::size_t colon = shown_line.rfind(" :");
        shown_line.starts_with("Input ") && colon != std::string::npos) {
      session.screens_and_answers.emplace_back(session.screen.substr(0, line + colon + 2),
                                               shown_line.substr(colon + 2));
    }
    line = line_end + 1;
  }
  return session;
}

TEST(Program, ShowsEachPromptBeforeWaitingAtATerminal) {
  if (!target_has("terminal")) {
    GTEST_SKIP() << "no terminal reaches the target's programs (Windows under Wine)";
  }
  const Session session = readme_session();
  ASSERT_EQ(session.screens_and_answers.size(), 5U)
      << "no example session of five answers in " << PERSONAL_RECORD_README;
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  // Each prompt is on the screen, as the README shows it, before the program waits.
  for (const auto& [screen, answer] : session.screens_and_answers) {
    ASSERT_TRUE(terminal.wait_for(with_crlf(screen)))
        << "the screen so far is not the README's example session up to its next prompt:\n"
        << terminal.screen();
    terminal.type(answer + "\n");
  }
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.screen(), with_crlf(session.screen))
      << "the screen is not the README's example session";
}

TEST(Program, EndOfInputAtATerminalEndsTheDialogue) {
  if (!target_has("terminal")) {
    GTEST_SKIP() << "no terminal reaches the target's programs (Windows under Wine)";
  }
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for(prompt(0)));
  terminal.type("\x04");  // Ctrl-D: end of input, and no further read may wait for more
  EXPECT_EQ(terminal.finish(), 0);
  EXPECT_EQ(terminal.screen(), with_crlf(empty_output));
}

}  // namespace
