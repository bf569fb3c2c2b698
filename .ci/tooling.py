#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What the tooling shares: the one reader of cmake/targets.txt (one row per target) and of
the project's version (CMakeLists.txt's project()); the checks that a program is what its row
says (linked so, its defences, its end-to-end tests run or skipped as its traits say); the
Wine server kept for a whole run; a pool that runs jobs two at a time; and the checks kept
once they pass. The release program and the port scripts import it; the shell scripts call it
through .ci/targets.sh and .ci/once.

  .ci/tooling.py columns                                 the table's column names, in order
  .ci/tooling.py rows [COLUMN=VALUE | COLUMN=!VALUE]...  the rows with (or without) those
                                                         values, in the table's order
  .ci/tooling.py cells COLUMN [COLUMN=VALUE...]          that column's cell of those rows
  .ci/tooling.py version                                 the project's version
  .ci/tooling.py table                                   the table of docs/platforms.md
  .ci/tooling.py check-linked PROGRAM TARGET LINKED      linked as the row says
  .ci/tooling.py check-macho PROGRAM CPUS                Mach-O for each of CPUS, alone
  .ci/tooling.py check-defences PROGRAM BUILD_DIR        the defence checks
  .ci/tooling.py check-skips RESULTS TRAITS RUNS         run or skipped as the traits say
  .ci/tooling.py gtest-results JSON                      "TEST ran|skipped" for each test
  .ci/tooling.py wine-server of PREFIX | start | check PID | end PID
                                                         the kept Wine server (below)
  .ci/tooling.py once-kept PATH_FILE NAME [--build DIR | --key TEXT]... -- ARG...
  .ci/tooling.py once-keep PATH LOG STATUS               .ci/once's two halves (below)
