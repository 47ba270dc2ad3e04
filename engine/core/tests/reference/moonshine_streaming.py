#!/usr/bin/env python3
"""PyTorch reference of the streaming moonshine encoder, computed in float64 on the weights of a
GGUF model file, for the engine's moonshine_streaming tests: raw samples cut into frames, each frame
normalised on its own, compressed by asinh(e^k x), a linear embedding with SiLU, two causal
convolutions (four zero frames in front, kernel 5, stride 2; SiLU after the first), then pre-norm
blocks with sliding-window attention (no positions) and a GELU feed-forward, and a final norm; the
adapter (position rows added, an optional projection) and a decoder with rotary causal
self-attention, cross-attention, a SiLU-gated feed-forward and its own output head.
  moonshine_streaming.py run MODEL.gguf IN OUT
IN (array files of blocks.py) holds "audio" ([n] samples, a multiple of the frame length) and
optionally "tokens" ([n] ids as floats) and "greedy" ([1], a step count). OUT holds "enc.final"
([T_enc, d]), with tokens "dec.logits" ([n, V] log-probabilities over the whole sequence), and with
a step count "greedy" (the tokens a greedy decode from the start token emits, end token included).
Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a
convolution kernel [C_out, C_in, K].
"""
import argparse
import math
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import moonshine  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402


def key(keys, name, default=None):
    return keys[name].value if name in keys else default


class Model:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.w = {k: torch.tensor(v, dtype=torch.float64) for k, v in tensors.items()}
        p = "stt.moonshine_streaming."
        self.layers = key(keys, p + "encoder.n_layers")
        self.heads = key(keys, p + "encoder.n_heads")
        self.head_dim = key(keys, p + "encoder.head_dim")
        self.frame_len = key(keys, p + "encoder.frame_len")
        self.windows = key(keys, p + "encoder.sliding_windows")
        self.eps = key(keys, p + "cmvn_eps", 1e-6)
        self.dec_layers = key(keys, p + "decoder.n_layers")
        self.dec_heads = key(keys, p + "decoder.n_heads")
        self.ffn = key(keys, p + "decoder.ffn_dim")
        self.factor = key(keys, p + "partial_rotary_factor", 0.8)
        self.theta = key(keys, p + "rope_theta", 10000.0)
        self.start = key(keys, p + "decoder_start_token_id")

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name + ".weight"], None, 1e-5)

    def mask(self, T, left, right):
        i = torch.arange(T)[:, None]
        j = torch.arange(T)[None, :]
        seen = ((j <= i) & (i - j < left)) | ((j > i) & (j - i < right))
        return torch.where(seen, 0.0, float("-inf")).to(torch.float64)

    def attention(self, x, p, mask):
        w, h, dh = self.w, self.heads, self.head_dim
        q, k, v = (x @ w[p + f"attn.{n}.weight"].T for n in "qkv")
        split = lambda t: t.view(t.shape[0], h, dh).transpose(0, 1)  # noqa: E731
        scores = split(q) @ split(k).transpose(-1, -2) / math.sqrt(dh) + mask
        out = (torch.softmax(scores, dim=-1) @ split(v)).transpose(0, 1).reshape(x.shape[0], h * dh)
        return out @ w[p + "attn.out.weight"].T

    def conv(self, x, name):
        """x [C, T] → causal convolution, stride 2."""
        return F.conv1d(F.pad(x[None], (4, 0)), self.w[name + ".weight"], self.w[name + ".bias"], stride=2)[0]

    def encode(self, audio):
        w = self.w
        x = audio.view(-1, self.frame_len)
        mean = x.mean(dim=1, keepdim=True)
        var = ((x - mean) ** 2).mean(dim=1, keepdim=True)
        x = (x - mean) / torch.sqrt(var + self.eps)
        y = torch.exp(w["enc.embedder.comp.log_k"]) * x
        x = torch.log(y + torch.sqrt(y * y + 1))
        x = F.silu(x @ w["enc.embedder.linear.weight"].T)
        x = F.silu(self.conv(x.T, "enc.embedder.conv1"))
        x = self.conv(x, "enc.embedder.conv2").T
        for l in range(self.layers):
            p = f"enc.blocks.{l}."
            mask = self.mask(x.shape[0], self.windows[2 * l], self.windows[2 * l + 1])
            x = x + self.attention(self.norm(x, p + "norm_attn"), p, mask)
            h = F.gelu(self.norm(x, p + "norm_ffn") @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"])
            x = x + h @ w[p + "ffn.fc2.weight"].T + w[p + "ffn.fc2.bias"]
        return self.norm(x, "enc.final_norm")


    def adapt(self, enc):
        x = enc + self.w["adapter.pos_emb.weight"][: enc.shape[0]]
        return x @ self.w["adapter.proj.weight"].T if "adapter.proj.weight" in self.w else x

    # The decoder's rotary attention is the moonshine one (same weights names and keys read here).
    rope = moonshine.Moonshine.rope
    dec_attention = moonshine.Moonshine.attention

    def decode(self, tokens, memory):
        """tokens [n] → log-probabilities [n, V]."""
        w = self.w
        x = w["dec.token_embd.weight"][tokens]
        for i in range(self.dec_layers):
            p = f"dec.blocks.{i}."
            h = self.norm(x, p + "norm_self")
            x = x + self.dec_attention(h, h, p + "self_attn", self.dec_heads, True, True)
            x = x + self.dec_attention(self.norm(x, p + "norm_cross"), memory, p + "cross_attn", self.dec_heads, False,
                                       False)
            u = self.norm(x, p + "norm_ffn") @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"]
            value, gate = u[:, : self.ffn], u[:, self.ffn:]
            x = x + (F.silu(gate) * value) @ w[p + "ffn.fc2.weight"].T + w[p + "ffn.fc2.bias"]
        return torch.log_softmax(self.norm(x, "dec.final_norm") @ w["dec.lm_head.weight"].T, dim=-1)

    def greedy(self, memory, steps):
        tokens = [self.start]
        for _ in range(steps):
            tokens.append(int(self.decode(torch.tensor(tokens), memory)[-1].argmax()))
        return torch.tensor(tokens[1:], dtype=torch.float64)


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    args = ap.parse_args()
    inputs = blocks.read(args.src)
    model = Model(args.model)
    enc = model.encode(inputs["audio"])
    out = {"enc.final": enc}
    memory = model.adapt(enc)
    if "tokens" in inputs:
        out["dec.logits"] = model.decode(inputs["tokens"].round().long(), memory)
    if "greedy" in inputs:
        out["greedy"] = model.greedy(memory, int(inputs["greedy"][0]))
    blocks.write(args.dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
