// SPDX-License-Identifier: MIT
// The hardest decimals to round to a float: exactly halfway between two adjacent floats, and
// a unit away from that in the last digit, written out in full (up to 113 significant
// digits), for floats at every binary exponent from the subnormals to the largest.
#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace hardest {

// The decimal digits of a whole number times `factor`, most significant first.
inline std::string times(const std::string& digits, unsigned factor) {
  std::string product(digits.size(), '0');
  unsigned carry = 0;
  for (std::size_t i = digits.size(); i-- > 0;) {
    const unsigned value = static_cast<unsigned>(digits[i] - '0') * factor + carry;
    product[i] = static_cast<char>('0' + value % 10);
    carry = value / 10;
  }
  for (; carry > 0; carry /= 10) {
    product.insert(product.begin(), static_cast<char>('0' + carry % 10));
  }
  return product;
}

// `digits` plus `step` (1 or -1) in its last digit.
inline std::string nudged(std::string digits, int step) {
  for (std::size_t i = digits.size(); i-- > 0;) {
    const int value = digits[i] - '0' + step;
    if (value >= 0 && value <= 9) {
      digits[i] = static_cast<char>('0' + value);
      break;
    }
    digits[i] = step > 0 ? '0' : '9';
    if (i == 0 && step > 0) digits.insert(digits.begin(), '1');
  }
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size() - 1));
  return digits;
}

// `digits` * 10^-scale as decimal text.
inline std::string with_point(std::string digits, std::size_t scale) {
  if (scale == 0) return digits;
  if (digits.size() <= scale) digits.insert(0, scale - digits.size() + 1, '0');
  digits.insert(digits.size() - scale, 1, '.');
  return digits;
}

}  // namespace hardest

// For each binary exponent, `per_exponent` floats (the smallest and largest mantissa, then
// random ones): the decimal halfway above each, and that one unit below and above, with and
// without a minus sign.
inline std::vector<std::string> hardest_decimals(std::mt19937& random, int per_exponent = 6) {
  using namespace hardest;
  std::vector<std::string> texts;
  // Every float is m * 2^e, m < 2^24, e from -149 (the subnormals) to 104 (the largest).
  // Halfway between it and the next one up lies (2m + 1) * 2^(e - 1).
  for (int exponent = -149; exponent <= 104; ++exponent) {
    const std::uint32_t lowest = exponent == -149 ? 1 : 1U << 23;
    const std::uint32_t highest = (1U << 24) - 1;
    for (int i = 0; i < per_exponent; ++i) {
      const std::uint32_t mantissa =
          i == 0   ? lowest
          : i == 1 ? highest
                   : std::uniform_int_distribution<std::uint32_t>{lowest, highest}(random);
      std::string digits = std::to_string(2 * std::uint64_t{mantissa} + 1);
      std::size_t scale = 0;
      if (exponent - 1 >= 0) {
        for (int k = 0; k < exponent - 1; ++k) digits = times(digits, 2);
      } else {
        scale = static_cast<std::size_t>(1 - exponent);
        for (std::size_t k = 0; k < scale; ++k) digits = times(digits, 5);
      }
      for (const std::string& variant : {digits, nudged(digits, -1), nudged(digits, 1)}) {
        const std::string decimal = with_point(variant, scale);
        texts.push_back(decimal);
        texts.push_back("-" + decimal);
      }
    }
  }
  return texts;
}