Each check says what is wrong and fails.
"""
import concurrent.futures
import glob
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "cmake", "targets.txt")


def read_table(path):
    """A table of the project (cmake/*.txt), in the one way they are all written: lines that
    begin with # are comments, blank lines are skipped, and every other line is cells
    separated by " | " (blanks around a cell are not its own), the first of those lines the
    column names. Returns the names and the rows, each a dict of its cells by name."""
    names, rows = None, []
    with open(path, encoding="utf-8") as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.startswith("#"):
                continue
            cells = [cell.strip() for cell in line.rstrip("\n").split(" | ")]
            if names is None:
                names = cells
            elif len(cells) != len(names):
                sys.exit(f"{path}:{number}: {len(cells)} cells, where the columns are "
                         f"{len(names)}")
            else:
                rows.append(dict(zip(names, cells)))
    if names is None:
        sys.exit(f"{path}: no line names the columns")
    return names, rows


def table_line(cells):
    """A row as the tables write it."""
    return " | ".join(cells)


def columns():
    """The targets table's column names, in order."""
    return read_table(TABLE)[0]


def rows(*filters):
    """Each row of the targets table as a dict of its cells by column name; with filters
    ("COLUMN=VALUE", "COLUMN=!VALUE"), only the rows whose cells have (or do not have) those
    values."""
    names, found = read_table(TABLE)
    for wanted in filters:
        column, value = wanted.split("=", 1)
        if column not in names:
            sys.exit(f"{TABLE} has no column {column}")
        negated = value.startswith("!")
        value = value.removeprefix("!")
        found = [row for row in found if (row[column] == value) != negated]
    return found


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
        found = re.search(r"^project\(personal_record VERSION ([0-9.]+)", cmake.read(), re.M)
    if not found:
        sys.exit("CMakeLists.txt: no project(personal_record VERSION ...)")
    return found.group(1)


# The platforms table's words for the tests, the link and the filter (its document says what
# each means, once, above it).
TESTS = {
    "whole": "all",
    "own+host": "its own, end-to-end",
    "host": "end-to-end",
    "built": "built, not run",
    "none": "none",
}
LINKED = {
    "static": "static PIE",
    "dynamic": "dynamic PIE",
    "pe": "`.exe`, system DLLs only",
    "macho": "Mach-O PIE, libSystem only",
    "wasm": "`.wasm`",
}
FILTER = {"native": "proven here", "booted": "proven on its kernel", "-": "-"}


def platforms_table():
    """The table of docs/platforms.md."""
    lines = ["| target | toolchain | linked as | tests here | runs here | seccomp filter "
             "| released as |", "|---|---|---|---|---|---|---|"]
    for row in rows():
        tests = ("all, the sanitizers, the fuzzer" if row["toolchain"] == "host"
                 else TESTS.get(row["tests"], TESTS["none"]))
        runs, release = (f"`{row[c]}`" if row[c] != "-" else "-" for c in ("runs", "release"))
        linked = LINKED.get(row["linked"], row["linked"])
        lines.append(f"| `{row['target']}` | {row['toolchain']} | {linked} | "
                     f"{tests} | {runs} | {FILTER[row['filter']]} | {release} |")
    return "\n".join(lines)


# --- The checks -------------------------------------------------------------------------------

class CheckFailed(Exception):
    """What a check found wrong, said in its own words."""


def output(command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def names_interpreter(program):
    done = subprocess.run(["readelf", "-lW", program], capture_output=True, text=True)
    if done.returncode != 0:
        raise CheckFailed(f"{program}: not an ELF program ({done.stderr.strip()})")
    return "INTERP" in done.stdout


# The DLLs that every Windows (10 and later) has: a program needing only these runs alone.
WINDOWS_SYSTEM_DLLS = re.compile(r"(kernel32|msvcrt|advapi32|ntdll|ucrtbase|api-ms-win-.*)\.dll",
                                 re.I)
PE_FORMATS = {"x86_64": "coff-x86-64", "i686": "coff-i386", "aarch64": "coff-arm64"}


def check_linked(program, target, linked):
    """Whether PROGRAM, built for TARGET, is linked as its row says (LINKED)."""
    cpu = target.split("-")[0]
    if linked == "static":
        if names_interpreter(program):
            raise CheckFailed(f"{program}: names an interpreter, yet it is to be static")
    elif linked == "dynamic":
        # (A toolchain that learns to make a static PIE changes its row.)
        if not names_interpreter(program):
            raise CheckFailed(f"{program}: names no interpreter, yet its row says dynamic")
    elif linked == "pe":
        check_pe(program, cpu)
    elif linked == "macho":
        check_macho(program, cpu.replace("aarch64", "arm64"))
    elif linked == "wasm":
        with open(program, "rb") as module:
            if module.read(4) != b"\0asm":
                raise CheckFailed(f"{program}: not a WebAssembly module")
    else:
        raise CheckFailed(f"{program}: linked '{linked}' is none the table knows")


def check_pe(program, cpu):
    """A Windows program for CPU (x86_64, i686, aarch64) that needs only the system's DLLs."""
    wanted = PE_FORMATS.get(cpu)
    if f"file format {wanted or '?'}" not in output(["llvm-objdump", "-f", program]):
        raise CheckFailed(f"{program}: not {wanted or 'a Windows program for ' + cpu}")
    dlls = re.findall(r"^ *DLL Name: (.*)$", output(["llvm-objdump", "-p", program]), re.M)
    others = [dll for dll in dlls if not WINDOWS_SYSTEM_DLLS.fullmatch(dll)]
    if others:
        raise CheckFailed("\n".join(others) + f"\n{program} needs the DLLs above beside it")


def lipo():
    found = shutil.which("llvm-lipo") or shutil.which("llvm-lipo-14")
    if not found:
        raise CheckFailed("no llvm-lipo here to read Mach-O programs with")
    return found


def check_macho(program, cpus):
    """A Mach-O position-independent executable for each of CPUS (lipo's names, in any order:
    "arm64 x86_64" for a universal program) and no other, that needs only libSystem; an arm64
    one carries its code signature."""
    wanted = sorted(cpus.split())
    archs = sorted(output([lipo(), "-archs", program]).split())
    if archs != wanted:
        raise CheckFailed(f"{program}: Mach-O for '{' '.join(archs)}', not '{' '.join(wanted)}'")
    headers = [line for line in output(["llvm-objdump", "--macho", "--private-header",
                                        "--arch=all", program]).splitlines() if "MH_MAGIC" in line]
    if sum(1 for line in headers if re.search(r" EXECUTE .* PIE", line)) != len(wanted):
        raise CheckFailed(f"{program}: not a PIE executable for each processor")
    used = output(["llvm-objdump", "--macho", "--dylibs-used", "--arch=all", program])
    libraries = sorted({line.split()[0] for line in used.splitlines()
                        if line.strip() and not line.endswith(":")})
    if libraries != ["/usr/lib/libSystem.B.dylib"]:
        raise CheckFailed(f"{program} needs more than libSystem: {' '.join(libraries)}")
    if "arm64" in wanted and "LC_CODE_SIGNATURE" not in output(
            ["llvm-objdump", "--macho", "--private-headers", "--arch=arm64", program]):
        raise CheckFailed(f"{program}: its arm64 program carries no code signature")


def check_defences(program, build_dir):
    """.ci/check-hardening on an ELF or Windows PROGRAM and the project's own objects built in
    BUILD_DIR (they show what a program linked without symbols cannot), then, on any,
    .ci/check-flags on BUILD_DIR's compiles (the defences that leave no trace in code) and
    .ci/check-runtime. (check-hardening reads no WebAssembly module, which has no native code:
    its sandbox keeps the stack and the code apart from the memory a program can write; nor
    Mach-O.) Their output is handed on; the first that fails is the one named."""
    with open(program, "rb") as f:
        start = f.read(4)
    checks = []
    if start == b"\x7fELF" or start[:2] == b"MZ":
        objects = sorted(glob.glob(os.path.join(build_dir, "CMakeFiles", "personal_record*.dir",
                                                "src", "*.o*")))
        checks.append([os.path.join(ROOT, ".ci", "check-hardening"), program, *objects])
    checks += [[os.path.join(ROOT, ".ci", "check-flags"), build_dir],
               [os.path.join(ROOT, ".ci", "check-runtime"), program]]
    for check in checks:
        done = subprocess.run(check, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise CheckFailed(done.stdout.rstrip())
        print(done.stdout, end="")


def gtest_results(report):
    """"TEST ran", "TEST skipped" or "TEST not-run" (a test disabled, or filtered out) for each
    test of a GoogleTest JSON report."""
    with open(report) as f:
        suites = json.load(f)["testsuites"]

    def outcome(test):
        if test.get("status") != "RUN":
            return "not-run"
        return "skipped" if test.get("result") == "SKIPPED" else "ran"
    return [f"{suite['name']}.{test['name']} {outcome(test)}"
            for suite in suites for test in suite["testsuite"]]


def check_skips(results, traits, runs):
    """Whether a target's end-to-end tests (TRAITS and RUNS: its row's columns) skipped as
    tests/skips.txt says, from RESULTS: a line "TEST ran" or "TEST skipped" for each test that
    ran (other suites' tests are not judged). Says so, or fails saying each test that skipped
    or ran otherwise, or that tests/skips.txt names and has no result."""
    have = set(traits.split(",")) | ({"native"} if runs == "native" else set())
    expected = {}
    with open(os.path.join(ROOT, "tests", "skips.txt")) as skips:
        for line in skips:
            if line.strip() and not line.lstrip().startswith("#"):
                test, *needs = line.split()
                expected[test] = "ran" if have & set(needs) else "skipped"
    judged, wrong, seen = 0, [], set()
    with open(results) as f:
        for line in f:
            test, outcome = (line.split() + ["", ""])[:2]
            if not test.startswith("Program."):
                continue
            judged += 1
            seen.add(test)
            want = expected.get(test, "ran")
            if outcome != want:
                wrong.append(f"{test} {outcome}, but the target's traits ({traits}) say it is to "
                             f"be {want}")
    if not judged:
        raise CheckFailed("no end-to-end test result to judge")
    wrong += [f"{test} has no result: it did not run" for test in expected if test not in seen]
    if wrong:
        raise CheckFailed("\n".join(wrong))
    return "each end-to-end test ran or skipped as the target's traits say"


# --- The Wine server kept for a run -------------------------------------------------------------
# One server for the prefix, kept running, so that each Windows program starts at once. Without
# it every program boots Wine anew (the server, services.exe, rpcss.exe, explorer.exe, ...) and
# writes the registry back when it ends: seconds each, for hundreds of programs. `start` makes
# the prefix where there is none (a new machine), then starts the server with `wineserver
# --persistent`; `end` stops it, failing if it stopped before, which would have made later
# programs boot Wine again (each under a server of its own).

def wine_prefix():
    return os.environ.get("WINEPREFIX") or os.path.join(os.environ["HOME"], ".wine")


def wine_server_of(prefix):
    """The pid of the server running for PREFIX, or None. A server works in a folder named
    after its prefix's device and inode (under /tmp/.wine-<uid>, or with Debian's Wine under
    /tmp/wine-XXXXXX), and holds a POSIX lock on the file `lock` there for as long as it runs:
    the lock's holder is the server. (Not its working folder: while it loads or saves the
    registry, that is the prefix itself.)"""
    try:
        found = os.stat(prefix)
    except OSError:
        return None
    folder = f"server-{found.st_dev:x}-{found.st_ino:x}"
    for lock in [f"/tmp/.wine-{os.getuid()}/{folder}/lock"] + glob.glob(f"/tmp/wine-*/{folder}/lock"):
        try:
            held = os.stat(lock)
        except OSError:
            continue
        # (/proc/locks names the file as major:minor:inode, the device's numbers in hex.)
        name = f"{os.major(held.st_dev):02x}:{os.minor(held.st_dev):02x}:{held.st_ino}"
        with open("/proc/locks") as locks:
            for line in locks:
                fields = line.split()
                if len(fields) > 5 and fields[1] == "POSIX" and fields[5] == name:
                    return int(fields[4])
    return None


def quietly(command, env=None):
    """Runs COMMAND with no input; its output, if it fails. (The output goes to a file, not a
    pipe: a server it starts keeps its output open long after it has ended.)"""
    with tempfile.TemporaryFile("w+") as log:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=log,
                              stderr=subprocess.STDOUT, env=dict(os.environ, **(env or {})))
        log.seek(0)
        return None if done.returncode == 0 else log.read()


