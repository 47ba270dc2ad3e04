#!/usr/bin/env python3
"""Checks the libraries' links against the tree's layout, as check_layout_order.py checks the
include lines:

- a library of an area of src/ links libraries of its own area and of the areas before it, never
  one of a later area;
- a library of libs/, engine/ or platform/ links no library of src/ (they stand before every area).

The links are what the CMakeLists.txt files give a library: the DEPS and PRIVATE_DEPS of
vireth_library, and target_link_libraries of a library. A test program (vireth_tests) or a tool
(add_executable) is not checked: nothing links it, and a test may drive its module through a later
area's wiring. A target is known by the folder whose CMakeLists.txt defines it; a name the tree
does not define (an imported package, a generated name) is no area's.

A link of a later area is let through only while an include it serves is still on the include
allow-list: a file of the linking library's folder (not a test) that includes a header of the
linked library's folder. It goes with that allow-list line, so the two checks never disagree.

usage: check_link_order.py <tree> <layout allow-list>"""

import re
import sys
from pathlib import Path

AREAS = ["core", "audio", "models", "transcription", "learning", "history", "dictation", "assistant",
         "shortcuts", "startup", "pages", "shell"]
BEFORE_ALL = ("libs", "engine", "platform")
LIBRARY_KEYWORDS = {"NAME", "SOURCES", "PUBLIC_INCLUDE", "DEPS", "PRIVATE_DEPS"}
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE", "LINK_PUBLIC", "LINK_PRIVATE", "LINK_INTERFACE_LIBRARIES"}
NAME = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


def calls(text: str):
    """(command, arguments) of every command call of a CMake file, in order: comments dropped,
    quoted arguments unquoted (their escapes kept as written), nested parentheses kept as words."""
    i, n = 0, len(text)
    while i < n:
        if text[i] == "#":
            end = text.find("\n", i)
            i = n if end < 0 else end
            continue
        name = NAME.match(text, i)
        if not name:
            i += 1
            continue
        i = name.end()
        while i < n and text[i] in " \t":
            i += 1
        if i >= n or text[i] != "(":
            continue
        args, word, depth, i = [], "", 1, i + 1
        while i < n and depth:
            c = text[i]
            if c == '"':
                end = i + 1
                while end < n and text[end] != '"':
                    end += 2 if text[end] == "\\" else 1
                word += text[i + 1:end]
                i = end + 1
                continue
            if c == "#":
                end = text.find("\n", i)
                i = n if end < 0 else end
                continue
            depth += {"(": 1, ")": -1}.get(c, 0)
            if c.isspace() or not depth:
                if word:
                    args.append(word)
                word = ""
            else:
                word += c
            i += 1
        yield name.group(0).lower(), args


def expand(words, values):
    """The words with ${name} replaced by the loop variables in force (one word may become several)."""
    out = [[]]
    for word in words:
        names = re.findall(r"\$\{([A-Za-z0-9_]+)\}", word)
        choices = [word]
        for name in names:
            if name in values:
                choices = [c.replace("${" + name + "}", v) for c in choices for v in values[name]]
        out = [o + [c] for o in out for c in choices]
    return out


class Target:
    def __init__(self, name, folder, kind):
        self.name, self.folder, self.kind = name, folder, kind
        self.links = []  # (link, CMakeLists.txt)


def read_targets(tree: Path):
    targets = {}
    for top in ("src",) + BEFORE_ALL:
        for path in sorted((tree / top).rglob("CMakeLists.txt")):
            folder = path.parent.relative_to(tree).as_posix()
            loops = []  # (variable, values) of the foreach blocks around the call
            for command, args in calls(path.read_text(errors="replace")):
                if command == "foreach" and args:
                    items = args[2:] if len(args) > 1 and args[1] in ("IN", "ITEMS") else args[1:]
                    if items[:1] in (["ITEMS"], ["LISTS"]):
                        items = items[1:]
                    loops.append((args[0], items))
                    continue
                if command == "endforeach":
                    if loops:
                        loops.pop()
                    continue
                values = {name: items for name, items in loops}
                for words in expand(args, values):
                    define(targets, command, words, folder, path.relative_to(tree).as_posix())
    return targets


def define(targets, command, words, folder, cmake_file):
    if command == "vireth_library" and "NAME" in words[:-1]:
        target = targets.setdefault(words[words.index("NAME") + 1], Target(words[words.index("NAME") + 1], folder, "library"))
        target.folder, target.kind = folder, "library"
        key = None
        for word in words:
            if word in LIBRARY_KEYWORDS:
                key = word
            elif key in ("DEPS", "PRIVATE_DEPS"):
                target.links.append((word, cmake_file))
    elif command == "add_library" and words:
        target = targets.setdefault(words[0], Target(words[0], folder, "library"))
        target.folder, target.kind = folder, "library"
    elif command in ("vireth_tests", "add_executable") and words:
        name = words[words.index("NAME") + 1] if command == "vireth_tests" and "NAME" in words[:-1] else words[0]
        targets.setdefault(name, Target(name, folder, "program")).kind = "program"
    elif command == "target_link_libraries" and words:
        target = targets.setdefault(words[0], Target(words[0], None, "unknown"))
        target.links += [(word, cmake_file) for word in words[1:] if word not in LINK_KEYWORDS]


def area_of(folder):
    if folder is None:
        return None
    parts = folder.split("/")
    if parts[0] == "src" and len(parts) > 1 and parts[1] in AREAS:
        return parts[1]
    return None


def allowed_includes(allow_list: Path):
    """The non-test lines of the include allow-list, as (including file, included header) under src/."""
    lines = []
    for line in allow_list.read_text().splitlines():
        line = line.strip()
        if not line or line.startswith("#") or " -> " not in line:
            continue
        source, header = line.split(" -> ", 1)
        if "/tests/" not in "/" + source:
            lines.append(("src/" + source, "src/" + header))
    return lines


def main(argv):
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    tree = Path(argv[1]).resolve()
    targets = read_targets(tree)
    includes = allowed_includes(Path(argv[2]))
    rank = {a: i for i, a in enumerate(AREAS)}
    faults, tolerated, checked = [], [], 0

    for target in sorted(targets.values(), key=lambda t: t.name):
        if target.kind != "library" or target.folder is None:
            continue
        own = area_of(target.folder)
        before_all = target.folder.split("/")[0] in BEFORE_ALL
        for link, cmake_file in target.links:
            linked = targets.get(link)
            if linked is None or linked.folder is None:
                continue
            checked += 1
            to = area_of(linked.folder)
            if to is None:
                continue
            if before_all:
                faults.append(f"{cmake_file}: {target.name} of {target.folder.split('/')[0]}/ links {link} of src/{to}")
                continue
            if own is None or rank[to] <= rank[own]:
                continue
            served = [i for i in includes
                      if i[0].startswith(target.folder + "/") and i[1].startswith(linked.folder + "/")]
            if served:
                tolerated.append(f"{cmake_file}: {target.name} links {link} for {served[0][0]} -> {served[0][1]}")
                continue
            faults.append(f"{cmake_file}: {target.name} of area {own} links {link} of the later area {to}")

    for line in tolerated:
        print(f"while its include is allowed: {line}")
    for fault in faults:
        print(fault)
    print(f"link_order: {checked} links of known libraries, {len(tolerated)} let through with their includes; "
          f"{len(faults)} faults")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
