#!/usr/bin/env python3
"""Held-out word error rate of the small speech model.

  evaluate.py MODEL.gguf CORPUS_DIR --cli BUILD/bin/transcribe-cli [--jobs 3] [--every 3]
  evaluate.py MODEL DATA --torch [--set heldout] [--show N]

The first form goes through the engine: the held-out sentences are spoken in held-out voices (and,
for comparison, in the training voices of flite and festival) by the synthesizers themselves, clean,
each WAV is transcribed by `transcribe-cli run`, and the word error rate is printed per voice and per
synthesizer, with the utterances whose transcript holds no word at all. Then 60 s of that speech
is transcribed in one run confined to two cores, and the speed is printed as times real time.
CORPUS_DIR holds everyday_heldout.txt (held-out everyday sentences) and heldout.tsv (held-out
sentences of the documentation's style with their espeak-ng voices); corpus/ of this directory
does.

The second form runs the PyTorch reference on DATA's prepared feature sets (train.py prepare):
MODEL is a training checkpoint (.pt) or the exported GGUF file (read back by the reference, so
this also checks the export). The set "heldout" holds the held-out sentences in held-out voices;
"heldout_seen_voices" the same sentences in training voices.
"""
import argparse
import os
import re
import sys

import numpy as np
import torch

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "core", "tests", "reference"))


def load_set(data, name):
    z = np.load(os.path.join(data, name + ".feats.npz"))
    return {k: z[k] for k in ("feats", "offsets", "lengths", "texts", "synths") if k in z}


def greedy(logp, length):
    """Best path of one utterance: argmax per frame, repeats merged, blanks (the last class) dropped."""
    ids = logp[:length].argmax(-1).tolist()
    blank = logp.shape[-1] - 1
    out, prev = [], -1
    for k in ids:
        if k != prev and k != blank:
            out.append(k)
        prev = k
    return out


def edit_distance(a, b):
    row = list(range(len(b) + 1))
    for i, x in enumerate(a, 1):
        prev, row[0] = row[0], i
        for j, y in enumerate(b, 1):
            prev, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, prev + (x != y))
    return row[-1]


def words_of(text):
    """The words of a text; the rate counts words: sentence marks and capitals are not words."""
    return text.replace(".", " ").lower().split()


def word_error_rate(model, ds, sp, batch=16):
    """(WER over the set, [(reference, hypothesis)] of the utterances with errors first)."""
    model.eval()
    dtype = next(model.parameters()).dtype
    errors, words, pairs = 0, 0, []
    n = len(ds["lengths"])
    with torch.no_grad():
        for s in range(0, n, batch):
            idx = list(range(s, min(n, s + batch)))
            lengths = torch.tensor([int(ds["lengths"][i]) for i in idx])
            mel = torch.zeros(len(idx), ds["feats"].shape[1], int(lengths.max()), dtype=dtype)
            for b, i in enumerate(idx):
                f = ds["feats"][ds["offsets"][i]:ds["offsets"][i + 1]].astype(np.float32)
                mel[b, :, :len(f)] = torch.from_numpy(f).T.to(dtype)
            logp, out_len = model(mel, lengths)
            for b, i in enumerate(idx):
                hyp = sp.decode(greedy(logp[b], int(out_len[b])))
                ref = str(ds["texts"][i])
                e = edit_distance(words_of(ref), words_of(hyp))
                errors += e
                words += len(words_of(ref))
                pairs.append((e, ref, hyp))
    pairs.sort(key=lambda p: -p[0])
    return errors / max(1, words), [(r, h) for _, r, h in pairs]


def load_model(path):
    if path.endswith(".gguf"):
        from parakeet import load
        model, _, _ = load(path, dtype=torch.float32)
        return model
    from parakeet import ParakeetConfig, ParakeetCtc
    ck = torch.load(path)
    model = ParakeetCtc(ParakeetConfig(**ck["config"]))
    model.load_state_dict(ck["model"])
    return model.eval()


def spoken_words(text):
    """The words of a transcript as the engine's tests count them: letters, digits, apostrophes."""
    return re.findall(r"[a-z0-9']+", text.lower())


def engine_sets(corpus):
    """(synthesizer, voice, held out?, [(text, job)]) of every held-out set the engine is measured on."""
    import render
    import voices
    read = lambda name: [l.strip() for l in open(os.path.join(corpus, name)) if l.strip()]
    everyday = read("everyday_heldout.txt")
    sets = []
    for v in voices.HELDOUT["espeak"]:
        jobs = [(t, "espeak", f"{render.ACCENTS[i % len(render.ACCENTS)]}+{v}", 125 + (i * 7) % 70, 25 + (i * 11) % 50, "")
                for i, t in enumerate(everyday)]
        sets.append(("espeak-ng", v, True, "everyday", jobs))
    for synth, trained in (("flite", voices.FLITE), ("festival", voices.FESTIVAL)):
        for v in voices.HELDOUT[synth] + trained:
            jobs = [(t, synth, v, 1.0, 0, "") for t in everyday]
            sets.append((synth, v, v in voices.HELDOUT[synth], "everyday", jobs))
    listed = os.path.join(corpus, "heldout.tsv")
    listed = listed if os.path.exists(listed) else os.path.join(here, "heldout.tsv")
    rows = [l.rstrip("\n").split("\t") for l in open(listed) if l.strip() and not l.startswith("#")]
    sets.append(("espeak-ng", "heldout.tsv", True, "documentation",
                 [(t, "espeak", v, int(sp), int(pi), "") for t, v, sp, pi in rows]))
    return sets