def wine_server_start():
    """Makes the prefix where there is none, ends a server left by an earlier Wine program or
    a run that was stopped (a persistent one would never end by itself), starts the kept one
    and Wine's services under it; its pid."""
    prefix = wine_prefix()
    if not os.path.exists(os.path.join(prefix, "system.reg")):
        # (No Mono or Gecko: nothing here uses .NET or HTML, and their installers would ask.)
        failed = quietly(["wineboot", "--init"], {"WINEDEBUG": "-all",
                                                  "WINEDLLOVERRIDES": "mscoree,mshtml="})
        failed = failed or quietly(["wineserver", "--wait"])
        if failed is not None or not os.path.exists(os.path.join(prefix, "system.reg")):
            raise CheckFailed(f"{failed or ''}Wine could not make its prefix {prefix}")
    if wine_server_of(prefix) and quietly(["wineserver", "--kill"]) is not None:
        raise CheckFailed(f"could not end the Wine server of {prefix}")
    failed = quietly(["wineserver", "--persistent"])
    if failed is not None:
        raise CheckFailed(f"{failed}wineserver --persistent failed for {prefix}")
    pid = wine_server_of(prefix)
    if pid is None:
        raise CheckFailed(f"no Wine server runs for {prefix} after wineserver --persistent")
    # The first program starts Wine's services (services.exe, winedevice.exe, ...), which the
    # kept server keeps running and which inherit that program's descriptors: started here,
    # with none of a test's pipes, whose reader would otherwise wait for them to close.
    failed = quietly(["wine", "cmd", "/c", "exit"], {"WINEDEBUG": "-all"})
    if failed is not None:
        raise CheckFailed(f"{failed}Wine's services did not start under the kept server for "
                          f"{prefix}")
    return pid


