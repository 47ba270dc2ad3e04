"""Where the engine's whisper and the hub implementation part, stage by stage, on a few clips.

Usage (in the reference environment of scripts/reference, never in CI):
  compare_stages.py --cli build/bin/transcribe-cli --model MODEL.gguf --repo openai/whisper-base \
      --language en CLIP.wav...
For each clip the engine runs once with its tensor dumps on (TRANSCRIBE_DUMP_DIR) and prints, against
the hub's feature extractor and model in float32:
  the log-mel features (largest absolute difference over the 80 x 3000 values),
  the encoder output (largest absolute and largest relative difference over 1500 x d_model),
  the raw decoder logits of the last prompt position (largest absolute difference),
  then the greedy ids of both (no timestamps, language given, suppression as the generation settings
  give it) and, at the first step where they differ, the reference's margin between its two best
  logits and the choice the hub's decoder makes there when it reads the engine's encoder output
  (which tells a difference born in the encoder from one born in the decoder).
Extra arguments after `--` go to `transcribe-cli run` (for instance `-- --no-timestamps`).
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import torch

sys.path.insert(0, str(Path(__file__).resolve().parents[3] / "scripts"))
from reference import Reference, read_wav  # noqa: E402


def dumped(folder, name):
    meta = json.loads((folder / f"{name}.json").read_text())
    return np.fromfile(folder / f"{name}.f32", dtype="<f4").reshape(meta["shape"])


def engine_run(args, wav, extra):
    folder = Path(tempfile.mkdtemp(prefix="vireth-stages-"))
    command = [args.cli, "run", args.model, str(wav), "--json", "--tokens", "--language", args.language,
               "--no-fallback", "--threads", str(args.threads)] + extra
    done = subprocess.run(command, capture_output=True, text=True, env=os.environ | {"TRANSCRIBE_DUMP_DIR": str(folder)})
    if done.returncode != 0:
        sys.exit(f"compare-stages: {' '.join(command)} failed: {done.stderr.strip()}")
    return folder, [t["id"] for t in json.loads(done.stdout)["tokens"]]


@torch.no_grad()
def greedy_step(ref, encoded, prompt, ids, step):
    """The hub decoder's logits at `step` of the given ids, with the reference's suppression."""
    tokens = torch.tensor([prompt + ids[:step]])
    logits = ref.model(encoder_outputs=(encoded,), decoder_input_ids=tokens).logits[0, -1].clone()
    logits[ref.suppress] = -np.inf
    if step == 0:
        logits[ref.begin_suppress] = -np.inf
    top = torch.topk(logits, 2)
    return int(top.indices[0]), float(top.values[0] - top.values[1])


@torch.no_grad()
def compare(ref, args, wav, extra):
    folder, engine_ids = engine_run(args, wav, extra)
    audio = read_wav(wav)
    features = ref.processor.feature_extractor(audio, sampling_rate=16000, return_tensors="pt").input_features
    mel = dumped(folder, "enc.mel.in")  # frames x mels
    mel_diff = float(np.abs(mel.T - features[0].numpy()).max())
    encoded = ref.model.model.encoder(features).last_hidden_state
    ours = dumped(folder, "enc.final")
    theirs = encoded[0].numpy()
    enc_abs = float(np.abs(ours - theirs).max())
    enc_rel = enc_abs / float(np.abs(theirs).max())
    prompt = ref.prompt(args.language)
    raw = dumped(folder, "dec.logits_raw")
    hub_prompt = ref.model(encoder_outputs=(encoded,), decoder_input_ids=torch.tensor([prompt[: raw.shape[0]]])).logits[0]
    logit_diff = float(np.abs(raw[-1] - hub_prompt[-1].numpy()).max())
    decoded = ref.decode(wav, args.language)
    print(f"{Path(wav).name}: log-mel {mel_diff:.2e}, encoder {enc_abs:.2e} ({enc_rel:.2e} of its largest value),"
          f" prompt logits {logit_diff:.2e} over {raw.shape[0]} prompt tokens")
    if engine_ids == decoded["ids"]:
        print(f"  the same {len(engine_ids)} ids")
        return
    step = next((i for i, (a, b) in enumerate(zip(engine_ids, decoded["ids"])) if a != b),
                min(len(engine_ids), len(decoded["ids"])))
    margin = decoded["margins"][step] if step < len(decoded["margins"]) else float("inf")
    on_ours, margin_ours = greedy_step(ref, torch.from_numpy(ours.copy())[None], prompt, decoded["ids"], step)
    at = lambda ids: ref.tokenizer.convert_ids_to_tokens(ids[step] if step < len(ids) else ref.eot)  # noqa: E731
    print(f"  first difference at step {step}: engine {at(engine_ids)!r}, reference {at(decoded['ids'])!r}"
          f" (margin {margin:.4f}); the hub decoder on the engine's encoder output picks {ref.tokenizer.convert_ids_to_tokens(on_ours)!r}"
          f" (margin {margin_ours:.4f})")


def main():
    parser = argparse.ArgumentParser(prog="compare-stages")
    parser.add_argument("--cli", required=True)
    parser.add_argument("--model", required=True, help="the engine's converted file")
    parser.add_argument("--repo", required=True, help="the hub repository it was converted from")
    parser.add_argument("--language", required=True)
    parser.add_argument("--threads", type=int, default=4)
    parser.add_argument("clips", nargs="+", type=Path)
    argv = sys.argv[1:]
    extra = argv[argv.index("--") + 1:] if "--" in argv else []
    args = parser.parse_args(argv[: argv.index("--")] if "--" in argv else argv)
    ref = Reference(args.repo)
    for wav in args.clips:
        compare(ref, args, wav, extra)


if __name__ == "__main__":
    main()
