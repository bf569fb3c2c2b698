// SPDX-License-Identifier: MIT
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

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

// A pipe whose ends are not inherited by the child unless placed on its standard streams.
std::array<int, 2> make_pipe() {
  std::array<int, 2> ends{};
  check(::pipe(ends.data()) == 0, "pipe");
  for (const int fd : ends) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return ends;
}

void make_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Makes the writing end of a pipe non-blocking and fills the pipe to the brim; returns how
// many bytes it took.
std::size_t fill(int fd) {
  make_nonblocking(fd);
  const std::array<char, 4096> filler{};
  std::size_t filled = 0;
  ssize_t n;
  while ((n = ::write(fd, filler.data(), filler.size())) > 0) filled += static_cast<std::size_t>(n);
  return filled;
}

int open_or_fail(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags);
  if (fd < 0) _exit(127);
  return fd;
}

// How many read and write calls process `pid` has made (counted even when they fail), where
// the system says: Linux's /proc/<pid>/io, which stays readable until the process is reaped.
std::optional<std::uint64_t> read_write_calls(pid_t pid) {
  std::FILE* io = std::fopen(("/proc/" + std::to_string(pid) + "/io").c_str(), "r");
  if (io == nullptr) return std::nullopt;
  std::uint64_t total = 0;
  int found = 0;
  char line[128];
  while (std::fgets(line, sizeof line, io) != nullptr) {
    const std::string_view text{line};
    if (text.starts_with("syscr: ") || text.starts_with("syscw: ")) {
      total += std::strtoull(line + 7, nullptr, 10);
      ++found;
    }
  }
  std::fclose(io);
  if (found != 2) return std::nullopt;
  return total;
}

// Standard output as it arrives, for a writer thread that waits for the child's first words.
struct Watched {
  std::mutex lock;
  std::condition_variable grew;
};

// Reads both pipes to their end at once, so a child that fills one cannot stall. `out` is
// guarded by `watched`, whose waiters are told each time it grows.
void drain(int out_fd, int err_fd, std::string& out, std::string& err, Watched& watched) {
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
        {
          const std::lock_guard lock{watched.lock};
          sinks[i]->append(chunk.data(), static_cast<std::size_t>(n));
        }
        watched.grew.notify_all();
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

ChildResult run_child(const std::vector<std::string>& command, const ChildSetup& setup) {
  // A child that exits before reading all its input must not kill the test with SIGPIPE.
  std::signal(SIGPIPE, SIG_IGN);
  const std::array<int, 2> in = make_pipe();
  const std::array<int, 2> out = make_pipe();
  const std::array<int, 2> err = make_pipe();
  if (setup.stdin_nonblocking) make_nonblocking(in[0]);
  const std::size_t filled = setup.stdout_full ? fill(out[1]) : 0;
  const std::size_t err_filled = setup.stderr_full ? fill(err[1]) : 0;
  const pid_t pid = ::fork();
  check(pid >= 0, "fork");
  if (pid == 0) {
    std::signal(SIGPIPE, SIG_DFL);
    int stdin_fd = in[0];
    if (setup.stdin_fd >= 0) stdin_fd = setup.stdin_fd;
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
    if (setup.no_descriptors) {
      const rlimit none{0, 0};
      if (::setrlimit(RLIMIT_NOFILE, &none) != 0) _exit(127);
    }
    std::vector<char*> argv;
    for (const auto* words : {&command, &setup.arguments}) {
      std::transform(words->begin(), words->end(), std::back_inserter(argv),
                     [](const std::string& word) { return const_cast<char*>(word.c_str()); });
    }
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  ChildResult result;
  Watched watched;
  std::thread writer{[&] {
    if (setup.feed) {
      setup.feed(in[1]);
    } else {
      if (setup.input_delay_ms > 0) {
        // The child is given time to wait for its input only once it has started and spoken
        // (an emulator, or a busy machine, may take seconds to start it); a child that waits
        // without a word gets its input after a limit only a hang reaches, and shows nothing.
        std::unique_lock lock{watched.lock};
        watched.grew.wait_for(lock, std::chrono::seconds(setup.output_limit_s),
                              [&] { return !result.out.empty(); });
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(setup.input_delay_ms));
        lock.lock();
        result.out_before_input = result.out;
      }
      write_all(in[1], setup.input);
      if (!setup.later_input.empty()) {
        std::unique_lock lock{watched.lock};
        watched.grew.wait_for(lock, std::chrono::seconds(setup.output_limit_s), [&] {
          return result.out.find(setup.later_input_after) != std::string::npos;
        });
        lock.unlock();
        write_all(in[1], setup.later_input);
      }
    }
    ::close(in[1]);
  }};
  if (setup.stdout_full || setup.stderr_full) {
    std::this_thread::sleep_for(std::chrono::milliseconds(setup.drain_delay_ms));
  }
  drain(out[0], err[0], result.out, result.err, watched);
  // What filled a pipe before the child started is not the child's.
  for (auto [text, count] : {std::pair{&result.out, filled}, std::pair{&result.err, err_filled}}) {
    check(text->size() >= count && text->find_first_not_of('\0') >= std::min(count, text->size()),
          "filler");
    text->erase(0, count);
  }
  writer.join();
  // Counted once it has ended, before it is reaped.
  siginfo_t ended{};
  check(::waitid(P_PID, static_cast<id_t>(pid), &ended, WEXITED | WNOWAIT) == 0, "waitid");
  result.read_write_calls = read_write_calls(pid);
  int status = 0;
  rusage usage{};
  check(::wait4(pid, &status, 0, &usage) == pid, "wait4");
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  const auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  result.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return result;
}
