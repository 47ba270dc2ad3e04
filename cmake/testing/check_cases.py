"""The runner of the tree checks' case tables (check_*_test.py): each case's check run with its
output kept, its verdict compared with the one the case expects, the output of a case that came
out otherwise shown, and a count of the cases that passed."""
import contextlib
import io


def run_cases(cases, check, refusal):
    """`check(index, case)` runs the check of one case and returns its exit status (1: refused);
    the case's first field is its name, its last whether a refusal is expected. `refusal` names a
    refusal in the message of a failed case ("a clash"). Returns the exit status of the test."""
    failures = 0
    for index, case in enumerate(cases):
        said = io.StringIO()
        with contextlib.redirect_stdout(said):
            status = check(index, case)
        if (status == 1) != case[-1]:
            failures += 1
            print(f"FAIL {case[0]}: expected {refusal if case[-1] else 'none'}, got status {status}\n{said.getvalue()}")
    print(f"{len(cases) - failures} of {len(cases)} cases passed")
    return 1 if failures else 0
