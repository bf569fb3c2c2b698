#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# .ci/kernel.py's fetch within one run (the folder kernels_fetched names): the first fetch of a
# processor's kernel asks the archive, a later one takes the image it found without asking
# again, even one that waited on the lock while the first asked; another processor's, or one
# whose noted image is gone, asks again. Outside a run every fetch asks. The archive is
# apt-get and apt-cache stand-ins that name a kernel already kept, or that fail.
# Usage: tests/kernel_fetch_test.sh
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source tests/judge.sh

# A kept kernel of i386 (its package and its image), as an earlier fetch left them.
kept=$work/cache/personal_record/kernels/i386
mkdir -p "$kept/packages" "$kept/images/boot" "$work/answers" "$work/refuses" "$work/waits"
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
# The archive that answers once told to go on: its update says it began, then waits.
cp "$work/answers/apt-cache" "$work/waits/"
cat >"$work/waits/apt-get" <<'EOF'
#!/bin/sh
echo asked >>"$ASKED"
: >"$ASKED.updating.$$"
until [ -e "$ASKED.go" ]; do sleep 0.1; done
EOF
# The archive that cannot be reached.
printf '#!/bin/sh\necho "the archive was asked" >&2\nexit 100\n' >"$work/refuses/apt-get"
cp "$work/refuses/apt-get" "$work/refuses/apt-cache"
chmod +x "$work"/answers/* "$work"/refuses/* "$work"/waits/*

fetch() {  # fetch PROCESSOR ARCHIVE [RUN FOLDER]
  exec env XDG_CACHE_HOME="$work/cache" PATH="$work/$2:$PATH" ASKED="$work/asked" \
    kernels_fetched="${3:-}" .ci/kernel.py fetch "$1"
}
image=$kept/images/boot/vmlinuz-6.1.0-99-686
judge "the first fetch of a run" "" fetch i686 answers "$work/run"
[[ $output == "$image" ]] || fail "the first fetch printed $output, not $image"
[[ -s $work/asked ]] || fail "the first fetch of a run did not ask the archive"
judge "a later fetch in the same run, the archive out of reach" "" fetch i686 refuses "$work/run"
[[ $output == "$image" ]] || fail "the later fetch printed $output, not $image"
judge "another processor's first fetch in the run" "the archive was asked" \
  fetch arm refuses "$work/run"
judge "a fetch in another run" "the archive was asked" fetch i686 refuses "$work/another-run"
judge "a fetch outside a run" "the archive was asked" fetch i686 refuses

# Two fetches at once in a new run: while the first asks, the second waits on the kernel
# folder's lock (/proc/locks lists it waiting), then takes the first one's note. (Without the
# lock, the second asks too, which ends the waiting.)
rm -f "$work/asked"
(fetch i686 waits "$work/side-by-side") >"$work/first" 2>&1 &
first=$!
until compgen -G "$work/asked.updating.*" >/dev/null; do sleep 0.1; done
(fetch i686 waits "$work/side-by-side") >"$work/second" 2>&1 &
second=$!
until grep -qE -- "-> FLOCK +ADVISORY +WRITE +$second " /proc/locks ||
  (($(compgen -G "$work/asked.updating.*" | wc -l) > 1)); do sleep 0.1; done
: >"$work/asked.go"
wait "$first" || fail "the first of two fetches at once failed: $(<"$work/first")"
wait "$second" || fail "the second of two fetches at once failed: $(<"$work/second")"
asked=$(wc -l <"$work/asked")
((asked == 3)) || fail "two fetches at once asked the archive $asked times, not 3 (one fetch's)"
[[ $(<"$work/second") == "$image" ]] || fail "the second fetch printed $(<"$work/second")"
echo "two fetches at once: the archive asked once"

# Another run's newer kernel in the kept one's place: its package replaced, the image's name
# the same.
mv "$kept/packages/linux-image-6.1.0-99-686_6.1.99-1_i386.deb" "$work/replaced"
judge "a later fetch whose noted package was replaced" "the archive was asked" \
  fetch i686 refuses "$work/run"
mv "$work/replaced" "$kept/packages/linux-image-6.1.0-99-686_6.1.99-1_i386.deb"
mv "$image" "$work/gone"
judge "a later fetch whose noted image is gone" "the archive was asked" \
  fetch i686 refuses "$work/run"
finish "a run asks the archive once for each processor's kernel, and again where its image went"
