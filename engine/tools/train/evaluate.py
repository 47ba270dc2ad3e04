#!/usr/bin/env python3
"""Held-out word error rate of the small speech model, computed by the PyTorch reference.

  evaluate.py MODEL DATA [--set heldout] [--show N]

MODEL is a training checkpoint (.pt) or the exported GGUF file (read back by the reference, so
this also checks the export). DATA is the corpus directory after `train.py prepare`. The set
"heldout" holds the held-out sentences in held-out voices (heldout.tsv lists them, for a test
that speaks them again with espeak-ng); "heldout_seen_voices" the same sentences in training
voices.
"""
import argparse
import os
import sys

import numpy as np
import torch

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "..", "core", "tests", "reference"))


def load_set(data, name):
    z = np.load(os.path.join(data, name + ".feats.npz"))
    return {k: z[k] for k in ("feats", "offsets", "lengths", "texts")}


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


def main():
    import sentencepiece as spm
    ap = argparse.ArgumentParser()
    ap.add_argument("model")
    ap.add_argument("data")
    ap.add_argument("--set", default="heldout")
    ap.add_argument("--show", type=int, default=5)
    args = ap.parse_args()
    torch.set_num_threads(4)
    sp = spm.SentencePieceProcessor(model_file=os.path.join(args.data, "vocab.model"))
    wer, pairs = word_error_rate(load_model(args.model), load_set(args.data, args.set), sp)
    for ref, hyp in pairs[:args.show]:
        print(f"ref: {ref}\nhyp: {hyp}")
    stops = sum(h.endswith(".") for _, h in pairs)
    print(f"{args.set}: {len(pairs)} utterances, word error rate {100 * wer:.1f} %, "
          f"{stops} end with a full stop")


if __name__ == "__main__":
    main()
