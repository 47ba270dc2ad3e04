"""What the family references share: a GGUF file's keys and its weights in float64, and their
command line `NAME.py run MODEL IN OUT` (array files of blocks.py)."""
import argparse

import numpy as np
import torch

import blocks
import parakeet_gguf as gguf


def load_model(path):
    """A getter of the file's key values, and its tensors as float64 tensors in NumPy order."""
    keys, tensors, _ = gguf.read(path)
    weights = {k: torch.tensor(np.array(t), dtype=torch.float64) for k, t in tensors.items()}
    return (lambda k: keys[k].value), weights


def run_args():
    """The command line `run MODEL IN OUT` with torch on one thread: the model's path, the input
    arrays and the output path."""
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    for name in ("model", "src", "dst"):
        r.add_argument(name)
    args = ap.parse_args()
    torch.set_num_threads(1)
    return args.model, blocks.read(args.src), args.dst
