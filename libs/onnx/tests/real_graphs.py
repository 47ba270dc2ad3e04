"""The executor against the reference runtime (onnxruntime) on real graphs, through onnx-run.

Each graph runs in both on the same inputs and every output is compared within a tolerance set for
that graph from float noise:
- the Silero voice-activity models (v4 and v5, resources/models), a second of speech-like sound in
  32 ms frames with the recurrent state carried by each runtime itself: probabilities and states
  within 1e-4 (float32 products and sigmoids over a few hundred steps);
- the hub's Piper voice en_US-ljspeech-medium with its noise scales at 0 (its random draws are
  multiplied by 0, so both runtimes are deterministic): the same number of samples, and samples
  within 1e-3 of a waveform in [-1, 1];
- the hub's voice model of reading aloud (onnx/model_quantized.onnx) with one fixed style row (the
  hub serves no style tables). Its graph has no random-number nodes; but its 8-bit products
  quantise their inputs at run time, and a rounding flipped by float noise changes the predicted
  durations. The tolerance is therefore measured on the reference itself: onnxruntime is run again
  with one layer-norm scale of the text model changed by 1e-5 of its value (float noise), and the
  executor must stay within what that does to the reference: the sample count within that spread
  plus one frame (600 samples), the long-term spectrum (40 bands, dB) within 1.5 times that
  spread plus 1 dB, and the loudness within 1.5 dB.
Usage: real_graphs.py --onnx-run BIN --source DIR [--threads N]
The hub models come from scripts/fetch-models; without the hub the test fails in CI (CI=true) and
exits with 77 (skipped) elsewhere, naming the command that fetches them.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
from pathlib import Path

import numpy as np
import onnx
import onnxruntime as ort
from onnx import numpy_helper

SKIPPED = 77
KOKORO = "onnx-community/Kokoro-82M-v1.0-ONNX"
PIPER = "rhasspy/piper-voices"
PIPER_FILE = "en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx"
# "ðɪs ɪz ə tˈɛst ʌv ðə vˈɔɪs." in the voice model's phoneme ids, padded with 0 at both ends.
KOKORO_IDS = [0, 81, 102, 61, 16, 102, 68, 16, 83, 16, 62, 156, 86, 61, 62, 16, 138, 64, 16, 81, 83, 16, 64, 156,
              76, 102, 61, 4, 0]
FRAME = 600  # samples per predicted duration step of the voice model


class NotAtHand(Exception):
    pass


def fetch(source, repo):
    done = subprocess.run([str(source / "scripts" / "fetch-models"), repo], capture_output=True, text=True)
    if done.returncode != 0:
        raise NotAtHand(f"{repo}: {done.stderr.strip()}\nfetch it with: scripts/fetch-models {repo}")
    return Path(done.stdout.strip().splitlines()[-1])


def reference(model, inputs, threads):
    options = ort.SessionOptions()
    options.intra_op_num_threads = threads
    session = ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])
    names = [o.name for o in session.get_outputs()]
    return dict(zip(names, session.run(None, inputs)))


def ours(onnx_run, model, inputs, scratch):
    """Runs onnx-run on the inputs (written as .npy) and reads back every output it wrote."""
    args = [str(onnx_run), str(model), "--out", str(scratch / "out")]
    for name, value in inputs.items():
        path = scratch / f"in-{name}.npy"
        np.save(path, value)
        args.append(f"{name}={path}")
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"onnx-run failed: {done.stderr.strip()}")
    outputs = {}
    for line in done.stdout.splitlines():
        if " -> " in line:
            outputs[line.split(" ")[0]] = np.load(line.split(" -> ")[1])
    return outputs


def speech_like(seconds, rate, seed):
    """Voiced sound: a falling harmonic series with a syllable envelope, over faint noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    f0 = 140 - 30 * t / seconds
    phase = 2 * np.pi * np.cumsum(f0) / rate
    voice = sum(np.sin(k * phase) / k for k in range(1, 12))
    envelope = np.clip(np.sin(2 * np.pi * 3 * t), 0, None)
    return (0.3 * voice * envelope + 0.01 * rng.standard_normal(t.size)).astype(np.float32)


def silero(onnx_run, source, threads, scratch, version):
    model = source / "resources" / "models" / f"silero_vad_v{version}.onnx"
    audio = speech_like(1.0, 16000, version)
    states = {"h": np.zeros((2, 1, 64), np.float32), "c": np.zeros((2, 1, 64), np.float32)} if version == 4 else \
        {"state": np.zeros((2, 1, 128), np.float32)}
    carried = {"h": "hn", "c": "cn", "state": "stateN"}
    ref_states, our_states, worst = dict(states), dict(states), 0.0
    for start in range(0, audio.size - 511, 512):
        frame = audio[None, start:start + 512]
        fixed = {"input": frame, "sr": np.array(16000, np.int64)}
        want = reference(str(model), {**fixed, **ref_states}, threads)
        got = ours(onnx_run, model, {**fixed, **our_states}, scratch)
        for name, value in want.items():
            if got[name].shape != value.shape:
                return f"{name} has shape {got[name].shape}, the reference {value.shape}"
            worst = max(worst, float(np.abs(got[name] - value).max()))
        ref_states = {k: want[carried[k]] for k in states}
        our_states = {k: got[carried[k]] for k in states}
    return None if worst <= 1e-4 else f"outputs differ by {worst:g} (tolerance 1e-4)"


