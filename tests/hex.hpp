// SPDX-License-Identifier: MIT
// Bytes as the tests show them in a failure: two hex digits each, so that blanks, line ends,
// NULs and bytes beyond ASCII can all be seen.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string hex(std::string_view bytes) {
  std::string shown;
  for (const char c : bytes) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(c));
    shown += digits;
  }
  return shown;
}
