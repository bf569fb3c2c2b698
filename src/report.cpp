#include <cstdio>

#include "personal_record.hpp"

void report() {
  std::printf("----------Program By . %s", name);
  std::printf("  No: %d", no);
  std::printf("----------");
  std::printf("\n----------Welcome everyone.----------");
  std::puts("----------");
  std::printf("Your No. %d\n:", no);
  std::printf("Your Name. %s\n:", name);
  std::printf("Your Agh. %d\n:", Agh);
  // "%f" takes a double: the heights print as their single-precision values, widened exactly.
  std::printf("Your High. %f\n:", static_cast<double>(High));
  std::printf("Your Weight. %f\n:", static_cast<double>(Weight));
  std::printf("--------------------");
}
