// SPDX-License-Identifier: MIT
#include "output.hpp"
#include "personal_record.hpp"

// The report's pieces, one to a line as they are written, formatted by one call: the C
// library's formatting is set up once, not once for each piece.
void report() {
  // "%f" takes a double: the height and the weight print as their single-precision values,
  // widened exactly.
  output::print(
      "----------Program By . %s"
      "  No: %d"
      "----------"
      "\n----------Welcome everyone.----------"
      "----------\n"
      "Your No. %d\n:"
      "Your Name. %s\n:"
      "Your Agh. %d\n:"
      "Your High. %f\n:"
      "Your Weight. %f\n:"
      "--------------------",
      name, no, no, name, Agh, static_cast<double>(High), static_cast<double>(Weight));
}
