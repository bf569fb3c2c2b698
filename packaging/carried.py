# SPDX-License-Identifier: MIT
"""What each released program carries (its C library, the C++ library's header code, the
compiler's runtime), read off the compiler with the very options that built it: the notices
in its archive and the SBOM (SPDX 2.3) that names every release file. packaging/release
makes and checks the release with it."""
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
import uuid


def run(command, **options):
    return subprocess.run(command, check=True, capture_output=True, text=True, **options).stdout


def epoch():
    """The release's time: SOURCE_DATE_EPOCH, the commit's time unless it is set."""
    if "SOURCE_DATE_EPOCH" not in os.environ:
        os.environ["SOURCE_DATE_EPOCH"] = run(["git", "log", "-1", "--format=%ct"]).strip()
    return int(os.environ["SOURCE_DATE_EPOCH"])


_digests = {}


def sha256(path):
    """The file's SHA-256, read once for each version of it (its size and time)."""
    status = os.stat(path)
    key = (os.path.realpath(path), status.st_size, status.st_mtime_ns)
    if key not in _digests:
        with open(path, "rb") as f:
            _digests[key] = hashlib.sha256(f.read()).hexdigest()
    return _digests[key]


def compile_command(folder):
    """The command that compiled the program's main.cpp in folder, without its launcher."""
    with open(os.path.join(folder, "compile_commands.json")) as f:
        for entry in json.load(f):
            if entry["file"].endswith("src/main.cpp"):
                words = shlex.split(entry["command"])
                if os.path.basename(words[0]) == "ccache":
                    words = words[1:]
                return words, entry["directory"], entry["file"]
    sys.exit(f"{folder}: main.cpp is not in compile_commands.json")


def macros(folder):
    """The command that compiled the program (the compiler and its options, no file), and the
    macros it defines with those options after the headers the program uses."""
    words, directory, source = compile_command(folder)
    kept, skip = [], False
    for word in words:
        if skip:
            skip = False
        elif word in ("-o", "-MF", "-MT", "-MQ"):
            skip = True  # and the file after it
        elif word not in ("-c", "-MD", "-MMD", source):
            kept.append(word)
    with tempfile.NamedTemporaryFile("w", suffix=".cpp", delete=False) as probe:
        probe.write("#include <cstdio>\n#include <version>\n")
    try:
        listing = run(kept + ["-E", "-dM", probe.name], cwd=directory)
    finally:
        os.unlink(probe.name)
    found = {}
    for line in listing.splitlines():
        parts = line.split(None, 2)
        if len(parts) >= 2 and parts[0] == "#define":
            found[parts[1]] = parts[2].strip('"') if len(parts) == 3 else ""
    return kept, found


def cache(folder, key):
    with open(os.path.join(folder, "CMakeCache.txt")) as f:
        for line in f:
            if line.startswith(key + ":"):
                return line.split("=", 1)[1].strip()
    return ""


def debian_version(package):
    done = subprocess.run(["dpkg-query", "-W", "-f=${Version}", package], capture_output=True,
                          text=True)
    return done.stdout if done.returncode == 0 else None


def debian_package_of(program):
    """The Debian package that installed program, and its version, or None."""
    path = subprocess.run(["sh", "-c", 'readlink -f "$(command -v "$1")"', "-", program],
                          capture_output=True, text=True).stdout.strip()
    done = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    name = done.stdout.split(":")[0]
    return name, debian_version(name)


