#!/usr/bin/env python3
"""Checks the include lines against the tree's layout:

- src/ is twelve areas in dependency order; a file of an area includes headers of its own area and of
  the areas before it, never of a later one, unless the include is listed in the allow-list;
- libs/, platform/ and engine/ never include src/, and platform/ does not include libs/;
- the dictation's text rules (libs/text) do not include the assistant's (libs/assistant_text).

An include is resolved as the compiler finds it: beside the including file first, then from the
include roots (src/ for the application, libs/ for the libraries). Every allow-list line must still
name an include that exists and points to a later area, so the list can only shrink.

usage: check_layout_order.py <tree> <allow-list>"""

import re
import sys
from pathlib import Path

AREAS = ["core", "audio", "models", "transcription", "learning", "history", "dictation", "assistant",
         "shortcuts", "startup", "pages", "shell"]
SUFFIXES = {".cpp", ".h", ".hpp", ".cc", ".in"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def sources(folder: Path):
    for path in sorted(folder.rglob("*")):
        if path.suffix in SUFFIXES and path.is_file():
            yield path


def resolve(including: Path, name: str, root: Path):
    beside = (including.parent / name).resolve()
    if beside.is_file():
        return beside
    rooted = (root / name).resolve()
    return rooted if rooted.is_file() else None


def area_of(path: Path, src: Path):
    try:
        head = path.relative_to(src).parts[0]
    except ValueError:
        return None
    return head if head in AREAS else None


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tree = Path(argv[1]).resolve()
    src, libs = tree / "src", tree / "libs"
    allowed = set()
    for line in Path(argv[2]).read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            allowed.add(line)
    rank = {a: i for i, a in enumerate(AREAS)}
    faults, upward = [], set()

    for name in sorted(p.name for p in src.iterdir()):
        if name not in AREAS and name not in ("CMakeLists.txt", "README.md"):
            faults.append(f"src/{name}: src/ holds only the twelve areas")

    for path in sources(src):
        area = area_of(path, src)
        if area is None:
            continue
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            target = resolve(path, name, src)
            if target is None:
                continue
            to = area_of(target, src)
            if to is None or rank[to] <= rank[area]:
                continue
            entry = f"{path.relative_to(src).as_posix()} -> {target.relative_to(src).as_posix()}"
            upward.add(entry)
            if entry not in allowed:
                faults.append(f"src/{entry}: area {area} includes the later area {to}")

    for folder in ("libs", "platform", "engine"):
        for path in sources(tree / folder):
            for name in INCLUDE.findall(path.read_text(errors="replace")):
                beside = (path.parent / name).resolve()
                if beside.is_file():
                    continue
                if name.split("/", 1)[0] in AREAS and (src / name).is_file():
                    faults.append(f"{path.relative_to(tree).as_posix()}: includes src/{name}")
                if folder == "platform" and (libs / name).is_file() and not (tree / "platform/include" / name).is_file():
                    faults.append(f"{path.relative_to(tree).as_posix()}: the platform includes libs/{name}")
                if path.is_relative_to(libs / "text") and name.startswith("assistant_text/") and (libs / name).is_file():
                    faults.append(f"{path.relative_to(tree).as_posix()}: the text rules include libs/{name}")

    for entry in sorted(allowed - upward):
        faults.append(f"allow-list: '{entry}' is no longer an upward include: remove the line")

    for fault in faults:
        print(fault)
    print(f"layout_order: {len(upward)} upward includes, all {len(allowed)} allowed; {len(faults)} faults"
          if not faults else f"layout_order: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
