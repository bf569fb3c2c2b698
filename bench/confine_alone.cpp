// SPDX-License-Identifier: MIT
// Confines itself as the program does, then exits: against an empty program, what the
// program's own filter costs at start, without the dialogue's calls.
#include "platform.hpp"

int main() { return platform::confine() ? 0 : 1; }
