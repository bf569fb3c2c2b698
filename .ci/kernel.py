#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The seccomp filter proven on a real kernel of a processor that runs here only under
qemu-user (which refuses filters): Debian's current kernel for it (cmake/kernels.txt), booted
under qemu-system with an initramfs whose first process is the build's tests/boot_init, beside
the build's confinement_test, its program and the example report. The console says how each
check went; anything but boot_init's "passed" (a failure, a panic, no word at all) fails.

  .ci/kernel.py packages                    "PACKAGE EMULATOR" for each kernel's qemu
  .ci/kernel.py fetch PROCESSOR             fetches its kernel; prints the image's path
  .ci/kernel.py judge CONSOLE               judges a console as a boot is judged
  .ci/kernel.py boot PROCESSOR FOLDER [LIBRARIES [DIGEST]]
                                            boots FOLDER's tests on it, with the loader and
                                            libraries of a dynamic program from LIBRARIES
                                            (DIGEST: the image's, which keys a kept pass on the
                                            kernel too)
  .ci/kernel.py wrong-report PROCESSOR FOLDER [DIGEST]
                                            the same boot with FOLDER's static program made to
                                            write a wrong report: boot_init must fail it

The kernel is kept in ~/.cache/personal_record/kernels/<debian>/, with apt's lists for that
architecture alone (the machine's own architectures are left as they are).
"""
import fcntl
import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tooling  # noqa: E402

TABLE = os.path.join(tooling.ROOT, "cmake", "kernels.txt")
PASSED = "personal_record boot: passed"
# Debian's archive keyring (the debian-archive-keyring package): it signs every suite's index.
KEYRING = "/usr/share/keyrings/debian-archive-keyring.gpg"
# Generous, against a hang alone: a boot and its checks take seconds.
BOOT_LIMIT_SECONDS = 900


def rows():
    """Each row of the table, as a dict by column name."""
    return tooling.read_table(TABLE)[1]


def row_for(processor):
    for row in rows():
        if row["processor"] == processor:
            return row
    raise tooling.CheckFailed(f"{TABLE}: no kernel for {processor}")


def cache_folder(row):
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache")
    return os.path.join(cache, "personal_record", "kernels", row["debian"])


def archive_uri():
    """The Debian archive this machine's apt fetches from (its sources' first URI that serves
    the main suite), for a suite of its own beside the machine's."""
    for path in sorted(glob.glob("/etc/apt/sources.list.d/*.sources")):
        with open(path) as sources:
            for stanza in sources.read().split("\n\n"):
                uris = re.search(r"^URIs: *(\S+)", stanza, re.M)
                suites = re.search(r"^Suites: *(.+)$", stanza, re.M)
                if uris and suites and "-" not in suites.group(1).split()[0]:
                    return uris.group(1)
    if os.path.exists("/etc/apt/sources.list"):
        with open("/etc/apt/sources.list") as sources:
            for line in sources:
                found = re.match(r"^deb\s+(?:\[[^]]*\]\s+)?(\S+)\s+\S+\s", line)
                if found and "security" not in found.group(1):
                    return found.group(1)
    raise tooling.CheckFailed("no Debian archive in this machine's apt sources")


def apt(folder, row, *command, cwd=None):
    """An apt command with lists and a cache of its own, for the row's architecture alone, and
    where the row names a suite, a list of sources of its own naming that suite alone (the
    machine's sources are left as they are), signed by Debian's archive keyring."""
    architecture = row["debian"]
    options = [f"-oDir::State::Lists={folder}/lists", f"-oDir::Cache={folder}/cache",
               f"-oAPT::Architectures::={architecture}", f"-oAPT::Architecture={architecture}",
               "-oDebug::NoLocking=1", "-oAPT::Sandbox::User=root"]
    if row["suite"] != "-":
        sources = os.path.join(folder, "sources.list")
        with open(sources, "w") as f:
            f.write(f"deb [signed-by={KEYRING}] {archive_uri()} {row['suite']} main\n")
        os.makedirs(os.path.join(folder, "sources.list.d"), exist_ok=True)
        options += [f"-oDir::Etc::SourceList={sources}",
                    f"-oDir::Etc::SourceParts={folder}/sources.list.d"]
    done = subprocess.run([command[0], *options, *command[1:]], capture_output=True, text=True,
                          cwd=cwd)
    if done.returncode != 0:
        raise tooling.CheckFailed(f"{' '.join(command)}: {done.stderr.strip()}")
    return done.stdout


