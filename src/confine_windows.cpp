// SPDX-License-Identifier: MIT
// Confinement on Windows: four process mitigation policies, asked for once the program has
// started, each for good: no code made at run time, no child process, no image from a remote
// share or of low integrity (System32's preferred), no legacy extension DLLs (AppInit DLLs,
// window hooks). A policy the system does not have or refuses is left out; the program runs
// as before. Wine takes every policy and enforces none, so which Windows holds to is shown
// only there: Microsoft documents the child-process policy as one set when a process is
// created, and as holding only in a sandbox such as an AppContainer.
//
// Strict handle checks are not taken: the standard handles are whatever the starting process
// passed, and an invalid one must be a read or write error, as the C runtime reports it, not
// an exception that ends the program.
#include <windows.h>

#include "platform.hpp"

namespace {

using SetPolicy = BOOL(WINAPI*)(PROCESS_MITIGATION_POLICY, PVOID, SIZE_T);

// Each of these policies is one DWORD of flags, and Windows takes it only at that size (some
// MinGW-w64 headers declare one of them 8 bytes long).
bool take(SetPolicy set, PROCESS_MITIGATION_POLICY which, DWORD flags) {
  return set(which, &flags, sizeof flags) != FALSE;
}

// The policies' flags (bit 0 of each, unless named otherwise).
constexpr DWORD prohibit_dynamic_code = 1;
constexpr DWORD no_child_process_creation = 1;
constexpr DWORD no_remote_images = 1, no_low_mandatory_label_images = 2, prefer_system32_images = 4;
constexpr DWORD disable_extension_points = 1;

}  // namespace

namespace platform {

bool confine() {
  // Windows 8 and later have the call; looked up at run time, so that older Windows, which
  // run the same dialogue written in C, still start the program.
  const HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  if (kernel32 == nullptr) return false;
  const auto set = reinterpret_cast<SetPolicy>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel32, "SetProcessMitigationPolicy")));
  if (set == nullptr) return false;
  bool confined = take(set, ProcessDynamicCodePolicy, prohibit_dynamic_code);
  confined &= take(set, ProcessChildProcessPolicy, no_child_process_creation);
  confined &= take(set, ProcessImageLoadPolicy,
                   no_remote_images | no_low_mandatory_label_images | prefer_system32_images);
  confined &= take(set, ProcessExtensionPointDisablePolicy, disable_extension_points);
  return confined;
}

}  // namespace platform
