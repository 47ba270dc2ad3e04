#!/usr/bin/env python3
"""PyTorch reference of the funasr_nano network, computed in float64 on the weights of a GGUF model
file, for the engine's funasr_nano tests: the SAN-M encoder over the stacked filterbank rows
(scaled by sqrt(d_model), sinusoidal positions from 1; the blocks of sensevoice.py), the adaptor
(two linear layers around a ReLU, then pre-norm transformer blocks with ReLU feed-forwards), and
the decoder-only language model of qwen3_asr.py over the prompt whose placeholders hold the first
adaptor rows.

  funasr_nano.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "features" ([T_lfr, d_input], the engine's front-end rows),
"prompt" (the prompt's token ids as floats), "prefix" ([1], the position of the first placeholder)
and "budget" ([1], the most tokens to generate). OUT holds "enc.encoders.0.out" and
"enc.tp_norm.out" ([T_lfr, d_model]), "adaptor.out" ([T_lfr, llm_dim]), "dec.logits_raw.prefill"
([V], the scores after the prompt's last position) and "tokens" (greedy picks from the first
generated token until end-of-stream or the budget; the end-of-stream id is not kept).
"""
import math
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402
from qwen3_asr import Qwen3Asr  # noqa: E402
from sensevoice import SenseVoice  # noqa: E402


class Decoder(Qwen3Asr):
    """The qwen3_asr language model on this family's keys and layer names."""

    def __init__(self, keys, weights):  # noqa: super().__init__ reads a file of the other family
        self.k = keys
        self.w = dict(weights)
        for name, v in weights.items():
            if name.startswith("dec.layers."):
                self.w["dec.blocks." + name[len("dec.layers."):]] = v
        self.eos = keys["tokenizer.ggml.eos_token_id"]

    def kv(self, name):
        return self.k["stt.funasr_nano." + name]


class FunasrNano:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.k = {name: kv.value for name, kv in keys.items()}
        self.w = {name: torch.tensor(np.array(v), dtype=torch.float64) for name, v in tensors.items()}
        enc = SenseVoice.__new__(SenseVoice)  # its SAN-M blocks, on this family's sizes
        enc.w = self.w
        enc.n_blocks, enc.tp_blocks = self.kv("encoder.n_blocks"), self.kv("encoder.tp_blocks")
        enc.d, enc.heads, enc.kernel = self.kv("encoder.d_model"), self.kv("encoder.n_heads"), self.kv("encoder.kernel_size")
        self.enc = enc
        self.dec = Decoder(self.k, self.w)

    def kv(self, name):
        return self.k["stt.funasr_nano." + name]

    def encoder(self, feats):
        e = self.enc
        x = feats * math.sqrt(e.d) + e.positions(feats.shape[0], feats.shape[1])
        x = e.block(x, "enc.encoders0.0.", residual=False)
        out = {}
        for i in range(e.n_blocks - 1):
            x = e.block(x, f"enc.encoders.{i}.")
            if i == 0:
                out["enc.encoders.0.out"] = x
        x = e.norm(x, "enc.after_norm")
        for i in range(e.tp_blocks):
            x = e.block(x, f"enc.tp_encoders.{i}.")
        out["enc.tp_norm.out"] = e.norm(x, "enc.tp_norm")
        return out

    def adaptor(self, x):
        w, eps = self.w, self.kv("adaptor.layer_norm_eps")
        heads = self.kv("adaptor.n_heads")
        x = F.relu(x @ w["adaptor.linear1.weight"].T + w["adaptor.linear1.bias"])
        h = x @ w["adaptor.linear2.weight"].T + w["adaptor.linear2.bias"]
        T, L = h.shape
        for b in range(self.kv("adaptor.n_blocks")):
            p = f"adaptor.blocks.{b}."
            y = F.layer_norm(h, (L,), w[p + "norm_attn.weight"], w[p + "norm_attn.bias"], eps)
            q, k, v = (y @ w[p + f"attn.{m}.weight"].T + w[p + f"attn.{m}.bias"] for m in "qkv")
            split = lambda z: z.reshape(T, heads, -1).transpose(0, 1)[None]  # noqa: E731
            a = blocks.attention(split(q), split(k), split(v))[0].transpose(0, 1).reshape(T, L)
            h = h + a @ w[p + "attn.out.weight"].T + w[p + "attn.out.bias"]
            z = F.layer_norm(h, (L,), w[p + "norm_ffn.weight"], w[p + "norm_ffn.bias"], eps)
            h = h + F.relu(z @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"]) @ w[p + "ffn.fc2.weight"].T
            h = h + w[p + "ffn.fc2.bias"]
        return h

    def run(self, feats, prompt, prefix, budget):
        out = self.encoder(feats)
        out["adaptor.out"] = self.adaptor(out["enc.tp_norm.out"])
        T_lfr = feats.shape[0]
        n_audio = (T_lfr - 1) // 8 + 1 if self.k.get("stt.funasr_nano.adaptor.use_low_frame_rate", True) else T_lfr
        embd = self.w["dec.token_embd.weight"]
        x = embd[[int(t) for t in prompt]].clone()
        x[prefix:prefix + n_audio] = out["adaptor.out"][:n_audio]
        logits = self.dec.decoder(x)
        tokens, nxt = [], int(torch.argmax(logits))
        while nxt != self.dec.eos and len(tokens) < budget:
            tokens.append(nxt)
            if len(tokens) >= budget:
                break
            x = torch.cat([x, embd[nxt][None]], dim=0)
            nxt = int(torch.argmax(self.dec.decoder(x)))
        out["dec.logits_raw.prefill"] = logits
        out["tokens"] = torch.tensor(tokens if tokens else [-1], dtype=torch.float64)
        return out


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "run":
        sys.exit(__doc__)
    model = FunasrNano(sys.argv[2])
    a = blocks.read(sys.argv[3])
    out = model.run(a["features"], a["prompt"].flatten().tolist(), int(a["prefix"].flatten()[0]),
                    int(a["budget"].flatten()[0]))
    blocks.write(sys.argv[4], out)


if __name__ == "__main__":
    main()
