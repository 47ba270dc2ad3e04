#!/usr/bin/env python3
"""Everyday sentences for the small speech model, beyond the installed documentation: the example
sentences and glosses of WordNet (wordnet-base) and the fortunes (fortunes, fortunes-min), plus
short utterances of one to three words ("yes", "okay", "thank you") so that a short reply is heard
as words.

  everyday.py CORPUS_DIR [--seed 39] [--heldout 48] [--max 26000]

Writes CORPUS_DIR/everyday.txt (training sentences), CORPUS_DIR/everyday_heldout.txt (held-out
sentences: evaluate.py speaks them in held-out voices; no training file holds them) and
CORPUS_DIR/short.txt (the short utterances). Sentences of CORPUS_DIR/heldout.txt and
everyday_heldout.txt never reach the training files. When everyday_heldout.txt is already there it
is kept, so that a later run is measured on the same sentences.
"""
import argparse
import collections
import glob
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marks import read  # noqa: E402

WORDNET = "/usr/share/wordnet/data.*"
FORTUNES = "/usr/share/games/fortunes/*"
MIN_WORDS, MAX_WORDS = 3, 14
MIN_COUNT = 3  # every word of a sentence comes this often in the whole pool (everyday words)
HELD_WORDS = 3000  # a held-out sentence uses only the pool's most frequent words
SHORT = [
    "yes", "no", "okay", "ok", "thanks", "thank you", "hello", "hi", "goodbye", "bye", "sure", "right",
    "good", "great", "fine", "please", "sorry", "maybe", "of course", "all right", "not yet", "stop",
    "wait", "go on", "good night", "good morning", "good afternoon", "good evening", "see you later",
    "i agree", "no thanks", "yes please", "why not", "well done", "excuse me", "never mind", "hang on",
    "me too", "not really", "i think so", "i don't know", "that's right", "sounds good", "let's go",
    "cheers", "nice", "perfect", "exactly", "absolutely", "definitely", "probably", "today",
    "tomorrow", "yesterday", "now", "later", "soon", "again", "hello there", "hello world",
    "coffee", "lunch", "dinner", "home", "work", "one", "two", "three", "four", "five", "ten",
    "monday", "friday", "sunday", "june", "april", "send it", "call me", "come here", "help",
    "new line", "new paragraph", "scratch that", "comma", "period", "question mark",
]


def clean(sentence):
    """The sentence in small letters with only words (letters and apostrophes), or None."""
    s = sentence.replace("\u2019", "'").replace("`", "'").strip().strip("'\"").strip()
    s = re.sub(r"[,;:\-\u2014()]+", " ", s)
    s = re.sub(r"[.!?]+$", "", s).strip()
    if not s or re.search(r"[^A-Za-z' ]", s):
        return None
    words = s.lower().split()
    if not MIN_WORDS <= len(words) <= MAX_WORDS or any(w.strip("'") != w or "''" in w for w in words):
        return None
    return " ".join(words)


def wordnet_examples():
    out = []
    for path in sorted(glob.glob(WORDNET)):
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith("  ") or "|" not in line:
                    continue
                out += re.findall(r'"([^"]+)"', line.split("|", 1)[1])
    return out


def fortune_sentences():
    out = []
    for path in sorted(glob.glob(FORTUNES)):
        if os.path.splitext(path)[1] or os.path.isdir(path):
            continue
        with open(path, errors="replace") as f:
            text = f.read()
        for entry in text.split("\n%\n"):
            if re.search(r"^\s*(--|\t\t)", entry, re.M):  # drop attributions
                entry = re.split(r"\n\s*(--|\t\t)", entry)[0]
            out += re.split(r"(?<=[.!?])\s+", " ".join(entry.split()))
    return out


def pool():
    found = [clean(s) for s in wordnet_examples()] + [clean(s) for s in fortune_sentences()]
    found = list(dict.fromkeys(s for s in found if s))
    counts = collections.Counter(w for s in found for w in s.split())
    common = {w for w, _ in counts.most_common(HELD_WORDS)}
    return [s for s in found if all(counts[w] >= MIN_COUNT for w in s.split())], common


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--seed", type=int, default=39)
    ap.add_argument("--heldout", type=int, default=48)
    ap.add_argument("--max", type=int, default=26000)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    sentences, common = pool()
    rng.shuffle(sentences)
    held_path = os.path.join(args.corpus, "everyday_heldout.txt")
    held = read(held_path)
    if not held:
        held = [s for s in sentences if 5 <= len(s.split()) <= 12 and all(w in common for w in s.split())
                and len(s.split()[-1]) > 2][:args.heldout]
        with open(held_path, "w") as f:
            f.write("\n".join(held) + "\n")
    banned = set(held) | set(read(os.path.join(args.corpus, "heldout.txt")))
    train = [s for s in sentences if s not in banned][:args.max]
    with open(os.path.join(args.corpus, "everyday.txt"), "w") as f:
        f.write("\n".join(train) + "\n")
    with open(os.path.join(args.corpus, "short.txt"), "w") as f:
        f.write("\n".join(s for s in SHORT if s not in banned) + "\n")
    print(f"everyday: {len(sentences)} sentences found, {len(train)} for training, {len(held)} held out, "
          f"{len(SHORT)} short utterances")


if __name__ == "__main__":
    main()