def debian_piece(command, file):
    """The Debian package that holds the library `file` (None: the compiler's own runtime) that
    the compiler, with the program's options (its target among them), links, and its exact
    version; or None."""
    option = f"-print-file-name={file}" if file else "-print-libgcc-file-name"
    done = subprocess.run(command + [option], capture_output=True, text=True)
    path = os.path.realpath(done.stdout.strip()) if done.returncode == 0 else ""
    if not os.path.isabs(path):
        return None
    done = subprocess.run(["dpkg-query", "-S", path], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    name = done.stdout.split(":")[0].split(",")[0].strip()
    return name, debian_version(name)


def debian_notice(package):
    """The copyright file Debian installs with package (its doc folder may be a link)."""
    path = os.path.join("/usr/share/doc", package, "copyright")
    return path if os.path.exists(path) else None


def piece(name, version, linked, licence, supplier, notice, cpe=None, debian=None):
    """One runtime piece a program carries or needs."""
    comment = f"Debian package {debian[0]} {debian[1]}" if debian else None
    if debian:
        version, supplier = debian[1], "Organization: Debian"
        notice = debian_notice(debian[0]) or notice
    return {"name": name, "version": version, "linked": linked, "licence": licence,
            "supplier": supplier, "notice": notice, "cpe": cpe, "comment": comment}


GCC_RUNTIME = "GPL-3.0-or-later WITH GCC-exception-3.1"
LLVM = "Apache-2.0 WITH LLVM-exception"


def components(folder, zig_path):
    """The pieces the program in folder carries or needs (see piece()), and the compiler that
    built it."""
    command, m = macros(folder)
    compiler_path = command[0]
    zig_version = zig_lib = None
    if cache(folder, "PERSONAL_RECORD_ZIG"):
        zig_version = run([zig_path, "version"]).strip()
        zig_lib = json.loads(run([zig_path, "env"]))["lib_dir"]
    by_zig = f"Organization: {{}} (sources carried by Zig {zig_version})"
    # An ELF program that names an interpreter loads its C library when it starts.
    linked = "STATIC_LINK"
    program = os.path.join(folder, "personal_record")
    if os.path.exists(program) and open(program, "rb").read(4) == b"\x7fELF" and \
            "INTERP" in run(["readelf", "-lW", program]):
        linked = "DYNAMIC_LINK"
    gcc = ".".join(m.get(k, "") for k in ("__GNUC__", "__GNUC_MINOR__", "__GNUC_PATCHLEVEL__"))
    # Debian's MinGW compilers call themselves 12.0.0 ("12-posix"): their package says which
    # GCC release they are.
    debian = debian_package_of(compiler_path)
    if debian and "__clang__" not in m:
        gcc = debian[1].split("-")[0]
    found = []
    if "__GLIBC__" in m:
        v = f"{m['__GLIBC__']}.{m['__GLIBC_MINOR__']}"
        library = debian_piece(command, "libc.a" if linked == "STATIC_LINK" else "libc.so")
        found.append(piece("glibc", v, linked, "LGPL-2.1-or-later", "Organization: GNU Project",
                           None, f"cpe:2.3:a:gnu:glibc:{v}:*:*:*:*:*:*:*", library))
    elif "__wasi__" in m:
        found.append(piece("wasi-libc", "NOASSERTION", "STATIC_LINK",
                           "Apache-2.0 WITH LLVM-exception OR Apache-2.0 OR MIT",
                           "Organization: WebAssembly", None,
                           debian=("wasi-libc", debian_version("wasi-libc"))))
    elif "__MINGW64_VERSION_MAJOR" in m:
        v = ".".join(m[f"__MINGW64_VERSION_{k}"] for k in ("MAJOR", "MINOR", "BUGFIX"))
        notice = os.path.join(zig_lib, "libc/mingw/COPYING") if zig_lib else None
        found.append(piece("mingw-w64 runtime", v, "STATIC_LINK", "ZPL-2.1",
                           by_zig.format("mingw-w64") if zig_lib else "Organization: mingw-w64",
                           notice, f"cpe:2.3:a:mingw-w64:mingw-w64:{v}:*:*:*:*:*:*:*",
                           None if zig_lib else debian_piece(command, "libmingwex.a")))
        found.append(piece("msvcrt.dll (Windows)", "NOASSERTION", "DYNAMIC_LINK", "NOASSERTION",
                           "Organization: Microsoft", None))
    elif "__APPLE__" in m:
        found.append(piece("libSystem (macOS)", "NOASSERTION", "DYNAMIC_LINK", "NOASSERTION",
                           "Organization: Apple", None))
    elif "__linux__" in m and zig_lib:
        # Zig carries musl's sources; they name their own version.
        with open(os.path.join(zig_lib, "libc/musl/src/internal/version.h")) as f:
            v = re.search(r'VERSION "([^"]+)"', f.read()).group(1)
        found.append(piece("musl", v, "STATIC_LINK", "MIT", by_zig.format("musl libc"),
                           os.path.join(zig_lib, "libc/musl/COPYRIGHT"),
                           f"cpe:2.3:a:musl-libc:musl:{v}:*:*:*:*:*:*:*"))
    else:
        sys.exit(f"{folder}: cannot tell which C library the program carries")
    if "_LIBCPP_VERSION" in m:
        n = int(m["_LIBCPP_VERSION"])  # 14000 for 14.0; from 16 on, 160001 for 16.0.1
        v = f"{n // 1000}.{n % 1000}" if n < 100000 else f"{n // 10000}.{n // 100 % 100}.{n % 100}"
        found.append(piece("libc++ (LLVM)", v, "STATIC_LINK", LLVM,
                           by_zig.format("LLVM Project") if zig_lib else "Organization: LLVM Project",
                           os.path.join(zig_lib, "libcxx/LICENSE.TXT") if zig_lib else None,
                           debian=None if zig_lib else debian_piece(command, "libc++.a")))
    elif "_GLIBCXX_RELEASE" in m:
        found.append(piece("libstdc++ (GCC)", gcc, "STATIC_LINK", GCC_RUNTIME,
                           "Organization: GNU Project", None,
                           f"cpe:2.3:a:gnu:gcc:{gcc}:*:*:*:*:*:*:*",
                           debian_piece(command, "libstdc++.a")))
    # The compiler's own runtime: libgcc with GCC (linked statically into every program, a
    # dynamic one too: CMakeLists.txt links it so), compiler_rt with Zig and Clang.
    if zig_lib:
        found.append(piece("compiler_rt (Zig)", zig_version, "STATIC_LINK", "MIT",
                           "Organization: Zig Software Foundation",
                           os.path.join(os.path.dirname(zig_lib), "LICENSE")))
    elif "__clang__" not in m:
        found.append(piece("libgcc (GCC)", gcc, "STATIC_LINK", GCC_RUNTIME,
                           "Organization: GNU Project", None,
                           debian=debian_piece(command, None)))
    elif linked == "STATIC_LINK":
        found.append(piece("compiler-rt builtins (LLVM)", m["__clang_version__"].split()[0],
                           "STATIC_LINK", LLVM, "Organization: LLVM Project", None,
                           debian=debian_piece(command, None)))
    if zig_version:
        compiler = ("Zig", f"{zig_version} (clang {m['__clang_version__'].split()[0]})")
    elif "__clang__" in m:
        compiler = ("clang", m["__clang_version__"].split()[0])
    else:
        compiler = ("GCC", gcc)
    target = cache(folder, "PERSONAL_RECORD_TARGET") or "native"
    return found, (compiler[0], compiler[1], target)


def concluded_licence(pieces):
    """The licence of a program that carries `pieces`: the project's and each carried one's."""
    licences = ["MIT"]
    for part in pieces:
        if part["linked"] == "STATIC_LINK" and part["licence"] != "NOASSERTION":
            licence = f"({part['licence']})" if " OR " in part["licence"] else part["licence"]
            if licence not in licences:
                licences.append(licence)
    return " AND ".join(licences)


def make_notices(out, folders, zig_path):
    """THIRD-PARTY-NOTICES for a program built in folders: each piece it carries, with the
    licence text that piece asks to be given with it."""
    pieces = {}
    for folder in folders:
        for part in components(folder, zig_path)[0]:
            if part["linked"] == "STATIC_LINK":
                pieces.setdefault((part["name"], part["version"]), part)
    with open(out, "w") as f:
        f.write("personal_record is MIT-licensed (LICENSE). The program in this archive also "
                "carries the\nfollowing pieces, each under its own licence:\n\n")
        for part in pieces.values():
            f.write(f"- {part['name']} {part['version']}: {part['licence']}\n")
        for part in pieces.values():
            if not part["notice"]:
                sys.exit(f"{part['name']}: no licence text found")
            with open(part["notice"], encoding="utf-8", errors="replace") as text:
                f.write(f"\n{'=' * 78}\n{part['name']} {part['version']} ({part['licence']})\n"
                        f"{'=' * 78}\n\n{text.read().rstrip()}\n")


def spdx_id(text):
    return "SPDXRef-" + re.sub(r"[^A-Za-z0-9.-]+", "-", text).strip("-")


# Domains that can receive no mail, by RFC 2606 and RFC 6761: an address there is a
# placeholder (CI's releases give one to the Debian package, which must name a maintainer).
PLACEHOLDER_DOMAIN = re.compile(r"(^|\.)(example\.(com|net|org)|example|invalid|test|localhost)$")


def is_placeholder(address):
    return bool(PLACEHOLDER_DOMAIN.search(address.rsplit("@", 1)[-1].lower()))


def maker():
    """The release's maker, as they gave themselves to the Debian package (DEBFULLNAME,
    DEBEMAIL): an SPDX creator, and what the document says of reaching them."""
    name, address = os.environ.get("DEBFULLNAME", ""), os.environ.get("DEBEMAIL", "")
    if not name or not address:
        sys.exit("release: DEBFULLNAME and DEBEMAIL name the release's maker")
    if is_placeholder(address):
        return f"Person: {name}", (f"Made by {name}, who gave no address that receives mail "
                                   f"({address} is a placeholder): this release has no one "
                                   f"to report a problem to.")
    return f"Person: {name} ({address})", (f"Made by {name}: report a problem in this release "
                                           f"to {address}.")


def make_sbom(version, commit, zig_path, out, programs):
    """An SPDX 2.3 document naming, for each release file in dist/, the C library and the C++
    runtime its program carries and the compiler that built it, each as its build folders were
    configured: read off the compiler with the very options it compiled the program with,
    each with its exact version, supplier and licence; each program's concluded licence names
    what it carries. Its creators name the release's maker, and its comment where to report a
    problem, or that the address is a placeholder that reaches no one."""
    dist = os.path.dirname(out)
    creator, contact = maker()
    document = {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"personal_record-{version}",
        "documentNamespace": "https://spdx.org/spdxdocs/personal_record-" + version + "-" +
                             str(uuid.uuid5(uuid.NAMESPACE_URL, "personal_record/" + commit)),
        "creationInfo": {
            "created": time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(epoch())),
            "creators": ["Tool: personal_record packaging/release", creator],
            "comment": contact,
        },
        "packages": [],
        "relationships": [],
    }
    packages, relationships = document["packages"], document["relationships"]
    known = {}

    def package(key, fields):
        if key not in known:
            known[key] = spdx_id(key)
            packages.append({"SPDXID": known[key], "downloadLocation": "NOASSERTION",
                             "filesAnalyzed": False, **fields})
        return known[key]

    def release_file(name, purpose, comment):
        ident = package("file-" + name, {
            "name": name, "versionInfo": version, "packageFileName": name,
            "primaryPackagePurpose": purpose, "licenseConcluded": "MIT",
            "licenseDeclared": "MIT", "copyrightText": "NOASSERTION",
            "checksums": [{"algorithm": "SHA256",
                           "checksumValue": sha256(os.path.join(dist, name))}],
            "comment": comment})
        relationships.append({"spdxElementId": "SPDXRef-DOCUMENT",
                              "relationshipType": "DESCRIBES", "relatedSpdxElement": ident})
        return ident

    source = release_file(f"personal_record-{version}.tar.gz", "SOURCE",
                          f"the source of personal_record {version}, commit {commit}")
    for release, folders, name in programs:
        purpose = "INSTALL" if name.endswith(".deb") else "APPLICATION"
        ident = release_file(name, purpose, f"personal_record {version} for {release}")
        relationships.append({"spdxElementId": ident, "relationshipType": "GENERATED_FROM",
                              "relatedSpdxElement": source})
        carried_all = []
        for folder in folders:
            carried, (compiler, compiler_version, target) = components(folder, zig_path)
            carried_all += carried
            for part in carried:
                fields = {"name": part["name"], "versionInfo": part["version"],
                          "primaryPackagePurpose": "LIBRARY", "supplier": part["supplier"],
                          "licenseConcluded": part["licence"],
                          "licenseDeclared": part["licence"], "copyrightText": "NOASSERTION"}
                if part["comment"]:
                    fields["comment"] = part["comment"]
                if part["cpe"]:
                    fields["externalRefs"] = [{"referenceCategory": "SECURITY",
                                               "referenceType": "cpe23Type",
                                               "referenceLocator": part["cpe"]}]
                relationships.append({"spdxElementId": ident,
                                      "relationshipType": part["linked"],
                                      "relatedSpdxElement": package(
                                          f"{part['name']}-{part['version']}", fields),
                                      "comment": f"as built for {target}"})
            tool = package(f"compiler-{compiler}-{compiler_version}-{target}", {
                "name": f"{compiler} for {target}", "versionInfo": compiler_version,
                "primaryPackagePurpose": "APPLICATION", "supplier": "NOASSERTION",
                "licenseConcluded": "NOASSERTION", "licenseDeclared": "NOASSERTION",
                "copyrightText": "NOASSERTION"})
            relationships.append({"spdxElementId": tool, "relationshipType": "BUILD_TOOL_OF",
                                  "relatedSpdxElement": ident})
        # What the program carries is part of it: its licence is theirs and the project's.
        packages[[p["SPDXID"] for p in packages].index(ident)]["licenseConcluded"] = \
            concluded_licence(carried_all)
    with open(out, "w") as f:
        json.dump(document, f, indent=2, sort_keys=True)
        f.write("\n")


