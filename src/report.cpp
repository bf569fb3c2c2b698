// SPDX-License-Identifier: MIT
#include "output.hpp"
#include "personal_record.hpp"

void report() {
  using output::print;
  print("----------Program By . %s", name);
  print("  No: %d", no);
  print("----------");
  print("\n----------Welcome everyone.----------");
  output::put_line("----------");
  print("Your No. %d\n:", no);
  print("Your Name. %s\n:", name);
  print("Your Agh. %d\n:", Agh);
  // "%f" takes a double: the heights print as their single-precision values, widened exactly.
  print("Your High. %f\n:", static_cast<double>(High));
  print("Your Weight. %f\n:", static_cast<double>(Weight));
  print("--------------------");
}
