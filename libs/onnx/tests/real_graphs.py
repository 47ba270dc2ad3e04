"""The executor against the reference runtime (onnxruntime) on real graphs, through onnx-run.

Each graph runs in both on the same inputs and every output is compared within a tolerance set for
that graph from float noise:
- the Silero voice-activity models (v4 and v5, resources/models), a second of speech-like sound in
  32 ms frames with the recurrent state carried by each runtime itself: probabilities and states
  within 1e-4 (float32 products and sigmoids over a few hundred steps);
- the hub's Piper voice en_US-ljspeech-medium with its noise scales at 0 (its random draws are
  multiplied by 0, so both runtimes are deterministic): the same number of samples, and samples
  within 1e-3 of a waveform in [-1, 1];
- the hub's voice model of reading aloud (onnx/model_quantized.onnx) with one fixed style row, zeros
  (the hub serves no style tables). Its graph has no random-number nodes, but its 8-bit products
  quantise their inputs at run time: a rounding that float noise flips grows through the twelve
  passes of its shared text layers (one layer-norm scale changed by 1e-5 of its value moves the
  reference's own attention weights by 0.2 and its durations by a tenth), so the whole graph's
  samples cannot be compared one by one. Instead every node runs alone on the reference's values
  of its inputs (floats within 1e-4 of the output's largest value, integers within 1, the 8-bit
  LSTM's states within one 8-bit step, 2 / 255), and the whole graph's sample count must lie
  within what the same float noise does to the reference (the scale changed by 1e-6 to 1e-5),
  give or take one frame of 600 samples, and its peak within 10 times the largest of those runs'.
- the hub's wav2vec2-base-960h and whisper-tiny encoder and decoder, exported with torch and
  committed as skeletons that are filled from the hub's safetensors once per machine (hub_graphs.py,
  scripts/make_graph_skeletons.py), on one clip of the human test speech (the decoder on the
  reference's encoder output and the prompt with the first tokens heard): every output within a
  tolerance relative to its largest value (HUB_TOLERANCE), no operator missing in the executor, and
  the graph shown to be the model by torch's recorded outputs (wav2vec2's letter per frame, a few
  encoder values, the decoder's best token per position).
- the same voice model rewritten with float convolutions (voice-dequant, as the voice engine loads
  it with them) against the file as it is, both in the reference runtime: samples within 1e-5 of
  the peak.
The voice model's node-by-node check and its whole-graph check are cases of their own, so that
--cases can run them in processes side by side (the ctest entries of libs/onnx/CMakeLists.txt).
With --bench it prints each graph's time per call instead, ours and the reference's on 1 and 2
threads, the voice model on its short input and on a 20-word sentence (and, given --voice-dequant,
in its float-convolution form), the median of --repeats rounds, with peer_ratio_* lines (a
benchmark: no goal is checked).
Usage: real_graphs.py --onnx-run BIN --source DIR [--voice-dequant BIN] [--threads N] [--cases NAME,...]
       [--bench [--repeats N]]
  (cases: silero-v4, silero-v5, piper, voice, voice-nodes, voice-float, wav2vec2, whisper; default all;
  voice-float needs --voice-dequant)
The hub models come from scripts/fetch-models; without the hub the test fails in CI (CI=true) and
exits with 77 (skipped) elsewhere, naming the command that fetches them.
"""
import argparse
import functools
import json
import os
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np
import onnx
import onnxruntime as ort
from onnx import numpy_helper

import hub_graphs
from hub_graphs import NotAtHand

SKIPPED = 77
KOKORO = "onnx-community/Kokoro-82M-v1.0-ONNX"
PIPER = "rhasspy/piper-voices"
PIPER_FILE = "en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx"
# "ðɪs ɪz ə tˈɛst ʌv ðə vˈɔɪs." in the voice model's phoneme ids, padded with 0 at both ends.
KOKORO_IDS = [0, 81, 102, 61, 16, 102, 68, 16, 83, 16, 62, 156, 86, 61, 62, 16, 138, 64, 16, 81, 83, 16, 64, 156,
              76, 102, 61, 4, 0]
