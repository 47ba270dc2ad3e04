#!/usr/bin/env python3
"""Speech for the small speech model: every sentence spoken by espeak-ng with a voice, speed and
pitch drawn from a seeded generator, resampled to 16 kHz mono by sox.

  render.py CORPUS_DIR [--seed 12] [--copies 2] [--keep-every 1] [--jobs 4]

Reads CORPUS_DIR/train.txt and heldout.txt and writes CORPUS_DIR/train.npz and heldout.npz
(int16 samples of all utterances end to end, their offsets, texts and voice settings) and
CORPUS_DIR/heldout.tsv, the held-out list (text, voice, speed, pitch) from which a test can speak
the same utterances again:  espeak-ng -v VOICE -s SPEED -p PITCH --stdout TEXT | sox -t wav -
-r 16000 -c 1 -b 16 OUT.wav
When CORPUS_DIR already holds a heldout.tsv, its utterances are the held-out set, so that a later
render speaks the held-out utterances the committed model was measured on.
"""
import argparse
import multiprocessing
import os
import random
import subprocess

import numpy as np

ACCENTS = ["en-us", "en-gb", "en-gb-scotland", "en-gb-x-rp", "en-gb-x-gbclan", "en-gb-x-gbcwmd",
           "en-us-nyc", "en-029"]
VARIANTS = ["m1", "m2", "m3", "m5", "m7", "f1", "f2", "f4", "f5", "klatt", "klatt3", "iven", "john",
            "max", "linda", "steph", "adam", "edward", "robert", "quincy"]
# Voices no training utterance uses: the held-out test speaks with these only.
HELDOUT_VARIANTS = ["m4", "f3", "m6", "paul"]
SPEEDS = (125, 195)
PITCHES = (25, 75)


def voice_plan(rng, variants):
    return (f"{rng.choice(ACCENTS)}+{rng.choice(variants)}", rng.randint(*SPEEDS), rng.randint(*PITCHES))


def speak(job):
    text, voice, speed, pitch = job
    espeak = subprocess.run(["espeak-ng", "-v", voice, "-s", str(speed), "-p", str(pitch), "--stdout", text],
                            check=True, capture_output=True)
    sox = subprocess.run(["sox", "-t", "wav", "-", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed",
                          "-t", "raw", "-"], input=espeak.stdout, check=True, capture_output=True)
    return np.frombuffer(sox.stdout, dtype=np.int16)


def render(jobs, path, n_proc, texts=None):
    """Speaks every job; `texts` are the transcripts kept with the speech when they are not the
    spoken text itself."""
    with multiprocessing.Pool(n_proc) as pool:
        clips = pool.map(speak, jobs, chunksize=16)
    offsets = np.cumsum([0] + [len(c) for c in clips]).astype(np.int64)
    np.savez(path, samples=np.concatenate(clips), offsets=offsets,
             texts=np.array(texts if texts is not None else [j[0] for j in jobs]), voices=np.array([j[1] for j in jobs]),
             speeds=np.array([j[2] for j in jobs]), pitches=np.array([j[3] for j in jobs]))
    return offsets[-1] / 16000.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--seed", type=int, default=12)
    ap.add_argument("--copies", type=int, default=2)
    ap.add_argument("--keep-every", type=int, default=1,
                    help="speak only every Nth training utterance of the plan (the voices stay as planned)")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    rng = random.Random(args.seed)
    read = lambda name: [l.strip() for l in open(os.path.join(args.corpus, name)) if l.strip()]
    train = [(t,) + voice_plan(rng, VARIANTS) for t in read("train.txt") for _ in range(args.copies)]
    held = [(t,) + voice_plan(rng, HELDOUT_VARIANTS) for t in read("heldout.txt")]
    # A listed held-out set replaces the drawn one; the draws above still run, so that the training
    # voices drawn after them stay the same.
    listed = os.path.join(args.corpus, "heldout.tsv")
    if os.path.exists(listed):
        rows = [l.rstrip("\n").split("\t") for l in open(listed) if l.strip() and not l.startswith("#")]
        held = [(text, voice, int(speed), int(pitch)) for text, voice, speed, pitch in rows]
    # The same held-out sentences in training voices tell unseen words from unseen voices apart.
    held_seen = [(t,) + voice_plan(rng, VARIANTS) for t in read("heldout.txt")]
    train = train[::args.keep_every]
    secs = render(train, os.path.join(args.corpus, "train.npz"), args.jobs)
    render(held, os.path.join(args.corpus, "heldout.npz"), args.jobs)
    render(held_seen, os.path.join(args.corpus, "heldout_seen_voices.npz"), args.jobs)
    with open(os.path.join(args.corpus, "heldout.tsv"), "w") as f:
        f.write("# text\tvoice\tspeed\tpitch\n")
        for j in held:
            f.write("\t".join(str(v) for v in j) + "\n")
    print(f"render: {len(train)} training utterances ({secs / 3600:.2f} h), {len(held)} held out")


if __name__ == "__main__":
    main()
