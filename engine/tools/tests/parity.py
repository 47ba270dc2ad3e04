"""Compares the engine's decoding of the human test speech with the hub implementation's.

Usage: parity.py REFERENCE.json CLIPS.tsv ENGINE.json... [--detected ENGINE.json...]
REFERENCE.json is a model's file of engine/tools/tests/reference/ (made by scripts/reference),
CLIPS.tsv the clip list of scripts/human_speech.py build, each ENGINE.json the output of
`transcribe-cli run MODEL WAV... --json --tokens`. Prints a line per clip: the same ids, or the
first step where they differ with the reference's margin between its two best logits there; a
clip that differs where that margin is 0.1 or more fails. Then the word error rates (jiwer) of
the engine and of the reference against the clips' texts, per language; the engine's may lie at
most 0.5 points from the reference's. The files after --detected are runs without a language
given, of the clips the reference also decoded in the language it detected: beside each
language's figures, the word error rates of those decodings (the engine's again within 0.5 points
of the reference's) and how many clips each heard in their own language. Exits 1 on a failure.
"""
import json
import re
import sys
import unicodedata
from pathlib import Path

import jiwer

MOST_MARGIN = 0.1
MOST_WER_GAP = 0.5  # points


def normalise(text, language):
    """Lower case, no bracketed notes, no punctuation or symbols (apostrophes inside English
    words kept), single spaces."""
    text = re.sub(r"[<\[(][^>\])]*[>\])]", " ", text.lower())
    out = []
    for ch in unicodedata.normalize("NFKC", text):
        kind = unicodedata.category(ch)
        if ch == "'" and language == "en":
            out.append(ch)
        elif kind[0] in "PSZC":
            out.append(" ")
        else:
            out.append(ch)
    return " ".join("".join(out).replace(" '", " ").replace("' ", " ").split())


def results(paths):
    """The engine's results of the given runs by WAV file name."""
    out = {}
    for path in paths:
        for result in json.loads(Path(path).read_text()):
            out[Path(result["file"]).name] = result
    return out


def detected_rates(reference, clips, detected):
    """Per language of the clips decoded with the language detected: the engine's and the
    reference's word error rates, the number of clips, and how many each heard in their own language."""
    texts = {}  # language -> (said, engine, reference, engine right, reference right)
    for name, (clip_id, language, said) in sorted(clips.items(), key=lambda c: c[1][0]):
        ref = reference["clips"].get(clip_id, {}).get("detected")
        got = detected.get(name)
        if ref is None or got is None:
            continue
        said_, ours, theirs, right = texts.setdefault(language, ([], [], [], [0, 0]))
        said_.append(normalise(said, language) or "-")
        ours.append(normalise(got["text"], language) or "-")
        theirs.append(normalise(ref["text"], language) or "-")
        right[0] += got.get("language") == language
        right[1] += ref["language"] == language
        if got.get("language") != ref["language"]:
            print(f"  {clip_id}: heard as {got.get('language')} by the engine, as {ref['language']} by the reference")
    return {language: (100 * jiwer.wer(s, e), 100 * jiwer.wer(s, r), len(s), right)
            for language, (s, e, r, right) in texts.items()}


def main():
    reference = json.loads(Path(sys.argv[1]).read_text())
    clips = {}
    for line in Path(sys.argv[2]).read_text().splitlines():
        clip_id, language, wav, text = line.split("\t")
        clips[Path(wav).name] = (clip_id, language, text)
    runs = sys.argv[3:]
    given = runs[: runs.index("--detected")] if "--detected" in runs else runs
    engine = results(given)
    detected_runs = results(runs[len(given) + 1:])
    failures = 0
    texts = {}  # language -> (said, engine, reference)
    print(f"{reference['model']}: token ids, engine against reference")
    for name, (clip_id, language, said) in sorted(clips.items(), key=lambda c: c[1][0]):
        ref = reference["clips"].get(clip_id)
        got = engine.get(name)
        if ref is None or got is None:
            print(f"  {clip_id}: {'no reference' if ref is None else 'no engine result'}")
            failures += 1
            continue
        ids = [t["id"] for t in got.get("tokens", [])]
        if ids == ref["ids"]:
            print(f"  {clip_id}: same {len(ids)} ids")
        else:
            step = next((i for i, (a, b) in enumerate(zip(ids, ref["ids"])) if a != b), min(len(ids), len(ref["ids"])))
            margin = ref["margins"][step] if step < len(ref["margins"]) else float("inf")
            allowed = margin < MOST_MARGIN
            failures += not allowed
            print(f"  {clip_id}: differs at step {step}, reference margin {margin:.4f}"
                  f" ({'close call' if allowed else 'FAILS'}): engine \"{got['text']}\", reference \"{ref['text']}\"")
        s, e, r = texts.setdefault(language, ([], [], []))
        s.append(normalise(said, language) or "-")
        e.append(normalise(got["text"], language) or "-")
        r.append(normalise(ref["text"], language) or "-")
    print("word error rate against the clips' texts (engine, reference):")
    missing = [clips[name][0] for name in detected_runs if name in clips
               and "detected" not in reference["clips"].get(clips[name][0], {})]
    for clip_id in missing:
        print(f"  {clip_id}: no reference decoding with the language detected")
    failures += len(missing)
    detected = detected_rates(reference, clips, detected_runs)
    for language, (said, heard, ref) in sorted(texts.items()):
        ours, theirs = 100 * jiwer.wer(said, heard), 100 * jiwer.wer(said, ref)
        ok = abs(ours - theirs) <= MOST_WER_GAP
        failures += not ok
        line = f"  {language}: {ours:.2f} % and {theirs:.2f} % over {len(said)} clips{'' if ok else ' FAILS'}"
        if language in detected:
            d_ours, d_theirs, n, (ours_right, theirs_right) = detected[language]
            d_ok = abs(d_ours - d_theirs) <= MOST_WER_GAP
            failures += not d_ok
            line += (f"; language detected: {d_ours:.2f} % and {d_theirs:.2f} % over {n} clips"
                     f" ({ours_right} and {theirs_right} heard as {language}){'' if d_ok else ' FAILS'}")
        print(line)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
