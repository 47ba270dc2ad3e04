#!/usr/bin/env python3
"""PyTorch reference of the canary network, computed in float64 on the weights of a GGUF model
file, for the engine's canary tests: the relative-position conformer encoder (the parakeet
reference's blocks with this family's settings), the optional projection to the decoder width,
and the pre-norm transformer decoder with learned positions, self- and cross-attention and its
own output head.

  canary.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([n_mels, T], channel-major as the mel front end
returns it), "prompt" ([n] token ids as floats) and "budget" ([1], the most tokens to generate).
OUT holds "enc.pre_encode.out", "enc.block.<i>.out" for blocks 0, n_layers / 2 and n_layers − 1,
"enc.final" ([T', D]), "dec.logits" ([n, V], log-probabilities over the prompt given the encoder
output) and "tokens" (greedy picks after the prompt until the end token or the budget; the end
token is not kept).

Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], the token
embedding and the head [V, D], the position table [positions, D].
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


class Canary:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.encoder = parakeet.encoder_from_gguf(keys, tensors, "stt.canary.encoder.")
        self.w = {k: torch.tensor(v, dtype=torch.float64) for k, v in tensors.items()
                  if k.startswith("dec.") or k.startswith("enc.proj.")}
        d = "stt.canary.decoder."
        self.layers = value(keys, d + "n_layers")
        self.heads = value(keys, d + "n_heads")
        self.relu = value(keys, d + "activation") == "relu"
        self.proj = value(keys, d + "encoder_decoder_proj", False)
        self.eos = value(keys, "tokenizer.ggml.eos_token_id", value(keys, "stt.canary.special.endoftext_id"))

    def lin(self, x, name):
        return x @ self.w[name + ".weight"].T + self.w[name + ".bias"]

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], self.w[name + ".bias"], 1e-5)

    def attention(self, x, src, prefix, mask=None):
        """x [Tq, D] attends to src [Tk, D]."""
        q, k, v = self.lin(x, prefix + ".q"), self.lin(src, prefix + ".k"), self.lin(src, prefix + ".v")
        d = q.shape[-1]
        hd = d // self.heads
        split = lambda t: t.view(t.shape[0], self.heads, hd).transpose(0, 1)  # noqa: E731
        scores = split(q) @ split(k).transpose(-1, -2) / math.sqrt(hd)
        if mask is not None:
            scores = scores + mask
        out = (torch.softmax(scores, dim=-1) @ split(v)).transpose(0, 1).reshape(x.shape[0], d)
        return self.lin(out, prefix + ".o")

    def encode(self, mel, taps):
        """mel [n_mels, T] → [T', D], with the block outputs the engine dumps in `taps`."""
        enc = self.encoder
        n = len(enc.blocks)
        with torch.no_grad():
            x = enc.pre_encode(mel[None], None)
            taps["enc.pre_encode.out"] = x[0]
            t = x.shape[1]
            pos = parakeet.relative_positions(enc.cfg.d_model, 2 * t - 1, t - 1).to(x.dtype)
            for i, block in enumerate(enc.blocks):
                x = block(x, pos, None, None)
                if i in (0, n // 2, n - 1):
                    taps[f"enc.block.{i}.out"] = x[0]
        x = x[0]
        if self.proj:
            x = self.lin(x, "enc.proj")
        taps["enc.final"] = x
        return x

    def decode(self, tokens, enc):
        """tokens [n] → raw scores [n, V] over the whole sequence given the encoder output."""
        n = tokens.shape[0]
        x = self.norm(self.w["dec.embed.token.weight"][tokens] + self.w["dec.embed.pos_enc"][:n], "dec.embed.norm")
        mask = torch.triu(torch.full((n, n), float("-inf"), dtype=torch.float64), diagonal=1)
        for i in range(self.layers):
            p = f"dec.layer.{i}."
            h = self.norm(x, p + "norm1")
            x = x + self.attention(h, h, p + "self_attn", mask)
            x = x + self.attention(self.norm(x, p + "norm2"), enc, p + "cross_attn")
            h = self.lin(self.norm(x, p + "norm3"), p + "ffn.up")
            x = x + self.lin(F.relu(h) if self.relu else F.silu(h), p + "ffn.down")
        return self.lin(self.norm(x, "dec.norm"), "dec.head")


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    args = ap.parse_args()
    torch.set_num_threads(1)
    model = Canary(args.model)
    inputs = blocks.read(args.src)
    out = {}
    enc = model.encode(inputs["mel"], out)
    prompt = inputs["prompt"].round().long()
    out["dec.logits"] = torch.log_softmax(model.decode(prompt, enc), dim=-1)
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
