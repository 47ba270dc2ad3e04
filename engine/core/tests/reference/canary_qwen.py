#!/usr/bin/env python3
"""PyTorch reference of the canary_qwen network, computed in float64 on the weights of a GGUF
model file, for the engine's canary_qwen tests: the canary reference's conformer encoder followed
by the perception projection, and the qwen3_asr reference's decoder-only language model over the
prompt whose audio placeholders hold the projected vectors.

  canary_qwen.py run MODEL.gguf IN OUT

IN (array files of blocks.py) holds "mel" ([n_mels, T], channel-major as the mel front end
returns it), "prompt" (the prompt's token ids as floats), "prefix" ([1], the position of the first
audio placeholder) and "budget" ([1], the most tokens to generate). OUT holds
"enc.pre_encode.out", "enc.block.<i>.out" for blocks 0, n_layers / 2 and n_layers − 1,
"enc.final" ([D, T'], the last block's output transposed), "perception.proj.out" ([T', H]),
"dec.logits_raw.gen0" ([V], the scores after the prompt's last position) and "tokens" (greedy
picks from the first generated token until end-of-stream or the budget; the end-of-stream id is
not kept).
"""
import os
import sys

import torch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import blocks  # noqa: E402
import canary  # noqa: E402
import parakeet  # noqa: E402
import parakeet_gguf as gguf  # noqa: E402
import qwen3_asr  # noqa: E402


class CanaryQwen(qwen3_asr.Qwen3Asr):
    """The qwen3_asr decoder on this family's keys, with the canary encoder in front."""

    def __init__(self, path):
        super().__init__(path)
        keys, tensors, _ = gguf.read(path)
        enc = canary.Canary.__new__(canary.Canary)  # only its encoder half
        enc.encoder = parakeet.encoder_from_gguf(keys, tensors, "stt.canary_qwen.encoder.")
        enc.w = {k: v for k, v in self.w.items() if k.startswith("enc.proj.")}
        enc.proj = True
        self.canary = enc
        self.taps = {}

    def kv(self, name):
        return self.k["stt.canary_qwen." + name]

    def encoder(self, mel):
        projected = self.canary.encode(mel, self.taps)
        last = self.kv("encoder.n_layers") - 1
        self.taps["enc.final"] = self.taps[f"enc.block.{last}.out"].T
        self.taps["perception.proj.out"] = projected
        return projected


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "run":
        sys.exit(__doc__)
    torch.set_num_threads(1)
    model = CanaryQwen(sys.argv[2])
    a = blocks.read(sys.argv[3])
    qwen3_asr.PREFIX = int(a["prefix"].flatten()[0])
    out = model.run(a["mel"], a["prompt"].flatten().tolist(), int(a["budget"].flatten()[0]))
    out["dec.logits_raw.gen0"] = out.pop("dec.logits_raw")
    del out["enc.proj.out"]
    out.update(model.taps)
    blocks.write(sys.argv[4], out)


if __name__ == "__main__":
    main()