# "When you stop speaking, the program reads your last sentence back in a calm voice, so you can
# check everything." (20 words) as the voice's phonemiser gives it, for the bench's sentence-length
# run: 109 ids with the padding.
SENTENCE_IDS = [0, 65, 156, 86, 56, 16, 52, 63, 16, 61, 62, 156, 69, 58, 16, 61, 58, 156, 51, 53, 102, 112, 3, 16, 81,
                83, 16, 58, 123, 156, 31, 92, 123, 157, 72, 55, 16, 123, 156, 51, 46, 68, 16, 52, 76, 123, 16, 54, 156,
                72, 61, 62, 16, 61, 156, 86, 56, 62, 83, 56, 61, 16, 44, 156, 72, 53, 16, 102, 56, 16, 83, 16, 53, 156,
                69, 55, 16, 64, 156, 41, 61, 3, 16, 61, 31, 16, 52, 63, 16, 53, 72, 56, 16, 133, 156, 86, 53, 16, 156,
                86, 64, 123, 51, 119, 157, 102, 112, 4, 0]
FRAME = 600  # samples per predicted duration step of the voice model
TORCH = json.loads((hub_graphs.SKELETONS / "outputs.json").read_text())


_sessions = {}


def reference(model, inputs, threads):
    """The reference's outputs; a model file's session is made once (the voice-activity models run
    once a frame), a model given as bytes gets a session of its own."""
    key = (model, threads) if isinstance(model, str) else None
    session = _sessions.get(key)
    if session is None:
        options = ort.SessionOptions()
        options.intra_op_num_threads = threads
        # Its threads sleep between calls instead of spinning: the same results, and the processors
        # go to the tests running beside it.
        options.add_session_config_entry("session.intra_op.allow_spinning", "0")
        session = ort.InferenceSession(model, options, providers=["CPUExecutionProvider"])
        if key is not None:
            _sessions[key] = session
    names = [o.name for o in session.get_outputs()]
    return dict(zip(names, session.run(None, inputs)))


def ours(onnx_run, model, inputs, scratch):
    """Runs onnx-run on the inputs (written as .npy) and reads back every output it wrote."""
    args = [str(onnx_run), str(model), "--out", str(scratch / "out")]
    for k, (name, value) in enumerate(inputs.items()):
        path = scratch / f"in-{k}.npy"
        np.save(path, value)
        args.append(f"{name}={path}")
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise AssertionError(f"onnx-run failed: {done.stderr.strip()}")
    outputs = {}
    for line in done.stdout.splitlines():
        if " -> " in line:
            name, path = line.rsplit(" -> ", 1)
            outputs[name.split(" ")[0]] = np.load(path)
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


def silero_states(version):
    return {"h": np.zeros((2, 1, 64), np.float32), "c": np.zeros((2, 1, 64), np.float32)} if version == 4 else \
        {"state": np.zeros((2, 1, 128), np.float32)}


def silero(onnx_run, source, threads, scratch, version):
    model = source / "resources" / "models" / f"silero_vad_v{version}.onnx"
    audio = speech_like(1.0, 16000, version)
    states = silero_states(version)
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


def piper_inputs(folder):
    """The test sentence in the Piper voice's phoneme ids, its noise scales at 0."""
    ids_of = json.loads((folder / (PIPER_FILE + ".json")).read_text())["phoneme_id_map"]
    ids = [ids_of["^"][0]]
    for symbol in "ðɪs ɪz ə tˈɛst ʌv ðə vˈɔɪs.":
        ids += ids_of[symbol] + ids_of["_"]
    ids += ids_of["$"]
    return {"input": np.array([ids], np.int64), "input_lengths": np.array([len(ids)], np.int64),
            "scales": np.array([0.0, 1.0, 0.0], np.float32)}


def kokoro_inputs(ids=KOKORO_IDS):
    style = np.zeros((1, 256), np.float32)  # one fixed row, the same in both
    return {"input_ids": np.array([ids], np.int64), "style": style, "speed": np.array([1.0], np.float32)}


def piper(onnx_run, source, threads, scratch):
    folder = hub_graphs.fetch(PIPER)
    model = folder / PIPER_FILE
    inputs = piper_inputs(folder)
    want = reference(str(model), inputs, threads)["output"]
    got = ours(onnx_run, model, inputs, scratch)["output"]
    if got.shape != want.shape:
        return f"{got.shape[-1]} samples, the reference {want.shape[-1]}"
    worst = float(np.abs(got - want).max())
    return None if worst <= 1e-3 else f"samples differ by {worst:g} (tolerance 1e-3)"


