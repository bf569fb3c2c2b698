#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <iterator>
#include <stdexcept>
#include <thread>

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

// In the child, between fork and exec: put `fd` in place of `target`, or close `target`.
void place(int fd, int target) {
  if (fd < 0) {
    ::close(target);
  } else if (fd != target) {
    ::dup2(fd, target);
  }
}

int open_or_fail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) _exit(127);
  return fd;
}

// Reads both pipes to their end at once, so a child that fills one cannot stall.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  std::array<pollfd, 2> fds{{{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&out, &err};
  std::array<char, 65536> chunk;
  int open_count = 2;
  while (open_count > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, chunk.data(), chunk.size());
      if (n > 0) {
        sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

void write_all(int fd, std::string_view text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the child stopped reading
    done += static_cast<std::size_t>(n);
  }
}

ChildResult run_child(const std::string& program, const ChildSetup& setup) {
  // A child that exits before reading all its input must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  std::array<int, 2> in{};
  std::array<int, 2> out{};
  std::array<int, 2> err{};
  check(::pipe2(in.data(), O_CLOEXEC) == 0 && ::pipe2(out.data(), O_CLOEXEC) == 0 &&
            ::pipe2(err.data(), O_CLOEXEC) == 0,
        "pipe");
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    int stdin_fd = in[0];
    if (setup.stdin_closed) stdin_fd = -1;
    if (!setup.stdin_path.empty()) stdin_fd = open_or_fail(setup.stdin_path, O_RDONLY);
    int stdout_fd = out[1];
    if (setup.stdout_closed) stdout_fd = -1;
    if (!setup.stdout_path.empty()) stdout_fd = open_or_fail(setup.stdout_path, O_WRONLY);
    if (setup.stdout_unread) {
      std::array<int, 2> unread{};
      if (::pipe(unread.data()) != 0) _exit(127);
      ::close(unread[0]);
      stdout_fd = unread[1];
    }
    place(stdin_fd, STDIN_FILENO);
    place(stdout_fd, STDOUT_FILENO);
    place(err[1], STDERR_FILENO);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    std::transform(setup.arguments.begin(), setup.arguments.end(), std::back_inserter(argv),
                   [](const std::string& argument) { return const_cast<char*>(argument.c_str()); });
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  std::thread writer{[&] {
    if (setup.feed) {
      setup.feed(in[1]);
    } else {
      write_all(in[1], setup.input);
    }
    ::close(in[1]);
  }};
  ChildResult result;
  drain(out[0], err[0], result.out, result.err);
  writer.join();
  int status = 0;
  check(::waitpid(pid, &status, 0) == pid, "waitpid");
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}
