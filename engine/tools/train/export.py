#!/usr/bin/env python3
"""Writes a training checkpoint as the parakeet GGUF file the engine loads.

  export.py CHECKPOINT DATA OUT.gguf

Weight matrices and convolution kernels are stored as F16, biases, norms and position biases
as F32; when that file would be larger than 8 MB, the matrices whose rows are whole blocks of 32
values (the feed-forward output projections at width 144) are stored as Q8_0 instead. The vocabulary comes from DATA/vocab.model. After writing, the file is read back by the
reference and its log-probabilities compared with the checkpoint's on held-out speech.
"""
import argparse
import os
import sys

import numpy as np
import torch

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "..", "core", "tests", "reference"))
import parakeet_gguf as gguf  # noqa: E402
from evaluate import load_model, load_set  # noqa: E402
from parakeet import export, load  # noqa: E402
from vocab import pieces  # noqa: E402

MAX_BYTES = 8 * 1024 * 1024
NAME = "vireth-ctc-small-en"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("checkpoint")
    ap.add_argument("data")
    ap.add_argument("out")
    args = ap.parse_args()
    model = load_model(args.checkpoint)
    p, scores, types = pieces(os.path.join(args.data, "vocab.model"))
    extra = [("general.name", gguf.string(NAME)), ("general.languages", gguf.str_array(["en"])),
             ("stt.variant", gguf.string("ctc-small-en"))]
    export(model, args.out, p, scores, types, unk_id=types.index(2), weight_type=gguf.F16, extra=extra)
    size = os.path.getsize(args.out)
    if size > MAX_BYTES:
        export(model, args.out, p, scores, types, unk_id=types.index(2), weight_type=gguf.F16, extra=extra,
               block_type=gguf.Q8_0)
        size = os.path.getsize(args.out)
    back, _, _ = load(args.out, dtype=torch.float32)
    ds = load_set(args.data, "heldout")
    f = torch.from_numpy(ds["feats"][ds["offsets"][0]:ds["offsets"][1]].astype(np.float32)).T.unsqueeze(0)
    with torch.no_grad():
        a, _ = model(f)
        b, _ = back(f)
    same = bool((a.argmax(-1) == b.argmax(-1)).float().mean() > 0.98)
    print(f"export: {args.out} {size} bytes, {sum(x.numel() for x in model.parameters())} parameters, "
          f"{len(p)} pieces + blank; read back: largest log-prob difference {(a - b).abs().max():.3g}, "
          f"{'same' if same else 'DIFFERENT'} best path")
    if size > MAX_BYTES or not same:
        print("export: FAILED (larger than 8 MB or not the same model)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
