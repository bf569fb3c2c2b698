// SPDX-License-Identifier: MIT
/* Installs a filter of LOADS loads of one word of the call's data (OFFSET: 0, the call number,
   which the kernel's cache of always-allowed calls evaluates for every call number; 8, the
   instruction pointer, which it does not), then allow; then exits. Against an empty program,
   what a filter's length and the cache cost at start. Built with -DLOADS=N -DOFFSET=K. */
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>

int main(void) {
  struct sock_filter code[LOADS + 1];
  for (int i = 0; i < LOADS; ++i) {
    code[i] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, OFFSET);
  }
  code[LOADS] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog program = {LOADS + 1, code};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return 1;
  return prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0;
}
