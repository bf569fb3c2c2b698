// SPDX-License-Identifier: MIT
/* Starts and exits: with with_stdin, the floor that every timed command pays. */
int main(void) { return 0; }