def perturbed(m, factors):
    """The model `m` (read once) with the text model's first layer-norm scale multiplied by each of
    `factors` in turn, as bytes; `m` is left as it was."""
    init = next((i for i in m.graph.initializer if i.name == "encoder.bert.embeddings.LayerNorm.weight"), None)
    if init is None:
        raise AssertionError("the voice model has no text model layer norm to change")
    original = onnx.TensorProto()
    original.CopyFrom(init)
    scale = numpy_helper.to_array(original)
    try:
        for factor in factors:
            init.CopyFrom(numpy_helper.from_array((scale * np.float32(factor)).astype(np.float32), original.name))
            yield m.SerializeToString()
    finally:
        init.CopyFrom(original)


def every_node(onnx_run, model, inputs, scratch):
    """Each node of the graph alone, fed the reference's values of its inputs: its outputs against
    the reference's. Float outputs within 1e-4 of the output's largest value (float32 noise of one
    kernel), integer outputs within 1 (a quantisation whose rounding float noise may flip)."""
    m = onnx.load(str(model))
    initializers = {i.name: i for i in m.graph.initializer}
    probe = onnx.load(str(model))
    known = {o.name for o in probe.graph.output} | set(initializers) | set(inputs)
    for node in m.graph.node:
        for name in node.output:
            if name and name not in known:
                probe.graph.output.append(onnx.helper.make_empty_tensor_value_info(name))
                known.add(name)
    options = ort.SessionOptions()
    options.graph_optimization_level = ort.GraphOptimizationLevel.ORT_DISABLE_ALL  # every value as the graph has it
    options.add_session_config_entry("session.intra_op.allow_spinning", "0")
    session = ort.InferenceSession(probe.SerializeToString(), options, providers=["CPUExecutionProvider"])
    values = dict(zip([o.name for o in session.get_outputs()], session.run(None, inputs)))
    values.update(inputs)
    # Every node alone, all in one run: each node's outputs are renamed apart and its inputs read
    # graph inputs holding the reference's values (one input a value, whichever nodes read it; the
    # initializers keep their names), so no node feeds another and nothing is fused across nodes.
    # A node holding a subgraph (which may read names of the graph around it) runs by itself.
    alone = [n for n in m.graph.node if any(a.type in (onnx.AttributeProto.GRAPH, onnx.AttributeProto.GRAPHS)
                                            for a in n.attribute)]
    together = [n for n in m.graph.node if n not in alone]
    problems, checked = [], 0

    def renamed(k, name):
        return name if not name or name in initializers else f"n{k}__{name}"

    def fed_name(name):
        return name if not name or name in initializers else f"in__{name}"

    def check(node, got, k=None):
        for name in (o for o in node.output if o):
            want, have = values[name], got[name if k is None else renamed(k, name)]
            if want.shape != have.shape:
                problems.append(f"{node.op_type} {node.name}: {name} has shape {have.shape}, the reference {want.shape}")
            elif want.size and want.dtype.kind == "f":
                worst = float(np.abs(want.astype(np.float64) - have).max())
                # The 8-bit LSTM quantises its hidden state at every step: a rounding that float
                # noise flips moves the state by up to one step of its 8 bits (2 / 255 for [-1, 1]).
                tolerance = 2 / 255 if node.op_type == "DynamicQuantizeLSTM" else 1e-4 * float(np.abs(want).max()) + 1e-7
                if not worst <= tolerance:
                    problems.append(f"{node.op_type} {node.name}: {name} differs by {worst:g} "
                                    f"(largest value {float(np.abs(want).max()):g})")
            elif want.size and np.abs(want.astype(np.int64) - have.astype(np.int64)).max() > 1:
                problems.append(f"{node.op_type} {node.name}: {name} differs from the reference's integers")

    def run_alone(node):
        nonlocal checked
        names = list(dict.fromkeys(i for i in node.input if i))
        fed = [i for i in names if i not in initializers]
        graph = onnx.helper.make_graph(
            [node], "node",
            [onnx.helper.make_tensor_value_info(i, onnx.helper.np_dtype_to_tensor_dtype(values[i].dtype), values[i].shape)
             for i in fed],
            [onnx.helper.make_empty_tensor_value_info(o) for o in node.output if o],
            [initializers[i] for i in names if i in initializers])
        single = scratch / "node.onnx"
        onnx.save(onnx.helper.make_model(graph, opset_imports=m.opset_import, ir_version=m.ir_version), str(single))
        try:
            got = ours(onnx_run, single, {i: values[i] for i in fed}, scratch)
        except AssertionError as e:
            problems.append(f"{node.op_type} {node.name}: {e}")
            return
        checked += 1
        check(node, got)

    nodes, fed, outputs, used = [], {}, [], set()
    for k, node in enumerate(together):
        copy = onnx.NodeProto()
        copy.CopyFrom(node)
        copy.name = f"n{k}"
        copy.input[:] = [fed_name(i) for i in node.input]
        copy.output[:] = [renamed(k, o) for o in node.output]
        nodes.append(copy)
        for i in node.input:
            if i and i not in initializers:
                fed[fed_name(i)] = values[i]
            elif i:
                used.add(i)
        outputs += [onnx.helper.make_empty_tensor_value_info(renamed(k, o)) for o in node.output if o]
    graph = onnx.helper.make_graph(
        nodes, "nodes",
        [onnx.helper.make_tensor_value_info(n, onnx.helper.np_dtype_to_tensor_dtype(v.dtype), v.shape) for n, v in fed.items()],
        outputs, [initializers[i] for i in initializers if i in used])
    many = scratch / "nodes.onnx"
    onnx.save(onnx.helper.make_model(graph, opset_imports=m.opset_import, ir_version=m.ir_version), str(many))
    try:
        got = ours(onnx_run, many, fed, scratch)
    except AssertionError:
        got = None  # one node fails: run each alone to name it
    for k, node in enumerate(together):
        if got is None:
            run_alone(node)
        else:
            checked += 1
            check(node, got, k)
    for node in alone:
        run_alone(node)
    print(f"  voice model: {checked} of {len(m.graph.node)} nodes run alone")
    return problems


