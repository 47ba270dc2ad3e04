#!/usr/bin/env python3
"""PyTorch reference of the granite_speech network, computed in float64 on the weights of a GGUF
model file, for the engine's granite tests: the conformer encoder over stacked mel pairs (macaron
feed-forward halves, block-local attention with Shaw relative positions, zero padding and the
last block's mask, the convolution module with its batch norm, the CTC bypass of the middle
block, the concatenation of chosen block outputs), the windowed Q-former projector, and the
decoder-only language model over the prompt with the audio embeddings spliced in (embedding,
attention and residual multipliers, RMS norm, rotary embedding over halves, grouped key/value
heads, SwiGLU, the logits scaling).

  granite.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "features" ([T, 2·mels], the stacked features as the engine
made them), "prefix" and "suffix" (the prompt's token ids around the audio, as floats) and
"budget" ([1], the most tokens to generate). OUT holds "enc.input_linear.out", "enc.block.<i>.out"
for blocks 0, L/2 and L−1, "enc.out" ([T, Ce]), "proj.qformer.out" ([windows, 3, Q]), "proj.out"
([n_audio, D]), "dec.logits_raw" ([V]) and "tokens" (greedy picks until end-of-text or the budget;
the end token is not kept; [-1] when there are none).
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

EPS = 1e-5
torch.set_num_threads(1)
torch.set_num_interop_threads(1)


def ln(x, w, b, eps=EPS):
    return blocks.layer_norm(x, w, b, eps)


class Granite:
    def __init__(self, path):
        keys, tensors, _ = gguf.read(path)
        self.k = {name: kv.value for name, kv in keys.items()}
        self.w = {name: torch.tensor(np.array(v), dtype=torch.float64) for name, v in tensors.items()}
        self.eos = self.k["tokenizer.ggml.eos_token_id"]

    def kv(self, name, default=None):
        return self.k.get("stt.granite." + name, default)

    def lin(self, x, name, bias=True):
        y = x @ self.w[name + ".weight"].reshape(self.w[name + ".weight"].shape[0], -1).T
        return y + self.w[name + ".bias"] if bias else y

    def block_attention(self, x, p, S, P):
        w, T = self.w, x.shape[0]
        heads, hd = self.kv("encoder.n_heads"), self.kv("encoder.head_dim")
        A = heads * hd
        nb = (T + S - 1) // S
        h = ln(x, w[p + "norm_attn.weight"], w[p + "norm_attn.bias"])
        h = torch.cat([h, torch.zeros(nb * S - T, h.shape[1], dtype=h.dtype)])
        q = h @ w[p + "attn.q.weight"].T
        kv = h @ w[p + "attn.kv.weight"].T
        k, v = kv[:, :A], kv[:, A:]
        split = lambda z: z.reshape(nb, S, heads, hd).permute(0, 2, 1, 3)  # noqa: E731  [nb, heads, S, hd]
        q, k, v = split(q), split(k), split(v)
        i = torch.arange(S)[:, None]
        j = torch.arange(S)[None, :]
        rel = w[p + "attn.rel_pos_emb.weight"][(i - j + P).reshape(-1)].reshape(S, S, hd)  # [query, key, hd]
        scores = q @ k.transpose(-1, -2) + torch.einsum("bhid,ijd->bhij", q, rel)
        scores = scores / math.sqrt(hd)
        last = T - S * (nb - 1)
        mask = torch.zeros(nb, 1, S, S, dtype=x.dtype)
        if last < S:
            mask[-1, :, :, last:] = float("-inf")
        out = torch.softmax(scores + mask, dim=-1) @ v  # [nb, heads, S, hd]
        out = out.permute(0, 2, 1, 3).reshape(nb * S, A)[:T]
        return out @ w[p + "attn.out.weight"].T + w[p + "attn.out.bias"]

    def conv(self, x, p):
        w = self.w
        E = w[p + "conv.bn.weight"].shape[0]
        K = w[p + "conv.depthwise.weight"].shape[-1]
        y = ln(x, w[p + "norm_conv.weight"], w[p + "norm_conv.bias"])
        y = self.lin(y, p + "conv.pointwise1")
        y = y[:, :E] * torch.sigmoid(y[:, E:])
        y = F.conv1d(y.T[None], w[p + "conv.depthwise.weight"].reshape(E, 1, K), padding=(K - 1) // 2, groups=E)[0].T
        y = (y - w[p + "conv.bn.running_mean"]) / torch.sqrt(w[p + "conv.bn.running_var"] + EPS)
        y = F.silu(y * w[p + "conv.bn.weight"] + w[p + "conv.bn.bias"])
        return self.lin(y, p + "conv.pointwise2")

    def ffn_half(self, x, p, n):
        w = self.w
        h = ln(x, w[p + f"norm_{n}.weight"], w[p + f"norm_{n}.bias"])
        return x + 0.5 * self.lin(F.silu(self.lin(h, p + f"{n}.up")), p + f"{n}.down")

    def block(self, x, k, S, P, stages=None):  # encoder block k, counted from 1; its stages into `stages`
        p, keep = f"enc.blocks.{k - 1}.", (lambda name, v: stages.__setitem__(f"enc.block.{k - 1}.{name}", v) or v) if stages is not None else (lambda name, v: v)  # noqa: E731
        x = keep("post_ff1", self.ffn_half(x, p, "ff1"))
        x = keep("post_attn", x + self.block_attention(x, p, S, P))
        x = keep("post_conv", x + self.conv(x, p))
        x = keep("post_ff2", self.ffn_half(x, p, "ff2"))
        return ln(x, self.w[p + "norm_post.weight"], self.w[p + "norm_post.bias"])

    def encoder(self, feats, out):
        L, S, P = self.kv("encoder.n_layers"), self.kv("encoder.context_size"), self.kv("encoder.max_pos_emb")
        cat = sorted(self.kv("encoder.cat_hidden_layers", []) or [])
        x = self.lin(feats, "enc.input_linear")
        out["enc.input_linear.out"] = x
        kept = []
        for k in range(1, L + 1):
            x = self.block(x, k, S, P)
            kept += [x] * cat.count(k)
            if k == L // 2:
                probs = torch.softmax(self.lin(x, "enc.ctc_proj"), dim=-1)
                x = x + self.lin(probs, "enc.ctc_bypass")
            if k - 1 in (0, L // 2, L - 1):
                out[f"enc.block.{k - 1}.out"] = x
        return torch.cat(kept + [x], dim=1)

    def mha(self, q, k, v, heads):  # [B, L, c]
        B, Lq, c = q.shape
        split = lambda z: z.reshape(B, z.shape[1], heads, c // heads).transpose(1, 2)  # noqa: E731
        a = blocks.attention(split(q), split(k), split(v))
        return a.transpose(1, 2).reshape(B, Lq, c)

    def projector(self, enc, out):
        w = self.w
        W, ds = self.kv("window_size"), self.kv("downsample_rate")
        heads, eps = self.kv("projector.n_heads"), self.k["stt.granite.projector.layer_norm_eps"]
        q = W // ds
        T, Ce = enc.shape
        nw = (T + W - 1) // W
        win = torch.cat([enc, torch.zeros(nw * W - T, Ce, dtype=enc.dtype)]).reshape(nw, W, Ce)
        Q = w["proj.query"].shape[-1]
        query = ln(w["proj.query"].reshape(3, Q), w["proj.qformer.final_norm.weight"], w["proj.qformer.final_norm.bias"], eps)
        x = query[None].repeat(nw, 1, 1)
        for i in range(self.kv("projector.n_layers")):
            p = f"proj.qformer.blocks.{i}."
            a = self.mha(self.lin(x, p + "self_attn.q"), self.lin(x, p + "self_attn.k"), self.lin(x, p + "self_attn.v"), heads)
            x = ln(x + self.lin(a, p + "self_attn.out"), w[p + "norm_self_attn.weight"], w[p + "norm_self_attn.bias"], eps)
            a = self.mha(self.lin(x, p + "cross_attn.q"), self.lin(win, p + "cross_attn.k"),
                         self.lin(win, p + "cross_attn.v"), heads)
            x = ln(x + self.lin(a, p + "cross_attn.out"), w[p + "norm_cross_attn.weight"], w[p + "norm_cross_attn.bias"], eps)
            f = self.lin(F.gelu(self.lin(x, p + "ffn.up")), p + "ffn.down")
            x = ln(x + f, w[p + "norm_ffn.weight"], w[p + "norm_ffn.bias"], eps)
        out["proj.qformer.out"] = x
        return self.lin(x.reshape(nw * q, Q), "proj.linear")

    def decoder(self, x, causal=True, rows=None):
        """x [T, D] (embeddings already scaled) → scores of the last position, or of `rows` (a
        slice); without `causal` every position sees every other."""
        w, T = self.w, x.shape[0]
        nh, nkv, hd = self.kv("decoder.n_heads"), self.kv("decoder.n_kv_heads"), self.kv("decoder.head_dim")
        scale, resid = self.kv("decoder.attention_multiplier"), self.kv("decoder.residual_multiplier")
        eps, base, pos = self.kv("decoder.rms_norm_eps"), self.kv("decoder.rope_theta"), torch.arange(T, dtype=torch.float64)
        mask = torch.full((T, T), float("-inf"), dtype=torch.float64).triu(1) if causal else torch.zeros(T, T, dtype=torch.float64)
        for l in range(self.kv("decoder.n_layers")):
            p = f"dec.blocks.{l}."
            h = blocks.rms(x, w[p + "norm_attn.weight"], eps)
            q = blocks.rope_neox((h @ w[p + "attn.q.weight"].T).reshape(T, nh, hd), pos, base).transpose(0, 1)
            k = blocks.rope_neox((h @ w[p + "attn.k.weight"].T).reshape(T, nkv, hd), pos, base).transpose(0, 1)
            v = (h @ w[p + "attn.v.weight"].T).reshape(T, nkv, hd).transpose(0, 1)
            k, v = k.repeat_interleave(nh // nkv, dim=0), v.repeat_interleave(nh // nkv, dim=0)
            a = torch.softmax(q @ k.transpose(-1, -2) * scale + mask, dim=-1) @ v  # [nh, T, hd]
            x = x + resid * (a.transpose(0, 1).reshape(T, nh * hd) @ w[p + "attn.o.weight"].T)
            f = blocks.rms(x, w[p + "norm_ffn.weight"], eps)
            g = F.silu(f @ w[p + "ffn.gate.weight"].T) * (f @ w[p + "ffn.up.weight"].T)
            x = x + resid * (g @ w[p + "ffn.down.weight"].T)
        head = w.get("dec.output.weight", w["dec.token_embd.weight"])
        logits = blocks.rms(x[-1] if rows is None else x[rows], w["dec.output_norm.weight"], eps) @ head.T
        scaling = self.kv("decoder.logits_scaling")
        return logits / scaling if scaling > 0 else logits

    def run(self, feats, prefix, suffix, budget):
        out = {}
        enc = self.encoder(feats, out)
        out["enc.out"] = enc
        audio = self.projector(enc, out)
        out["proj.out"] = audio
        embd, mult = self.w["dec.token_embd.weight"], self.kv("decoder.embedding_multiplier")
        ids = prefix + [0] * audio.shape[0] + suffix
        x = embd[ids].clone()
        x[len(prefix):len(prefix) + audio.shape[0]] = audio
        x = x * mult
        logits = self.decoder(x)
        out["dec.logits_raw"] = logits
        tokens, nxt = [], int(torch.argmax(logits))
        while nxt != self.eos and len(tokens) < budget:
            tokens.append(nxt)
            if len(tokens) >= budget:
                break
            x = torch.cat([x, embd[nxt][None] * mult], dim=0)
            nxt = int(torch.argmax(self.decoder(x)))
        out["tokens"] = torch.tensor(tokens if tokens else [-1], dtype=torch.float64)
        return out


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "run":
        sys.exit(__doc__)
    model = Granite(sys.argv[2])
    a = blocks.read(sys.argv[3])
    ids = lambda name: [int(t) for t in a[name].flatten().tolist()] if a[name].numel() and a[name].flatten()[0] >= 0 else []  # noqa: E731
    out = model.run(a["features"], ids("prefix"), ids("suffix"), int(a["budget"].flatten()[0]))
    blocks.write(sys.argv[4], out)


if __name__ == "__main__":
    main()
