#!/usr/bin/env python3
"""PyTorch reference of the non-autoregressive granite_speech network, computed in float64 on the
weights of a GGUF model file, for the engine's granite_nar tests. It runs granite.py's encoder
blocks (the file's block tensors renamed to granite's names) with this family's captures after the
middle block's CTC bypass, the BPE CTC head, the weighted greedy first pass, the windowed
cross-attention projector with mean-pooled queries, the slots, one bidirectional pass of
granite.py's language model and the collapse of the slots.

  granite_nar.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "features" ([T, 2·mels], the stacked features as the engine
made them). OUT holds "enc.block.0.post_ff1" … "post_ff2" and "enc.block.<i>.out" (blocks 0, L/2 − 1 and
L − 1 before the bypass, L/2 after it), "enc.ctc_logits" ([T, Co]), "bpe_log_probs" ([T, B], log-softmax of the BPE
logits), "first_pass" (the first-pass tokens, [-1] when there are none), "dec.text_logits"
([slots, V], when there are first-pass tokens) and "tokens" (the collapsed slots, [-1] when none).
"""
import os
import sys

import numpy as np
import torch
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import granite  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402


# Block tensors whose names join their first two parts in this family's files ("ff1_up.weight").
JOINED = {"ff1_up", "ff1_down", "ff2_up", "ff2_down", "attn_q", "attn_kv", "attn_out", "attn_rel_pos_emb",
          "conv_pointwise1", "conv_depthwise", "conv_bn", "conv_pointwise2"}


def granite_name(name):
    parts = name.split(".")
    if name.startswith("enc.blocks.") and parts[3] in JOINED:
        parts[3] = parts[3].replace("_", ".", 1)
    return ".".join(parts)


def captured_block(k, n):
    b = k if k >= 1 else 1 if k == 0 else n + k + 1
    return b if 1 <= b <= n else 0


