#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The tooling's one reader of cmake/targets.txt (one row per target) and of the project's
version (CMakeLists.txt's project()). The release program imports it; the shell scripts ask
it through .ci/targets.sh.

  .ci/targets.py columns                                 the table's column names, in order
  .ci/targets.py rows [COLUMN=VALUE | COLUMN=!VALUE]...  the rows with (or without) those
                                                         values, in the table's order
  .ci/targets.py version                                 the project's version
  .ci/targets.py table                                   the table of docs/platforms.md
"""
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TABLE = os.path.join(ROOT, "cmake", "targets.txt")


def columns():
    """The column names, as the table's line "# target toolchain ..." gives them."""
    with open(TABLE) as table:
        for line in table:
            if re.match(r"#\s+target\s+toolchain\s", line):
                return line[1:].split()
    sys.exit(f"{TABLE}: no line '# target toolchain ...' names the columns")


def rows(*filters):
    """Each row as a dict of its cells by column name; with filters ("COLUMN=VALUE",
    "COLUMN=!VALUE"), only the rows whose cells have (or do not have) those values."""
    names = columns()
    found = []
    with open(TABLE) as table:
        for number, line in enumerate(table, 1):
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            cells = line.split()
            if len(cells) != len(names):
                sys.exit(f"{TABLE}:{number}: {len(cells)} cells, where the columns are "
                         f"{len(names)}")
            found.append(dict(zip(names, cells)))
    for wanted in filters:
        column, value = wanted.split("=", 1)
        if column not in names:
            sys.exit(f"{TABLE} has no column {column}")
        negated = value.startswith("!")
        value = value.removeprefix("!")
        found = [row for row in found if (row[column] == value) != negated]
    return found


def words(cell):
    """A cell of words, as the table writes them: _ for a blank."""
    return cell.replace("_", " ")


def version():
    with open(os.path.join(ROOT, "CMakeLists.txt")) as cmake:
        found = re.search(r"^project\(personal_record VERSION ([0-9.]+)", cmake.read(), re.M)
    if not found:
        sys.exit("CMakeLists.txt: no project(personal_record VERSION ...)")
    return found.group(1)


TESTS = {
    "whole": "every test, built for it",
    "own+host": "its own; the end-to-end tests on its program",
    "host": "the end-to-end tests on its program",
    "built": "every test built, none run",
    "none": "none: the program is checked",
}
LINKED = {
    "static": "static PIE",
    "dynamic": "dynamic PIE",
    "pe": "`.exe`, system DLLs only",
    "macho": "Mach-O PIE, libSystem only",
    "wasm": "`.wasm`",
}


def platforms_table():
    """The table of docs/platforms.md."""
    lines = ["| target | toolchain | linked as | tests here | runs here | can show | released as |",
             "|---|---|---|---|---|---|---|"]
    for row in rows():
        tests = ("every test, the sanitizers, the fuzzer" if row["toolchain"] == "host"
                 else TESTS.get(row["tests"], TESTS["none"]))
        runs, release = (f"`{row[c]}`" if row[c] != "-" else "-" for c in ("runs", "release"))
        shows = row["traits"].replace(",", ", ") if row["runs"] != "-" else "-"
        linked = LINKED.get(row["linked"], row["linked"])
        lines.append(f"| `{row['target']}` | {row['toolchain']} | {linked} | "
                     f"{tests} | {runs} | {shows} | {release} |")
    return "\n".join(lines)


if __name__ == "__main__":
    verb, arguments = sys.argv[1:2], sys.argv[2:]
    if verb == ["columns"] and not arguments:
        print(" ".join(columns()))
    elif verb == ["rows"]:
        for row in rows(*arguments):
            print(" ".join(row.values()))
    elif verb == ["version"] and not arguments:
        print(version())
    elif verb == ["table"] and not arguments:
        print(platforms_table())
    else:
        sys.exit(__doc__)
