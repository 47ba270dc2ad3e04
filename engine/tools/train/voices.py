#!/usr/bin/env python3
"""Speech of many voices for the small speech model: every sentence spoken by espeak-ng, flite or
festival with a voice drawn from a seeded generator, then made less clean by sox (speed, pitch,
tempo, room reverberation, telephone band, 8 kHz), resampled to 16 kHz mono.

  voices.py CORPUS_DIR [--seed 39] [--extra-every 2] [--short-copies 8] [--jobs 6]

Reads CORPUS_DIR/train.txt, extra.txt (every Nth line), everyday.txt and short.txt (everyday.py)
and writes CORPUS_DIR/train.npz as render.py does (with the synthesizer and sox effects of every
utterance), and heldout.npz and heldout_seen_voices.npz: the sentences of everyday_heldout.txt,
clean, spoken once by each synthesizer in held-out and in training voices. Whole voices are kept out of training (HELDOUT): evaluate.py measures the model on
them.

  espeak-ng -v VOICE -s SPEED -p PITCH --stdout TEXT
  flite -voice VOICE --setf duration_stretch=D -t TEXT -o OUT.wav
  festival --batch SCRIPT      ((voice_NAME) (Parameter.set 'Duration_Stretch D) (utt.synth ...))
"""
import argparse
import multiprocessing
import os
import random
import subprocess
import sys
import tempfile

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
import render  # noqa: E402

FLITE = ["kal", "kal16", "awb", "slt"]
FESTIVAL = ["kal_diphone", "cmu_us_slt_arctic_hts"]
# Voices no training utterance uses: evaluate.py's held-out voices.
HELDOUT = dict(espeak=render.HELDOUT_VARIANTS, flite=["rms"], festival=["ked_diphone"])
FESTIVAL_PACKAGES = ["festival", "festvox-kallpc16k", "festvox-kdlpc16k", "festvox-us-slt-hts"]
PACKAGES = ["espeak-ng", "flite", "sox"] + FESTIVAL_PACKAGES + ["wordnet-base", "fortunes", "fortunes-min"]
FESTIVAL_CHUNK = 40  # utterances one festival process speaks


def install():
    """The synthesizers and text sources training needs (CI needs only espeak-ng and flite)."""
    missing = [p for p in PACKAGES if subprocess.run(["dpkg", "-s", p], capture_output=True).returncode != 0]
    if missing:
        subprocess.run(["apt-get", "install", "-y"] + missing, check=True)


def effects(rng, synth):
    """A sox effect chain that makes clean synthetic speech less clean."""
    fx = []
    other = 0.7 if synth != "espeak" else 0.5  # few flite and festival voices: vary them more
    if rng.random() < other:
        fx += ["speed", f"{rng.uniform(0.88, 1.14):.3f}"]  # tempo, pitch and formants together
    elif rng.random() < 0.5:
        fx += ["pitch", str(rng.randint(-350, 350))]
    if rng.random() < 0.3:
        fx += ["tempo", f"{rng.uniform(0.85, 1.2):.3f}"]
    if rng.random() < 0.25:
        fx += ["reverb", str(rng.randint(20, 70)), "50", str(rng.randint(20, 100))]
    band = rng.random()
    if band < 0.12:
        fx += ["sinc", "300-3400"]  # telephone
    elif band < 0.2:
        fx += ["rate", "8000"]
    return fx


def plan(rng, text, synth):
    if synth == "espeak":
        voice = f"{rng.choice(render.ACCENTS)}+{rng.choice(render.VARIANTS)}"
        setting = (rng.randint(110, 220), rng.randint(20, 80))
    elif synth == "flite":
        voice, setting = rng.choice(FLITE), (round(rng.uniform(0.8, 1.3), 2), 0)
    else:
        voice, setting = rng.choice(FESTIVAL), (round(rng.uniform(0.8, 1.3), 2), 0)
    return (text, synth, voice, setting[0], setting[1], " ".join(effects(rng, synth)))


def to_16k(wav_bytes_or_path, fx):
    src = ["-t", "wav", "-"] if isinstance(wav_bytes_or_path, bytes) else [wav_bytes_or_path]
    # The effects work at 16 kHz whatever the synthesizer's rate (flite's kal speaks at 8 kHz).
    cmd = ["sox", "-V1"] + src + ["-t", "raw", "-r", "16000", "-c", "1", "-b", "16", "-e", "signed", "-"] + \
        ["rate", "16000"] + fx.split() + ["norm", "-3", "rate", "16000"]
    data = wav_bytes_or_path if isinstance(wav_bytes_or_path, bytes) else None
    out = subprocess.run(cmd, input=data, capture_output=True)
    if out.returncode != 0 and fx:  # an effect sox refuses for this clip: the clip without effects
        return to_16k(wav_bytes_or_path, "")
    out.check_returncode()
    return np.frombuffer(out.stdout, dtype=np.int16)


