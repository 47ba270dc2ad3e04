#!/usr/bin/env python3
"""Sentence-marked speech for the small speech model: utterances of one to three sentences, spoken
by espeak-ng with their full stops (it pauses and lowers the pitch at each), and the dictation's
spoken commands as sentences of their own between other sentences ("the report is late. new
paragraph. please send it today.").

  marks.py CORPUS_DIR [--seed 14] [--commands 1500] [--grouped-every 1] [--jobs 4]

Reads CORPUS_DIR/train.txt and heldout.txt; writes CORPUS_DIR/more.txt (mined sentences that are
in neither, when the file is not there yet: corpus.py's miner, so the sentences depend on the files
installed on the machine, which is why the file is kept with the corpus) and CORPUS_DIR/marked.npz
(the utterances, as render.py writes them). `train.py prepare` adds them to the training set, and
every other utterance's text gets its closing full stop there.
"""
import argparse
import os
import random
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import corpus  # noqa: E402
import render  # noqa: E402

SPOKEN_COMMANDS = ["new paragraph", "new line", "scratch that"]
MAX_COMMAND_NEIGHBOUR_WORDS = 9


def read(path):
    return [l.strip() for l in open(path) if l.strip()] if os.path.exists(path) else []


def more_sentences(data, seed):
    path = os.path.join(data, "more.txt")
    if not os.path.exists(path):
        known = set(read(os.path.join(data, "train.txt"))) | set(read(os.path.join(data, "heldout.txt")))
        mined, _ = corpus.mine(seed)
        with open(path, "w") as f:
            f.write("\n".join(s for s in mined if s not in known) + "\n")
    return read(path)


def grouped(sentences, rng):
    """The sentences in order, one to three to an utterance."""
    out, i = [], 0
    while i < len(sentences):
        n = rng.choices([1, 2, 3], weights=[0.35, 0.4, 0.25])[0]
        out.append(sentences[i:i + n])
        i += n
    return out


def with_commands(sentences, count, rng):
    """A spoken command between, before or after ordinary sentences."""
    short = [s for s in sentences if len(s.split()) <= MAX_COMMAND_NEIGHBOUR_WORDS]
    out = []
    for _ in range(count):
        cmd = rng.choice(SPOKEN_COMMANDS)
        a, b = rng.choice(short), rng.choice(short)
        out.append(rng.choice([[a, cmd, b], [a, cmd, b], [a, cmd], [cmd, a], [a, b, cmd]]))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--seed", type=int, default=14)
    ap.add_argument("--mine-seed", type=int, default=12)
    ap.add_argument("--commands", type=int, default=1500)
    ap.add_argument("--grouped-every", type=int, default=1,
                    help="speak only every Nth utterance of grouped sentences (every command utterance is spoken)")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    more = more_sentences(args.corpus, args.mine_seed)
    held = set(read(os.path.join(args.corpus, "heldout.txt")))
    train = [s for s in read(os.path.join(args.corpus, "train.txt")) if s not in held]
    groups = grouped(more, rng)
    items = groups + with_commands(train, args.commands, rng)
    # espeak-ng ends a sentence at a full stop only when a capital follows it (a stop before a small
    # letter reads as an abbreviation, without pause or fall), so the spoken text has capitals and
    # the transcript keeps the corpus's small letters.
    jobs = [(". ".join(s[:1].upper() + s[1:] for s in sentences) + ".",) + render.voice_plan(rng, render.VARIANTS)
            for sentences in items]
    texts = [". ".join(sentences) + "." for sentences in items]
    # Voices are drawn for every utterance before any is left out, so a kept one sounds as it would
    # in the full set.
    keep = [i for i in range(len(items)) if i >= len(groups) or i % args.grouped_every == 0]
    jobs, texts = [jobs[i] for i in keep], [texts[i] for i in keep]
    secs = render.render(jobs, os.path.join(args.corpus, "marked.npz"), args.jobs, texts)
    print(f"marks: {len(more)} more sentences, {len(jobs)} utterances ({secs / 3600:.2f} h), "
          f"{args.commands} with a spoken command")


if __name__ == "__main__":
    main()