def piper(onnx_run, source, threads, scratch):
    folder = fetch(source, PIPER)
    model = folder / PIPER_FILE
    config = json.loads((folder / (PIPER_FILE + ".json")).read_text())
    ids_of = config["phoneme_id_map"]
    ids = [ids_of["^"][0]]
    for symbol in "ðɪs ɪz ə tˈɛst ʌv ðə vˈɔɪs.":
        ids += ids_of[symbol] + ids_of["_"]
    ids += ids_of["$"]
    inputs = {"input": np.array([ids], np.int64), "input_lengths": np.array([len(ids)], np.int64),
              "scales": np.array([0.0, 1.0, 0.0], np.float32)}
    want = reference(str(model), inputs, threads)["output"]
    got = ours(onnx_run, model, inputs, scratch)["output"]
    if got.shape != want.shape:
        return f"{got.shape[-1]} samples, the reference {want.shape[-1]}"
    worst = float(np.abs(got - want).max())
    return None if worst <= 1e-3 else f"samples differ by {worst:g} (tolerance 1e-3)"


def band_levels(wave):
    """The long-term spectrum in 40 bands of equal width up to 12 kHz, in dB, and the loudness in dB."""
    wave = wave.ravel().astype(np.float64)
    frames = np.lib.stride_tricks.sliding_window_view(wave, 1024)[::256] * np.hanning(1024)
    power = (np.abs(np.fft.rfft(frames, axis=1)) ** 2).mean(axis=0)[1:]
    bands = np.array([b.mean() for b in np.array_split(power, 40)])
    return 10 * np.log10(bands + 1e-12), 10 * np.log10((wave ** 2).mean() + 1e-12)


def perturbed(model_bytes, factor):
    """The model with the text model's first layer-norm scale multiplied by `factor`."""
    m = onnx.load_from_string(model_bytes)
    for init in m.graph.initializer:
        if init.name == "encoder.bert.embeddings.LayerNorm.weight":
            init.CopyFrom(numpy_helper.from_array((numpy_helper.to_array(init) * np.float32(factor)).astype(np.float32),
                                                  init.name))
            return m.SerializeToString()
    raise AssertionError("the voice model has no text model layer norm to change")


def kokoro(onnx_run, source, threads, scratch):
    model = fetch(source, KOKORO) / "onnx" / "model_quantized.onnx"
    style = np.linspace(-0.2, 0.2, 256, dtype=np.float32)[None, :]  # one fixed row, the same in both
    inputs = {"input_ids": np.array([KOKORO_IDS], np.int64), "style": style, "speed": np.array([1.0], np.float32)}
    want = reference(str(model), inputs, threads)["waveform"]
    got = ours(onnx_run, model, inputs, scratch)["waveform"]
    if not np.isfinite(got).all():
        return "the waveform is not finite"
    base = model.read_bytes()
    noisy = [reference(perturbed(base, f), inputs, threads)["waveform"] for f in (1 + 1e-5, 1 - 1e-5)]
    levels, loudness = band_levels(want)
    spread_len = max(abs(n.size - want.size) for n in noisy)
    spread_db = max(float(np.abs(band_levels(n)[0] - levels).max()) for n in noisy)
    ours_levels, ours_loudness = band_levels(got)
    problems = []
    if abs(got.size - want.size) > spread_len + FRAME:
        problems.append(f"{got.size} samples, the reference {want.size} (float noise moves it by {spread_len})")
    if float(np.abs(ours_levels - levels).max()) > 1.5 * spread_db + 1.0:
        problems.append(f"the spectrum differs by {np.abs(ours_levels - levels).max():.2f} dB in a band "
                        f"(float noise moves it by {spread_db:.2f} dB)")
    if abs(ours_loudness - loudness) > 1.5:
        problems.append(f"loudness {ours_loudness:.1f} dB, the reference {loudness:.1f} dB")
    print(f"  voice model: {got.size} samples (reference {want.size}, float noise {spread_len}); bands within "
          f"{np.abs(ours_levels - levels).max():.2f} dB (float noise {spread_db:.2f} dB)")
    return "; ".join(problems) or None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--onnx-run", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()
    cases = [("Silero VAD v4", lambda s: silero(args.onnx_run, args.source, args.threads, s, 4)),
             ("Silero VAD v5", lambda s: silero(args.onnx_run, args.source, args.threads, s, 5)),
             ("Piper en_US-ljspeech-medium", lambda s: piper(args.onnx_run, args.source, args.threads, s)),
             ("voice model of reading aloud", lambda s: kokoro(args.onnx_run, args.source, args.threads, s))]
    passed = failed = skipped = 0
    in_ci = os.environ.get("CI") == "true"
    for name, case in cases:
        with tempfile.TemporaryDirectory() as scratch:
            try:
                problem = case(Path(scratch))
            except NotAtHand as e:
                if not in_ci:
                    print(f"SKIP {name}: the hub model is not at hand\n{e}")
                    skipped += 1
                    continue
                problem = f"the hub model could not be fetched: {e}"
        if problem:
            print(f"FAIL {name}: {problem}")
            failed += 1
        else:
            print(f"ok   {name}")
            passed += 1
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if failed:
        sys.exit(1)
    if skipped:
        sys.exit(SKIPPED)


if __name__ == "__main__":
    main()