def scheme_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def speak_task(task):
    """Speaks a list of jobs; festival jobs come in lists of their own (one process for many)."""
    if task[0][1] == "festival":
        with tempfile.TemporaryDirectory() as tmp:
            lines = []
            for k, (text, _, voice, stretch, _, _) in enumerate(task):
                lines.append(f"(voice_{voice})\n(Parameter.set 'Duration_Stretch {stretch})\n"
                             f"(utt.save.wave (utt.synth (Utterance Text {scheme_string(text)})) \"{tmp}/{k}.wav\" 'riff)")
            with open(os.path.join(tmp, "say.scm"), "w") as f:
                f.write("\n".join(lines) + "\n")
            subprocess.run(["festival", "--batch", os.path.join(tmp, "say.scm")], check=True, capture_output=True)
            return [to_16k(os.path.join(tmp, f"{k}.wav"), job[5]) for k, job in enumerate(task)]
    out = []
    for text, synth, voice, a, b, fx in task:
        if synth == "espeak":
            wav = subprocess.run(["espeak-ng", "-v", voice, "-s", str(a), "-p", str(b), "--stdout", text],
                                 check=True, capture_output=True).stdout
        else:
            wav = subprocess.run(["flite", "-voice", voice, "--setf", f"duration_stretch={a}", "-t", text, "-o", "/dev/stdout"],
                                 check=True, capture_output=True).stdout
        out.append(to_16k(wav, fx))
    return out


def speak_all(jobs, n_proc):
    """Clips in the order of `jobs`."""
    fest = [i for i, j in enumerate(jobs) if j[1] == "festival"]
    rest = [i for i, j in enumerate(jobs) if j[1] != "festival"]
    groups = [fest[k:k + FESTIVAL_CHUNK] for k in range(0, len(fest), FESTIVAL_CHUNK)] + [[i] for i in rest]
    clips, done = [None] * len(jobs), 0
    with multiprocessing.Pool(n_proc) as pool:
        for group, got in zip(groups, pool.imap(speak_task, [[jobs[i] for i in g] for g in groups], chunksize=8)):
            for i, c in zip(group, got):
                clips[i] = c
            done += len(group)
            if done // 2000 != (done - len(group)) // 2000:
                print(f"voices: {done} of {len(jobs)} spoken", flush=True)
    return clips


def save(path, jobs, clips):
    offsets = np.cumsum([0] + [len(c) for c in clips]).astype(np.int64)
    np.savez(path, samples=np.concatenate(clips), offsets=offsets, texts=np.array([j[0] for j in jobs]),
             synths=np.array([j[1] for j in jobs]), voices=np.array([j[2] for j in jobs]),
             speeds=np.array([j[3] for j in jobs]), pitches=np.array([j[4] for j in jobs]),
             effects=np.array([j[5] for j in jobs]))
    return offsets[-1] / 16000.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--seed", type=int, default=39)
    ap.add_argument("--extra-every", type=int, default=2)
    ap.add_argument("--short-copies", type=int, default=8)
    ap.add_argument("--jobs", type=int, default=6)
    ap.add_argument("--no-install", action="store_true")
    ap.add_argument("--heldout-only", action="store_true", help="write heldout.npz and heldout_seen_voices.npz only")
    args = ap.parse_args()
    if not args.no_install:
        install()
    rng = random.Random(args.seed)
    read = lambda name: [l.strip() for l in open(os.path.join(args.corpus, name)) if l.strip()]
    held = set(read("heldout.txt")) | set(read("everyday_heldout.txt"))
    # The documentation sentences (the old model's) half by espeak-ng; the everyday ones and the
    # short utterances by all three synthesizers alike.
    texts = read("train.txt") + read("extra.txt")[::args.extra_every]
    jobs = [plan(rng, t, rng.choices(["espeak", "flite", "festival"], [0.5, 0.25, 0.25])[0]) for t in texts]
    texts = read("everyday.txt") + read("short.txt") * args.short_copies
    jobs += [plan(rng, t, rng.choice(["espeak", "flite", "festival"])) for t in texts]
    jobs = [j for j in jobs if j[0] not in held]
    # The held-out everyday sentences, clean, once per synthesizer: in held-out voices (the
    # training log's held-out figure) and in training voices (which picks the best checkpoint).
    everyday_held = read("everyday_heldout.txt")
    for name, voices in (("heldout", HELDOUT), ("heldout_seen_voices", None)):
        sets = []
        for synth in ("espeak", "flite", "festival"):
            for t in everyday_held:
                j = plan(rng, t, synth)
                if voices:
                    accent = j[2].split("+")[0]
                    j = (t, synth, f"{accent}+{rng.choice(voices[synth])}" if synth == "espeak" else rng.choice(voices[synth]),
                         j[3], j[4], "")
                sets.append(j[:5] + ("",))
        save(os.path.join(args.corpus, name + ".npz"), sets, speak_all(sets, args.jobs))
    if args.heldout_only:
        return
    clips = speak_all(jobs, args.jobs)
    secs = save(os.path.join(args.corpus, "train.npz"), jobs, clips)
    counts = {s: sum(j[1] == s for j in jobs) for s in ("espeak", "flite", "festival")}
    print(f"voices: {len(jobs)} training utterances ({secs / 3600:.2f} h): {counts}")


if __name__ == "__main__":
    main()
