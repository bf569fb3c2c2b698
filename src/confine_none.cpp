// SPDX-License-Identifier: MIT
// Where the program is not confined: systems with no confinement it can take here (macOS, the
// BSDs, WebAssembly, whose runner gives it no folder and no environment), Linux on processors
// whose filter is not proven here, and builds whose runtime needs more (the sanitizers, the
// fuzzer) or whose builder left it out.
#include "platform.hpp"

namespace platform {

bool confine() { return false; }

}  // namespace platform
