#!/usr/bin/env python3
"""Cases of check_layout_order.py's module rule: a small tree in a temporary folder with two modules
of the dictation area and one of the core area, the case's include lines added to its files, and
whether the check refuses the tree."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layout_order  # noqa: E402
from check_cases import run_cases  # noqa: E402

FILES = ["src/core/base/base.h", "src/dictation/one/one.h", "src/dictation/one/one.cpp", "src/dictation/two/two.h",
         "src/dictation/two/tests/two_test.cpp", "src/dictation/two/sim/harness.cpp", "src/dictation/three/three.h"]

# (case, {file: included headers}, refused)
CASES = [
    ("one module on another", {"src/dictation/one/one.cpp": ["dictation/two/two.h"]}, False),
    ("each on the other", {"src/dictation/one/one.cpp": ["dictation/two/two.h"], "src/dictation/two/two.h": ["dictation/one/one.h"]},
     True),
    ("a cycle through a third module", {"src/dictation/one/one.h": ["dictation/two/two.h"],
                                        "src/dictation/two/two.h": ["dictation/three/three.h"],
                                        "src/dictation/three/three.h": ["dictation/one/one.h"]}, True),
    ("a module's tests on the module above it", {"src/dictation/one/one.cpp": ["dictation/two/two.h"],
                                                "src/dictation/two/tests/two_test.cpp": ["dictation/one/one.h"]}, False),
    ("a module's harness on the module above it", {"src/dictation/one/one.cpp": ["dictation/two/two.h"],
                                                  "src/dictation/two/sim/harness.cpp": ["dictation/one/one.h"]}, False),
    ("a module's files on one another", {"src/dictation/one/one.cpp": ["dictation/one/one.h"],
                                        "src/dictation/one/one.h": ["core/base/base.h"]}, False),
]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def check_tree(folder, index, case):
    _, includes, _ = case
    tree = os.path.join(folder, f"case{index}")
    for path in FILES:
        write(os.path.join(tree, path), "".join(f'#include "{name}"\n' for name in includes.get(path, [])))
    allow_list = os.path.join(tree, "allow.txt")
    write(allow_list, "# comment\n")
    return check_layout_order.main(["check_layout_order.py", tree, allow_list])


def main():
    with tempfile.TemporaryDirectory() as folder:
        return run_cases(CASES, lambda index, case: check_tree(folder, index, case), "a refusal")


if __name__ == "__main__":
    sys.exit(main())
