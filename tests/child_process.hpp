// SPDX-License-Identifier: MIT
// Runs the built program as a child process with its standard streams wired as a test needs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct ChildSetup {
  std::string input{};                 // written to the child's standard input through a pipe
  std::function<void(int fd)> feed{};  // if set, writes to the pipe in place of `input`
  // `input` is written this long after the child's first output (or, if it never writes,
  // after `output_limit_s`); what it had written then is kept in `out_before_input`.
  int input_delay_ms = 0;
  int output_limit_s = 120;
  // If set, written after `input` once standard output holds `later_input_after`: the child
  // has shown, by what it wrote, that it has read `input` (or, if it never shows that, after
  // `output_limit_s`).
  std::string later_input{};
  std::string later_input_after{};
  std::string stdin_path{};  // if set, standard input is this file, opened to read
  int stdin_fd = -1;         // if set, standard input is this open descriptor
  bool stdin_closed = false;
  bool stdin_nonblocking = false;  // the input pipe is non-blocking (for reader and writer)
  std::string stdout_path{};       // if set, standard output is this file, opened to write
  bool stdout_closed = false;
  bool stdout_unread = false;  // standard output is a pipe that nobody reads
  // Standard output is a non-blocking pipe, full when the child starts and read only after
  // `drain_delay_ms`.
  bool stdout_full = false;
  // Standard error is a non-blocking pipe, full when the child starts and read only after
  // `drain_delay_ms`.
  bool stderr_full = false;
  int drain_delay_ms = 300;
  bool no_descriptors = false;  // the child may open no descriptor (RLIMIT_NOFILE 0)
  std::vector<std::string> arguments{};
};

struct ChildResult {
  std::string out;
  std::string err;
  int exit_status = -1;    // -1 unless the child exited normally
  int signal = 0;          // the signal that ended the child, if one did
  double cpu_seconds = 0;  // user and system time of the child and its own children
  // What the child had written to standard output when its `input` was written (with
  // `input_delay_ms`).
  std::string out_before_input;
  // How many read and write calls the child made, where the system counts them (Linux).
  std::optional<std::uint64_t> read_write_calls;
};

// Runs `command` (its first word found on PATH, the rest passed before `setup.arguments`).
ChildResult run_child(const std::vector<std::string>& command, const ChildSetup& setup);

// Writes all of `text` to `fd`, or as much as a reader that went away would take.
void write_all(int fd, std::string_view text);
