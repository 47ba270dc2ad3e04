#!/usr/bin/env python3
"""Cases of check_link_order.py: a small tree of CMakeLists.txt files in a temporary folder, with
one library of the core area, one of the dictation area and one of libs/ beside the case's own
file, and whether the check refuses the tree."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_link_order  # noqa: E402
from check_cases import run_cases  # noqa: E402

BASE = {
    "src/core/base/CMakeLists.txt": "vireth_library(NAME vireth_base SOURCES base.cpp PUBLIC_INCLUDE ${VIRETH_SRC_ROOT})\n",
    "src/dictation/late/CMakeLists.txt": "vireth_library(NAME vireth_late SOURCES late.cpp DEPS vireth_base)\n",
    "libs/lib/CMakeLists.txt": "vireth_library(NAME vireth_lib SOURCES lib.cpp)\n",
}

# (case, the case's file, its text, include allow-list lines, refused)
CASES = [
    ("an earlier area's library", "src/dictation/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_base vireth_lib)", [], False),
    ("the same area's library", "src/dictation/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_late)", [], False),
    ("libs/ and imported packages", "src/core/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_lib PkgConfig::ICU Threads::Threads)", [], False),
    ("a later area in DEPS", "src/core/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_base vireth_late)", [], True),
    ("a later area in PRIVATE_DEPS over several lines", "src/core/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user\n  SOURCES u.cpp\n  DEPS vireth_base\n  PRIVATE_DEPS\n    vireth_lib\n    vireth_late)",
     [], True),
    ("a later area through target_link_libraries", "src/core/user/CMakeLists.txt",
     "add_library(vireth_user INTERFACE)\ntarget_link_libraries(vireth_user INTERFACE vireth_late)", [], True),
    ("libraries named by a loop", "src/core/user/CMakeLists.txt",
     "foreach(variant IN ITEMS vireth_user vireth_user_test)\n"
     "  vireth_library(NAME ${variant} SOURCES u.cpp DEPS vireth_base)\nendforeach()\n"
     "target_link_libraries(vireth_user_test PRIVATE vireth_late)", [], True),
    ("a later area's library named by a loop", "src/dictation/late/CMakeLists.txt",
     "foreach(variant vireth_late vireth_late_test)\n  vireth_library(NAME ${variant} SOURCES late.cpp)\nendforeach()\n"
     "foreach(kind IN LISTS kinds)\nendforeach()\n"
     "vireth_library(NAME vireth_late_user SOURCES e.cpp DEPS vireth_base)\n"
     "target_link_libraries(vireth_base PUBLIC vireth_late_test)", [], True),
    ("a library of libs/ linking src/", "libs/other/CMakeLists.txt",
     "vireth_library(NAME vireth_other SOURCES o.cpp DEPS vireth_base)", [], True),
    ("names in comments, and test programs", "src/core/user/CMakeLists.txt",
     "# DEPS vireth_late\nvireth_library(NAME vireth_user SOURCES u.cpp # vireth_late\n  DEPS vireth_base)\n"
     "vireth_tests(NAME vireth_user_tests LABEL user SOURCES t.cpp DEPS vireth_user vireth_late)\n"
     "add_executable(user-tool tool.cpp)\ntarget_link_libraries(user-tool PRIVATE vireth_late)", [], False),
    ("quotes with escaped quotes and parentheses before the library", "src/core/user/CMakeLists.txt",
     'set(pattern "^\\"(answer\\" # not a comment")\nvireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_late)',
     [], True),
    ("a later area while the include it serves is allowed", "src/core/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_late)", ["core/user/u.cpp -> dictation/late/late.h"], False),
    ("an allowed include of another folder", "src/core/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_late)", ["core/base/b.cpp -> dictation/late/late.h"], True),
    ("an allowed include of a test", "src/core/user/CMakeLists.txt",
     "vireth_library(NAME vireth_user SOURCES u.cpp DEPS vireth_late)", ["core/user/tests/u_test.cpp -> dictation/late/late.h"],
     True),
]


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as out:
        out.write(text)


def check_tree(folder, index, case):
    """The case's tree beside the base libraries, and the check's status over it."""
    _, own, text, allowed, _ = case
    tree = os.path.join(folder, f"case{index}")
    for path, base in BASE.items():
        write(os.path.join(tree, path), base)
    write(os.path.join(tree, own), text + "\n")
    allow_list = os.path.join(tree, "allow.txt")
    write(allow_list, "# comment\n" + "".join(line + "\n" for line in allowed))
    return check_link_order.main(["check_link_order.py", tree, allow_list])


def main():
    with tempfile.TemporaryDirectory() as folder:
        return run_cases(CASES, lambda index, case: check_tree(folder, index, case), "a refusal")


if __name__ == "__main__":
    sys.exit(main())
