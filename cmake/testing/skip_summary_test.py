#!/usr/bin/env python3
"""Cases of skip_summary.py: a ctest log of three programs, and the skipped cases it finds in it
(each with its program and the first line of its reason), none of the passed or failed ones and
none of GoogleTest's closing list of skipped names."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import skip_summary  # noqa: E402

LOG = """\
1/3 Testing: tensor_tests
1/3 Test: tensor_tests
Output:
----------------------------------------------------------
[ RUN      ] Vec.Avx512
vec_test.cpp:83: Skipped
the CPU has no AVX-512F/DQ

[  SKIPPED ] Vec.Avx512 (0 ms)
[ RUN      ] Vec.Scalar
[       OK ] Vec.Scalar (1 ms)
[  SKIPPED ] 1 test, listed below:
[  SKIPPED ] Vec.Avx512
<end of output>
Test Passed.
2/3 Testing: vireth_field_tests
2/3 Test: vireth_field_tests
Output:
----------------------------------------------------------
[ RUN      ] Field.Fails
field_test.cpp:10: Failure
Expected equality
[  FAILED  ] Field.Fails (2 ms)
[ RUN      ] Field.NoDisplay
field_test.cpp:20: Skipped

no X11 session: Xvfb reported no display
second line
[  SKIPPED ] Field.NoDisplay (3 ms)
<end of output>
3/3 Testing: clean_tests
[ RUN      ] Clean.Runs
[       OK ] Clean.Runs (0 ms)
"""

EXPECTED = [
    ("tensor_tests", "Vec.Avx512", "the CPU has no AVX-512F/DQ"),
    ("vireth_field_tests", "Field.NoDisplay", "no X11 session: Xvfb reported no display"),
]


def main():
    found = skip_summary.skipped_cases(LOG)
    if found != EXPECTED:
        print(f"FAIL: found {found}\nexpected {EXPECTED}")
        return 1
    print(f"{len(EXPECTED)} skipped cases found, as expected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
