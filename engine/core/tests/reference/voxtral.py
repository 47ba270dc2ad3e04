#!/usr/bin/env python3
"""PyTorch reference of the voxtral network, computed in float64 on the weights of a GGUF model
file, for the engine's voxtral tests: per chunk of mel frames two convolutions (the second of
stride 2) with exact GELU, learned positions, pre-norm transformer blocks (no bias on the keys,
no mask), a final layer norm and the projector that stacks `downsample_factor` vectors into one
(two bias-free products with GELU between); then the decoder-only language model over the prompt
whose audio placeholders hold the projector's outputs (RMS norm, rotary embedding over halves,
grouped key/value heads, SwiGLU, a head of its own).

  voxtral.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([n_mels, frames], bin-major as the mel front end
returns it, at least K whole chunks), "prompt" (the prompt's token ids as floats, the audio
placeholders from position 3) and "budget" ([1], the most tokens to generate, the first one
included). OUT holds the first chunk's "enc.block.<i>.out" and "enc.out" ([S, d_model]) and
"proj.out" ([S / downsample, hidden]), "dec.logits_raw" ([V], the scores after the prompt's
last position) and "tokens" (greedy picks from the first generated token until end-of-stream or
the budget; the end-of-stream id is not kept).
"""
import os
import sys

os.environ.setdefault("OMP_NUM_THREADS", "1")  # tiny shapes: threads cost more than they give
import torch  # noqa: E402
import torch.nn.functional as F  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402

PREFIX = 3
torch.set_num_threads(1)  # tiny shapes: threads cost more than they give


class Voxtral(blocks.GgufModel):
    prefix = "stt.voxtral."

    def chunk(self, mel):  # [M, Fc] → block outputs, encoder output [S, D], projector output [Nc, H]
        w = self.w
        x = F.gelu(F.conv1d(mel[None], w["enc.conv.0.weight"], w["enc.conv.0.bias"], padding=1))
        x = F.gelu(F.conv1d(x, w["enc.conv.1.weight"], w["enc.conv.1.bias"], stride=2, padding=1))
        x = x[0].T + w["enc.pos_emb.weight"]
        heads, outs = self.kv("encoder.n_heads"), []
        for b in range(self.kv("encoder.n_layers")):
            p = f"enc.blocks.{b}."
            h = F.layer_norm(x, (x.shape[-1],), w[p + "norm_attn.weight"], w[p + "norm_attn.bias"], 1e-5)
            q = h @ w[p + "attn.q.weight"].T + w[p + "attn.q.bias"]
            k = h @ w[p + "attn.k.weight"].T
            v = h @ w[p + "attn.v.weight"].T + w[p + "attn.v.bias"]
            split = lambda z: z.reshape(z.shape[0], heads, -1).transpose(0, 1)[None]  # noqa: E731
            a = blocks.attention(split(q), split(k), split(v))[0].transpose(0, 1).reshape(x.shape)
            x = x + a @ w[p + "attn.out.weight"].T + w[p + "attn.out.bias"]
            h = F.layer_norm(x, (x.shape[-1],), w[p + "norm_ffn.weight"], w[p + "norm_ffn.bias"], 1e-5)
            x = x + F.gelu(h @ w[p + "ffn.fc1.weight"].T + w[p + "ffn.fc1.bias"]) @ w[p + "ffn.fc2.weight"].T \
                + w[p + "ffn.fc2.bias"]
            outs.append(x)
        x = F.layer_norm(x, (x.shape[-1],), w["enc.ln_post.weight"], w["enc.ln_post.bias"], 1e-5)
        k = self.kv("projector.downsample_factor")
        z = x.reshape(x.shape[0] // k, -1)
        z = F.gelu(z @ w["proj.linear_1.weight"].T) @ w["proj.linear_2.weight"].T
        return outs, x, z

    def decoder(self, x, cache):  # x [n, H] at positions len(cache) … → scores of its last row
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
            f = blocks.rms(x, w[p + "norm_ffn.weight"], eps)
            x = x + (F.silu(f @ w[p + "ffn.gate.weight"].T) * (f @ w[p + "ffn.up.weight"].T)) @ w[p + "ffn.down.weight"].T
        x = blocks.rms(x, w["dec.output_norm.weight"], eps)
        return x[-1] @ w["dec.output.weight"].T

    def run(self, mel, prompt, budget):
        frames = 2 * self.kv("encoder.max_source_positions")
        n_audio = sum(1 for t in prompt if int(t) == self.kv("audio_token_id"))
        per_chunk = self.kv("encoder.max_source_positions") // self.kv("projector.downsample_factor")
        out, audio = {}, []
        for j in range(n_audio // per_chunk):
            outs, enc, proj = self.chunk(mel[:, j * frames:(j + 1) * frames])
            if j == 0:
                out.update({f"enc.block.{i}.out": o for i, o in enumerate(outs)})
                out["enc.out"], out["proj.out"] = enc, proj
            audio.append(proj)
        embd = self.w["dec.token_embd.weight"]
        x = embd[[int(t) for t in prompt]].clone()
        x[PREFIX:PREFIX + n_audio] = torch.cat(audio)
        cache = []
        out["dec.logits_raw"] = self.decoder(x, cache)
        out["tokens"] = blocks.greedy(out["dec.logits_raw"], lambda t: self.decoder(embd[t][None], cache), self.eos,
                                      budget)
        return out


if __name__ == "__main__":
    blocks.run_main(Voxtral, __doc__)