def wine_server_check(pid):
    if wine_server_of(wine_prefix()) != pid:
        raise CheckFailed(f"the Wine server kept for {wine_prefix()} (pid {pid}) is not running")


def wine_server_end(pid):
    running = wine_server_of(wine_prefix())
    if running != pid:
        raise CheckFailed(f"the Wine server kept since the start (pid {pid}) had stopped; now: "
                          f"{running or 'none'}")
    if quietly(["wineserver", "--kill"]) is not None:
        raise CheckFailed(f"could not end the Wine server (pid {pid})")
    return f"every Windows program ran under one Wine server for {wine_prefix()} (pid {pid})"


class KeptWineServer:
    """The Wine server kept while the block runs: the one a calling script kept (its pid in
    the environment's wine_server, lower-case so that .ci/once's keys leave it out), or one
    started here and ended at the block's end; none where not WANTED."""

    def __init__(self, wanted=True):
        self.wanted = wanted
        self.started = None

    def __enter__(self):
        handed = os.environ.get("wine_server")
        if not self.wanted:
            pass
        elif handed:
            wine_server_check(int(handed))
            self.started = None
        else:
            self.started = wine_server_start()
            os.environ["wine_server"] = str(self.started)
        return self

    def __exit__(self, *failure):
        if self.started is not None:
            del os.environ["wine_server"]
            print(wine_server_end(self.started))


