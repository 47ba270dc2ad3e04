#!/usr/bin/env python3
"""PyTorch reference of the cohere_asr network, computed in float64 on the weights of a GGUF model
file, for the engine's cohere tests: the relative-position conformer encoder (the parakeet
reference's encoder, built with this family's settings), the projection to the decoder width,
and the transformer decoder with learned positions, self- and cross-attention and the tied head.

  cohere.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([n_mels, T], channel-major as the mel front end
returns it), "prompt" ([10] token ids as floats) and "budget" ([1], the most tokens to generate).
OUT holds "enc.pre_encode.out", "enc.block.0.out", "enc.final" ([T', D]), "enc_dec_proj.out"
([T', E]), "dec.logits" ([10, V], the decoder's output over the prompt: log-probabilities when
the file's head.log_softmax is on, else the raw scores) and "tokens" (greedy picks after the
prompt until end-of-stream or the budget; the end-of-stream id is not kept).

Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], the token
embedding [V, E], the position table [positions, E].
"""
import argparse
import math
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import parakeet  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402


def value(keys, name, default=None):
    return keys[name].value if name in keys else default


class Cohere:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.encoder = parakeet.encoder_from_gguf(keys, tensors, "stt.cohere.encoder.")
        self.w = {k: torch.tensor(v, dtype=torch.float64) for k, v in tensors.items() if not k.startswith("enc.")}
        d = "stt.cohere.decoder."
        self.layers = value(keys, d + "n_layers")
        self.heads = value(keys, d + "n_heads")
        self.relu = value(keys, d + "activation") == "relu"
        self.log_softmax = value(keys, "stt.cohere.head.log_softmax", True)
        self.eos = value(keys, "tokenizer.ggml.eos_token_id")

    def lin(self, x, name):
        return x @ self.w[name + ".weight"].T + self.w[name + ".bias"]

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], self.w[name + ".bias"], 1e-5)

    def attention(self, x, src, prefix, mask=None):
        """x [Tq, E] attends to src [Tk, E]."""
        q, k, v = self.lin(x, prefix + ".q"), self.lin(src, prefix + ".k"), self.lin(src, prefix + ".v")
        e = q.shape[-1]
        hd = e // self.heads
        split = lambda t: t.view(t.shape[0], self.heads, hd).transpose(0, 1)  # noqa: E731
        scores = split(q) @ split(k).transpose(-1, -2) / math.sqrt(hd)
        if mask is not None:
            scores = scores + mask
        out = (torch.softmax(scores, dim=-1) @ split(v)).transpose(0, 1).reshape(x.shape[0], e)
        return self.lin(out, prefix + ".out")

    def encode(self, mel, taps):
        with torch.no_grad():
            x, _ = self.encoder(mel[None], None, taps)
        out = self.lin(x[0], "enc_dec_proj")
        taps["enc_dec_proj.out"] = out
        return out

    def decode(self, tokens, enc):
        """tokens [n] → scores [n, V] over the whole sequence given the encoder output."""
        n = tokens.shape[0]
        emb = self.w["dec.embed.token.weight"]
        x = self.norm(emb[tokens] + self.w["dec.embed.pos_enc"][:n], "dec.embed.norm")
        mask = torch.triu(torch.full((n, n), float("-inf"), dtype=torch.float64), diagonal=1)
        for i in range(self.layers):
            p = f"dec.blocks.{i}."
            h = self.norm(x, p + "norm_self")
            x = x + self.attention(h, h, p + "self_attn", mask)
            x = x + self.attention(self.norm(x, p + "norm_cross"), enc, p + "cross_attn")
            h = self.lin(self.norm(x, p + "norm_ff"), p + "ff.dense_in")
            x = x + self.lin(F.relu(h) if self.relu else F.silu(h), p + "ff.dense_out")
        return self.norm(x, "dec.final_norm") @ emb.T + self.w["head.bias"]

    def logits(self, tokens, enc):
        raw = self.decode(tokens, enc)
        return torch.log_softmax(raw, dim=-1) if self.log_softmax else raw


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    args = ap.parse_args()
    torch.set_num_threads(1)
    model = Cohere(args.model)
    inputs = blocks.read(args.src)
    taps = {}
    enc = model.encode(inputs["mel"], taps)
    prompt = inputs["prompt"].round().long()
    out = {k: (v[0] if v.dim() == 3 else v) for k, v in taps.items()
           if k in ("enc.pre_encode.out", "enc.block.0.out", "enc.final", "enc_dec_proj.out")}
    out["dec.logits"] = model.logits(prompt, enc)
    budget = int(inputs["budget"][0])
    seq, picks = prompt.tolist(), []
    while len(picks) < budget:
        pick = int(torch.argmax(model.decode(torch.tensor(seq), enc)[-1]))
        if pick == model.eos:
            break
        picks.append(pick)
        seq.append(pick)
    out["tokens"] = torch.tensor(picks, dtype=torch.float64)
    blocks.write(args.dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