@functools.cache
def kokoro_waveform(model, threads):
    """The reference's waveform of the voice model file on the fixed inputs (two cases compare with it)."""
    return reference(str(model), kokoro_inputs(), threads)["waveform"]


def kokoro_nodes(onnx_run, source, scratch):
    model = hub_graphs.fetch(KOKORO) / "onnx" / "model_quantized.onnx"
    return "; ".join(every_node(onnx_run, model, kokoro_inputs(), scratch)[:10]) or None


def kokoro(onnx_run, source, threads, scratch):
    model = hub_graphs.fetch(KOKORO) / "onnx" / "model_quantized.onnx"
    inputs = kokoro_inputs()
    problems = []
    want = kokoro_waveform(model, threads)
    got = ours(onnx_run, model, inputs, scratch)["waveform"]
    if not np.isfinite(got).all():
        problems.append("the waveform is not finite")
    factors = [1 + f for f in (1e-6, -1e-6, 3e-6, -3e-6, 1e-5, -1e-5)]
    noisy = [want] + [reference(changed, inputs, threads)["waveform"]
                      for changed in perturbed(onnx.load(str(model)), factors)]
    sizes = [n.size for n in noisy]
    peak = max(float(np.abs(n).max()) for n in noisy)
    if not float(np.abs(got).max()) <= 10 * peak:
        problems.append(f"the waveform peaks at {float(np.abs(got).max()):g}, the reference's runs at {peak:g}")
    if not min(sizes) - FRAME <= got.size <= max(sizes) + FRAME:
        problems.append(f"{got.size} samples, the reference {want.size} (float noise gives {min(sizes)} to {max(sizes)})")
    print(f"  voice model: {got.size} samples (reference {want.size}, float noise gives {min(sizes)} to {max(sizes)})")
    return "; ".join(problems) or None


# The tolerances of the exported hub graphs, relative to each output's largest value, set from the
# float noise measured on the fixed clip: how far the reference itself moves when its graph
# optimisations are turned off (the same float32 sums in another order) was 6e-5 for wav2vec2's
# logits, 1.1e-4 for the whisper encoder's output (its float32 lies up to 1.4e-3 from float64) and
# 5e-7 for the decoder's logits; ours lay 5e-5, 2.1e-4 and 5e-7 from the reference. The tolerances
# leave 3 to 4 times that for other processors' kernels, and for the decoder, whose noise is a few
# float32 steps of its logits (up to 57), a thousandth of a logit.
HUB_TOLERANCE = {"wav2vec2-base-960h": 2e-4, "whisper-tiny-encoder": 5e-4, "whisper-tiny-decoder": 2e-5}
# How far the values torch gave (hub-graphs/outputs.json, rounded to 5 decimals; its own kernels,
# and features made by an older numpy) may lie from ours: they lay 9e-6 (encoder) and 6e-5 (the
# decoder's best logits) apart.
TORCH_TOLERANCE = 1e-3


