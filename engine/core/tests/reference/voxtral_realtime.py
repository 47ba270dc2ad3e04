#!/usr/bin/env python3
"""PyTorch reference of the realtime voxtral network, computed in float64 on the weights of a GGUF
model file, for the engine's realtime voxtral tests: two causal convolutions over the mel frames
(kernel 3, left padding 2 then 1, the second of stride 2) with exact GELU, pre-norm encoder layers
with rotary positions and sliding-window causal attention (biases on the queries, values, output
and down products), a final RMS norm, the projector over `downsample_factor` stacked frames; then
the decoder-only language model whose input at every position is its token's embedding plus the
audio embedding of that position, each layer's feed-forward norm scaled by the delay's ada vector
(1 + ada(t(delay))), and a head tied to the token embedding.

  voxtral_realtime.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([n_mels, frames], bin-major as the mel front end
returns it, of the padded recording), "prompt" (the prompt's token ids as floats: bos, then 32 +
delay streaming pads) and "budget" ([1], unused: decoding stops at the end token or the last audio
embedding). OUT holds "enc.block.<i>.out" and "enc.out" ([T, d_model]), "proj.out" ([A, hidden]),
"dec.logits_raw" ([V], the scores after the prompt's last position) and "tokens" (the first pick
after the prompt, then one pick per audio embedding until the end token, which is not kept after
the first, or the last embedding).
"""
import os
import sys

os.environ.setdefault("OMP_NUM_THREADS", "1")  # tiny shapes: threads cost more than they give
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402

torch.set_num_threads(1)
LEFT_PADS = 32


