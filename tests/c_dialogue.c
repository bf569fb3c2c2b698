// SPDX-License-Identifier: MIT
/* The same dialogue and report as personal_record, written plainly with scanf and printf:
   the reference the tests compare the whole program with, byte for byte, on every system
   (program_test), and the yardstick for its start-up and whole-run time (bench/run). */
#include <stdio.h>

int no;
char name[30];
int Agh;
float High;
float Weight;

/* The reference is scanf itself, results unexamined as the dialogue has them. */
/* NOLINTBEGIN(cert-err34-c) */
int main(void) {
  printf("Input No. :");
  scanf("%d", &no);
  printf("\nInput Your Name :");
  scanf("%29s", name);
  printf("\nInput Your Agh :");
  scanf("%d", &Agh);
  printf("\nInput Your High :");
  scanf("%f", &High);
  printf("\nInput Your Weight :");
  scanf("%f", &Weight);
  printf("----------Program By . %s", name);
  printf("  No: %d", no);
  printf("----------");
  printf("\n----------Welcome everyone.----------");
  puts("----------");
  printf("Your No. %d\n:", no);
  printf("Your Name. %s\n:", name);
  printf("Your Agh. %d\n:", Agh);
  printf("Your High. %f\n:", High);
  printf("Your Weight. %f\n:", Weight);
  printf("--------------------");
  return 0;
}
/* NOLINTEND(cert-err34-c) */