def hub_graph(name):
    return hub_graphs.filled_graph(name, hub_graphs.fetch(hub_graphs.GRAPHS[name]))


def compared(onnx_run, name, inputs, threads, scratch):
    """The hub graph `name` in both runtimes: the reference's outputs, ours and what differs (an
    operator the executor lacks, a shape, a value beyond the graph's tolerance)."""
    model = hub_graph(name)
    listed = subprocess.run([str(onnx_run), "--list-ops", str(model)], capture_output=True, text=True)
    if listed.returncode != 0:
        return {}, {}, [f"{name}: {(listed.stdout.strip().splitlines() or [listed.stderr.strip()])[-1]}"]
    want = reference(str(model), inputs, threads)
    got = ours(onnx_run, model, inputs, scratch)
    problems = []
    for out, value in want.items():
        if got[out].shape != value.shape:
            problems.append(f"{name}: {out} has shape {got[out].shape}, the reference {value.shape}")
            continue
        worst, largest = float(np.abs(got[out] - value).max()), float(np.abs(value).max())
        if not worst <= HUB_TOLERANCE[name] * largest:
            problems.append(f"{name}: {out} differs by {worst:g} (tolerance {HUB_TOLERANCE[name]:g} of its largest "
                            f"value {largest:g})")
    return want, got, problems


def wav2vec2(onnx_run, threads, scratch):
    """wav2vec2-base-960h on the clip; every frame's letter as torch's where torch's two best
    logits lie further apart than the tolerance allows either runtime to move."""
    name = "wav2vec2-base-960h"
    want, got, problems = compared(onnx_run, name, {"input_values": hub_graphs.wav2vec2_input(hub_graphs.clip_samples())},
                                   threads, scratch)
    if problems:
        return "; ".join(problems)
    logits, torch = got["logits"][0], TORCH["wav2vec2"]
    if logits.shape[0] != len(torch["argmax"]):
        return f"{logits.shape[0]} frames, torch {len(torch['argmax'])}"
    clear = np.array(torch["margins"]) > 2 * HUB_TOLERANCE[name] * float(np.abs(want["logits"]).max())
    wrong = np.flatnonzero((logits.argmax(-1) != np.array(torch["argmax"])) & clear)
    if wrong.size:
        return f"the letters of {wrong.size} frames differ from torch's (the first at frame {wrong[0]})"
    return None


def whisper(onnx_run, threads, scratch):
    """The whisper-tiny encoder on the clip's log-mel features, then the decoder on the reference's
    encoder output and the prompt with the first tokens heard: each against the reference, and
    against torch (a few encoder values; the decoder's best token and its logit at every position)."""
    features = hub_graphs.log_mel(hub_graphs.clip_samples())
    want, got, problems = compared(onnx_run, "whisper-tiny-encoder", {"input_features": features}, threads, scratch)
    if problems:
        return "; ".join(problems)
    torch = TORCH["whisper-tiny-encoder"]
    off = float(np.abs(got["last_hidden_state"][0][torch["positions"], :8] - np.array(torch["values"])).max())
    if not off <= TORCH_TOLERANCE:
        problems.append(f"the encoder's output lies {off:g} from torch's")
    ids = np.array([hub_graphs.decoder_prefix()], np.int64)
    _, got, more = compared(onnx_run, "whisper-tiny-decoder",
                            {"input_ids": ids, "encoder_hidden_states": want["last_hidden_state"]}, threads, scratch)
    problems += more
    if more:
        return "; ".join(problems)
    torch = TORCH["whisper-tiny-decoder"]
    best = got["logits"][0].argmax(-1).tolist()
    if best != torch["argmax"]:
        problems.append(f"the decoder's best tokens are {best}, torch's {torch['argmax']}")
    off = float(np.abs(got["logits"][0].max(-1) - np.array(torch["largest"])).max())
    if not off <= TORCH_TOLERANCE:
        problems.append(f"the decoder's best logits lie {off:g} from torch's")
    return "; ".join(problems) or None


