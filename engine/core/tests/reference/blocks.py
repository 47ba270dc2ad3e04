#!/usr/bin/env python3
"""PyTorch reference of the engine's shared network blocks, for the block tests.

  blocks.py BLOCK IN OUT

IN and OUT hold named float32 arrays: u32 count, then per array u32 name length, name, u32 rank,
i64 sizes (outermost first) and the values. Weights keep the engine's layout: a linear weight of
n_in inputs and n_out outputs is an [n_out, n_in] array.
"""
import struct
import sys

import torch
import torch.nn.functional as F


def read(path):
    arrays = {}
    with open(path, "rb") as f:
        (n,) = struct.unpack("<I", f.read(4))
        for _ in range(n):
            (ln,) = struct.unpack("<I", f.read(4))
            name = f.read(ln).decode()
            (rank,) = struct.unpack("<I", f.read(4))
            shape = struct.unpack("<%dq" % rank, f.read(8 * rank))
            count = 1
            for s in shape:
                count *= s
            data = struct.unpack("<%df" % count, f.read(4 * count))
            arrays[name] = torch.tensor(data, dtype=torch.float64).reshape(shape)
    return arrays


def write(path, arrays):
    with open(path, "wb") as f:
        f.write(struct.pack("<I", len(arrays)))
        for name, t in arrays.items():
            t = t.detach().to(torch.float32).contiguous()
            f.write(struct.pack("<I", len(name)) + name.encode())
            f.write(struct.pack("<I", t.dim()))
            f.write(struct.pack("<%dq" % t.dim(), *t.shape))
            f.write(struct.pack("<%df" % t.numel(), *t.flatten().tolist()))


def linear(a, x, name, bias=True):
    y = x @ a[name + ".w"].T
    return y + a[name + ".b"] if bias and (name + ".b") in a else y


def layer_norm(x, w, b, eps):
    return F.layer_norm(x, (x.shape[-1],), w, b, eps)


def attention(q, k, v, extra=None):
    """q, k, v: [B, H, T, dh]; extra: additive scores [B or 1, H or 1, Tq, Tk]."""
    scores = q @ k.transpose(-1, -2) / (q.shape[-1] ** 0.5)
    if extra is not None:
        scores = scores + extra
    return torch.softmax(scores, dim=-1) @ v