# --- The pool -----------------------------------------------------------------------------------

def two_at_a_time(job, items, on_end=None):
    """JOB(item) for each item, two at a time (builds and emulators wait a lot; two cores here),
    as (item, result) pairs in the items' order; with ON_END, ON_END(item, JOB's result) is
    called as each ends, and its result is the pair's."""
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        running = {pool.submit(job, item): index for index, item in enumerate(items)}
        results = [None] * len(items)
        for ended in concurrent.futures.as_completed(running):
            index = running[ended]
            result = ended.result()
            results[index] = on_end(items[index], result) if on_end else result
    return list(zip(items, results))


def port_options(row, zig=None):
    """The options a cross, wasi or zig row's folder is configured with, by the ports and the
    release alike, so that whichever comes first, the other finds the folder built as it asks
    (the ports may add a compiler launcher, which changes no output): the toolchain and
    target, any warning an error, and the tests the row asks for (asked for in so many words:
    a folder configured without them would keep that)."""
    options = ["-G", "Ninja", f"-DCMAKE_TOOLCHAIN_FILE=cmake/{row['toolchain']}.cmake",
               f"-DPERSONAL_RECORD_TARGET={row['target']}", "-DPERSONAL_RECORD_WERROR=ON"]
    if row["toolchain"] == "zig":
        options.append(f"-DPERSONAL_RECORD_ZIG={zig}")
    tests = row["tests"]
    if tests == "none":
        return options + ["-DBUILD_TESTING=OFF"]
    options.append("-DBUILD_TESTING=ON")
    # (GoogleTest does not build for WASI, host: it needs dup, dup2 and mkstemp.)
    if tests != "host":
        options += [f"-DPERSONAL_RECORD_ORACLE_LENGTH={row['oracle']}",
                    "-DPERSONAL_RECORD_GTEST_SOURCE=/usr/src/googletest"]
    if tests in ("whole", "built"):
        options.append("-DPERSONAL_RECORD_CROSS_END_TO_END=" + ("RUN" if tests == "whole" else "BUILD"))
    return options


def configure(folder, *options, log=None):
    """Configures the build folder, its output to LOG (a file) if given (a new folder twice:
    CMake's second pass over a new folder changes its cache, which a check kept on that cache
    would otherwise find changed when a later command configures the folder again with the
    same options)."""
    new = not os.path.exists(os.path.join(folder, "CMakeCache.txt"))
    command = ["cmake", "-S", ".", "-B", folder, *options]
    if subprocess.run(command, stdout=log, stderr=log and subprocess.STDOUT).returncode != 0:
        raise CheckFailed(f"{folder}: configure failed")
    if new and subprocess.run(command, stdout=subprocess.DEVNULL).returncode != 0:
        raise CheckFailed(f"{folder}: configure failed the second time")