class GraniteNar(granite.Granite):
    def __init__(self, path):  # noqa: super().__init__ reads granite's names
        keys, tensors, _ = gguf.read(path)
        self.k = {name: kv.value for name, kv in keys.items()}
        self.w = {granite_name(n): torch.tensor(np.array(v), dtype=torch.float64) for n, v in tensors.items()}
        self.eos = self.k["tokenizer.ggml.eos_token_id"]

    def kv(self, name, default=None):  # granite's "decoder." keys are this family's "text." keys
        if name.startswith("decoder."):
            name = "text." + name[len("decoder."):]
        return self.k.get("stt.granite_nar." + name, default)

    def encoder(self, feats, out):
        L, S, P = self.kv("encoder.n_layers"), self.kv("encoder.context_size"), self.kv("encoder.max_pos_emb")
        captures = [captured_block(k, L) for k in (self.kv("encoder.layer_indices") or [-1])]
        x = self.lin(feats, "enc.input_linear")
        kept = {}
        for k in range(1, L + 1):
            x = self.block(x, k, S, P, out if k == 1 else None)
            if k - 1 in (0, L // 2 - 1, L - 1):
                out[f"enc.block.{k - 1}.out"] = x
            if k == L // 2:
                logits = self.lin(x, "enc.ctc_proj")
                out["enc.ctc_logits"] = logits
                probs = torch.softmax(logits, dim=-1)
                importance = 1 - probs[:, 0]
                x = x + self.lin(probs, "enc.ctc_bypass")
            kept[k] = x
            if k - 1 == L // 2:
                out[f"enc.block.{k - 1}.out"] = x
        bpe = self.lin(x, "enc.ctc_bpe") if "enc.ctc_bpe.weight" in self.w else None
        return torch.cat([kept[c] for c in captures], dim=1), importance, bpe

    def first_pass(self, importance, logits):
        window, blank = self.kv("encoder.bpe_pool_window"), self.kv("encoder.bpe_blank_id", 0)
        T, tokens, prev = logits.shape[0], [], -1
        for j in range((T + window - 1) // window):
            w = importance[j * window:(j + 1) * window]
            d = blank
            if float(w.sum()) > 1e-9:
                d = int(torch.argmax((w / w.sum()) @ logits[j * window:(j + 1) * window]))
            if d != blank and d != prev:
                tokens.append(d - 1 if blank == 0 else d)
            prev = d
        return tokens

    def projector(self, cat, out):
        w, T = self.w, cat.shape[0]
        W, D, heads = self.kv("projector.block_size"), self.kv("projector.downsample_rate"), self.kv("projector.n_heads")
        Ed, eps = self.kv("projector.encoder_dim"), self.kv("projector.layernorm_eps")
        Q, nw, nq = w["prj.out_norm.weight"].shape[0], (T + W - 1) // W, W // D
        layers = [ln(cat[:, i * Ed:(i + 1) * Ed], w[f"prj.layer_norms.{i}.weight"], w[f"prj.layer_norms.{i}.bias"], eps)
                  for i in range(cat.shape[1] // Ed)]
        y = F.gelu(self.lin(torch.cat(layers, dim=1), "prj.layer_projector"))
        y = torch.cat([y, torch.zeros(nw * W - T, Q, dtype=y.dtype)])
        k_src = y.reshape(nw, W, Q) + w["prj.window_positions"].reshape(W, Q)
        x = y.reshape(nw * nq, D, Q).mean(1).reshape(nw, nq, Q) + w["prj.query"].reshape(nq, Q)
        for j in range(self.kv("projector.n_layers")):
            p = f"prj.blocks.{j}."
            z = ln(x, w[p + "norm_attn.weight"], w[p + "norm_attn.bias"], eps)
            a = self.mha(self.lin(z, p + "cross_attn_q"), self.lin(k_src, p + "cross_attn_k"),
                         self.lin(k_src, p + "cross_attn_v"), heads)
            x = x + self.lin(a, p + "cross_attn_o")
            z = ln(x, w[p + "norm_ffn.weight"], w[p + "norm_ffn.bias"], eps)
            x = x + self.lin(F.silu(self.lin(z, p + "ffn_fc1")), p + "ffn_fc2")
        out["proj.qformer.out"] = x
        audio = self.lin(ln(x.reshape(nw * nq, Q), w["prj.out_norm.weight"], w["prj.out_norm.bias"], eps), "prj.out_linear")
        return audio[:min(nw * nq, T // D)]

    def run(self, feats):
        out = {}
        cat, importance, bpe = self.encoder(feats, out)
        none = torch.tensor([-1.0], dtype=torch.float64)
        out["bpe_log_probs"] = torch.log_softmax(bpe, dim=-1) if bpe is not None else none
        draft = self.first_pass(importance, bpe) if bpe is not None else []
        out["first_pass"] = torch.tensor(draft, dtype=torch.float64) if draft else none
        out["tokens"] = none
        if not draft:
            return out
        mult = self.kv("text.embedding_multiplier")
        audio = self.projector(cat, out)
        if mult > 0:
            audio = audio / mult
        slots = [self.eos] * max(8, 2 * len(draft) + 1)
        slots[1:2 * len(draft):2] = draft
        x = torch.cat([audio, self.w["dec.token_embd.weight"][slots]]) * mult
        logits = self.decoder(x, causal=False, rows=slice(audio.shape[0], None))
        out["dec.text_logits"] = logits
        tokens, prev = [], -1
        for d in torch.argmax(logits, dim=-1).tolist():
            if d != self.eos and d != prev:
                tokens.append(d)
            prev = d
        if tokens:
            out["tokens"] = torch.tensor(tokens, dtype=torch.float64)
        return out


def ln(x, w, b, eps):
    return blocks.layer_norm(x, w, b, eps)


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "run":
        sys.exit(__doc__)
    a = blocks.read(sys.argv[3])
    blocks.write(sys.argv[4], GraniteNar(sys.argv[2]).run(a["features"]))


if __name__ == "__main__":
    main()