def float_convolutions(voice_dequant, threads, scratch):
    """The voice model as the voice engine loads it with float convolutions (voice-dequant, which
    rewrites every ConvInteger into a float Conv) against the file as it is, both in the reference
    runtime: every ConvInteger converted, the same number of samples, and samples within 1e-5 of
    the waveform's peak. The float Conv sums the same integer products as the 8-bit one, exactly
    while a sum stays below 2^24, so the two waveforms are equal where nothing else moves (they
    were, to the last bit); a rounding that float noise flips would spread as in the whole graph."""
    model = hub_graphs.fetch(KOKORO) / "onnx" / "model_quantized.onnx"
    rewritten = scratch / "float-convolutions.onnx"
    done = subprocess.run([str(voice_dequant), str(model), str(rewritten)], capture_output=True, text=True)
    if done.returncode != 0:
        return f"voice-dequant failed: {done.stderr.strip()}"
    try:
        before, after = (sum(n.op_type == "ConvInteger" for n in onnx.load(str(m), load_external_data=False).graph.node)
                         for m in (model, rewritten))
        converted = int(done.stdout.split()[0])
        if converted != before or after:
            return f"{converted} of {before} ConvInteger nodes converted, {after} left"
        want = kokoro_waveform(model, threads)
        got = reference(str(rewritten), kokoro_inputs(), threads)["waveform"]
    finally:
        rewritten.unlink(missing_ok=True)  # a quarter of a gigabyte
    if got.shape != want.shape:
        return f"{got.size} samples with float convolutions, {want.size} without"
    worst, peak = float(np.abs(got - want).max()), float(np.abs(want).max())
    print(f"  float convolutions: {converted} converted, {got.size} samples, largest difference {worst:g} (peak {peak:g})")
    return None if worst <= 1e-5 * peak else f"samples differ by {worst:g} (tolerance 1e-5 of the peak {peak:g})"