def split_heads(x, h):
    b, t, d = x.shape
    return x.view(b, t, h, d // h).transpose(1, 2)


def merge_heads(x):
    b, h, t, dh = x.shape
    return x.transpose(1, 2).reshape(b, t, h * dh)


# ---- SAN-M ---------------------------------------------------------------------------------

def sanm_attention(a, x, h, k):
    d = a["qkv.w"].shape[0] // 3
    qkv = linear(a, x, "qkv")
    q, kk, v = qkv[..., :d], qkv[..., d:2 * d], qkv[..., 2 * d:]
    mem = F.conv1d(v.transpose(1, 2), a["fsmn.w"], padding=(k - 1) // 2, groups=d).transpose(1, 2) + v
    out = merge_heads(attention(split_heads(q, h), split_heads(kk, h), split_heads(v, h)))
    return linear(a, out, "out") + mem


def sanm(a):
    x = a["x"]
    h, k = int(a["n_heads"].item()), int(a["kernel"].item())
    ffn = lambda y: linear(a, F.relu(linear(a, y, "fc1")), "fc2")
    ln_a = lambda y: layer_norm(y, a["norm_attn.w"], a["norm_attn.b"], 1e-12)
    ln_f = lambda y: layer_norm(y, a["norm_ffn.w"], a["norm_ffn.b"], 1e-12)
    x1 = x + sanm_attention(a, ln_a(x), h, k)
    block = x1 + ffn(ln_f(x1))
    return {"block": block}


# ---- conformer -----------------------------------------------------------------------------

def rel_shift(x):
    """x: [B, H, Tq, L] → [B, H, Tq, L] with out[i, j] = x[i, j + Tq − 1 − i]."""
    b, h, tq, l = x.shape
    x = F.pad(x, (1, 0))
    x = x.view(b, h, l + 1, tq)[:, :, 1:].reshape(b, h, tq, l)
    return x


def rel_pos_mhsa(a, x, pos, h):
    b, t, d = x.shape
    dh = d // h
    q = linear(a, x, "q").view(b, t, h, dh)
    k = split_heads(linear(a, x, "k"), h)
    v = split_heads(linear(a, x, "v"), h)
    p = (pos @ a["pos.w"].T).view(1, -1, h, dh).transpose(1, 2)  # [1, H, L, dh]
    qu = (q + a["pos_bias_u"]).transpose(1, 2)
    qv = (q + a["pos_bias_v"]).transpose(1, 2)
    ac = qu @ k.transpose(-1, -2)
    bd = rel_shift(qv @ p.transpose(-1, -2))[..., :t]
    scores = (ac + bd) / (dh ** 0.5)
    out = merge_heads(torch.softmax(scores, dim=-1) @ v)
    return linear(a, out, "out")


def conv_module(a, x, kernel):
    y = linear(a, x, "pw1").transpose(1, 2)  # [B, 2d, T]
    y = F.glu(y, dim=1)
    d = y.shape[1]
    y = F.conv1d(y, a["dw.w"], a["dw.b"], padding=(kernel - 1) // 2, groups=d)
    y = y * a["bn.scale"].view(1, -1, 1) + a["bn.shift"].view(1, -1, 1)
    y = F.silu(y).transpose(1, 2)
    return linear(a, y, "pw2")


def ffn_half(a, x, pre):
    y = layer_norm(x, a[pre + ".norm.w"], a[pre + ".norm.b"], 1e-5)
    y = linear(a, F.silu(linear(a, y, pre + ".l1")), pre + ".l2")
    return x + 0.5 * y


def conformer(a):
    x, pos = a["x"], a["pos"]
    h, kernel = int(a["n_heads"].item()), int(a["kernel"].item())
    x = ffn_half(a, x, "ff1")
    x = x + rel_pos_mhsa(a, layer_norm(x, a["att_norm.w"], a["att_norm.b"], 1e-5), pos, h)
    x = x + conv_module(a, layer_norm(x, a["conv_norm.w"], a["conv_norm.b"], 1e-5), kernel)
    x = ffn_half(a, x, "ff2")
    return {"block": layer_norm(x, a["out_norm.w"], a["out_norm.b"], 1e-5)}


# ---- causal language-model layer -----------------------------------------------------------

def rms(x, w, eps):
    return x * torch.rsqrt((x * x).mean(-1, keepdim=True) + eps) * w


def rope_neox(x, pos, base):
    """x: [T, H, D] rotated as (x[i], x[i + D/2])."""
    d = x.shape[-1]
    inv = base ** (-torch.arange(0, d // 2, dtype=torch.float64) * 2 / d)
    ang = pos.view(-1, 1) * inv.view(1, -1)  # [T, D/2]
    cos, sin = torch.cos(ang)[:, None, :], torch.sin(ang)[:, None, :]
    x1, x2 = x[..., : d // 2], x[..., d // 2:]
    return torch.cat([x1 * cos - x2 * sin, x1 * sin + x2 * cos], dim=-1)


class GgufModel:
    """A model file's keys (`k`, their values), its weights (`w`, float64 tensors) and its
    end-of-stream id; kv(name) reads the family's own key `prefix` + name."""

    prefix = ""

    def __init__(self, path):
        import numpy as np
        import parakeet_gguf as gguf
        keys, tensors, _ = gguf.read(path)
        self.k = {name: kv.value for name, kv in keys.items()}
        self.w = {name: torch.tensor(np.array(v), dtype=torch.float64) for name, v in tensors.items()}
        self.eos = self.k["tokenizer.ggml.eos_token_id"]

    def kv(self, name):
        return self.k[self.prefix + name]


def greedy(first, step, eos, budget):
    """Greedy picks from the scores `first`, each next one from the scores step(pick), until `eos`
    (not kept) or `budget` picks; [-1] when there are none."""
    tokens, nxt = [], int(torch.argmax(first))
    while nxt != eos and len(tokens) < budget:
        tokens.append(nxt)
        if len(tokens) >= budget:
            break
        nxt = int(torch.argmax(step(nxt)))
    return torch.tensor(tokens if tokens else [-1], dtype=torch.float64)


def run_main(model_class, doc):
    """`<script> run MODEL.gguf IN OUT` for a speech-to-text reference: IN holds "mel", "prompt" and
    "budget"; OUT what model_class(MODEL).run(mel, prompt, budget) returns."""
    if len(sys.argv) != 5 or sys.argv[1] != "run":
        sys.exit(doc)
    model = model_class(sys.argv[2])
    a = read(sys.argv[3])
    write(sys.argv[4], model.run(a["mel"], a["prompt"].flatten().tolist(), int(a["budget"].flatten()[0])))


def causal_lm(a):
    x = a["x"][0]  # [T, hidden]
    t = x.shape[0]
    nh, nkv, hd = int(a["n_head"].item()), int(a["n_kv_head"].item()), int(a["head_dim"].item())
    eps, base = a["eps"].item(), a["base"].item()
    pos = torch.arange(t, dtype=torch.float64)
    h = rms(x, a["attn_norm"], eps)
    q = (h @ a["wq"].T).view(t, nh, hd)
    k = (h @ a["wk"].T).view(t, nkv, hd)
    v = (h @ a["wv"].T).view(t, nkv, hd)
    q = rope_neox(rms(q, a["q_norm"], eps), pos, base)
    k = rope_neox(rms(k, a["k_norm"], eps), pos, base)
    rep = nh // nkv
    k = k.repeat_interleave(rep, dim=1)
    v = v.repeat_interleave(rep, dim=1)
    mask = torch.full((t, t), float("-inf"), dtype=torch.float64).triu(1)
    out = attention(q.transpose(0, 1)[None], k.transpose(0, 1)[None], v.transpose(0, 1)[None], mask)
    x = x + merge_heads(out)[0] @ a["wo"].T
    f = rms(x, a["ffn_norm"], eps)
    g = f @ a["gate_up"].T
    inter = g.shape[-1] // 2
    y = F.silu(g[..., :inter]) * g[..., inter:]
    return {"block": (x + y @ a["down"].T)[None]}



def shaw(a):
    x = a["x"]  # [B, t_enc, d]
    h, dh, c, nb = (int(a[k].item()) for k in ("n_heads", "d_head", "block", "n_blocks"))
    b, t_enc, d = x.shape
    t_pad = c * nb
    s = layer_norm(x, a["norm.w"], a["norm.b"], 1e-5)
    s = F.pad(s, (0, 0, 0, t_pad - t_enc))
    q = s @ a["query.w"].T
    kv = s @ a["kv.w"].T
    k, v = kv[..., : h * dh], kv[..., h * dh:]
    blocks = lambda t: t.view(b, nb, c, h, dh).permute(0, 1, 3, 2, 4)  # [B, nb, H, c, dh]
    qb, kb, vb = blocks(q), blocks(k), blocks(v)
    idx = a["dist"].long()  # [c_query, c_key]
    rel = a["table"][idx]  # [c, c, dh]
    f = torch.einsum("bnhid,ijd->bnhij", qb, rel)
    scores = (qb @ kb.transpose(-1, -2) + f) / (dh ** 0.5)
    scores = scores + a["mask"].view(b, nb, 1, c, c)
    out = torch.softmax(scores, dim=-1) @ vb  # [B, nb, H, c, dh]
    out = out.permute(0, 1, 3, 2, 4).reshape(b, t_pad, h * dh)[:, :t_enc]
    return {"block": out @ a["out.w"].T + a["out.b"]}


BLOCKS = {"sanm": sanm, "conformer": conformer, "causal_lm": causal_lm, "shaw": shaw}


def main():
    block, src, dst = sys.argv[1:4]
    with torch.no_grad():
        write(dst, BLOCKS[block](read(src)))


if __name__ == "__main__":
    main()