# --- Checks kept once passed --------------------------------------------------------------------
# A check that passed with the same inputs is not run again, as a build tool keeps a test's
# result until something it depends on changes. The inputs are all that a check can read:
#   - the whole commit (every file, the calling scripts among them); a work tree with any
#     change, or any file git does not ignore and does not track, always runs the check;
#   - the configured build in each folder named (its CMakeCache.txt), which holds what CMake
#     found;
#   - each text the caller names as an input (once's --key: a release's sums, say);
#   - the command line, and the environment that CMake, the compilers, the emulators and the
#     tests read: PERSONAL_RECORD_*, CC, CXX, *FLAGS, CMAKE_*, CCACHE_*, WINE*, QEMU_*, DEB*,
#     SOURCE_DATE_EPOCH (with the project's own folder taken out, so that a pass is the same
#     wherever the clone is);
#   - every installed Debian package with its version (compilers, emulators, libraries), the
#     kernel, and each tool that is not a Debian package: Zig (pinned, in its own folder,
#     installed whole from a package checked against its hash: the bytes of its binary, and
#     the names and sizes of its other files), the Python that runs the tooling (the bytes of
#     its binary and its version), and npm (its version).
# A pass is kept with its output in ~/.cache/personal_record/passed/, and a later run shows
# that output again under a line that says so. A failure is never kept. With
# PERSONAL_RECORD_RERUN=1 every check runs. Where once_log names a file, each check adds a
# line to it, "ran NAME" or "kept NAME" (.ci/run's table of steps counts them).
# (.ci/once runs the shell scripts' checks by the same keys.)

ENVIRONMENT_READ = re.compile(r"^(PERSONAL_RECORD_|CC=|CXX=|[A-Z]*FLAGS=|CMAKE_|CCACHE_|WINE|QEMU_|"
                              r"DEB|SOURCE_DATE_EPOCH=)")


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def tools_digest():
    """The tools that are not Debian packages, by their bytes (worked out once, in
    once_tools_digest, which the scripts a script starts inherit)."""
    if not os.environ.get("once_tools_digest"):
        parts = []
        zig = output([os.path.join(ROOT, ".ci", "zig"), "--dir"]).strip()
        if os.access(os.path.join(zig, "zig"), os.X_OK):
            parts.append(sha256_of(os.path.join(zig, "zig")))
            for folder, _, files in sorted(os.walk(zig)):
                for name in sorted(files):
                    path = os.path.join(folder, name)
                    parts.append(f"{os.path.relpath(path, zig)} {os.path.getsize(path)}")
        parts += [sha256_of(os.path.realpath(sys.executable)), sys.version]
        if shutil.which("npm"):
            parts.append(subprocess.run(["npm", "--version"], capture_output=True,
                                        text=True).stdout)
        os.environ["once_tools_digest"] = hashlib.sha256("\n".join(parts).encode()).hexdigest()
    return os.environ["once_tools_digest"]


def pass_path(name, builds, command, keys=()):
    """Where the pass of these inputs is kept (KEYS: inputs the caller names besides them);
    None when the work tree has changes."""
    if output(["git", "-C", ROOT, "status", "--porcelain"]):
        return None
    lines = [name, *command, output(["git", "-C", ROOT, "rev-parse", "HEAD^{tree}"]).strip()]
    lines += [f"key {key}" for key in keys]
    for build in builds:
        lines.append(f"build {build}")
        try:
            with open(os.path.join(ROOT, build, "CMakeCache.txt")) as cache:
                lines.append(cache.read())
        except OSError:
            lines.append("not configured")
    lines += sorted(f"{key}={value}" for key, value in os.environ.items()
                    if ENVIRONMENT_READ.match(f"{key}=") and key != "PERSONAL_RECORD_RERUN")
    lines += [output(["dpkg-query", "-W", "-f", "${Package} ${Version} ${Architecture}\n"]),
              tools_digest(), " ".join(os.uname()[i] for i in (0, 2, 4))]
    text = "\n".join(lines).replace(ROOT + "/", "").replace(ROOT, "")
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.environ["HOME"], ".cache")
    return os.path.join(cache, "personal_record", "passed",
                        hashlib.sha256(text.encode()).hexdigest()[:32])


