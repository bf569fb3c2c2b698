#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/kernel.py's fetch within one run (PERSONAL_RECORD_KERNELS_FETCHED): the first fetch of a
# processor's kernel asks the archive, a later one takes the image it found without asking
# again, and one whose noted image is gone asks again. Outside a run every fetch asks. The
# archive is apt-get and apt-cache stand-ins that name a kernel already kept, or that fail.
# Usage: tests/kernel_fetch_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/judge.sh

# A kept kernel of i386 (its package and its image), as an earlier fetch left them.
kept=$work/cache/personal_record/kernels/i386
mkdir -p "$kept/packages" "$kept/images/boot" "$work/answers" "$work/refuses"
: >"$kept/packages/linux-image-6.1.0-99-686_6.1.99-1_i386.deb"
: >"$kept/images/boot/vmlinuz-6.1.0-99-686"
# The archive that answers: update passes; it names that package and version.
cat >"$work/answers/apt-get" <<'EOF'
#!/bin/sh
echo asked >>"$ASKED"
EOF
cat >"$work/answers/apt-cache" <<'EOF'
#!/bin/sh
echo asked >>"$ASKED"
case " $* " in
  *" depends "*) echo "Depends: linux-image-6.1.0-99-686" ;;
  *) echo "Version: 6.1.99-1" ;;
esac
EOF
# The archive that cannot be reached.
printf '#!/bin/sh\necho "the archive was asked" >&2\nexit 100\n' >"$work/refuses/apt-get"
cp "$work/refuses/apt-get" "$work/refuses/apt-cache"
chmod +x "$work"/answers/* "$work"/refuses/*

fetch() {  # fetch ARCHIVE [RUN FOLDER]
  env XDG_CACHE_HOME="$work/cache" PATH="$work/$1:$PATH" ASKED="$work/asked" \
    PERSONAL_RECORD_KERNELS_FETCHED="${2:-}" .ci/kernel.py fetch i686
}
image=$kept/images/boot/vmlinuz-6.1.0-99-686
judge "the first fetch of a run" "" fetch answers "$work/run"
[[ $output == "$image" ]] || fail "the first fetch printed $output, not $image"
[[ -s $work/asked ]] || fail "the first fetch of a run did not ask the archive"
judge "a later fetch in the same run, the archive out of reach" "" fetch refuses "$work/run"
[[ $output == "$image" ]] || fail "the later fetch printed $output, not $image"
judge "a fetch in another run" "the archive was asked" fetch refuses "$work/another-run"
judge "a fetch outside a run" "the archive was asked" fetch refuses
mv "$image" "$work/gone"
judge "a later fetch whose noted image is gone" "the archive was asked" fetch refuses "$work/run"
finish "a run asks the archive once for each processor's kernel, and again where its image went"
