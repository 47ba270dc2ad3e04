#!/usr/bin/env python3
"""PyTorch reference of the gigaam network, computed in float64 on the weights of a GGUF model
file, for the engine's gigaam tests: the front end (the file's window at the start of an n_fft
buffer, NumPy's real transform, the file's filterbank, the clamped natural logarithm), the two
stride-2 convolutions, the conformer blocks with rotary attention (base 5000; queries and keys
from the rotated input, values from the unrotated one), and either head: CTC log-probabilities
with greedy collapse, or the greedy RNN-T prediction/joint loop (at most 10 symbols per frame).

  gigaam.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "audio" ([n] samples) and "mel" ([n_mels, T], the engine's
features, which feed the encoder so that its comparisons do not carry the front end's rounding).
OUT holds "frontend.mel.out" ([n_mels, T] from the audio), "enc.block.0.out" and "enc.block.last"
([T2, d]), "ctc.log_probs" ([T2, nc], CTC files) and "tokens" (the emitted class ids).

Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a
convolution kernel [C_out, C_in, K].
"""
import math
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import family_run  # noqa: E402


class Gigaam:
    def __init__(self, path):
        v, self.w = family_run.load_model(path)
        e = "stt.gigaam.encoder."
        self.ctc = v("stt.gigaam.head_kind") == "ctc"
        self.layers, self.heads = v(e + "n_layers"), v(e + "n_heads")
        self.kernel, self.subs_kernel = v(e + "conv_kernel"), v(e + "subs_kernel_size")
        self.n_fft, self.win, self.hop = v("stt.frontend.n_fft"), v("stt.frontend.win_length"), v("stt.frontend.hop_length")

    def front_end(self, audio):
        x = audio.numpy().astype(np.float64)
        window = self.w["frontend.window"].numpy()
        fb = self.w["frontend.mel_filterbank"].numpy()  # [n_mels, n_bins]
        n = (len(x) - self.win) // self.hop + 1
        out = np.zeros((fb.shape[0], n))
        for i in range(n):
            buf = np.zeros(self.n_fft)
            buf[: self.win] = x[i * self.hop: i * self.hop + self.win] * window
            spec = np.fft.rfft(buf)
            power = spec.real ** 2 + spec.imag ** 2
            out[:, i] = np.log(np.clip(fb @ power, 1e-9, 1e9))
        return torch.from_numpy(out)

    def lin(self, x, name):
        return x @ self.w[name + ".weight"].T + self.w[name + ".bias"]

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], self.w[name + ".bias"], 1e-5)

    def ffn(self, x, p):
        y = self.lin(F.silu(self.lin(self.norm(x, p[:-4] + "norm_" + p[-4:-1]), p + "linear1")), p + "linear2")
        return x + 0.5 * y

    def attention(self, a, p):
        t, d = a.shape
        hd = d // self.heads
        pos = torch.arange(t, dtype=torch.float64)
        r = blocks.rope_neox(a.view(t, self.heads, hd), pos, 5000.0).reshape(t, d)
        split = lambda z: z.view(t, self.heads, hd).transpose(0, 1)  # noqa: E731
        q, k, v = split(self.lin(r, p + "linear_q")), split(self.lin(r, p + "linear_k")), split(self.lin(a, p + "linear_v"))
        out = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(hd), dim=-1) @ v
        return self.lin(out.transpose(0, 1).reshape(t, d), p + "linear_out")

    def conv(self, x, p):
        y = F.conv1d(x.T[None], self.w[p + "pointwise1.weight"], self.w[p + "pointwise1.bias"])
        y = F.glu(y, dim=1)
        d = y.shape[1]
        y = F.conv1d(y, self.w[p + "depthwise.weight"], self.w[p + "depthwise.bias"], padding=(self.kernel - 1) // 2,
                     groups=d)
        y = F.layer_norm(y[0].T, (d,), self.w[p + "ln.weight"], self.w[p + "ln.bias"], 1e-5)
        y = F.silu(y).T[None]
        return F.conv1d(y, self.w[p + "pointwise2.weight"], self.w[p + "pointwise2.bias"])[0].T

    def encode(self, mel, taps):
        pad = (self.subs_kernel - 1) // 2
        x = mel[None]
        for c in ("0", "2"):
            x = F.relu(F.conv1d(x, self.w[f"enc.pre_encode.conv.{c}.weight"], self.w[f"enc.pre_encode.conv.{c}.bias"],
                                stride=2, padding=pad))
        x = x[0].T  # [T2, d]
        for i in range(self.layers):
            p = f"enc.blocks.{i}."
            x = self.ffn(x, p + "ff1.")
            x = x + self.attention(self.norm(x, p + "norm_attn"), p + "attn.")
            x = x + self.conv(self.norm(x, p + "norm_conv"), p + "conv.")
            x = self.ffn(x, p + "ff2.")
            x = self.norm(x, p + "norm_out")
            if i == 0:
                taps["enc.block.0.out"] = x
        taps["enc.block.last"] = x
        return x

    def ctc_log_probs(self, x):
        return torch.log_softmax(x @ self.w["head.ctc.weight"][:, :, 0].T + self.w["head.ctc.bias"], dim=-1)

    def rnnt(self, x, max_symbols=10):
        p_enc = self.lin(x, "joint.enc")
        nc = self.w["joint.out.bias"].shape[0]
        hidden = self.w["pred.lstm.0.Wh"].shape[1]
        h, c = torch.zeros(hidden, dtype=torch.float64), torch.zeros(hidden, dtype=torch.float64)
        inp = torch.zeros(hidden, dtype=torch.float64)
        ids = []
        for t in range(x.shape[0]):
            for _ in range(max_symbols):
                g = self.w["pred.lstm.0.bias"] + self.w["pred.lstm.0.Wx"] @ inp + self.w["pred.lstm.0.Wh"] @ h
                i, f, u, o = g.view(4, hidden)
                c2 = torch.sigmoid(f) * c + torch.sigmoid(i) * torch.tanh(u)
                h2 = torch.sigmoid(o) * torch.tanh(c2)
                q = self.lin(h2, "joint.pred")
                k = int(torch.argmax(self.lin(F.relu(p_enc[t] + q), "joint.out")))
                if k == nc - 1:
                    break
                ids.append(k)
                h, c, inp = h2, c2, self.w["pred.embed.weight"][k]
        return ids


def main():
    path, inputs, dst = family_run.run_args()
    model = Gigaam(path)
    taps = {}
    out = {"frontend.mel.out": model.front_end(inputs["audio"])}
    with torch.no_grad():
        x = model.encode(inputs["mel"].double(), taps)
        out.update(taps)
        if model.ctc:
            lp = model.ctc_log_probs(x)
            out["ctc.log_probs"] = lp
            best, prev, ids = lp.argmax(dim=-1).tolist(), -1, []
            for k in best:
                if k != prev and k != lp.shape[1] - 1:
                    ids.append(k)
                prev = k
        else:
            ids = model.rnnt(x)
    out["tokens"] = torch.tensor(ids, dtype=torch.float64)
    blocks.write(dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
