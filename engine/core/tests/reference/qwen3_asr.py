#!/usr/bin/env python3
"""PyTorch reference of the qwen3_asr network, computed in float64 on the weights of a GGUF model
file, for the engine's qwen3_asr tests: the chunked convolutional encoder with its transformer
blocks and projection, and the decoder-only language model over the prompt whose audio
placeholders hold the encoder vectors (RMS norm, rotary embedding over halves, grouped key/value
heads, SwiGLU, tied head).

  qwen3_asr.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([n_mels, T], channel-major as the mel front end
returns it), "prompt" (the prompt's token ids as floats, the audio placeholders from position 9)
and "budget" ([1], the most tokens to generate). OUT holds "enc.proj.out" ([T_enc, output_dim]),
"dec.logits_raw" ([V], the scores after the prompt's last position) and "tokens" (greedy picks
from the first generated token until end-of-stream or the budget; the end-of-stream id is not
kept).
"""
import math
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402

PREFIX = 9


def after_cnn(n):
    for _ in range(3):
        n = (n + 1) // 2
    return n


def sinusoids(channels, positions):
    half = channels // 2
    inc = math.log(10000.0) / (half - 1)
    scales = torch.exp(-inc * torch.arange(half, dtype=torch.float64))
    a = torch.arange(positions, dtype=torch.float64)[:, None] * scales[None, :]
    return torch.cat([torch.sin(a), torch.cos(a)], dim=1)


class Qwen3Asr(blocks.GgufModel):
    prefix = "stt.qwen3_asr."

    def encoder(self, mel):
        w, window = self.w, self.kv("encoder.n_window")
        chunk, frames = 2 * window, mel.shape[1]
        n_chunks = (frames + chunk - 1) // chunk
        last = frames - (n_chunks - 1) * chunk
        t_enc = after_cnn(last) + (n_chunks - 1) * after_cnn(chunk)
        padded = torch.zeros(mel.shape[0], n_chunks * chunk, dtype=torch.float64)
        padded[:, :frames] = mel
        x = padded.reshape(mel.shape[0], n_chunks, chunk).permute(1, 0, 2)[:, None]  # [N, 1, mels, chunk]
        for i in range(3):
            x = F.gelu(F.conv2d(x, w[f"enc.conv.{i}.weight"], w[f"enc.conv.{i}.bias"], stride=2, padding=1))
        n, ch, h, t = x.shape
        x = x.permute(0, 3, 1, 2).reshape(n, t, ch * h) @ w["enc.conv_out.weight"].T
        x = (x + sinusoids(x.shape[-1], t)[None]).reshape(n * t, -1)[:t_enc]
        heads = self.kv("encoder.n_heads")
        for b in range(self.kv("encoder.n_layers")):
            p = f"enc.blocks.{b}."
            h1 = F.layer_norm(x, (x.shape[-1],), w[p + "norm_attn.weight"], w[p + "norm_attn.bias"], 1e-5)
            q, k, v = (h1 @ w[p + f"attn.{m}.weight"].T + w[p + f"attn.{m}.bias"] for m in "qkv")
            split = lambda z: z.reshape(z.shape[0], heads, -1).transpose(0, 1)[None]  # noqa: E731
            a = blocks.attention(split(q), split(k), split(v))[0].transpose(0, 1).reshape(x.shape)
            x = x + a @ w[p + "attn.out.weight"].T + w[p + "attn.out.bias"]
            h2 = F.layer_norm(x, (x.shape[-1],), w[p + "norm_ffn.weight"], w[p + "norm_ffn.bias"], 1e-5)
            h2 = F.gelu(h2 @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"])
            x = x + h2 @ w[p + "ffn.fc2.weight"].T + w[p + "ffn.fc2.bias"]
        x = F.layer_norm(x, (x.shape[-1],), w["enc.ln_post.weight"], w["enc.ln_post.bias"], 1e-5)
        x = F.gelu(x @ w["enc.proj1.weight"].T + w["enc.proj1.bias"])
        return x @ w["enc.proj2.weight"].T + w["enc.proj2.bias"]

    def rms(self, x, weight):
        eps = self.kv("decoder.rms_norm_eps")
        return x / torch.sqrt((x * x).mean(-1, keepdim=True) + eps) * weight

    def rope(self, x):  # x [T, heads, hd], positions 0 … T−1, halves rotated
        hd, base = x.shape[-1], self.kv("decoder.rope_theta")
        freq = base ** (-torch.arange(0, hd // 2, dtype=torch.float64) * 2 / hd)
        a = torch.arange(x.shape[0], dtype=torch.float64)[:, None] * freq[None, :]
        cos, sin = torch.cos(a)[:, None, :], torch.sin(a)[:, None, :]
        x1, x2 = x[..., : hd // 2], x[..., hd // 2:]
        return torch.cat([x1 * cos - x2 * sin, x2 * cos + x1 * sin], dim=-1)

    def decoder(self, x):  # x [T, H] → scores of the last position
        w, T = self.w, x.shape[0]
        nh, nkv, hd = self.kv("decoder.n_heads"), self.kv("decoder.n_kv_heads"), self.kv("decoder.head_dim")
        causal = torch.full((T, T), float("-inf"), dtype=torch.float64).triu(1)[None, None]
        for l in range(self.kv("decoder.n_layers")):
            p = f"dec.blocks.{l}."
            h = self.rms(x, w[p + "norm_attn.weight"])
            q = self.rms((h @ w[p + "attn.q.weight"].T).reshape(T, nh, hd), w[p + "attn.q_norm.weight"])
            k = self.rms((h @ w[p + "attn.k.weight"].T).reshape(T, nkv, hd), w[p + "attn.k_norm.weight"])
            v = (h @ w[p + "attn.v.weight"].T).reshape(T, nkv, hd)
            q, k = self.rope(q), self.rope(k)
            rep = nh // nkv
            k, v = k.repeat_interleave(rep, dim=1), v.repeat_interleave(rep, dim=1)
            a = blocks.attention(q.transpose(0, 1)[None], k.transpose(0, 1)[None], v.transpose(0, 1)[None], causal)
            x = x + a[0].transpose(0, 1).reshape(T, nh * hd) @ w[p + "attn.o.weight"].T
            f = self.rms(x, w[p + "norm_ffn.weight"])
            g = F.silu(f @ w[p + "ffn.gate.weight"].T) * (f @ w[p + "ffn.up.weight"].T)
            x = x + g @ w[p + "ffn.down.weight"].T
        x = self.rms(x, w["dec.output_norm.weight"])
        return x[-1] @ w["dec.token_embd.weight"].T

    def run(self, mel, prompt, budget):
        enc = self.encoder(mel)
        embd = self.w["dec.token_embd.weight"]
        ids = [int(t) for t in prompt]
        x = embd[ids].clone()
        x[PREFIX:PREFIX + enc.shape[0]] = enc
        logits = self.decoder(x)

        def step(t):
            nonlocal x
            x = torch.cat([x, embd[t][None]], dim=0)
            return self.decoder(x)

        return {"enc.proj.out": enc, "dec.logits_raw": logits, "tokens": blocks.greedy(logits, step, self.eos, budget)}


if __name__ == "__main__":
    blocks.run_main(Qwen3Asr, __doc__)
