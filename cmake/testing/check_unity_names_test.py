#!/usr/bin/env python3
"""Cases of check_unity_names.py: two small sources of one target, and whether the check reports
a clash between them (the names that would break or silently change a batch, and the ones that
may share a unit)."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_unity_names  # noqa: E402
from check_cases import run_cases  # noqa: E402

# (case, first source, second source, clash expected)
CASES = [
    ("anonymous function", "namespace a { namespace { int f(int x) { return x; } } }",
     "namespace a { namespace { int f(int y) { return y + 1; } } }", True),
    ("overloads may share a unit", "namespace a { namespace { int f(int x) { return x; } } }",
     "namespace a { namespace { int f(const char* s) { return *s; } } }", False),
    ("static function", "static bool ready() { return true; }", "static bool ready() { return false; }", True),
    ("const table at namespace scope", "namespace a { constexpr int kLimit[] = {1, 2}; }",
     "namespace a { namespace { const int kLimit = 3; } }", True),
    ("extern and inline constants are shared", "namespace a { extern const int kLimit = 1; }",
     "namespace a { inline constexpr int kLimit = 1; }", False),
    ("file-local types", "namespace { struct Row { int a; }; }", "namespace { class Row {}; }", True),
    ("alias to another type", "namespace a { namespace { using Kind = int; } }",
     "namespace a { namespace { using Kind = long; } }", True),
    ("the same alias twice", "namespace a { namespace { using Clock = std::chrono::steady_clock; } }",
     "namespace a { namespace { using Clock = std::chrono::steady_clock; } }", False),
    ("other namespaces", "namespace a { namespace { int g() { return 1; } } }",
     "namespace b { namespace { int g() { return 2; } } }", False),
    ("macros", "#define VIRETH_LIMIT 3\nint x = VIRETH_LIMIT;", "#define VIRETH_LIMIT 4\n", True),
    ("members and locals are not file level",
     "namespace { struct A { int size() const; }; int f() { int n = 1; return n; } }",
     "namespace { struct B { int size() const; }; int h() { int n = 2; return n; } }", False),
    ("test macros are not names", "namespace { TEST(Suite, One) {} }", "namespace { TEST(Suite, Two) {} }", False),
    ("names in strings and comments",
     "namespace { const char* kA = \"int f(int)\"; /* int g(int x) { } */ }",
     "namespace { const char* kB = \"int f(int)\"; // int g(int x) { }\n}", False),
    ("a default argument before a body",
     "namespace { template <typename T = int> T pick(T v = 0) { return v; } int late() { return 1; } }",
     "namespace { int late() { return 2; } }", True),
]


def write_case(folder, index, case):
    """The case's two sources and its member list (both of one target); the check's status."""
    _, first, second, _ = case
    paths = []
    for k, text in enumerate((first, second)):
        path = os.path.join(folder, f"case{index}_{k}.cpp")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text + "\n")
        paths.append(path)
    members = os.path.join(folder, f"case{index}.txt")
    with open(members, "w", encoding="utf-8") as out:
        out.write("".join(f"t\t{p}\n" for p in paths))
    return check_unity_names.main(members)


def main():
    with tempfile.TemporaryDirectory() as folder:
        return run_cases(CASES, lambda index, case: write_case(folder, index, case), "a clash")


if __name__ == "__main__":
    sys.exit(main())
