// SPDX-License-Identifier: MIT
// Bytes to read, for the tests that compare the reader with the C library: a pipe holding
// them, for the reader (through the platform's descriptors), and a C stream over them, for
// fscanf.
#pragma once

#include <cstdio>
#include <string_view>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

// Where text streams end at a Ctrl-Z byte, as the reader's input does on Windows.
#if defined(_WIN32)
inline constexpr bool windows_text_streams = true;
#else
inline constexpr bool windows_text_streams = false;
#endif

// A pipe whose write end has taken `bytes` (no more than a pipe holds) and is closed.
class Pipe {
 public:
  explicit Pipe(std::string_view bytes) {
#if defined(_WIN32)
    const bool opened = _pipe(ends_, 4096, _O_BINARY) == 0;
    const bool written =
        opened && _write(ends_[1], bytes.data(), static_cast<unsigned>(bytes.size())) ==
                      static_cast<int>(bytes.size());
    if (opened) _close(ends_[1]);
#else
    const bool opened = ::pipe(ends_) == 0;
    const bool written = opened && ::write(ends_[1], bytes.data(), bytes.size()) ==
                                       static_cast<ssize_t>(bytes.size());
    if (opened) ::close(ends_[1]);
#endif
    if (!written) std::abort();
  }
  ~Pipe() {
#if defined(_WIN32)
    _close(ends_[0]);
#else
    ::close(ends_[0]);
#endif
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  int read_end() const { return ends_[0]; }

 private:
  int ends_[2] = {-1, -1};
};

// A C stream that reads `bytes`, NULs included, and then ends; null if none could be opened.
// (The C library's own memory stream where it has one; a temporary file elsewhere.)
inline std::FILE* open_bytes(std::string_view bytes) {
#if !defined(_WIN32)
  if (!bytes.empty()) return fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r");
#endif
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return nullptr;
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::rewind(file);
  return file;
}
