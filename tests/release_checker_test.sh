#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The release checker (packaging/release check) against releases that each have one defect:
# it must fail on each, with that defect's own message, and pass on the good one. Each release is a
# whole copy of a good one with one thing changed, and its sums made right again unless the
# sums are the defect.
# Usage: tests/release_checker_test.sh DIST   (a release that packaging/release check passed,
# with the build folders it was made from)
set -euo pipefail
good=$(realpath "$1")
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
source .ci/targets.sh
version=$(project_version)
sbom=personal_record-$version.spdx.json

source tests/judge.sh

# A copy of the good release.
copy() {
  rm -rf "$work/dist"
  cp -r "$good" "$work/dist"
}

# SHA256SUMS and the SBOM's sums made right again for what the copy now holds.
resum() {
  python3 - "$work/dist" "$sbom" <<'EOF'
import hashlib, json, os, sys
dist, sbom = sys.argv[1], sys.argv[2]
def digest(file):
    with open(os.path.join(dist, file), "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()
with open(os.path.join(dist, sbom)) as f:
    document = json.load(f)
for package in document["packages"]:
    file = package.get("packageFileName")
    if file and os.path.exists(os.path.join(dist, file)):
        package["checksums"] = [{"algorithm": "SHA256", "checksumValue": digest(file)}]
with open(os.path.join(dist, sbom), "w") as f:
    json.dump(document, f, indent=2)
with open(os.path.join(dist, "SHA256SUMS"), "w") as f:
    for file in sorted(os.listdir(dist)):
        if file != "SHA256SUMS":
            f.write(f"{digest(file)}  {file}\n")
EOF
}

# Runs Python $1 on the copy (with `dist`, its folder, and `version`), then makes its sums right.
change() {
  python3 -c "import gzip, io, json, os, sys, tarfile, zipfile
dist, version = sys.argv[1], sys.argv[2]
$1" "$work/dist" "$version"
  resum
}

# Runs Python $1 on the copy's SBOM (`document`).
change_sbom() {
  change "path = os.path.join(dist, f'personal_record-{version}.spdx.json')
document = json.load(open(path))
$1
json.dump(document, open(path, 'w'), indent=2)"
}

# expect_caught WHAT MESSAGE: the checker fails the copy, saying MESSAGE. Only the programs of
# the files the copy changed are checked (--only), and the whole release's sums, layout and
# SBOM: the others are the good release's, which is checked whole below.
changed() {
  local file
  for file in "$work/dist"/*; do
    cmp -s "$file" "$good/${file##*/}" || printf -- '--only\n%s\n' "${file##*/}"
  done
}
expect_caught() {
  local only
  mapfile -t only < <(changed)
  judge "$1" "$2" packaging/release check "${only[@]}" "$work/dist"
}

copy
judge "the good release" "" packaging/release check "$work/dist"

# Python that rewrites the tar.gz of release $1 (linux-x86_64 unless given) with `edit`
# applied to each member and `patch` to each member's bytes (its path the last part of the
# member's name).
retar() {
  echo "path = os.path.join(dist, f'personal_record-{version}-${1:-linux-x86_64}.tar.gz')"
  echo "$retar_body"
}
retar_body='
with tarfile.open(path) as t:
    members = [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]
out = io.BytesIO()
with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
    for m, data in members:
        edit(m)
        if data is not None:
            data = patch(m.name.split("/")[-1], data)
            m.size = len(data)
        t.addfile(m, io.BytesIO(data) if data is not None else None)
with open(path, "wb") as f:
    f.write(gzip.compress(out.getvalue(), mtime=0))
'
keep='patch = lambda path, data: data'

# Rewrites the x86-64 Windows ZIP with its members in the order `order` gives and `patch`
# applied to each member's bytes (its path the member's name).
rezip='
path = os.path.join(dist, f"personal_record-{version}-windows-x86_64.zip")
with zipfile.ZipFile(path) as z:
    members = [(i, z.read(i)) for i in z.infolist()]
with zipfile.ZipFile(path, "w") as z:
    for i, data in order(members):
        z.writestr(i, patch(i.filename, data))
'
in_order='order = lambda members: members'

copy
change "$keep
def edit(m):
    if m.name.endswith('/personal_record'): m.mode = 0o775
$(retar)"
expect_caught "a member with the wrong mode" "personal_record: mode 100775, not 100755"

# The source's README, its Debian package's row without what the package's program needs.
copy
change "import re
edit = lambda m: None
def patch(path, data):
    if path != 'README.md': return data
    return re.sub(rb' \\(it needs glibc [^)]*\\)', b'', data)
path = os.path.join(dist, f'personal_record-{version}.tar.gz')
$retar_body"
judge "a README row that does not say what the .deb's program needs" \
  "its README row does not say it needs glibc" \
  packaging/release check --only "personal-record_${version}_$(dpkg --print-architecture).deb" \
  "$work/dist"

# A release without one of the files its table makes (its sums made right for what is left).
copy
rm "$work/dist/personal_record-$version-windows-i686.zip"
resum
judge "a release missing a file" "cmake/targets.txt makes: " \
  packaging/release check --only "personal_record-$version.wasm" "$work/dist"

# The man page as the template has it: the release's day left unfilled.
copy
change "import re
edit = lambda m: None
def patch(path, data):
    if path != 'personal_record.1': return data
    return re.sub(rb'^(.TH PERSONAL_RECORD 1 )[0-9-]+', rb'\\1@PERSONAL_RECORD_RELEASE_DAY@', data, flags=re.M)
$(retar)"
expect_caught "a man page without the release's day" \
  "personal_record.1: unfilled @PERSONAL_RECORD_RELEASE_DAY@"

copy
change "$keep
def edit(m):
    if m.name.endswith('/LICENSE'): m.uid = 1000
$(retar)"
expect_caught "a member with another owner" "LICENSE: owner 1000/0"

copy
change "def edit(m): pass
def patch(path, data):
    if path != 'personal_record': return data
    assert b'Welcome everyone.' in data
    return data.replace(b'Welcome everyone.', b'Welcome everyonE.')
$(retar)"
expect_caught "a Linux program that writes a wrong report" \
  "linux-x86_64: does not write the example report"

copy
change "def edit(m): pass
def patch(path, data):
    if path != 'personal_record': return data
    assert b'Input No. :' in data
    return data.replace(b'Input No. :', b'libc++abi: ')
$(retar)"
expect_caught "a Linux program that carries the C++ runtime" \
  "personal_record: carries the C++ runtime: libc++abi"

# A Linux program that is static, hardened and writes the example report, yet does not confine
# itself: this machine's, built without the confinement.
cmake -S . -B "$work/unconfined" -G Ninja -DBUILD_TESTING=OFF -DPERSONAL_RECORD_CONFINE=OFF \
  >"$work/unconfined.log" 2>&1 || { cat "$work/unconfined.log"; exit 1; }
cmake --build "$work/unconfined" --target personal_record >>"$work/unconfined.log" 2>&1 ||
  { cat "$work/unconfined.log"; exit 1; }
copy
change "def edit(m): pass
unconfined = open('$work/unconfined/personal_record', 'rb').read()
patch = lambda path, data: unconfined if path == 'personal_record' else data
$(retar)"
expect_caught "a Linux program that does not confine itself" \
  "linux-x86_64: does not confine itself"

# An AArch64 program that is static, hardened and writes the example report under qemu-user,
# yet does not confine itself on its processor's kernel: the AArch64 port's, built without the
# confinement.
cmake -S . -B "$work/unconfined-aarch64" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake \
  -DPERSONAL_RECORD_TARGET=aarch64-linux-gnu -DBUILD_TESTING=OFF -DPERSONAL_RECORD_CONFINE=OFF \
  >"$work/unconfined-aarch64.log" 2>&1 || { cat "$work/unconfined-aarch64.log"; exit 1; }
cmake --build "$work/unconfined-aarch64" --target personal_record >>"$work/unconfined-aarch64.log" 2>&1 ||
  { cat "$work/unconfined-aarch64.log"; exit 1; }
copy
change "def edit(m): pass
unconfined = open('$work/unconfined-aarch64/personal_record', 'rb').read()
patch = lambda path, data: unconfined if path == 'personal_record' else data
$(retar linux-aarch64)"
expect_caught "an AArch64 program that does not confine itself on its kernel" \
  "linux-aarch64: does not confine itself on its processor's kernel"

# The .deb's program in the Linux archive: hardened, and it writes the example report, but
# it names the system's loader.
dpkg-deb -x "$good"/personal-record_"$version"_*.deb "$work/deb"
copy
change "def edit(m): pass
dynamic = open('$work/deb/usr/bin/personal_record', 'rb').read()
patch = lambda path, data: dynamic if path == 'personal_record' else data
$(retar)"
expect_caught "a Linux program linked dynamically" \
  "personal_record: names an interpreter, yet it is to be static"

# The 32-bit Windows program in the x86-64 ZIP.
copy
change "$in_order
i686 = os.path.join(dist, f'personal_record-{version}-windows-i686.zip')
with zipfile.ZipFile(i686) as z:
    program = z.read(f'personal_record-{version}-windows-i686/personal_record.exe')
patch = lambda path, data: program if path.endswith('.exe') else data
$rezip"
expect_caught "a Windows program for another processor" \
  "personal_record.exe: not coff-x86-64"

# A Windows program that looks up no mitigation policy (its call's name spelt otherwise): it
# then runs unconfined.
copy
change "$in_order
def patch(path, data):
    if not path.endswith('.exe'): return data
    assert b'SetProcessMitigationPolicy' in data
    return data.replace(b'SetProcessMitigationPolicy', b'SetProcessMitigationPolicx')
$rezip"
expect_caught "a Windows program that takes no mitigation policy" \
  "windows-x86_64: takes no mitigation policy"

# One that names the call, yet never makes it (the library it looks the call up in, misspelt).
copy
change "$in_order
def patch(path, data):
    if not path.endswith('.exe'): return data
    kernel32 = 'kernel32.dll'.encode('utf-16-le')
    assert kernel32 in data
    return data.replace(kernel32, 'kernel31.dll'.encode('utf-16-le'))
$rezip"
expect_caught "a Windows program that makes no mitigation call" \
  "windows-x86_64: took the mitigation policies [], not [2 13 10 6]"

# One that takes some of its policies, not all: the child-process policy (13) asked for with
# 8 bytes of flags, a size Windows refuses it at (the size is set just before the policy's
# number: mov $4,%r8d ... mov $13,%ecx).
copy
change "$in_order
import re
def patch(path, data):
    if not path.endswith('.exe'): return data
    size_then_policy = re.compile(rb'\\x41\\xb8\\x04\\x00\\x00\\x00(.{0,8}?\\xb9\\x0d\\x00\\x00\\x00)', re.S)
    assert len(size_then_policy.findall(data)) == 1, 'no one call of policy 13 to change'
    return size_then_policy.sub(lambda m: b'\\x41\\xb8\\x08\\x00\\x00\\x00' + m.group(1), data)
$rezip"
expect_caught "a Windows program that takes only some of its policies" \
  "windows-x86_64: took the mitigation policies [2 10 6], not [2 13 10 6]"

# The .deb of another version, under this version's file name.
copy
deb=$(cd "$work/dist" && echo personal-record_"$version"_*.deb)
dpkg-deb --raw-extract "$work/dist/$deb" "$work/deb"
sed -i "s/^Version: .*/Version: $version.1/" "$work/deb/DEBIAN/control"
dpkg-deb --root-owner-group --build "$work/deb" "$work/dist/$deb" >/dev/null
rm -rf "$work/deb"
resum
expect_caught "a .deb of another version" "$deb: not version $version"

# The arm64 program in the universal macOS archive: a Mac with an Intel processor could not
# run it.
copy
change "def edit(m): pass
with tarfile.open(os.path.join(dist, f'personal_record-{version}-macos-arm64.tar.gz')) as t:
    arm64 = t.extractfile(f'personal_record-{version}-macos-arm64/personal_record').read()
patch = lambda path, data: arm64 if path == 'personal_record' else data
$(retar macos-universal)"
expect_caught "a universal macOS program for one processor" \
  "macos-universal/personal_record: Mach-O for 'arm64', not 'arm64 x86_64'"

copy
change "$keep
order = reversed
$rezip"
expect_caught "ZIP members out of order" "windows-x86_64.zip: holds ["

copy
sed -i "/ personal_record-$version.wasm\$/d" "$work/dist/SHA256SUMS"
expect_caught "a file missing from SHA256SUMS" "SHA256SUMS lists:"

copy
sed -i "s/^./$(head -c1 "$work/dist/SHA256SUMS" | tr 0-9a-f 1-9a-f0)/" "$work/dist/SHA256SUMS"
expect_caught "a wrong sum" "SHA256SUMS: a sum is wrong"

copy
change_sbom '
program = next(p["SPDXID"] for p in document["packages"]
               if p.get("packageFileName", "").endswith("-linux-x86_64.tar.gz"))
for r in document["relationships"]:
    if r["spdxElementId"] == program and r["relationshipType"] == "STATIC_LINK":
        r["relationshipType"] = "DYNAMIC_LINK"
'
expect_caught "an SBOM that calls a static program dynamic" \
  "linux-x86_64.tar.gz: its C library is linked ['DYNAMIC_LINK'], yet the program is static"

copy
change_sbom '
gone = next(p["SPDXID"] for p in document["packages"]
            if p.get("packageFileName") == f"personal_record-{version}.wasm")
document["packages"] = [p for p in document["packages"] if p["SPDXID"] != gone]
document["relationships"] = [r for r in document["relationships"]
                             if gone not in (r["spdxElementId"], r["relatedSpdxElement"])]
'
expect_caught "an SBOM that leaves a file out" "personal_record-$version.wasm is not named"

copy
change_sbom '
for p in document["packages"]:
    if p["name"] == "musl":
        p["licenseConcluded"] = "NOASSERTION"
'
expect_caught "an SBOM that gives a carried piece no licence" \
  "linux-x86_64.tar.gz: musl carried without its licenseConcluded"

copy
change_sbom '
for p in document["packages"]:
    if p.get("packageFileName", "").endswith("-linux-i686.tar.gz"):
        p["licenseConcluded"] = "MIT"
'
expect_caught "a program licence that leaves out what the program carries" \
  "linux-i686.tar.gz: its licence 'MIT' does not name glibc's"

copy
change "edit = lambda m: None
patch = lambda path, data: data.replace(b'musl 1.', b'musl ?.') if path == 'THIRD-PARTY-NOTICES' else data
$(retar)"
expect_caught "THIRD-PARTY-NOTICES without a carried piece's notice" \
  "linux-x86_64.tar.gz: THIRD-PARTY-NOTICES lacks musl's notice"

copy
change_sbom '
document["creationInfo"]["creators"] = ["Tool: personal_record packaging/release"]
'
expect_caught "an SBOM that does not name the release's maker" \
  "do not name the .deb's maintainer as 'Person: personal_record CI'"

# (CI's releases give the .deb the placeholder ci@example.org)
copy
change_sbom '
document["creationInfo"]["creators"][1] = "Person: personal_record CI (ci@example.org)"
document["creationInfo"]["comment"] = "Made by personal_record CI: report a problem in this release to ci@example.org."
'
expect_caught "an SBOM that sends reporters to a placeholder address" \
  "does not say that its maker's address (ci@example.org) reaches no one"

finish "the release checker caught every defect and passed the good release"
