#!/usr/bin/env python3
"""Checks the include lines against the tree's layout:

- src/ is twelve areas in dependency order; a file of an area includes headers of its own area and of
  the areas before it, never of a later one, unless the include is listed in the allow-list;
- libs/, platform/ and engine/ never include src/, and platform/ does not include libs/;
- the dictation's text rules (libs/text) do not include the assistant's (libs/assistant_text);
- within an area, the modules (its folders) include one another without a cycle: if a module
  includes another, that one includes nothing of the first, directly or through others. A module's
  tests and simulated harnesses (its tests/, sim/ and testing/ folders) may stand on the modules
  above it, as the program fills its hooks from above, and are left out of this rule.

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


HARNESS_FOLDERS = {"tests", "sim", "testing"}


def module_of(path: Path, src: Path):
    """The area/module folder of a file of the application's own code; none for a file at an
    area's top, outside src/ or in a test or harness folder."""
    try:
        parts = path.relative_to(src).parts
    except ValueError:
        return None
    if len(parts) < 3 or parts[0] not in AREAS or HARNESS_FOLDERS & set(parts[2:-1]):
        return None
    return f"{parts[0]}/{parts[1]}"


def module_cycles(edges):
    """The groups of two or more modules that reach one another (strongly connected), each sorted."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for other in sorted(edges.get(node, {})):
            if other not in index:
                visit(other)
                low[node] = min(low[node], low[other])
            elif other in on_stack:
                low[node] = min(low[node], index[other])
        if low[node] == index[node]:
            group = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.append(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(sorted(group))

    for node in sorted(set(edges) | {o for e in edges.values() for o in e}):
        if node not in index:
            visit(node)
    return sorted(groups)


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

    module_edges = {}
    for path in sources(src):
        area = area_of(path, src)
        if area is None:
            continue
        for name in INCLUDE.findall(path.read_text(errors="replace")):
            target = resolve(path, name, src)
            if target is None:
                continue
            start, end = module_of(path, src), module_of(target, src)
            if start and end and start != end and start.split("/")[0] == end.split("/")[0]:
                module_edges.setdefault(start, {}).setdefault(end, []).append(
                    f"{path.relative_to(src).as_posix()} -> {target.relative_to(src).as_posix()}")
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

    for group in module_cycles(module_edges):
        links = [f"{a} -> {b} ({module_edges[a][b][0]})" for a in group for b in group if b in module_edges.get(a, {})]
        faults.append(f"src: the modules {', '.join(group)} include one another: " + "; ".join(links))

    for entry in sorted(allowed - upward):
        faults.append(f"allow-list: '{entry}' is no longer an upward include: remove the line")

    for fault in faults:
        print(fault)
    print(f"layout_order: {len(upward)} upward includes, all {len(allowed)} allowed; {len(faults)} faults"
          if not faults else f"layout_order: {len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
