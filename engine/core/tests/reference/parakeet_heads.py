#!/usr/bin/env python3
"""PyTorch reference of the parakeet transducer heads (LSTM prediction network, joint network,
greedy TDT and RNN-T decoding), for the engine's decoder tests.

  parakeet_heads.py decode MODEL.gguf IN OUT
  parakeet_heads.py window MODEL.gguf IN OUT

decode: IN holds "enc" ([T, D], encoder frames as the engine hands them to its decoder). OUT holds
"joint.start" ([T, N]: the joint's logits of the start state at every frame) and "tokens"
([n, 3]: token, frame and duration of every decoded symbol), computed in float64.
window: the encoder over one buffered-streaming window. IN holds "mel" ([n_mels, T]) and "window"
([4]: left, chunk and right context and the valid length, in encoder frames); OUT holds
"enc.final" ([T', D]); frames from the valid length on are not meaningful.
"""
import os
import sys

import numpy as np
import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import parakeet  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402
from blocks import read, write  # noqa: E402


def value(keys, name, default=None):
    return keys[name].value if name in keys else default


class Heads:
    def __init__(self, path):
        keys, t, _ = gguf.read(path)
        d = lambda n: torch.from_numpy(np.array(t[n], dtype=np.float64))  # noqa: E731
        self.kind = value(keys, "stt.parakeet.head_kind", "tdt")
        self.V = int(value(keys, "stt.parakeet.predictor.vocab"))
        self.layers = int(value(keys, "stt.parakeet.predictor.n_layers"))
        self.H = int(value(keys, "stt.parakeet.predictor.hidden"))
        self.durations = [int(x) for x in value(keys, "stt.parakeet.tdt.durations", [])] if self.kind == "tdt" else []
        self.max_symbols = int(value(keys, "stt.parakeet.tdt.max_symbols", 10))
        self.activation = value(keys, "stt.parakeet.joint.activation", "relu")
        self.embed = d("pred.embed.weight")
        self.lstm = [(d(f"pred.lstm.{l}.Wx"), d(f"pred.lstm.{l}.Wh"), d(f"pred.lstm.{l}.bias")) for l in range(self.layers)]
        self.enc_w, self.enc_b = d("joint.enc.weight"), d("joint.enc.bias")
        self.pred_w, self.pred_b = d("joint.pred.weight"), d("joint.pred.bias")
        self.out_w, self.out_b = d("joint.out.weight"), d("joint.out.bias")

    def zero_state(self):
        return [(torch.zeros(self.H, dtype=torch.float64), torch.zeros(self.H, dtype=torch.float64))
                for _ in range(self.layers)]

    def predict(self, token, state):
        x = self.embed[token] if token >= 0 else torch.zeros(self.H, dtype=torch.float64)
        out = []
        for (wx, wh, b), (h, c) in zip(self.lstm, state):
            g = wx @ x + wh @ h + b
            H = self.H
            i, f, gg, o = torch.sigmoid(g[:H]), torch.sigmoid(g[H:2 * H]), torch.tanh(g[2 * H:3 * H]), torch.sigmoid(g[3 * H:])
            c = f * c + i * gg
            h = o * torch.tanh(c)
            out.append((h, c))
            x = h
        return out

    def joint(self, enc_proj_row, state):
        h = enc_proj_row + self.pred_w @ state[-1][0] + self.pred_b
        h = torch.relu(h) if self.activation == "relu" else torch.sigmoid(h) if self.activation == "sigmoid" else torch.tanh(h)
        return self.out_w @ h + self.out_b

    def greedy(self, proj):
        T = proj.shape[0]
        blank, ms = self.V - 1, (self.max_symbols if self.kind == "tdt" else 10)
        cap = 16 * T + 1024
        committed, t, s, v, it, out = self.zero_state(), 0, 0, -1, 0, []
        candidate = self.predict(v, committed)
        while t < T and it < cap:
            logits = self.joint(proj[t], candidate)
            k = int(torch.argmax(logits[:self.V]))
            if self.kind == "rnnt":
                it += 1
                if k == blank:
                    s, t = 0, t + 1
                    continue
                out.append((k, t, 1))
                committed, v = candidate, k
                candidate = self.predict(v, committed)
                s += 1
                if s >= ms:
                    s, t = 0, t + 1
                continue
            nd = len(self.durations)
            dur = self.durations[0] if nd < 2 else self.durations[int(torch.argmax(logits[self.V:self.V + nd]))]
            if k != blank:
                out.append((k, t, dur))
                committed, v = candidate, k
                candidate = self.predict(v, committed)
            t += dur
            if dur > 0:
                s, it = 0, it + 1
            else:
                s1 = s + 1
                if ms >= 1 and s1 >= ms:
                    t, s, it = t + 1, 0, it + 1
                elif k == blank and ms >= 1 and it + 1 + (ms - s1) < cap:
                    t, s, it = t + 1, 0, it + 1 + (ms - s1)
                else:
                    s, it = s1, it + 1
        return out


def decode(model_path, src, dst):
    heads = Heads(model_path)
    enc = read(src)["enc"]
    proj = enc @ heads.enc_w.T + heads.enc_b
    start = heads.predict(-1, heads.zero_state())
    logits = torch.stack([heads.joint(proj[t], start) for t in range(proj.shape[0])])
    tokens = heads.greedy(proj)
    write(dst, {"joint.start": logits,
                "tokens": torch.tensor(tokens, dtype=torch.float64).reshape(len(tokens), 3)})


def window_mask(t, left, chunk, right, valid):
    """The buffered window's additive mask: row i < valid sees its chunk's start − left up to the
    chunk's end + right (and below valid); other rows see nothing."""
    mask = torch.full((t, t), parakeet.NEG, dtype=torch.float64)
    for i in range(min(t, valid)):
        s = (i // chunk) * chunk
        lo, hi = max(0, s - left), min(s + chunk - 1 + right, t - 1, valid - 1)
        mask[i, lo:hi + 1] = 0.0
    return mask


def window(model_path, src, dst):
    model, _, _ = parakeet.load(model_path)
    enc = model.enc if hasattr(model, "enc") else model
    a = read(src)
    left, chunk, right, valid = (int(v) for v in a["window"].tolist())
    with torch.no_grad():
        x = enc.pre_encode(a["mel"].unsqueeze(0), None)
        if enc.cfg.xscaling:
            x = x * (enc.cfg.d_model ** 0.5)
        t = x.shape[1]
        pos = parakeet.relative_positions(enc.cfg.d_model, 2 * t - 1, t - 1).to(x.dtype)
        mask = window_mask(t, left, chunk, right, valid).unsqueeze(0)
        keep = (torch.arange(t) < valid).unsqueeze(0)
        for block in enc.blocks:
            x = block(x, pos, mask, keep)
    write(dst, {"enc.final": x[0]})


if __name__ == "__main__":
    commands = {"decode": decode, "window": window}
    if len(sys.argv) != 5 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    commands[sys.argv[1]](sys.argv[2], sys.argv[3], sys.argv[4])
