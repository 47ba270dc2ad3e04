#!/usr/bin/env python3
"""PyTorch reference of the sensevoice network, computed in float64 on the weights of a GGUF model
file, for the engine's sensevoice tests: the filterbank front end (frame mean removed,
pre-emphasis 0.97, Hamming window, power spectrum, triangular filters linear in Hz between
mel-spaced edges, natural log with a floor), low-frame-rate stacking and CMVN; four prefix rows of
the embedding table in front of the frames, scaled by sqrt(d_model) plus a sinusoidal position
table; the first SAN-M block without its attention residual, the other blocks, the two norms, the
"tp" blocks and the CTC head's log-probabilities.
  sensevoice.py run MODEL.gguf IN OUT
IN (array files of blocks.py) holds "audio" ([n] samples), "lid" and "textnorm" ([1] prefix rows).
OUT holds "features" ([T, I]), "enc.out" ([T + 4, d]) and "ctc.log_probs" ([T + 4, V]).
Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a memory
kernel [d, 1, K].
"""
import argparse
import math
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402


def key(keys, name, default=None):
    return keys[name].value if name in keys else default


def mel(f):
    return 1127.0 * math.log(1.0 + f / 700.0)


def hz(m):
    return 700.0 * (math.exp(m / 1127.0) - 1.0)


class SenseVoice:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.w = {k: torch.tensor(v, dtype=torch.float64) for k, v in tensors.items()}
        e, f = "stt.sensevoice.encoder.", "stt.frontend."
        self.n_blocks = key(keys, e + "n_blocks")
        self.tp_blocks = key(keys, e + "tp_blocks")
        self.d = key(keys, e + "d_model")
        self.heads = key(keys, e + "n_heads")
        self.kernel = key(keys, e + "kernel_size")
        self.mels = key(keys, f + "num_mels")
        self.rate = key(keys, f + "sample_rate")
        self.win = key(keys, f + "win_length")
        self.hop = key(keys, f + "hop_length")
        self.lfr_m = key(keys, f + "lfr_m")
        self.lfr_n = key(keys, f + "lfr_n")
        self.upscale = key(keys, f + "upscale_samples", True)

    def filterbank(self, n_fft):
        bins = n_fft // 2 + 1
        lo, hi = mel(20.0), mel(self.rate / 2.0)
        fb = torch.zeros(self.mels, bins, dtype=torch.float64)
        for c in range(self.mels):
            left, centre, right = (hz(lo + (c + j) * (hi - lo) / (self.mels + 1)) for j in range(3))
            for k in range(bins):
                f = k * self.rate / n_fft
                if left < f <= centre:
                    fb[c, k] = (f - left) / (centre - left)
                elif centre < f < right:
                    fb[c, k] = (right - f) / (right - centre)
        return fb

    def features(self, audio):
        L, hop = self.win, self.hop
        x = audio * (32768.0 if self.upscale else 1.0)
        frames = (x.shape[0] - L) // hop + 1
        x = torch.stack([x[t * hop:t * hop + L] for t in range(frames)])
        x = x - x.mean(dim=1, keepdim=True)
        x = torch.cat([x[:, :1] * (1 - 0.97), x[:, 1:] - 0.97 * x[:, :-1]], dim=1)
        i = torch.arange(L, dtype=torch.float64)
        x = x * (0.54 - 0.46 * torch.cos(2 * math.pi * i / (L - 1)))
        n_fft = 1
        while n_fft < L:
            n_fft *= 2
        power = torch.fft.rfft(x, n=n_fft).abs() ** 2
        logmel = torch.log(torch.clamp(power @ self.filterbank(n_fft).T, min=1.1920929e-07))
        T = (frames + self.lfr_n - 1) // self.lfr_n
        rows = []
        for s in range(T):
            idx = [min(max(s * self.lfr_n + k - (self.lfr_m - 1) // 2, 0), frames - 1) for k in range(self.lfr_m)]
            rows.append(logmel[idx].reshape(-1))
        feats = torch.stack(rows)
        return (feats + self.w["frontend.cmvn.shift"]) * self.w["frontend.cmvn.scale"]

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], self.w[name + ".bias"], 1e-12)

    def attention(self, x, p):
        w, d, h = self.w, self.d, self.heads
        qkv = x @ w[p + "attn.qkv.weight"].T + w[p + "attn.qkv.bias"]
        q, k, v = qkv[:, :d], qkv[:, d:2 * d], qkv[:, 2 * d:]
        mem = F.conv1d(v.T[None], w[p + "attn.fsmn.weight"], padding=(self.kernel - 1) // 2, groups=d)[0].T + v
        split = lambda t: t.view(t.shape[0], h, d // h).transpose(0, 1)  # noqa: E731
        scores = split(q) @ split(k).transpose(-1, -2) / (d // h) ** 0.5
        out = (torch.softmax(scores, dim=-1) @ split(v)).transpose(0, 1).reshape(x.shape[0], d)
        return out @ w[p + "attn.out.weight"].T + w[p + "attn.out.bias"] + mem

    def ffn(self, x, p):
        w = self.w
        h = F.relu(x @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"])
        return h @ w[p + "ffn.fc2.weight"].T + w[p + "ffn.fc2.bias"]

    def block(self, x, p, residual=True):
        a = self.attention(self.norm(x, p + "norm_attn"), p)
        x = x + a if residual else a
        return x + self.ffn(self.norm(x, p + "norm_ffn"), p)

    def positions(self, count, dim):
        half = dim // 2
        inv = torch.exp(-math.log(10000.0) * torch.arange(half, dtype=torch.float64) / (half - 1))
        a = torch.arange(1, count + 1, dtype=torch.float64)[:, None] * inv[None]
        return torch.cat([torch.sin(a), torch.cos(a)], dim=1)

    def encode(self, feats, lid, textnorm):
        table = self.w["enc.embed.weight"]
        x = torch.cat([table[[lid, 1, 2, textnorm]], feats])
        x = x * math.sqrt(self.d) + self.positions(x.shape[0], x.shape[1])
        x = self.block(x, "enc.encoders0.0.", residual=False)
        for i in range(self.n_blocks - 1):
            x = self.block(x, f"enc.encoders.{i}.")
        x = self.norm(x, "enc.after_norm")
        for i in range(self.tp_blocks):
            x = self.block(x, f"enc.tp_encoders.{i}.")
        return self.norm(x, "enc.tp_norm")

    def ctc(self, enc):
        return torch.log_softmax(enc @ self.w["ctc.head.weight"].T + self.w["ctc.head.bias"], dim=-1)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    args = ap.parse_args()
    model = SenseVoice(args.model)
    inputs = blocks.read(args.src)
    feats = model.features(inputs["audio"])
    enc = model.encode(feats, int(inputs["lid"][0]), int(inputs["textnorm"][0]))
    blocks.write(args.dst, {"features": feats, "enc.out": enc, "ctc.log_probs": model.ctc(enc)})
    return 0


if __name__ == "__main__":
    sys.exit(main())
