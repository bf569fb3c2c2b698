#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/kernel.py's judgement of a booted kernel's console, against consoles that each end one
# way: boot_init's pass (after the firmware's bytes on the same line) passes; a failure, a
# panic before boot_init ran, no word at all, and a boot stopped at the time limit each fail.
# Usage: tests/kernel_console_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/judge.sh

started='personal_record boot: started
personal_record boot: confinement_test: passed'
printf '%s\n' "[    0.000000] Linux version 6.1.0" "$started" \
  $'\x1b[0mpersonal_record boot: passed' "[    1.2] reboot: Power down" >"$work/passed"
printf '%s\n' "$started" "personal_record boot: FAILED: the program ended with status 1" \
  "personal_record boot: 1 failed" >"$work/failed"
printf '%s\n' "[    0.9] Kernel panic - not syncing: No working init found." >"$work/panic"
: >"$work/silent"
printf '%s\n' "$started" "(no end after 900 s: the machine was stopped)" >"$work/stopped"

judge "a console ending with boot_init's pass" "" .ci/kernel.py judge "$work/passed"
judge "a console ending with a failure" "did not pass" .ci/kernel.py judge "$work/failed"
judge "a panic before boot_init ran" "did not pass" .ci/kernel.py judge "$work/panic"
judge "a console with no word at all" "did not pass" .ci/kernel.py judge "$work/silent"
judge "a boot stopped at its limit" "did not pass" .ci/kernel.py judge "$work/stopped"
finish "every console but a pass failed"