def write_wav(path, samples):
    import wave
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(samples.astype(np.int16).tobytes())


def transcribe(cli, model, wav, cores=None):
    import subprocess
    cmd = (["taskset", "-c", cores] if cores else []) + [cli, "run", model, wav]
    out = subprocess.run(cmd, capture_output=True, text=True, env=dict(os.environ, OPENBLAS_NUM_THREADS="2") if cores else None)
    if out.returncode != 0:
        raise SystemExit(f"transcribe-cli failed on {wav}: {out.stderr.strip()}")
    return out.stdout.strip()


def through_engine(args):
    import multiprocessing
    import tempfile
    import time
    import voices
    sets = engine_sets(args.corpus)
    tmp = tempfile.mkdtemp(prefix="evaluate-")
    jobs = [(k, i, j) for k, s in enumerate(sets) for i, j in enumerate(s[4]) if i % args.every == 0 or s[3] == "everyday"]
    clips = voices.speak_all([j for _, _, j in jobs], args.jobs)
    wavs = []
    for (k, i, _), c in zip(jobs, clips):
        wavs.append(os.path.join(tmp, f"{k}-{i}.wav"))
        write_wav(wavs[-1], c)
    with multiprocessing.Pool(args.jobs) as pool:
        heard = pool.starmap(transcribe, [(args.cli, args.model, w) for w in wavs])
    totals = {}
    print(f"{'synthesizer':<10} {'voice':<22} {'voice is':<9} {'sentences':<13} {'utts':>4} {'WER':>7}  no words")
    for k, (synth, voice, held, kind, _) in enumerate(sets):
        rows = [(j[0], h) for (kk, _, j), h in zip(jobs, heard) if kk == k]
        errors = sum(edit_distance(spoken_words(h), spoken_words(t)) for t, h in rows)
        words = sum(len(spoken_words(t)) for t, _ in rows)
        empty = sum(not spoken_words(h) for _, h in rows)
        print(f"{synth:<10} {voice:<22} {'held out' if held else 'trained':<9} {kind:<13} {len(rows):>4} "
              f"{100 * errors / words:6.1f} %  {empty}")
        key = (synth, held, kind)
        e, w, n = totals.get(key, (0, 0, 0))
        totals[key] = (e + errors, w + words, n + empty)
        for t, h in rows[:args.show]:
            print(f"    said: {t}\n    heard: {h}")
    print("per synthesizer:")
    for (synth, held, kind), (e, w, n) in totals.items():
        print(f"  {synth:<10} {'held-out' if held else 'training'} voices, {kind} sentences: WER {100 * e / w:.1f} % "
              f"({e} errors in {w} words; {n} transcripts without a word)")
    # Speed: 60 s of the held-out speech in one file, on two cores, model loading included.
    minute = np.concatenate(clips)[:60 * 16000]
    write_wav(os.path.join(tmp, "minute.wav"), minute)
    cores = f"0,1" if args.cores is None else args.cores
    transcribe(args.cli, args.model, os.path.join(tmp, "minute.wav"), cores)  # warm the page cache
    best = 1e9
    for _ in range(3):
        t0 = time.time()
        transcribe(args.cli, args.model, os.path.join(tmp, "minute.wav"), cores)
        best = min(best, time.time() - t0)
    print(f"speed: transcribe-cli run, {len(minute) / 16000:.0f} s of speech on cores {cores}: {best:.2f} s, "
          f"{len(minute) / 16000 / best:.1f} times real time (best of 3, model loading included)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("model")
    ap.add_argument("corpus")
    ap.add_argument("--cli", help="transcribe-cli: measure through the engine")
    ap.add_argument("--torch", action="store_true", help="measure with the PyTorch reference on prepared features")
    ap.add_argument("--set", default="heldout")
    ap.add_argument("--show", type=int, default=0)
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--every", type=int, default=3, help="every Nth utterance of heldout.tsv")
    ap.add_argument("--cores", help="the two cores of the speed run (taskset list, default 0,1)")
    args = ap.parse_args()
    if not args.torch:
        if not args.cli:
            raise SystemExit("evaluate.py: give --cli BUILD/bin/transcribe-cli, or --torch")
        return through_engine(args)
    import sentencepiece as spm
    torch.set_num_threads(4)
    sp = spm.SentencePieceProcessor(model_file=os.path.join(args.corpus, "vocab.model"))
    wer, pairs = word_error_rate(load_model(args.model), load_set(args.corpus, args.set), sp)
    for ref, hyp in pairs[:args.show or 5]:
        print(f"ref: {ref}\nhyp: {hyp}")
    stops = sum(h.endswith(".") for _, h in pairs)
    print(f"{args.set}: {len(pairs)} utterances, word error rate {100 * wer:.1f} %, "
          f"{stops} end with a full stop")


if __name__ == "__main__":
    main()