class VoxtralRealtime(blocks.GgufModel):
    prefix = "stt.voxtral_realtime."

    def encoder(self, mel):  # [M, N] → block outputs, encoder output [T, D], audio embeddings [A, H]
        w = self.w
        x = F.gelu(F.conv1d(F.pad(mel[None], (2, 0)), w["enc.conv.0.weight"], w["enc.conv.0.bias"]))
        x = F.gelu(F.conv1d(F.pad(x, (1, 0)), w["enc.conv.1.weight"], w["enc.conv.1.bias"], stride=2))
        x = x[0].T  # [T, D]
        T = x.shape[0]
        heads, hd = self.kv("encoder.n_heads"), self.kv("encoder.head_dim")
        eps, base, window = self.kv("encoder.rms_norm_eps"), self.kv("encoder.rope_theta"), self.kv("encoder.sliding_window")
        pos = torch.arange(T, dtype=torch.float64)
        i, j = torch.arange(T)[:, None], torch.arange(T)[None, :]
        mask = torch.where((j <= i) & (i - j < window), 0.0, float("-inf")).to(torch.float64)[None, None]
        outs = []
        for b in range(self.kv("encoder.n_layers")):
            p = f"enc.blocks.{b}."
            h = blocks.rms(x, w[p + "norm_attn.weight"], eps)
            q = blocks.rope_neox((h @ w[p + "attn.q.weight"].T + w[p + "attn.q.bias"]).reshape(T, heads, hd), pos, base)
            k = blocks.rope_neox((h @ w[p + "attn.k.weight"].T).reshape(T, heads, hd), pos, base)
            v = (h @ w[p + "attn.v.weight"].T + w[p + "attn.v.bias"]).reshape(T, heads, hd)
            a = blocks.attention(q.transpose(0, 1)[None], k.transpose(0, 1)[None], v.transpose(0, 1)[None], mask)
            x = x + a[0].transpose(0, 1).reshape(T, heads * hd) @ w[p + "attn.out.weight"].T + w[p + "attn.out.bias"]
            f = blocks.rms(x, w[p + "norm_ffn.weight"], eps)
            g = F.silu(f @ w[p + "ffn.gate.weight"].T) * (f @ w[p + "ffn.up.weight"].T)
            x = x + g @ w[p + "ffn.down.weight"].T + w[p + "ffn.down.bias"]
            outs.append(x)
        x = blocks.rms(x, w["enc.final_norm.weight"], eps)
        ds = self.kv("projector.downsample_factor")
        A = T // ds
        z = x[: A * ds].reshape(A, -1)
        z = F.gelu(z @ w["proj.linear_1.weight"].T) @ w["proj.linear_2.weight"].T
        return outs, x, z

    def ada_scales(self, delay):  # per decoder layer: (1 + ada(t(delay))) ⊙ norm_ffn
        w, H = self.w, self.kv("decoder.hidden_size")
        inv = w["dec.time_embed.inv_freq"]
        t = torch.cat([torch.cos(delay * inv), torch.sin(delay * inv)])
        t = F.pad(t, (0, H - t.shape[0]))
        out = []
        for l in range(self.kv("decoder.n_layers")):
            p = f"dec.blocks.{l}."
            u = F.gelu(t @ w[p + "ada.linear_1.weight"].T) @ w[p + "ada.linear_2.weight"].T
            out.append((1 + u) * w[p + "norm_ffn.weight"])
        return out

    def decoder(self, x, cache, scales):  # x [n, H] at positions len(cache) … → scores of its last row
        w, n = self.w, x.shape[0]
        nh, nkv, hd = self.kv("decoder.n_heads"), self.kv("decoder.n_kv_heads"), self.kv("decoder.head_dim")
        eps, base = self.kv("decoder.rms_norm_eps"), self.kv("decoder.rope_theta")
        past = cache[0][0].shape[0] if cache else 0
        pos = torch.arange(past, past + n, dtype=torch.float64)
        causal = torch.full((n, past + n), float("-inf"), dtype=torch.float64).triu(past + 1)[None, None]
        for l in range(self.kv("decoder.n_layers")):
            p = f"dec.blocks.{l}."
            h = blocks.rms(x, w[p + "norm_attn.weight"], eps)
            q = blocks.rope_neox((h @ w[p + "attn.q.weight"].T).reshape(n, nh, hd), pos, base)
            k = blocks.rope_neox((h @ w[p + "attn.k.weight"].T).reshape(n, nkv, hd), pos, base)
            v = (h @ w[p + "attn.v.weight"].T).reshape(n, nkv, hd)
            if len(cache) <= l:
                cache.append((k, v))
            else:
                cache[l] = (torch.cat([cache[l][0], k]), torch.cat([cache[l][1], v]))
            k, v = (c.repeat_interleave(nh // nkv, dim=1) for c in cache[l])
            a = blocks.attention(q.transpose(0, 1)[None], k.transpose(0, 1)[None], v.transpose(0, 1)[None], causal)
            x = x + a[0].transpose(0, 1).reshape(n, nh * hd) @ w[p + "attn.o.weight"].T
            f = blocks.rms(x, scales[l], eps)
            x = x + (F.silu(f @ w[p + "ffn.gate.weight"].T) * (f @ w[p + "ffn.up.weight"].T)) @ w[p + "ffn.down.weight"].T
        x = blocks.rms(x, w["dec.output_norm.weight"], eps)
        return x[-1] @ w["dec.token_embd.weight"].T

    def run(self, mel, prompt, budget):
        del budget
        outs, enc, audio = self.encoder(mel)
        out = {f"enc.block.{i}.out": o for i, o in enumerate(outs)}
        out["enc.out"], out["proj.out"] = enc, audio
        ids = [int(t) for t in prompt]
        delay, T, A = len(ids) - 1 - LEFT_PADS, len(ids), audio.shape[0]
        scales = self.ada_scales(delay)
        embd = self.w["dec.token_embd.weight"]
        cache = []
        scores = self.decoder(embd[ids] + audio[:T], cache, scales)
        out["dec.logits_raw"] = scores
        tokens = [int(torch.argmax(scores))]
        cur, i = tokens[0], T
        while cur != self.eos and i < A:
            nxt = int(torch.argmax(self.decoder((embd[cur] + audio[i])[None], cache, scales)))
            if nxt == self.eos or i + 1 >= A:
                break
            tokens.append(nxt)
            cur, i = nxt, i + 1
        out["tokens"] = torch.tensor(tokens, dtype=torch.float64)
        return out


if __name__ == "__main__":
    blocks.run_main(VoxtralRealtime, __doc__)