def shown_if_kept(name, builds, command, keys=()):
    """Shows the output of the pass kept for these inputs, if there is one (and logs it
    kept), and returns None; else logs the check run, and returns where its pass is to be
    kept ("" when the work tree has changes)."""
    path = pass_path(name, builds, command, keys)
    log_to = os.environ.get("once_log")
    kept = path and not os.environ.get("PERSONAL_RECORD_RERUN") and os.path.isfile(path)
    if log_to:
        with open(log_to, "a") as f:
            f.write(f"{'kept' if kept else 'ran'} {name}\n")
    if not kept:
        return path or ""
    when = time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime(os.path.getmtime(path)))
    print(f"({name}: passed on {when} with the same inputs; not run again. Its output then:)",
          flush=True)
    with open(path) as output_then:
        sys.stdout.write(output_then.read())
    return None


def keep(path, log, status):
    """Keeps the check's output (the file LOG) as its pass at PATH where it passed (STATUS 0)
    and has a PATH; removes LOG otherwise."""
    if status != 0 or not path:
        os.remove(log)
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.move(log, path)
    month_ago = time.time() - 30 * 86400  # (old passes are of inputs long gone)
    for kept in os.listdir(os.path.dirname(path)):
        kept = os.path.join(os.path.dirname(path), kept)
        if os.path.getmtime(kept) < month_ago:
            os.remove(kept)


def once(name, builds, command):
    """Runs COMMAND (a program and its arguments), its output shown, unless it passed before
    with the same inputs; its status."""
    path = shown_if_kept(name, builds, command)
    if path is None:
        return 0
    with tempfile.NamedTemporaryFile("w", delete=False) as log:
        process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        for line in process.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            log.write(line)
        status = process.wait()
    keep(path, log.name, status)
    return status


def main(verb, arguments):
    if verb == "columns" and not arguments:
        print(" ".join(columns()))
    elif verb == "rows":
        for row in rows(*arguments):
            print(table_line(row.values()))
    elif verb == "cells" and arguments:
        if arguments[0] not in columns():
            sys.exit(f"{TABLE} has no column {arguments[0]}")
        for row in rows(*arguments[1:]):
            print(row[arguments[0]])
    elif verb == "version" and not arguments:
        print(version())
    elif verb == "table" and not arguments:
        print(platforms_table())
    elif verb == "check-linked" and len(arguments) == 3:
        check_linked(*arguments)
    elif verb == "check-macho" and len(arguments) == 2:
        check_macho(*arguments)
    elif verb == "check-defences" and len(arguments) == 2:
        check_defences(*arguments)
    elif verb == "check-skips" and len(arguments) == 3:
        print(check_skips(*arguments))
    elif verb == "gtest-results" and len(arguments) == 1:
        print("\n".join(gtest_results(*arguments)))
    elif verb == "wine-server" and arguments[:1] == ["of"] and len(arguments) == 2:
        pid = wine_server_of(arguments[1])
        if pid is None:
            return 1
        print(pid)
    elif verb == "once-kept" and len(arguments) >= 3 and "--" in arguments:
        # PATH_FILE NAME [--build DIR | --key TEXT]... -- ARG...: .ci/once's first half;
        # status 3 where the check is to run, with where to keep its pass written to PATH_FILE
        path_file, name, rest = arguments[0], arguments[1], arguments[2:]
        end = rest.index("--")
        options = list(zip(rest[0:end:2], rest[1:end:2]))
        if end % 2 or any(option not in ("--build", "--key") for option, _ in options):
            sys.exit(f"once: expected --build DIR, --key TEXT or --, in {' '.join(rest)}")
        path = shown_if_kept(name, [value for option, value in options if option == "--build"],
                             rest[end + 1:],
                             [value for option, value in options if option == "--key"])
        if path is not None:
            with open(path_file, "w") as f:
                f.write(path)
            return 3
    elif verb == "once-keep" and len(arguments) == 3:
        # PATH LOG STATUS: .ci/once's second half
        keep(arguments[0], arguments[1], int(arguments[2]))
    elif verb == "wine-server" and arguments == ["start"]:
        print(wine_server_start())
    elif verb == "wine-server" and arguments[:1] == ["check"] and len(arguments) == 2:
        wine_server_check(int(arguments[1]))
    elif verb == "wine-server" and arguments[:1] == ["end"] and len(arguments) == 2:
        print(wine_server_end(int(arguments[1])))
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main(sys.argv[1] if sys.argv[1:] else "", sys.argv[2:]))
    except CheckFailed as failure:
        print(failure, flush=True)
        sys.exit(1)
