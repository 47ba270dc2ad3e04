#!/usr/bin/env python3
"""PyTorch reference of the medasr network, computed in float64 on the weights of a GGUF model
file, for the engine's medasr tests: the subsampling front (dense layer with ReLU, two unpadded
stride-2 convolutions with ReLU, dense layer), the conformer blocks (feed-forward halves and the
convolution module with weighted residuals, rotary self-attention in the NEOX layout, the batch
norm with its running statistics, bias-free norms), the final norm, the CTC log-probabilities and
the greedy collapse (a blank resets the previous class; classes 1-3 are never emitted).

  medasr.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([T, n_mels], the engine's features). OUT holds
"enc.subsampling.out", "enc.block.0.post_ff1", "enc.block.0.post_attn", "enc.block.0.post_conv",
"enc.block.0.post_ff2", "enc.block.<i>.out", "enc.out_norm.out" (each [T_enc, hidden]),
"ctc.log_probs" ([T_enc, vocab]) and "tokens" (the emitted class ids).

Weights keep the engine's layout through NumPy order: a linear weight is [n_out, n_in], a
convolution kernel [C_out, C_in, K].
"""
import math
import os
import sys

import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import family_run  # noqa: E402


class MedAsr:
    def __init__(self, path):
        v, self.w = family_run.load_model(path)
        e = "stt.medasr.encoder."
        self.layers, self.hidden, self.heads = v(e + "n_layers"), v(e + "hidden"), v(e + "n_heads")
        self.kernel, self.stride = v(e + "conv_kernel"), v(e + "sub_stride")
        self.eps, self.theta = v(e + "layer_norm_eps"), v(e + "rope_theta")
        self.ff_w = (v(e + "ff_residual_w0"), v(e + "ff_residual_w1"))
        self.conv_w = (v(e + "conv_residual_w0"), v(e + "conv_residual_w1"))
        self.blank = v("stt.medasr.ctc.blank_id")

    def norm(self, x, name):
        return F.layer_norm(x, (x.shape[-1],), self.w[name], None, self.eps)

    def ffn(self, x, p, n):
        h = F.silu(self.norm(x, p + f"norm_ff{n}.weight") @ self.w[p + f"ff{n}_up.weight"].T)
        return x * self.ff_w[0] + (h @ self.w[p + f"ff{n}_down.weight"].T) * self.ff_w[1]

    def attention(self, z, p):
        t, d = z.shape
        hd = d // self.heads
        pos = torch.arange(t, dtype=torch.float64)
        proj = lambda n: (z @ self.w[p + f"attn_{n}.weight"].T).view(t, self.heads, hd)  # noqa: E731
        q = blocks.rope_neox(proj("q"), pos, self.theta).transpose(0, 1)
        k = blocks.rope_neox(proj("k"), pos, self.theta).transpose(0, 1)
        v = proj("v").transpose(0, 1)
        out = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(hd), dim=-1) @ v
        return out.transpose(0, 1).reshape(t, d) @ self.w[p + "attn_o.weight"].T

    def conv(self, c, p):
        y = F.glu(F.conv1d(c.T[None], self.w[p + "conv_pointwise1.weight"]), dim=1)
        left = (self.kernel - 1) // 2
        y = F.pad(y, (left, self.kernel - 1 - left))
        y = F.conv1d(y, self.w[p + "conv_depthwise.weight"], groups=y.shape[1])
        scale = self.w[p + "conv_bn.weight"] / torch.sqrt(self.w[p + "conv_bn.running_var"] + 1e-5)
        shift = self.w[p + "conv_bn.bias"] - self.w[p + "conv_bn.running_mean"] * scale
        y = F.silu(y * scale[None, :, None] + shift[None, :, None])
        return F.conv1d(y, self.w[p + "conv_pointwise2.weight"])[0].T

    def encode(self, mel, out):
        s = "enc.subsampling."
        x = F.relu(mel @ self.w[s + "dense_0.weight"].T + self.w[s + "dense_0.bias"]).T[None]
        for c in ("conv_0", "conv_1"):
            x = F.relu(F.conv1d(x, self.w[s + c + ".weight"], self.w[s + c + ".bias"], stride=self.stride))
        x = x[0].T @ self.w[s + "dense_1.weight"].T + self.w[s + "dense_1.bias"]
        out["enc.subsampling.out"] = x
        for i in range(self.layers):
            p = f"enc.blocks.{i}."
            stages = {}
            x = self.ffn(x, p, 1)
            stages["post_ff1"] = x
            x = x + self.attention(self.norm(x, p + "norm_attn.weight"), p)
            stages["post_attn"] = x
            c = self.conv(self.norm(x, p + "norm_conv.weight"), p)
            x = x * self.conv_w[0] + c * self.conv_w[1]
            stages["post_conv"] = x
            x = self.ffn(x, p, 2)
            stages["post_ff2"] = x
            x = self.norm(x, p + "norm_post.weight")
            if i == 0:
                out.update({f"enc.block.0.{k}": t for k, t in stages.items()})
            out[f"enc.block.{i}.out"] = x
        x = self.norm(x, "enc.out_norm.weight")
        out["enc.out_norm.out"] = x
        logits = x @ self.w["ctc.proj.weight"][:, :, 0].T + self.w["ctc.proj.bias"]
        return torch.log_softmax(logits, dim=-1)

    def collapse(self, log_probs):
        prev, ids = -1, []
        for d in log_probs.argmax(dim=-1).tolist():
            if d == self.blank:
                prev = -1
                continue
            if d != prev and d not in (1, 2, 3):
                ids.append(d)
            prev = d
        return ids


def main():
    path, inputs, dst = family_run.run_args()
    model = MedAsr(path)
    out = {}
    with torch.no_grad():
        lp = model.encode(inputs["mel"].double(), out)
    out["ctc.log_probs"] = lp
    out["tokens"] = torch.tensor(model.collapse(lp), dtype=torch.float64)
    blocks.write(dst, out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
