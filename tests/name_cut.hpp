// SPDX-License-Identifier: MIT
// The rule by which a name longer than its field is cut, as the man page states it, written
// apart from the reader so that the tests can hold the reader to it: the first `room` bytes
// (29), less the bytes of a character that the cut splits (a lead byte C2 to F4 whose
// continuation bytes go on past the cut).
#pragma once

#include <cstddef>
#include <string_view>

namespace name_cut {

inline bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }

inline std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;
}

// What is kept of `word` in `room` bytes.
inline std::string_view kept(std::string_view word, std::size_t room) {
  if (word.size() <= room) return word;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(word[i]); };
  std::size_t length = room;
  if (is_continuation(byte(room))) {
    // The byte that begins the character that the cut falls in: back over continuation bytes, as
    // far as a character goes.
    std::size_t lead = room - 1;
    while (lead > room - 3 && is_continuation(byte(lead))) --lead;
    if (!is_continuation(byte(lead)) && lead + utf8_length(byte(lead)) > room) length = lead;
  }
  return word.substr(0, length);
}

}  // namespace name_cut