def check_sbom(dist, name, maintainer, linked_as, notices_of):
    """The SBOM: SPDX 2.3, every file of dist/ in it with its sum, and for every program its C
    library, its C++ runtime and its compiler; its creators name the release's maker as the
    .deb names its maintainer, with the address unless that is a placeholder, and then it says
    that there is no one to write to. linked_as gives how each program file's row is linked;
    notices_of, the THIRD-PARTY-NOTICES of an archive (None for a file that is not one).
    Returns whether it is so."""
    with open(os.path.join(dist, name)) as f:
        document = json.load(f)
    problems = []
    maker_name, address = re.match(r"^(.*) <(.*)>$", maintainer).groups()
    placeholder = is_placeholder(address)
    want = f"Person: {maker_name}" if placeholder else f"Person: {maker_name} ({address})"
    info = document.get("creationInfo", {})
    if want not in info.get("creators", []):
        problems.append(f"its creators {info.get('creators')} do not name the .deb's maintainer "
                        f"as {want!r}")
    if placeholder and "no one to report a problem to" not in info.get("comment", ""):
        problems.append(f"does not say that its maker's address ({address}) reaches no one")
    if not placeholder and address not in info.get("comment", ""):
        problems.append(f"does not say to report a problem to {address}")
    for field in ("spdxVersion", "dataLicense", "SPDXID", "name", "documentNamespace",
                  "creationInfo", "packages", "relationships"):
        if field not in document:
            problems.append(f"no {field}")
    if document.get("spdxVersion") != "SPDX-2.3" or document.get("dataLicense") != "CC0-1.0":
        problems.append("not an SPDX 2.3 document under CC0-1.0")
    if not info.get("created") or not info.get("creators"):
        problems.append("creationInfo lacks created or creators")
    packages = {p["SPDXID"]: p for p in document.get("packages", [])}
    for p in packages.values():
        for field in ("name", "downloadLocation"):
            if field not in p:
                problems.append(f"{p['SPDXID']}: no {field}")
    links = {}
    for r in document.get("relationships", []):
        for end in ("spdxElementId", "relatedSpdxElement"):
            if r[end] != "SPDXRef-DOCUMENT" and r[end] not in packages:
                problems.append(f"a relationship names {r[end]}, which is not in the document")
        links.setdefault(r["spdxElementId"], []).append((r["relationshipType"],
                                                         r["relatedSpdxElement"]))
        if r["relationshipType"] == "BUILD_TOOL_OF":
            links.setdefault(r["relatedSpdxElement"], []).append(("BUILT_BY", r["spdxElementId"]))
    by_file = {p.get("packageFileName"): p for p in packages.values()}
    for file in sorted(os.listdir(dist)):
        if file in ("SHA256SUMS", name):
            continue
        p = by_file.get(file)
        if p is None:
            problems.append(f"{file} is not named")
            continue
        if {"algorithm": "SHA256", "checksumValue": sha256(os.path.join(dist, file))} \
                not in p.get("checksums", []):
            problems.append(f"{file}: its SHA256 is not in the document")
        if p.get("primaryPackagePurpose") == "SOURCE":
            continue
        related = [(kind, packages[other]["name"]) for kind, other in links.get(p["SPDXID"], [])
                   if other in packages]
        linked = [n for kind, n in related if kind in ("STATIC_LINK", "DYNAMIC_LINK")]
        c_library = [n for n in linked
                     if n.split()[0] in ("glibc", "musl", "wasi-libc", "mingw-w64", "libSystem")]
        cxx_runtime = [n for n in linked if n.startswith(("libc++", "libstdc++"))]
        compilers = [n for kind, n in related if kind == "BUILT_BY"]
        # A static program carries its C library; a dynamic one is linked to the system's.
        c_links = {kind for kind, n in related if n in c_library}
        want = {"static": {"STATIC_LINK"}, "dynamic": {"DYNAMIC_LINK"}}.get(linked_as.get(file))
        if want and c_links != want:
            problems.append(f"{file}: its C library is linked {sorted(c_links)}, "
                            f"yet the program is {'static' if 'STATIC_LINK' in want else 'dynamic'}")
        # Every piece inside the program has its licence and supplier, and the program's
        # licence names each; an archive gives each one's notice.
        carried = [packages[other] for kind, other in links.get(p["SPDXID"], [])
                   if kind == "STATIC_LINK" and other in packages]
        for part in carried:
            for field in ("licenseConcluded", "supplier"):
                if part.get(field, "NOASSERTION") == "NOASSERTION":
                    problems.append(f"{file}: {part['name']} carried without its {field}")
            if part.get("licenseConcluded", "NOASSERTION") not in p.get("licenseConcluded", ""):
                problems.append(f"{file}: its licence {p.get('licenseConcluded')!r} does not "
                                f"name {part['name']}'s {part.get('licenseConcluded')!r}")
        notices = notices_of(file)
        if notices is not None:
            for part in carried:
                if f"{part['name']} {part['versionInfo']} ({part['licenseConcluded']})" \
                        not in notices:
                    problems.append(f"{file}: THIRD-PARTY-NOTICES lacks {part['name']}'s notice")
        if not c_library or not cxx_runtime or not compilers:
            problems.append(f"{file}: C library {c_library}, C++ runtime {cxx_runtime}, "
                            f"compiler {compilers}")
        else:
            print(f"{file}: {', '.join(sorted(set(c_library + cxx_runtime)))}; "
                  f"built by {', '.join(sorted(set(compilers)))}")
    for problem in problems:
        print(f"{name}: {problem}")
    return not problems