def bench(onnx_run, source, scratch, repeats, voice_dequant=None):
    """Time per call of each graph, ours (onnx-run --repeat) and the reference's, on 1 and 2 threads:
    `repeats` rounds, each timing ours and then the reference back to back, and the medians. Prints
    the table, then each ratio on a line of its own (peer_ratio_voice_* for the voice model,
    peer_ratio_graph_* for the others) and the load average before and after."""
    frame = speech_like(0.032, 16000, 1)[None, :512]
    graphs = [(f"Silero VAD v{v}", f"silero_v{v}", source / "resources" / "models" / f"silero_vad_v{v}.onnx",
               {"input": frame, "sr": np.array(16000, np.int64), **silero_states(v)}, 2000) for v in (4, 5)]
    piper_folder = hub_graphs.fetch(PIPER)
    graphs.append(("Piper en_US-ljspeech-medium", "piper", piper_folder / PIPER_FILE, piper_inputs(piper_folder), 3))
    voice = hub_graphs.fetch(KOKORO) / "onnx" / "model_quantized.onnx"
    graphs.append((f"voice model ({len(KOKORO_IDS)} ids)", "voice_short", voice, kokoro_inputs(), 2))
    graphs.append((f"voice model, 20 words ({len(SENTENCE_IDS)} ids)", "voice_sentence", voice, kokoro_inputs(SENTENCE_IDS), 1))
    if voice_dequant is not None:
        rewritten = scratch / "float-convolutions.onnx"
        subprocess.run([str(voice_dequant), str(voice), str(rewritten)], capture_output=True, check=True)
        graphs.append((f"voice model, float conv., 20 words", "voice_float_sentence", rewritten,
                       kokoro_inputs(SENTENCE_IDS), 1))
    clip = hub_graphs.clip_samples()
    graphs.append(("wav2vec2-base-960h", "wav2vec2", hub_graph("wav2vec2-base-960h"),
                   {"input_values": hub_graphs.wav2vec2_input(clip)}, 3))
    features = {"input_features": hub_graphs.log_mel(clip)}
    encoder = hub_graph("whisper-tiny-encoder")
    graphs.append(("whisper-tiny encoder", "whisper_tiny_encoder", encoder, features, 3))
    encoded = reference(str(encoder), features, 2)["last_hidden_state"]
    graphs.append(("whisper-tiny decoder", "whisper_tiny_decoder", hub_graph("whisper-tiny-decoder"),
                   {"input_ids": np.array([hub_graphs.decoder_prefix()], np.int64), "encoder_hidden_states": encoded}, 10))
    load_before = os.getloadavg()[0]
    print(f"reference: onnxruntime {ort.__version__}; {repeats} rounds, medians")
    print(f"{'graph':36} {'threads':>7} {'ours ms':>10} {'reference ms':>13} {'ours/reference':>15}")
    ratios = []
    for name, key, model, inputs, calls in graphs:
        args = [str(onnx_run), str(model), "--out", str(scratch / "out"), "--repeat", str(calls)]
        for k, (input_name, value) in enumerate(inputs.items()):
            np.save(scratch / f"in-{k}.npy", value)
            args.append(f"{input_name}={scratch / f'in-{k}.npy'}")
        for threads in (1, 2):
            options = ort.SessionOptions()
            options.intra_op_num_threads = threads
            options.inter_op_num_threads = 1
            session = ort.InferenceSession(str(model), options, providers=["CPUExecutionProvider"])
            session.run(None, inputs)
            mine, theirs = [], []
            for _ in range(repeats):
                done = subprocess.run(args + ["--threads", str(threads)], capture_output=True, text=True, check=True)
                mine.append(float(next(l for l in done.stdout.splitlines() if l.startswith("timing: ")).split()[1]))
                start = time.perf_counter()
                for _ in range(calls):
                    session.run(None, inputs)
                theirs.append((time.perf_counter() - start) * 1000 / calls)
            ours_ms, ref_ms = float(np.median(mine)), float(np.median(theirs))
            print(f"{name:36} {threads:7} {ours_ms:10.2f} {ref_ms:13.2f} {ours_ms / ref_ms:15.2f}", flush=True)
            kind = "voice" if key.startswith("voice") else "graph"
            ratios.append((f"peer_ratio_{kind}_{key.removeprefix('voice_') if kind == 'voice' else key}_t{threads}",
                           ours_ms / ref_ms))
    for line, ratio in ratios:
        print(f"{line} {ratio:.2f}")
    print(f"load average {load_before:.1f} before, {os.getloadavg()[0]:.1f} after")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--onnx-run", type=Path, required=True)
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--voice-dequant", type=Path, help="the float rewrite of the voice model")
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--cases", help="the cases to run, comma-separated (default all)")
    parser.add_argument("--bench", action="store_true", help="print the time per call instead of testing")
    parser.add_argument("--repeats", type=int, default=3, help="rounds of the bench (default 3)")
    args = parser.parse_args()
    if args.bench:
        with tempfile.TemporaryDirectory() as scratch:
            bench(args.onnx_run, args.source, Path(scratch), args.repeats, args.voice_dequant)
        return
    cases = {"silero-v4": ("Silero VAD v4", lambda s: silero(args.onnx_run, args.source, args.threads, s, 4)),
             "silero-v5": ("Silero VAD v5", lambda s: silero(args.onnx_run, args.source, args.threads, s, 5)),
             "piper": ("Piper en_US-ljspeech-medium", lambda s: piper(args.onnx_run, args.source, args.threads, s)),
             "voice": ("voice model of reading aloud", lambda s: kokoro(args.onnx_run, args.source, args.threads, s)),
             "voice-nodes": ("voice model of reading aloud, node by node",
                             lambda s: kokoro_nodes(args.onnx_run, args.source, s)),
             "voice-float": ("voice model with float convolutions",
                             lambda s: float_convolutions(args.voice_dequant, args.threads, s)),
             "wav2vec2": ("wav2vec2-base-960h", lambda s: wav2vec2(args.onnx_run, args.threads, s)),
             "whisper": ("whisper-tiny encoder and decoder", lambda s: whisper(args.onnx_run, args.threads, s))}
    chosen = args.cases.split(",") if args.cases else list(cases)
    unknown = [c for c in chosen if c not in cases]
    if unknown:
        parser.error(f"no case {', '.join(unknown)} (cases: {', '.join(cases)})")
    if "voice-float" in chosen and args.voice_dequant is None:
        parser.error("the case voice-float needs --voice-dequant")
    passed = failed = skipped = 0
    in_ci = os.environ.get("CI") == "true"
    for name, case in (cases[c] for c in chosen):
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
