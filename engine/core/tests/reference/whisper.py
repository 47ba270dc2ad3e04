#!/usr/bin/env python3
"""PyTorch reference of the whisper network (two convolutions and pre-norm transformer encoder
blocks; a decoder with causal self-attention, cross-attention and the tied output projection),
computed in float64 on the weights of a GGUF model file, for the engine's whisper tests.
  whisper.py run MODEL.gguf IN OUT
IN (array files of blocks.py) holds "mel" ([n_mels, T], channel-major as the mel front end
returns it) and optionally "tokens" ([n], token ids as floats). OUT holds "enc.conv2.out",
"enc.final" ([T/2, D]) and, with tokens, "dec.logits" ([n, V], log-probabilities of the
decoder over the whole sequence given the encoder output).
Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a
convolution kernel [C_out, C_in, 3], a position table [positions, D].
"""
import argparse
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402


def key(keys, name):
    return keys[name].value


class Whisper:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.w = {k: torch.tensor(v, dtype=torch.float64) for k, v in tensors.items()}
        self.enc_layers = key(keys, "stt.whisper.encoder.n_layers")
        self.dec_layers = key(keys, "stt.whisper.decoder.n_layers")
        self.enc_heads = key(keys, "stt.whisper.encoder.n_heads")
        self.dec_heads = key(keys, "stt.whisper.decoder.n_heads")

    def lin(self, x, name, bias=True):
        y = x @ self.w[name + ".weight"].T
        return y + self.w[name + ".bias"] if bias else y

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], self.w[name + ".bias"], 1e-5)

    def attention(self, x, src, prefix, heads, mask=None):
        """x [Tq, D], src [Tk, D]; the key projection has no bias."""
        q = self.lin(x, prefix + ".q")
        k = self.lin(src, prefix + ".k", bias=False)
        v = self.lin(src, prefix + ".v")
        d = q.shape[-1]
        split = lambda t: t.view(t.shape[0], heads, d // heads).transpose(0, 1)  # noqa: E731
        scores = split(q) @ split(k).transpose(-1, -2) / (d // heads) ** 0.5
        if mask is not None:
            scores = scores + mask
        out = (torch.softmax(scores, dim=-1) @ split(v)).transpose(0, 1).reshape(x.shape[0], d)
        return self.lin(out, prefix + ".out")

    def ffn(self, x, prefix):
        return self.lin(F.gelu(self.lin(x, prefix + ".fc1")), prefix + ".fc2")

    def encode(self, mel):
        """mel [M, T] → conv2 output and encoder output, both [T/2, D]."""
        x = F.gelu(F.conv1d(mel[None], self.w["enc.conv.0.weight"], self.w["enc.conv.0.bias"], padding=1))
        x = F.gelu(F.conv1d(x, self.w["enc.conv.1.weight"], self.w["enc.conv.1.bias"], stride=2, padding=1))
        conv2 = x[0].T
        x = conv2 + self.w["enc.pos_emb.weight"][: conv2.shape[0]]
        for i in range(self.enc_layers):
            p = f"enc.blocks.{i}."
            x = x + self.attention(self.norm(x, p + "norm_attn"), self.norm(x, p + "norm_attn"), p + "attn",
                                   self.enc_heads)
            x = x + self.ffn(self.norm(x, p + "norm_ffn"), p + "ffn")
        return conv2, self.norm(x, "enc.final_norm")

    def decode(self, tokens, enc):
        """tokens [n] → log-probabilities [n, V]."""
        n = tokens.shape[0]
        emb = self.w["dec.token_embd.weight"]
        x = emb[tokens] + self.w["dec.pos_emb.weight"][:n]
        mask = torch.triu(torch.full((n, n), float("-inf"), dtype=torch.float64), diagonal=1)
        for i in range(self.dec_layers):
            p = f"dec.blocks.{i}."
            h = self.norm(x, p + "norm_self")
            x = x + self.attention(h, h, p + "self_attn", self.dec_heads, mask)
            x = x + self.attention(self.norm(x, p + "norm_cross"), enc, p + "cross_attn", self.dec_heads)
            x = x + self.ffn(self.norm(x, p + "norm_ffn"), p + "ffn")
        return torch.log_softmax(self.norm(x, "dec.final_norm") @ emb.T, dim=-1)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    args = ap.parse_args()
    model = Whisper(args.model)
    inputs = blocks.read(args.src)
    conv2, enc = model.encode(inputs["mel"])
    out = {"enc.conv2.out": conv2, "enc.final": enc}
    if "tokens" in inputs:
        out["dec.logits"] = model.decode(inputs["tokens"].round().long(), enc)
    blocks.write(args.dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
