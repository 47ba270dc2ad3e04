#!/usr/bin/env python3
"""PyTorch reference of the moonshine network, computed in float64 on the weights of a GGUF model
file, for the engine's moonshine tests: a convolution stem over raw samples (tanh, one-group
group norm, two GELU convolutions), pre-norm encoder blocks with rotary attention, and a decoder
with rotary causal self-attention, cross-attention, a SiLU-gated feed-forward and the tied output
projection.
  moonshine.py run MODEL.gguf IN OUT
IN (array files of blocks.py) holds "audio" ([n] samples) and optionally "tokens" ([n] ids as
floats) and "greedy" ([1], a step count). OUT holds "enc.final" ([T_enc, D]), with tokens
"dec.logits" ([n, V] log-probabilities over the whole sequence), and with a step count "greedy"
([steps] the tokens a greedy decode from the start token emits, end token included).
Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a
convolution kernel [C_out, C_in, K].
"""
import argparse
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402


def key(keys, name, default=None):
    return keys[name].value if name in keys else default


class Moonshine:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.w = {k: torch.tensor(v, dtype=torch.float64) for k, v in tensors.items()}
        p = "stt.moonshine."
        self.enc_layers = key(keys, p + "encoder.n_layers")
        self.dec_layers = key(keys, p + "decoder.n_layers")
        self.enc_heads = key(keys, p + "encoder.n_heads")
        self.dec_heads = key(keys, p + "decoder.n_heads")
        self.ffn = key(keys, p + "decoder.ffn_dim")
        self.factor = key(keys, p + "partial_rotary_factor", 0.9)
        self.theta = key(keys, p + "rope_theta", 10000.0)
        self.strides = key(keys, p + "conv_stem.strides")
        self.eps = key(keys, p + "conv_stem.groupnorm_eps", 1e-5)
        self.start = key(keys, p + "decoder_start_token_id")

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], None, 1e-5)

    def rope(self, x, heads):
        """x [T, D] split into heads; the first n_rot dimensions of each head rotate in pairs."""
        T, D = x.shape
        h = D // heads
        n_rot = int(h * self.factor) & ~1
        x = x.view(T, heads, h).clone()
        pos = torch.arange(T, dtype=torch.float64)[:, None]
        inv = self.theta ** (-torch.arange(0, n_rot, 2, dtype=torch.float64) / n_rot)
        ang = pos * inv[None]
        c, s = torch.cos(ang)[:, None, :], torch.sin(ang)[:, None, :]
        a, b = x[..., 0:n_rot:2].clone(), x[..., 1:n_rot:2].clone()
        x[..., 0:n_rot:2] = a * c - b * s
        x[..., 1:n_rot:2] = a * s + b * c
        return x.view(T, D)

    def attention(self, x, src, prefix, heads, rotary, causal):
        q = x @ self.w[prefix + ".q.weight"].T
        k = src @ self.w[prefix + ".k.weight"].T
        v = src @ self.w[prefix + ".v.weight"].T
        if rotary:
            q, k = self.rope(q, heads), self.rope(k, heads)
        d = q.shape[-1]
        split = lambda t: t.view(t.shape[0], heads, d // heads).transpose(0, 1)  # noqa: E731
        scores = split(q) @ split(k).transpose(-1, -2) / (d // heads) ** 0.5
        if causal:
            n = x.shape[0]
            scores = scores + torch.triu(torch.full((n, n), float("-inf"), dtype=torch.float64), diagonal=1)
        out = (torch.softmax(scores, dim=-1) @ split(v)).transpose(0, 1).reshape(x.shape[0], d)
        return out @ self.w[prefix + ".out.weight"].T

    def encode(self, audio):
        w = self.w
        x = torch.tanh(F.conv1d(audio[None, None], w["enc.conv.0.weight"], stride=self.strides[0]))
        x = F.group_norm(x, 1, w["enc.conv.norm.weight"], w["enc.conv.norm.bias"], self.eps)
        x = F.gelu(F.conv1d(x, w["enc.conv.1.weight"], w["enc.conv.1.bias"], stride=self.strides[1]))
        x = F.gelu(F.conv1d(x, w["enc.conv.2.weight"], w["enc.conv.2.bias"], stride=self.strides[2]))
        x = x[0].T
        for i in range(self.enc_layers):
            p = f"enc.blocks.{i}."
            x = x + self.attention(self.norm(x, p + "norm_attn"), self.norm(x, p + "norm_attn"), p + "attn",
                                   self.enc_heads, True, False)
            h = self.norm(x, p + "norm_ffn")
            h = F.gelu(h @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"])
            x = x + h @ w[p + "ffn.fc2.weight"].T + w[p + "ffn.fc2.bias"]
        return self.norm(x, "enc.final_norm")

    def decode(self, tokens, enc):
        """tokens [n] → log-probabilities [n, V]."""
        w = self.w
        emb = w["dec.token_embd.weight"]
        x = emb[tokens]
        for i in range(self.dec_layers):
            p = f"dec.blocks.{i}."
            h = self.norm(x, p + "norm_self")
            x = x + self.attention(h, h, p + "self_attn", self.dec_heads, True, True)
            x = x + self.attention(self.norm(x, p + "norm_cross"), enc, p + "cross_attn", self.dec_heads, False, False)
            u = self.norm(x, p + "norm_ffn") @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"]
            value, gate = u[:, : self.ffn], u[:, self.ffn:]
            x = x + (F.silu(gate) * value) @ w[p + "ffn.fc2.weight"].T + w[p + "ffn.fc2.bias"]
        return torch.log_softmax(self.norm(x, "dec.final_norm") @ emb.T, dim=-1)

    def greedy(self, enc, steps):
        tokens = [self.start]
        for _ in range(steps):
            tokens.append(int(self.decode(torch.tensor(tokens), enc)[-1].argmax()))
        return torch.tensor(tokens[1:], dtype=torch.float64)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    args = ap.parse_args()
    model = Moonshine(args.model)
    inputs = blocks.read(args.src)
    enc = model.encode(inputs["audio"])
    out = {"enc.final": enc}
    if "tokens" in inputs:
        out["dec.logits"] = model.decode(inputs["tokens"].round().long(), enc)
    if "greedy" in inputs:
        out["greedy"] = model.greedy(enc, int(inputs["greedy"][0]))
    blocks.write(args.dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
