#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The release checker (packaging/release's check) against releases that each have one defect
(CASES): it must fail on each, with that defect's own message, and pass on the good release.
Each release is a whole copy of a good one with one edit, its sums (SHA256SUMS, the SBOM's) made
right again unless the sums are the defect. Only the programs of the files the copy changed are
checked (--only), and the whole release's sums, layout and SBOM: the others are the good
release's, which is checked whole first.

Usage: tests/release_checker_test.py DIST   (a release that packaging/release check passed,
       with the build folders it was made from)
"""
import dataclasses
import filecmp
import gzip
import importlib.machinery
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import traceback
import types
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "packaging"))  # (the release program's carried.py)


# The release program, as a module.
loader = importlib.machinery.SourceFileLoader("release", os.path.join(ROOT, "packaging", "release"))
release = types.ModuleType("release")
release.__file__ = loader.path
loader.exec_module(release)
VERSION = release.tooling.version()
RELEASES = {r.release: r for r in release.releases(VERSION)}  # by their names in the table
FILE = {name: r.file for name, r in RELEASES.items()}
LINUX, WINDOWS, DEB = FILE["linux-x86_64"], FILE["windows-x86_64"], FILE["amd64"]
RPM = FILE["1.x86_64"]
SOURCE, SBOM = f"personal_record-{VERSION}.tar.gz", f"personal_record-{VERSION}.spdx.json"


# --- Edits: each makes edit(dist), which changes the copy in the folder dist --------------------

def inside(path, name):
    """Whether an archive's member PATH is NAME inside its top folder."""
    return path.split("/", 1)[1:] == [name]


def in_tar(file, name, data=None, **fields):
    """FILE (a tar.gz) with its member NAME given the bytes DATA(bytes, dist) makes and the
    FIELDS (mode=, uid=...)."""
    def edit(dist):
        path = os.path.join(dist, file)
        with tarfile.open(path) as t:
            members = [(m, t.extractfile(m).read() if m.isfile() else None) for m in t.getmembers()]
        assert any(inside(m.name, name) for m, _ in members), f"{file}: no {name}"
        out = io.BytesIO()
        with tarfile.open(fileobj=out, mode="w", format=tarfile.GNU_FORMAT) as t:
            for m, content in members:
                if inside(m.name, name):
                    for field, value in fields.items():
                        setattr(m, field, value)
                    if data:
                        content = data(content, dist)
                        m.size = len(content)
                t.addfile(m, io.BytesIO(content) if content is not None else None)
        with open(path, "wb") as f:
            f.write(gzip.compress(out.getvalue(), mtime=0))
    return edit


def in_zip(file, name=None, data=None, order=list):
    """FILE (a ZIP) with its member NAME given the bytes DATA(bytes, dist) makes, and its
    members in the order ORDER(members) gives."""
    def edit(dist):
        path = os.path.join(dist, file)
        with zipfile.ZipFile(path) as z:
            members = [(i, z.read(i)) for i in z.infolist()]
        assert name is None or any(inside(i.filename, name) for i, _ in members), \
            f"{file}: no {name}"
        with zipfile.ZipFile(path, "w") as z:
            for i, content in order(members):
                z.writestr(i, data(content, dist) if inside(i.filename, name) else content)
    return edit


def in_text(file, change):
    """FILE, its text as CHANGE(text) makes it."""
    def edit(dist):
        with open(os.path.join(dist, file)) as f:
            text = change(f.read())
        with open(os.path.join(dist, file), "w") as f:
            f.write(text)
    return edit


def in_sbom(change):
    """The SBOM, with CHANGE(document) applied."""
    def changed(text):
        document = json.loads(text)
        change(document)
        return json.dumps(document, indent=2)
    return in_text(SBOM, changed)


def in_sums(change):
    return in_text("SHA256SUMS", change)


def without(file):
    return lambda dist: os.remove(os.path.join(dist, file))


def deb_rebuilt(file, change):
    """The Debian package FILE rebuilt under its own name, its unpacked folder (the control
    file in DEBIAN/) first changed by CHANGE(folder)."""
    def edit(dist):
        deb, folder = os.path.join(dist, file), os.path.join(os.path.dirname(dist), "deb")
        release.run(["dpkg-deb", "--raw-extract", deb, folder])
        change(folder)
        release.run(["dpkg-deb", "--root-owner-group", "--build", folder, deb])
    return edit


def arm_attribute(old, new):
    """A 32-bit ARM program's ELF attributes (after their vendor, "aeabi") with the bytes OLD
    (a tag and its value: Tag_CPU_arch is 6, ARMv5TE 4 and ARMv7 10) made NEW."""
    def data(content, dist):
        start = content.index(b"aeabi\x00")
        at = content.index(old, start)
        return content[:at] + new + content[at + len(old):]
    return data


def program_of(data):
    """A change of a Debian package's folder: its program the bytes DATA(bytes, dist) makes."""
    def change(folder):
        program = os.path.join(folder, "usr", "bin", "personal_record")
        with open(program, "rb") as f:
            content = data(f.read(), os.path.join(os.path.dirname(folder), "dist"))
        with open(program, "wb") as f:
            f.write(content)
    return change


def control_field(name, value):
    """A change of a Debian package's folder: its control file's field NAME made VALUE."""
    return lambda folder: release.run(["sed", "-i", f"s/^{name}: .*/{name}: {value}/",
                                       os.path.join(folder, "DEBIAN", "control")])


def rpm_rebuilt(change, version=VERSION):
    """The x86-64 RPM package made again by packaging/rpm from the release's Linux folder, its
    rpmbuild input first changed by CHANGE(text), of VERSION, under its own file name."""
    def edit(dist):
        work = os.path.dirname(dist)
        shutil.copytree(os.path.join(ROOT, "packaging", "rpm"), os.path.join(work, "rpm"))
        recipe = os.path.join(work, "rpm", "personal_record.rpmbuild")
        with open(recipe) as f:
            text = f.read()
        with open(recipe, "w") as f:
            f.write(change(text))
        with tarfile.open(os.path.join(dist, LINUX)) as t:
            t.extractall(work)
        packager = release.run(["rpm", "-qp", "--qf", "%{PACKAGER}", os.path.join(dist, RPM)])
        made = release.run(["rpm", "-qp", "--qf", "%{BUILDTIME}", os.path.join(dist, RPM)])
        release.run([os.path.join(work, "rpm", "make-rpm"),
                     os.path.join(work, RELEASES["linux-x86_64"].name), "x86_64", version,
                     packager, os.path.join(dist, RPM)],
                    env=dict(os.environ, SOURCE_DATE_EPOCH=made))
    return edit


def input_adds(after, lines):
    """A change of the rpmbuild input: LINES added after the line AFTER."""
    def change(text):
        assert f"\n{after}\n" in text, f"no line {after!r}"
        return text.replace(f"\n{after}\n", f"\n{after}\n{lines}\n", 1)
    return change


def documents_unowned(text):
    """The rpmbuild input with the documents installed and listed one by one."""
    listed = "%doc README.md CHANGELOG.md THIRD-PARTY-NOTICES"
    assert listed in text, f"no {listed!r}"
    names = listed.split()[1:]
    text = text.replace(listed, "\n".join(f"%{{_docdir}}/personal_record/{n}" for n in names))
    return input_adds("gzip -n -9 %{buildroot}%{_mandir}/man1/personal_record.1",
                     f"mkdir -p %{{buildroot}}%{{_docdir}}/personal_record && install -m 0644 "
                     f"{' '.join(names)} %{{buildroot}}%{{_docdir}}/personal_record/")(text)


# Members' new bytes: each makes data(bytes, dist).

def replace(old, new):
    def data(content, dist):
        assert old in content, f"no {old!r} to replace"
        return content.replace(old, new)
    return data


def sub(pattern, replacement, count=None, flags=0):
    """re.sub of PATTERN, which must match (COUNT times where given)."""
    def data(content, dist):
        found = len(re.findall(pattern, content, flags))
        assert found and found == (count or found), f"{pattern!r} matched {found} times"
        return re.sub(pattern, replacement, content, flags=flags)
    return data


def member_of(name, member):
    """Member MEMBER of release NAME's archive (a tar.gz or a ZIP)."""
    def data(content, dist):
        archive = RELEASES[name]
        path, inner = os.path.join(dist, archive.file), f"{archive.name}/{member}"
        if archive.archive == "zip":
            with zipfile.ZipFile(path) as z:
                return z.read(inner)
        with tarfile.open(path) as t:
            return t.extractfile(inner).read()
    return data


def debs_program(content, dist):
    """The .deb's program (dynamically linked)."""
    folder = os.path.join(os.path.dirname(dist), "deb")
    release.run(["dpkg-deb", "-x", os.path.join(dist, DEB), folder])
    with open(os.path.join(folder, "usr", "bin", "personal_record"), "rb") as f:
        return f.read()


def built_unconfined(*options):
    """The program built on this machine with OPTIONS, without its confinement."""
    return built("-DPERSONAL_RECORD_CONFINE=OFF", *options)


def built(*options):
    """The program built on this machine with OPTIONS."""
    def data(content, dist):
        folder = os.path.join(os.path.dirname(dist), "built")
        for command in (["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja", "-DBUILD_TESTING=OFF",
                         *options],
                        ["cmake", "--build", folder, "--target", "personal_record"]):
            done = subprocess.run(command, cwd=ROOT, capture_output=True, text=True)
            assert done.returncode == 0, f"{' '.join(command)} failed:\n{done.stdout}{done.stderr}"
        with open(os.path.join(folder, "personal_record"), "rb") as f:
            return f.read()
    return data


# Changes to the SBOM's document.

def package(document, file="", name=None):
    """The SBOM's one package of the release file whose name ends with FILE, or named NAME."""
    [found] = [p for p in document["packages"]
               if (p["name"] == name if name else p.get("packageFileName", "").endswith(file))]
    return found


def static_called_dynamic(document):
    program = package(document, "-linux-x86_64.tar.gz")["SPDXID"]
    for r in document["relationships"]:
        if r["spdxElementId"] == program and r["relationshipType"] == "STATIC_LINK":
            r["relationshipType"] = "DYNAMIC_LINK"


def wasm_left_out(document):
    gone = package(document, FILE["wasm"])["SPDXID"]
    document["packages"] = [p for p in document["packages"] if p["SPDXID"] != gone]
    document["relationships"] = [r for r in document["relationships"]
                                 if gone not in (r["spdxElementId"], r["relatedSpdxElement"])]


# --- The cases ----------------------------------------------------------------------------------

@dataclasses.dataclass
class Case:
    defect: str
    edit: object  # edit(dist)
    message: str  # what the checker must say
    resum: bool = True  # its sums made right again
    also: tuple = ()  # files whose programs are checked besides the changed files'


CASES = [
    Case("a member with the wrong mode", in_tar(LINUX, "personal_record", mode=0o775),
         "personal_record: mode 100775, not 100755"),
    # The source's README, its Debian package's row without what the package's program needs.
    Case("a README row that does not say what the .deb's program needs",
         in_tar(SOURCE, "README.md", sub(rb" \(it needs glibc [^)]*\)", b"")),
         "its README row does not say it needs glibc", also=(DEB,)),
    # (Its sums made right for what is left.)
    Case("a release missing a file", without(FILE["windows-i686"]),
         "cmake/targets.txt makes: ", also=(FILE["wasm"],)),
    # The man page as the template has it: the release's day left unfilled.
    Case("a man page without the release's day",
         in_tar(LINUX, "personal_record.1", sub(rb"^(.TH PERSONAL_RECORD 1 )[0-9-]+",
                                                rb"\1@PERSONAL_RECORD_RELEASE_DAY@", flags=re.M)),
         "personal_record.1: unfilled @PERSONAL_RECORD_RELEASE_DAY@"),
    Case("a member with another owner", in_tar(LINUX, "LICENSE", uid=1000),
         "LICENSE: owner 1000/0"),
    Case("a Linux program that writes a wrong report",
         in_tar(LINUX, "personal_record", replace(b"Welcome everyone.", b"Welcome everyonE.")),
         "linux-x86_64: does not write the example report"),
    Case("a Linux program that carries the C++ runtime",
         in_tar(LINUX, "personal_record", replace(b"Input No. :", b"libc++abi: ")),
         "personal_record: carries the C++ runtime: libc++abi"),
    # Static, hardened and it writes the example report, yet it does not confine itself: this
    # machine's.
    Case("a Linux program that does not confine itself",
         in_tar(LINUX, "personal_record", built_unconfined()),
         "linux-x86_64: does not confine itself"),
    # Static, hardened and it writes the example report under qemu-user, yet it does not confine
    # itself on its processor's kernel: the AArch64 port's.
    Case("an AArch64 program that does not confine itself on its kernel",
         in_tar(FILE["linux-aarch64"], "personal_record",
                built_unconfined("-DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake",
                                 "-DPERSONAL_RECORD_TARGET=aarch64-linux-gnu")),
         "linux-aarch64: does not confine itself on its processor's kernel"),
    # The .deb's program: hardened, and it writes the example report, but it names the system's
    # loader.
    Case("a Linux program linked dynamically", in_tar(LINUX, "personal_record", debs_program),
         "personal_record: names an interpreter, yet it is to be static"),
    Case("a Windows program for another processor",
         in_zip(WINDOWS, "personal_record.exe",
                member_of("windows-i686", "personal_record.exe")),
         "personal_record.exe: not coff-x86-64"),
    # Its call's name spelt otherwise: it then runs unconfined.
    Case("a Windows program that takes no mitigation policy",
         in_zip(WINDOWS, "personal_record.exe",
                replace(b"SetProcessMitigationPolicy", b"SetProcessMitigationPolicx")),
         "windows-x86_64: takes no mitigation policy"),
    # It names the call, yet never makes it (the library it looks the call up in, misspelt).
    Case("a Windows program that makes no mitigation call",
         in_zip(WINDOWS, "personal_record.exe", replace("kernel32.dll".encode("utf-16-le"),
                                                        "kernel31.dll".encode("utf-16-le"))),
         "windows-x86_64: took the mitigation policies [], not [2 13 10 6]"),
    # The child-process policy (13) asked for with 8 bytes of flags, a size Windows refuses it at
    # (the size is set just before the policy's number: mov $4,%r8d ... mov $13,%ecx).
    Case("a Windows program that takes only some of its policies",
         in_zip(WINDOWS, "personal_record.exe",
                sub(rb"\x41\xb8\x04\x00\x00\x00(.{0,8}?\xb9\x0d\x00\x00\x00)",
                    b"\x41\xb8\x08\x00\x00\x00\\1", count=1, flags=re.S)),
         "windows-x86_64: took the mitigation policies [2 10 6], not [2 13 10 6]"),
    # Another version's, under this version's file name.
    Case("a .deb of another version", deb_rebuilt(DEB, control_field("Version", f"{VERSION}.1")),
         f"{DEB}: version and architecture ('{VERSION}.1', 'amd64'), not"),
    # Another architecture's package, under the arm64 package's name.
    Case("a .deb of another architecture",
         deb_rebuilt(FILE["arm64"], control_field("Architecture", "armhf")),
         f"{FILE['arm64']}: version and architecture ('{VERSION}', 'armhf'), not"),
    # Its program takes symbols of glibc 2.34, which the older libc6 it names lacks.
    Case("a .deb whose Depends is not what its program needs",
         deb_rebuilt(FILE["armhf"], control_field("Depends", "libc6 (>= 2.4)")),
         f"{FILE['armhf']}: Depends: libc6 (>= 2.4), where its program needs libc6 (>= 2.34)"),
    # Its program built for ARMv7 (Debian's armhf baseline), which an ARMv5TE board cannot run.
    Case("a .deb whose program needs a newer processor than its row's",
         deb_rebuilt(FILE["armel"], program_of(built(
             "-DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake", "-DPERSONAL_RECORD_TARGET=arm-linux-gnueabi",
             "-DPERSONAL_RECORD_STATIC=OFF", "-DCMAKE_CXX_FLAGS=-march=armv7-a",
             "-DCMAKE_C_FLAGS=-march=armv7-a"))),
         f"{FILE['armel']}: does not write the example report on arm926"),
    # Its attributes made ARMv7's, its instructions left ARMv5TE's: it runs on the ARM926,
    # and only the attribute says what it was built for.
    Case("a 32-bit ARM program built for a newer processor than its row's",
         in_tar(FILE["linux-arm"], "personal_record", arm_attribute(b"\x06\x04", b"\x06\x0a")),
         "linux-arm: built for ARM v7, not for arm926"),
    # A relation to another package than its program needs, which lintian passes.
    Case("a .deb that pre-depends on a package",
         deb_rebuilt(FILE["arm64"], control_field("Depends", "libc6 (>= 2.34)\\nPre-Depends: dpkg")),
         f"{FILE['arm64']}: fields Architecture Depends Description Installed-Size Maintainer "
         "Package Pre-Depends Priority"),
    # Its program linked against libgcc_s too, which Depends does not name.
    Case("a .deb whose program needs a library beside glibc's",
         deb_rebuilt(FILE["armhf"], program_of(built(
             "-DCMAKE_TOOLCHAIN_FILE=cmake/cross.cmake",
             "-DPERSONAL_RECORD_TARGET=arm-linux-gnueabihf", "-DPERSONAL_RECORD_STATIC=OFF",
             "-DCMAKE_EXE_LINKER_FLAGS=-Wl,--push-state,--no-as-needed,-lgcc_s,--pop-state"))),
         f"{FILE['armhf']}: its program needs libgcc_s.so.1, beside libc.so.6 and its loader"),
    # A program any user of the group may change: lintian's finding, not the release check's own.
    Case("a .deb that lintian fails",
         deb_rebuilt(FILE["s390x"], lambda folder: os.chmod(
             os.path.join(folder, "usr", "bin", "personal_record"), 0o775)),
         f"{FILE['s390x']}: lintian: W: personal-record: non-standard-executable-perm 0775"),
    # The static program's package made to require the C library it does not use.
    Case("an RPM package that requires what its program does not need",
         rpm_rebuilt(input_adds("License:        MIT", "Requires:       glibc")),
         f"{RPM}: requires glibc, where its program needs nothing"),
    Case("an RPM package of another version", rpm_rebuilt(lambda text: text, f"{VERSION}.1"),
         f"{RPM}: version and processor ['{VERSION}.1 x86_64'], not {VERSION} x86_64"),
    # A script run at install: what it does is outside every check but this one.
    Case("an RPM package that runs a script",
         rpm_rebuilt(input_adds("gzip -n -9 %{buildroot}%{_mandir}/man1/personal_record.1",
                               '\n%post -p <lua>\nprint("installed")')),
         f"{RPM}: rpm -qp --scripts: postinstall scriptlet"),
    # Its program one letter other than the release archive's.
    Case("an RPM package whose program is not the release's",
         rpm_rebuilt(input_adds("gzip -n -9 %{buildroot}%{_mandir}/man1/personal_record.1",
                               "sed -i 's/Welcome everyone[.]/Welcome everyonE./' "
                               "%{buildroot}%{_bindir}/personal_record")),
         f"{RPM}: its usr/bin/personal_record is not"),
    # Its documents listed one by one, not as %doc: the package then does not own their folder,
    # which removing it leaves behind.
    Case("an RPM package that leaves a folder behind", rpm_rebuilt(documents_unowned),
         f"{RPM}: removed, it leaves usr/share/doc/personal_record"),
    # The arm64 program: a Mac with an Intel processor could not run it.
    Case("a universal macOS program for one processor",
         in_tar(FILE["macos-universal"], "personal_record",
                member_of("macos-arm64", "personal_record")),
         "macos-universal/personal_record: Mach-O for 'arm64', not 'arm64 x86_64'"),
    Case("ZIP members out of order", in_zip(WINDOWS, order=lambda members: members[::-1]),
         "windows-x86_64.zip: holds ["),
    Case("a file missing from SHA256SUMS",
         in_sums(lambda text: "".join(line for line in text.splitlines(True)
                                      if not line.endswith(f" {FILE['wasm']}\n"))),
         "SHA256SUMS lists:", resum=False),
    # (The first sum's first digit made the next one.)
    Case("a wrong sum", in_sums(lambda text: f"{(int(text[0], 16) + 1) % 16:x}{text[1:]}"),
         "SHA256SUMS: a sum is wrong", resum=False),
    Case("an SBOM that calls a static program dynamic", in_sbom(static_called_dynamic),
         "linux-x86_64.tar.gz: its C library is linked ['DYNAMIC_LINK'], yet the program is "
         "static"),
    Case("an SBOM that leaves a file out", in_sbom(wasm_left_out),
         f"personal_record-{VERSION}.wasm is not named"),
    Case("an SBOM that gives a carried piece no licence",
         in_sbom(lambda d: package(d, name="musl").update(licenseConcluded="NOASSERTION")),
         "linux-x86_64.tar.gz: musl carried without its licenseConcluded"),
    Case("a program licence that leaves out what the program carries",
         in_sbom(lambda d: package(d, "-linux-i686.tar.gz").update(licenseConcluded="MIT")),
         "linux-i686.tar.gz: its licence 'MIT' does not name glibc's"),
    Case("THIRD-PARTY-NOTICES without a carried piece's notice",
         in_tar(LINUX, "THIRD-PARTY-NOTICES", replace(b"musl 1.", b"musl ?.")),
         "linux-x86_64.tar.gz: THIRD-PARTY-NOTICES lacks musl's notice"),
    Case("an SBOM that does not name the release's maker",
         in_sbom(lambda d: d["creationInfo"].update(
             creators=["Tool: personal_record packaging/release"])),
         "do not name the .deb's maintainer as 'Person: personal_record CI'"),
    # (CI's releases give the .deb the placeholder ci@example.org)
    Case("an SBOM that sends reporters to a placeholder address",
         in_sbom(lambda d: d["creationInfo"].update(
             creators=["Tool: personal_record packaging/release",
                       "Person: personal_record CI (ci@example.org)"],
             comment="Made by personal_record CI: report a problem in this release to "
                     "ci@example.org.")),
         "does not say that its maker's address (ci@example.org) reaches no one"),
]


# --- The engine ---------------------------------------------------------------------------------

def resum(dist):
    """SHA256SUMS and the SBOM's sums made right again for what the copy now holds."""
    def digest(file):
        return release.sha256(os.path.join(dist, file))

    def sums(document):
        for p in document["packages"]:
            file = p.get("packageFileName")
            if file and os.path.exists(os.path.join(dist, file)):
                p["checksums"] = [{"algorithm": "SHA256", "checksumValue": digest(file)}]
    in_sbom(sums)(dist)
    in_sums(lambda text: "".join(f"{digest(f)}  {f}\n" for f in sorted(os.listdir(dist))
                                 if f != "SHA256SUMS"))(dist)


def changed(dist, good):
    """The copy's files that are not the good release's."""
    return [f for f in sorted(os.listdir(dist)) if not os.path.exists(os.path.join(good, f))
            or not filecmp.cmp(os.path.join(dist, f), os.path.join(good, f), shallow=False)]


def checked(dist, only):
    """Whether the checker passes the release in DIST (with --only ONLY: the programs of those
    files alone; of none where ONLY is empty), and all it says, its commands' too."""
    command = [os.path.join(ROOT, "packaging", "release"), "check"]
    if only is not None:
        # (SHA256SUMS holds no program: given alone, it names the programs of no file.)
        for file in only or ["SHA256SUMS"]:
            command += ["--only", file]
    done = subprocess.run(command + [dist], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    return done.returncode == 0, done.stdout


def judge(what, message, passed, output):
    """Says whether the checker did as it must: pass where MESSAGE is empty, otherwise fail
    saying MESSAGE. False where it did not."""
    if passed:
        print(f"passed: {what}" if not message else f"FAILED: {what}: the checker passed it")
    elif not message:
        print(f"FAILED: {what}: the checker failed it: {output}")
    else:
        print(f"caught: {what}" if message in output else
              f'FAILED: {what}: no "{message}" in: {output}')
    return passed == (not message) and message in output


def run_case(case, good, work):
    """Judges the checker on a copy of the good release in WORK with CASE's defect."""
    dist = os.path.join(work, "dist")
    shutil.copytree(good, dist)
    try:
        case.edit(dist)
        if case.resum:
            resum(dist)
    except Exception:
        print(f"FAILED: {case.defect}: the edit failed: {traceback.format_exc()}")
        return False
    only = changed(dist, good) + list(case.also)
    return judge(case.defect, case.message, *checked(dist, only))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    good = os.path.abspath(sys.argv[1])
    os.chdir(ROOT)
    with tempfile.TemporaryDirectory() as work, release.tooling.KeptWineServer():
        shutil.copytree(good, os.path.join(work, "good"))

        def judged(number):  # (0: the good release, checked whole; then each case)
            if number == 0:
                return judge("the good release", "", *checked(os.path.join(work, "good"), None))
            return run_case(CASES[number - 1], good, os.path.join(work, str(number)))

        # (Two at a time: a check waits on its emulators and tools, each on one processor.)
        failures = [not fine for _, fine in
                    release.tooling.two_at_a_time(judged, range(len(CASES) + 1))]
    if any(failures):
        sys.exit(f"{sum(failures)} failures")
    print("the release checker caught every defect and passed the good release")


if __name__ == "__main__":
    main()
