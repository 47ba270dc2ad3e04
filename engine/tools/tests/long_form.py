"""Word error rates of the program's decodes of the long recording, against the hub implementation's.

Usage: long_form.py REFERENCE-long.json WHOLE.json ROLLING.json
REFERENCE-long.json is a model's long-form file of engine/tools/tests/reference/ (scripts/reference
long), WHOLE.json and ROLLING.json the output of `vireth -f long-en.wav --json` for the whole-file
decode and for a live rolling path. Prints the word error rate (jiwer, words normalised as
parity.py does) of the reference, the whole-file decode and the rolling path against the text
said. The whole-file decode may lie at most 0.5 points from the reference; the rolling path, which
hears the recording in pieces, may be at most 3 points worse than the whole-file decode (better is
no fault). Exits 1 on a failure.
"""
import json
import sys
from pathlib import Path

import jiwer

sys.path.insert(0, str(Path(__file__).resolve().parent))
from parity import normalise  # noqa: E402

MOST_WHOLE_GAP = 0.5  # points, either way
# Points worse. Where the pieces are cut depends on when each piece's decode ends, so the rolling
# path's words differ from run to run: 18.9-19.4 % on a quiet machine, 23.0 % on two busy CPUs
# (the whole file 21.2 %). A join that repeats or drops text (the window paths' 62.7 %) is far past it.
MOST_ROLLING_LOSS = 3.0


def main():
    reference = json.loads(Path(sys.argv[1]).read_text())
    whole, rolling = (json.loads(Path(p).read_text()) for p in sys.argv[2:4])
    said = normalise(reference["text_said"], "en")
    rate = lambda text: 100 * jiwer.wer(said, normalise(text, "en") or "-")  # noqa: E731
    theirs, ours, live = rate(reference["text"]), rate(whole["text"]), rate(rolling["text"])
    whole_ok = abs(ours - theirs) <= MOST_WHOLE_GAP
    live_ok = live - ours <= MOST_ROLLING_LOSS
    print(f"{reference['model']}, {reference['seconds']} s, {len(said.split())} words said: word error rate")
    print(f"  reference long form {theirs:.2f} %")
    print(f"  whole file ({whole.get('path')}) {ours:.2f} %{'' if whole_ok else ' FAILS'}")
    print(f"  rolling ({rolling.get('path')}) {live:.2f} %{'' if live_ok else ' FAILS'}")
    for name, text in (("reference", reference["text"]), ("whole file", whole["text"]), ("rolling", rolling["text"])):
        print(f"  {name}: {text}")
    sys.exit(0 if whole_ok and live_ok else 1)


if __name__ == "__main__":
    main()
