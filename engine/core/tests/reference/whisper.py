#!/usr/bin/env python3
"""PyTorch reference of the whisper network (two convolutions and pre-norm transformer encoder
blocks; a decoder with causal self-attention, cross-attention and the tied output projection),
computed in float64 on the weights of a GGUF model file, for the engine's whisper tests.
  whisper.py run MODEL.gguf IN OUT
IN (array files of blocks.py) holds "mel" ([n_mels, T], channel-major as the mel front end
returns it) and optionally "tokens" ([n], token ids as floats). OUT holds "enc.conv2.out",
"enc.final" ([T/2, D]) and, with tokens, "dec.logits" ([n, V], log-probabilities of the
decoder over the whole sequence given the encoder output).
  whisper.py greedy MODEL.gguf IN OUT
IN holds "mel" ([n_mels, T] of one window), "ids" ([4]: SOT, transcribe, no-timestamps and
end-of-text ids), "languages" ([k] language token ids) and optionally "language" ([1], the given
language token; else the language token with the largest log-probability after SOT, first on
ties). The decoder then picks greedily after [SOT, language, transcribe, no-timestamps], with the
model's suppression lists (the begin list at the first pick only), until end-of-text or 256 kept
tokens (the pick after the last one still counts). OUT holds "tokens" (the kept ones), "ended",
"language", "mean" (the mean log-probability per pick) and "ratio" (the deflate compression
ratio of the kept tokens, with end-of-text when it ended, each id written little-endian in the
fewest bytes that hold the vocabulary size).
Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a
convolution kernel [C_out, C_in, 3], a position table [positions, D].
"""
import argparse
import math
import os
import sys
import zlib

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
        return self.attend(x, *self.keys_values(src, prefix), prefix, heads, mask)

    def keys_values(self, src, prefix):
        return self.lin(src, prefix + ".k", bias=False), self.lin(src, prefix + ".v")

    def attend(self, x, k, v, prefix, heads, mask=None):
        """x [Tq, D] attends to the keys and values k, v [Tk, D]."""
        q = self.lin(x, prefix + ".q")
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


    def step(self, token, pos, enc, cache):
        """One token at position pos after the ones in `cache` (per block: the self keys and values
        so far, and the cross keys and values of enc, made on first use) → log-probabilities [V]."""
        emb = self.w["dec.token_embd.weight"]
        x = emb[token][None] + self.w["dec.pos_emb.weight"][pos][None]
        for i in range(self.dec_layers):
            p = f"dec.blocks.{i}."
            if len(cache) <= i:
                cache.append({"self": None, "cross": self.keys_values(enc, p + "cross_attn")})
            c = cache[i]
            h = self.norm(x, p + "norm_self")
            k, v = self.keys_values(h, p + "self_attn")
            c["self"] = (k, v) if c["self"] is None else (torch.cat([c["self"][0], k]), torch.cat([c["self"][1], v]))
            x = x + self.attend(h, *c["self"], p + "self_attn", self.dec_heads)
            x = x + self.attend(self.norm(x, p + "norm_cross"), *c["cross"], p + "cross_attn", self.dec_heads)
            x = x + self.ffn(self.norm(x, p + "norm_ffn"), p + "ffn")
        return torch.log_softmax(self.norm(x, "dec.final_norm") @ emb.T, dim=-1)[0]


def greedy(model, keys, inputs, cap=256):
    _, enc = model.encode(inputs["mel"])
    sot, transcribe, no_timestamps, eot = [int(t) for t in inputs["ids"].round().long()]
    if "language" in inputs:
        language = int(inputs["language"].round().long()[0])
    else:
        lp = model.step(sot, 0, enc, [])
        language = -1
        for t in inputs["languages"].round().long().tolist():
            if language < 0 or lp[t] > lp[language]:
                language = t
    prefix = [sot, language, transcribe, no_timestamps]
    vocab = model.w["dec.token_embd.weight"].shape[0]
    suppress = list(key(keys, "stt.whisper.suppress_tokens"))
    begin = list(key(keys, "stt.whisper.begin_suppress_tokens"))
    tokens, total, count, ended = [], 0.0, 0, False
    cache = []
    for pos, t in enumerate(prefix):
        lp = model.step(t, pos, enc, cache)
    while True:
        for t in suppress + (begin if count == 0 else []):
            if 0 <= t < vocab:
                lp[t] = float("-inf")
        pick = int(torch.argmax(lp))
        total += float(torch.log_softmax(lp, dim=-1)[pick])
        count += 1
        if len(tokens) == cap:
            break
        if pick == eot:
            ended = True
            break
        tokens.append(pick)
        lp = model.step(pick, len(prefix) + len(tokens) - 1, enc, cache)
    width = int(math.floor(math.log2(vocab) / 8)) + 1
    raw = b"".join(t.to_bytes(width, "little") for t in tokens + ([eot] if ended else []))
    ratio = len(raw) / len(zlib.compress(raw)) if raw else 0.0
    as_array = lambda v: torch.tensor(v, dtype=torch.float64)  # noqa: E731
    return {"tokens": as_array(tokens), "ended": as_array([1.0 if ended else 0.0]), "language": as_array([language]),
            "mean": as_array([total / count]), "ratio": as_array([ratio])}


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    g = sub.add_parser("greedy")
    g.add_argument("model")
    g.add_argument("src")
    g.add_argument("dst")
    args = ap.parse_args()
    model = Whisper(args.model)
    inputs = blocks.read(args.src)
    if args.cmd == "greedy":
        torch.set_num_threads(1)  # hundreds of one-token steps: threads only add waiting
        keys, _, _ = gguf.read(args.model)
        blocks.write(args.dst, greedy(model, keys, inputs))
        return 0
    conv2, enc = model.encode(inputs["mel"])
    out = {"enc.conv2.out": conv2, "enc.final": enc}
    if "tokens" in inputs:
        out["dec.logits"] = model.decode(inputs["tokens"].round().long(), enc)
    blocks.write(args.dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
