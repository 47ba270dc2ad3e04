"""Counts the GoogleTest cases that skipped in a ctest run and says why, so that a skip is seen:
ctest counts a program whose cases skipped as passed. Reads the run's log (Testing/Temporary/
LastTest.log), prints one line per skipped case (program, case, the first line of its reason) and
the total; prints nothing else and exits 0 whatever it finds.
Usage: skip_summary.py LOG
"""
import re
import sys
from pathlib import Path

PROGRAM = re.compile(r"^\d+/\d+ Testing: (\S+)")
SKIPPED_AT = re.compile(r"^.*: Skipped$")
SKIPPED = re.compile(r"^\[  SKIPPED \] (\S+) \(\d+ ms\)$")


def skipped_cases(log_text):
    """(program, case, reason) for each case of the log that skipped, in the log's order."""
    found = []
    program = "?"
    reason = []
    in_reason = False
    for line in log_text.splitlines():
        if m := PROGRAM.match(line):
            program, reason, in_reason = m.group(1), [], False
        elif SKIPPED_AT.match(line):
            reason, in_reason = [], True
        elif m := SKIPPED.match(line):
            found.append((program, m.group(1), next((r for r in reason if r.strip()), "no reason given")))
            reason, in_reason = [], False
        elif in_reason:
            reason.append(line.strip())
        elif line.startswith("[ RUN      ]"):
            reason = []
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    log = Path(sys.argv[1])
    if not log.is_file():
        return
    found = skipped_cases(log.read_text(errors="replace"))
    if not found:
        print("GoogleTest cases skipped: none")
        return
    print(f"GoogleTest cases skipped: {len(found)}")
    for program, case, reason in found:
        print(f"  {program}: {case}: {reason}")


if __name__ == "__main__":
    main()