def fetched(row):
    """The archive's current kernel image for the row's processor, fetched where it is not
    kept already (apt checks the package against the archive's signed index). Within one run
    (kernels_fetched names its folder: lower-case, so that .ci/once's keys leave it out) the
    archive is asked once for each processor: a later fetch takes the image the first one
    found, while that image and its package are still kept (another run that fetches a newer
    kernel replaces them)."""
    folder = cache_folder(row)
    for part in ("lists/partial", "cache/archives/partial", "packages", "images"):
        os.makedirs(os.path.join(folder, part), exist_ok=True)
    with open(os.path.join(folder, "lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # (the ports and the Zig ports boot side by side)
        note = None
        if os.environ.get("kernels_fetched"):
            note = os.path.join(os.environ["kernels_fetched"], row["debian"])
            if os.path.exists(note):
                with open(note) as f:
                    noted = f.read().split("\n")  # (the image, and its package)
                if len(noted) == 2 and all(os.path.isfile(path) for path in noted):
                    return noted[0]
        image, deb = fetched_now(row, folder)
        if note:
            os.makedirs(os.path.dirname(note), exist_ok=True)
            with open(note, "w") as f:
                f.write(f"{image}\n{deb}")
        return image


def fetched_now(row, folder):
    """fetched(), asking the archive, with the row's kernel folder locked: the image, and the
    package it came from."""
    apt(folder, row, "apt-get", "-qq", "update")
    depends = apt(folder, row, "apt-cache", "depends", row["kernel"])
    image = re.search(r"Depends: (linux-image-\S+)", depends)
    if not image:
        raise tooling.CheckFailed(f"{row['kernel']} names no kernel image: {depends}")
    package = image.group(1)
    version = re.search(r"^Version: (\S+)$", apt(folder, row, "apt-cache", "show",
                                                  "--no-all-versions", package), re.M).group(1)
    deb = os.path.join(folder, "packages", f"{package}_{version}_{row['debian']}.deb")
    if not os.path.exists(deb):
        subprocess.run(["rm", "-rf", os.path.join(folder, "packages"),
                        os.path.join(folder, "images")], check=True)
        os.makedirs(os.path.join(folder, "packages"))
        os.makedirs(os.path.join(folder, "images"))
        apt(folder, row, "apt-get", "-qq", "download", package,
            cwd=os.path.join(folder, "packages"))
        unpacked = subprocess.Popen(["dpkg-deb", "--fsys-tarfile", deb], stdout=subprocess.PIPE)
        subprocess.run(["tar", "-x", "-C", os.path.join(folder, "images"), "--wildcards",
                        "./boot/vmlinu*"], stdin=unpacked.stdout, check=True)
        if unpacked.wait() != 0:
            raise tooling.CheckFailed(f"{deb}: could not be unpacked")
    images = glob.glob(os.path.join(folder, "images", "boot", "vmlinu*"))
    if len(images) != 1:
        raise tooling.CheckFailed(f"{deb}: not one kernel image in it: {images}")
    return images[0], deb


def write_initramfs(path, files):
    """An initramfs (the kernel's "newc" cpio) holding the folders the first process mounts
    on and FILES ({name in it: path here}), each executable."""

    def entry(out, name, mode, data=b""):
        fields = [0, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name) + 1, 0]
        out.write(("070701" + "".join(f"{field:08x}" for field in fields)).encode())
        out.write(name.encode() + b"\0" + b"\0" * (-(110 + len(name) + 1) % 4))
        out.write(data + b"\0" * (-len(data) % 4))

    folders = {"proc", "dev", "tmp"} | {os.path.dirname(name) for name in files} - {""}
    with open(path, "wb") as out:
        for folder in sorted(folders):
            entry(out, folder, 0o40755)
        for name, source in files.items():
            with open(source, "rb") as f:
                entry(out, name, 0o100755, f.read())
        entry(out, "TRAILER!!!", 0)


def loader_and_libraries(program, libraries):
    """What a dynamically linked program needs in the initramfs, from the folder LIBRARIES
    (Debian's cross compiler's /usr/<target>/lib, or its lib64 beside it): its loader where
    the program names it, and each library it needs where the loader looks (/lib, and the
    loader's own folder: /lib64 for 64-bit MIPS). None for a static program."""
    headers = tooling.output(["readelf", "-lWd", program])
    loader = re.search(r"Requesting program interpreter: (\S+)\]", headers)
    if not loader:
        return {}
    folders = [libraries, os.path.join(os.path.dirname(libraries), "lib64")]

    def found(name):
        for folder in folders:
            if os.path.exists(os.path.join(folder, name)):
                return os.path.join(folder, name)
        raise tooling.CheckFailed(f"{program} needs {name}, which is in none of {folders}")

    path = loader.group(1).lstrip("/")
    files = {path: found(os.path.basename(path))}
    for library in re.findall(r"\(NEEDED\)\s+Shared library: \[(\S+)\]", headers):
        for folder in {"lib", os.path.dirname(path)}:
            files[f"{folder}/{library}"] = found(library)
    return files


def boot(processor, folder, program=None, libraries=None):
    """Boots the processor's kernel with FOLDER's boot_init and confinement_test, and PROGRAM
    (FOLDER's own unless given) with what it needs from LIBRARIES where it is linked
    dynamically; fails unless the console ends with boot_init's pass."""
    console, log_path, kernel = booted(processor, folder, program, libraries, "boot.log")
    judge(console, f"{folder}: the boot of {kernel}", log_path)


def booted(processor, folder, program, libraries, log_name):
    """The console of a boot (as boot() makes it), kept in FOLDER/LOG_NAME; with that path
    and the kernel's name."""
    row = row_for(processor)
    image = fetched(row)
    program = program or f"{folder}/personal_record"
    files = {"init": f"{folder}/tests/boot_init", "confinement_test": f"{folder}/tests/confinement_test",
             "personal_record": program,
             "example-report": os.path.join(tooling.ROOT, "tests", "fixtures", "example-report"),
             **(loader_and_libraries(program, libraries) if libraries else {})}
    for name, path in files.items():
        if not os.path.exists(path):
            raise tooling.CheckFailed(f"{path}: missing, so the kernel cannot be booted with it "
                                      f"(the ports build it with the tests)")
    with tempfile.TemporaryDirectory() as work:
        initramfs = os.path.join(work, "initramfs")
        write_initramfs(initramfs, files)
        told = f"console={row['console']} panic=-1 quiet cryptomgr.notests=1"
        if row["options"] != "-":
            told += " " + row["options"]
        command = [*row["qemu"].split(), "-nographic", "-no-reboot", "-nic", "none",
                   "-kernel", image, "-initrd", initramfs, "-append", told]
        try:
            done = subprocess.run(command, stdin=subprocess.DEVNULL, capture_output=True,
                                  timeout=BOOT_LIMIT_SECONDS)
            console = done.stdout.decode(errors="replace")
        except subprocess.TimeoutExpired as expired:
            console = (expired.stdout or b"").decode(errors="replace")
            console += f"\n(no end after {BOOT_LIMIT_SECONDS} s: the machine was stopped)\n"
    log_path = f"{folder}/{log_name}"
    with open(log_path, "w") as log:
        log.write(console)
    kernel = os.path.basename(image)
    print(f"{processor}: {kernel} under {row['qemu'].split()[0]}")
    return console, log_path, kernel


# The planted fault: one letter of the report changed in the program's bytes.
REPORT_WORDS, WRONG_WORDS = b"Welcome everyone.", b"Welcome everyonE."
REPORT_FAULT = "the program wrote, instead of the example report:"


def wrong_report_caught(processor, folder):
    """boot_init must fail a program that is confined as promised but writes a report other
    than the example's: FOLDER's program with one letter of its report changed. (It holds
    boot_init, the same source on every processor, to its comparison: a boot that judged the
    confinement alone would pass it.)"""
    with open(f"{folder}/personal_record", "rb") as f:
        program = f.read()
    if program.count(REPORT_WORDS) != 1:
        raise tooling.CheckFailed(f"{folder}/personal_record: no one '{REPORT_WORDS.decode()}' "
                                  "to change")
    with tempfile.TemporaryDirectory() as work:
        planted = os.path.join(work, "personal_record")
        with open(planted, "wb") as f:
            f.write(program.replace(REPORT_WORDS, WRONG_WORDS))
        os.chmod(planted, 0o755)
        console, log_path, _ = booted(processor, folder, planted, None, "boot-wrong-report.log")
    said = [line[line.index("personal_record boot:"):].strip() for line in console.split("\n")
            if "personal_record boot:" in line]
    faults = [line for line in said if "FAILED: " in line]
    # (Each start judged, a report fault for each, and boot_init's count of them at its end.)
    judged = [line for line in said if "confined as promised while it waits" in line
              or "could not confine itself is judged so" in line]
    if not faults or len(faults) != len(judged) or \
            not all(REPORT_FAULT in line for line in faults) or \
            said[-1] != f"personal_record boot: {len(faults)} failed":
        raise tooling.CheckFailed(f"boot_init did not fail the program whose report is wrong, "
                                  f"and that alone:\n{chr(10).join(said)}\n(the whole console: "
                                  f"{log_path})")
    print(f"{processor}: boot_init failed the program whose report is wrong, for that alone "
          f"({len(faults)} starts)")


def judge(console, what, log_path):
    """Prints what boot_init said on CONSOLE, and fails unless its last word is its pass: a
    failure, a panic before it ran, no word at all, or a boot stopped at its limit fails."""
    # (Each from its start: the firmware may leave its own bytes before it.)
    said = [line[line.index("personal_record boot:"):].strip() for line in console.split("\n")
            if "personal_record boot:" in line]
    print("\n".join(said))
    if not said or said[-1] != PASSED:
        tail = "\n".join(console.strip().split("\n")[-30:])
        raise tooling.CheckFailed(f"{what} did not pass; its console ended:\n{tail}\n"
                                  f"(the whole console: {log_path})")


def proven(row, folder):
    """For a target whose filter is proven on its booted kernel: that proof, kept (tooling.once)
    until the build, the commit or the kernel changes."""
    processor = row["target"].split("-")[0]
    image = fetched(row_for(processor))
    if tooling.once(f"the confinement of {row['target']} on its own kernel", [folder],
                    [__file__, "boot", processor, folder, f"/usr/{row['target']}/lib",
                     tooling.sha256_of(image)]) != 0:
        raise tooling.CheckFailed(f"the confinement of {row['target']} failed on its kernel")
    # boot_init's own check, on the first row it can be shown on (the same source everywhere:
    # once is enough): a static program, whose bytes can change without its libraries, of a
    # port that boots (one that builds its tests).
    first = next(r for r in tooling.rows("filter=booted", "linked=static")
                 if r["tests"] in ("own+host", "whole"))
    if row["target"] == first["target"] and tooling.once(
            "boot_init on a program whose report is wrong", [folder],
            [__file__, "wrong-report", processor, folder, tooling.sha256_of(image)]) != 0:
        raise tooling.CheckFailed("boot_init passed a program whose report is wrong")


def main(verb, arguments):
    if verb == "packages" and not arguments:
        for row in rows():
            print(row["qemu package"], row["qemu"].split()[0])
    elif verb == "fetch" and len(arguments) == 1:
        print(fetched(row_for(arguments[0])))
    elif verb == "judge" and len(arguments) == 1:  # (its test: tests/kernel_console_test.sh)
        with open(arguments[0], errors="replace") as console:
            judge(console.read(), arguments[0], arguments[0])
    elif verb == "boot" and len(arguments) in (2, 3, 4):
        boot(arguments[0], arguments[1], libraries=arguments[2] if len(arguments) > 2 else None)
    elif verb == "wrong-report" and len(arguments) in (2, 3):
        wrong_report_caught(arguments[0], arguments[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    try:
        main(sys.argv[1] if len(sys.argv) > 1 else "", sys.argv[2:])
    except tooling.CheckFailed as failure:
        sys.exit(str(failure))
