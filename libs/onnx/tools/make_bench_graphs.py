#!/usr/bin/python3
"""Writes the speech-style graphs that onnx-bench times, each with one set of inputs.

Usage: make_bench_graphs.py OUT_DIR [NAME ...]

With names, only those graphs are written (the others' weights are still drawn, so each graph is the
same whichever are asked for).
Each graph gets a folder OUT_DIR/<name>/ holding model.onnx and test_data_set_0/ with input_N.pb
(and output_N.pb, the outputs PyTorch computed, where the graph comes from PyTorch), the layout of
the ONNX node tests. inputs.json lists the inputs again with raw little-endian copies (input_N.bin)
so that other programs can feed the same values without a protobuf reader. The voice-activity
models are the installed Silero files (resources/models), given fixed inputs.
"""
import copy
import json
import math
import os
import shutil
import sys

import numpy as np
import onnx
import torch
from onnx import helper, numpy_helper, TensorProto

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
OPSET = 17
WANTED = set()  # the graphs to write; empty for all


def wanted(name):
    return not WANTED or name in WANTED


def save(folder, name, model_path, inputs, outputs=None):
    """Writes the inputs (a list of (name, array)) and expected outputs beside model.onnx."""
    data = os.path.join(folder, "test_data_set_0")
    os.makedirs(data, exist_ok=True)
    listing = []
    for i, (input_name, value) in enumerate(inputs):
        value = np.ascontiguousarray(value)
        with open(os.path.join(data, f"input_{i}.pb"), "wb") as f:
            f.write(numpy_helper.from_array(value, input_name).SerializeToString())
        value.tofile(os.path.join(folder, f"input_{i}.bin"))
        listing.append({"name": input_name, "dtype": str(value.dtype), "shape": list(value.shape),
                        "file": f"input_{i}.bin"})
    for i, value in enumerate(outputs or []):
        value = np.ascontiguousarray(value)
        with open(os.path.join(data, f"output_{i}.pb"), "wb") as f:
            f.write(numpy_helper.from_array(value).SerializeToString())
    with open(os.path.join(folder, "inputs.json"), "w") as f:
        json.dump({"model": name, "inputs": listing}, f, indent=1)
    print(f"{name}: {os.path.getsize(model_path) / 1e6:.2f} MB")


def export(out, name, module, args, input_names, output_names, dynamic_axes=None, exact=False):
    """exact: the expected outputs come from the same weights in double precision (for graphs whose
    float32 results carry rounding errors above the accuracy being checked)."""
    if not wanted(name):
        return
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "model.onnx")
    module.eval()
    with torch.no_grad():
        torch.onnx.export(module, tuple(args), path, input_names=input_names, output_names=output_names,
                          dynamic_axes=dynamic_axes, opset_version=OPSET, do_constant_folding=True)
        if exact:
            wide = [a.double() if a.is_floating_point() else a for a in args]
            expected = copy.deepcopy(module).double()(*wide)
            expected = [e.float() for e in expected] if isinstance(expected, tuple) else expected.float()
        else:
            expected = module(*args)
    if isinstance(expected, torch.Tensor):
        expected = [expected]
    save(folder, name, path, [(n, a.numpy()) for n, a in zip(input_names, args)], [e.numpy() for e in expected])


# --- the conformer encoder --------------------------------------------------------------------

class FeedForward(torch.nn.Module):
    def __init__(self, d):
        super().__init__()
        self.norm = torch.nn.LayerNorm(d)
        self.up = torch.nn.Linear(d, 4 * d)
        self.down = torch.nn.Linear(4 * d, d)

    def forward(self, x):
        return x + 0.5 * self.down(torch.nn.functional.silu(self.up(self.norm(x))))


class SelfAttention(torch.nn.Module):
    def __init__(self, d, heads):
        super().__init__()
        self.heads = heads
        self.norm = torch.nn.LayerNorm(d)
        self.qkv = torch.nn.Linear(d, 3 * d)
        self.out = torch.nn.Linear(d, d)

    def forward(self, x):
        b, t, d = x.shape
        q, k, v = self.qkv(self.norm(x)).chunk(3, dim=-1)
        split = lambda y: y.reshape(b, t, self.heads, d // self.heads).transpose(1, 2)
        q, k, v = split(q), split(k), split(v)
        w = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(d // self.heads), dim=-1)
        return x + self.out((w @ v).transpose(1, 2).reshape(b, t, d))


class ConvModule(torch.nn.Module):
    def __init__(self, d, kernel):
        super().__init__()
        self.norm = torch.nn.LayerNorm(d)
        self.pointwise1 = torch.nn.Conv1d(d, 2 * d, 1)
        self.depthwise = torch.nn.Conv1d(d, d, kernel, padding=kernel // 2, groups=d)
        self.batch_norm = torch.nn.BatchNorm1d(d)
        self.pointwise2 = torch.nn.Conv1d(d, d, 1)

    def forward(self, x):
        y = self.norm(x).transpose(1, 2)
        y = torch.nn.functional.glu(self.pointwise1(y), dim=1)
        y = torch.nn.functional.silu(self.batch_norm(self.depthwise(y)))
        return x + self.pointwise2(y).transpose(1, 2)


class ConformerBlock(torch.nn.Module):
    def __init__(self, d, heads, kernel):
        super().__init__()
        self.ff1 = FeedForward(d)
        self.attention = SelfAttention(d, heads)
        self.conv = ConvModule(d, kernel)
        self.ff2 = FeedForward(d)
        self.norm = torch.nn.LayerNorm(d)

    def forward(self, x):
        return self.norm(self.ff2(self.conv(self.attention(self.ff1(x)))))


class Conformer(torch.nn.Module):
    def __init__(self, d=256, heads=4, kernel=31, blocks=2):
        super().__init__()
        self.blocks = torch.nn.Sequential(*[ConformerBlock(d, heads, kernel) for _ in range(blocks)])

    def forward(self, x):
        return self.blocks(x)


# --- decoder steps ----------------------------------------------------------------------------

class LstmStep(torch.nn.Module):
    """A transducer prediction network step: embedding, two LSTM layers, a projection."""

    def __init__(self, vocab=1024, d=640):
        super().__init__()
        self.embed = torch.nn.Embedding(vocab + 1, d)
        self.lstm = torch.nn.LSTM(d, d, num_layers=2, batch_first=True)
        self.project = torch.nn.Linear(d, d)

    def forward(self, token, h, c):
        y, (h2, c2) = self.lstm(self.embed(token), (h, c))
        return self.project(y), h2, c2


class DecoderStep(torch.nn.Module):
    """One step of a transformer decoder with a self-attention cache and cross-attention."""

    def __init__(self, vocab=1024, d=256, heads=4, layers=2):
        super().__init__()
        self.d, self.heads, self.layers = d, heads, layers
        self.embed = torch.nn.Embedding(vocab, d)
        self.norm1 = torch.nn.ModuleList([torch.nn.LayerNorm(d) for _ in range(layers)])
        self.norm2 = torch.nn.ModuleList([torch.nn.LayerNorm(d) for _ in range(layers)])
        self.norm3 = torch.nn.ModuleList([torch.nn.LayerNorm(d) for _ in range(layers)])
        self.qkv = torch.nn.ModuleList([torch.nn.Linear(d, 3 * d) for _ in range(layers)])
        self.self_out = torch.nn.ModuleList([torch.nn.Linear(d, d) for _ in range(layers)])
        self.cross_q = torch.nn.ModuleList([torch.nn.Linear(d, d) for _ in range(layers)])
        self.cross_kv = torch.nn.ModuleList([torch.nn.Linear(d, 2 * d) for _ in range(layers)])
        self.cross_out = torch.nn.ModuleList([torch.nn.Linear(d, d) for _ in range(layers)])
        self.up = torch.nn.ModuleList([torch.nn.Linear(d, 4 * d) for _ in range(layers)])
        self.down = torch.nn.ModuleList([torch.nn.Linear(4 * d, d) for _ in range(layers)])
        self.final = torch.nn.LayerNorm(d)

    def attend(self, q, k, v):
        w = torch.softmax(q @ k.transpose(-1, -2) / math.sqrt(self.d // self.heads), dim=-1)
        return w @ v

    def heads_of(self, y):
        b, t, _ = y.shape
        return y.reshape(b, t, self.heads, self.d // self.heads).transpose(1, 2)

    def merge(self, y):
        b, _, t, _ = y.shape
        return y.transpose(1, 2).reshape(b, t, self.d)

    def forward(self, token, past_k, past_v, memory):
        x = self.embed(token)
        new_k, new_v = [], []
        for i in range(self.layers):
            q, k, v = self.qkv[i](self.norm1[i](x)).chunk(3, dim=-1)
            k = torch.cat([past_k[i], self.heads_of(k)], dim=2)
            v = torch.cat([past_v[i], self.heads_of(v)], dim=2)
            new_k.append(k)
            new_v.append(v)
            x = x + self.self_out[i](self.merge(self.attend(self.heads_of(q), k, v)))
            ck, cv = self.cross_kv[i](memory).chunk(2, dim=-1)
            cq = self.heads_of(self.cross_q[i](self.norm2[i](x)))
            x = x + self.cross_out[i](self.merge(self.attend(cq, self.heads_of(ck), self.heads_of(cv))))
            x = x + self.down[i](torch.nn.functional.gelu(self.up[i](self.norm3[i](x))))
        logits = self.final(x) @ self.embed.weight.t()
        return logits, torch.stack(new_k), torch.stack(new_v)


# --- front ends -------------------------------------------------------------------------------

class WhisperStem(torch.nn.Module):
    def __init__(self, mels=80, d=384, frames=3000):
        super().__init__()
        self.conv1 = torch.nn.Conv1d(mels, d, 3, padding=1)
        self.conv2 = torch.nn.Conv1d(d, d, 3, stride=2, padding=1)
        self.position = torch.nn.Parameter(torch.randn(frames // 2, d) * 0.02)

    def forward(self, mel):
        y = torch.nn.functional.gelu(self.conv1(mel))
        y = torch.nn.functional.gelu(self.conv2(y))
        return y.transpose(1, 2) + self.position


def mel_filters(mels, n_fft, rate):
    """Triangular filters on the mel scale, [mels, n_fft / 2 + 1]."""
    to_mel = lambda hz: 2595.0 * np.log10(1.0 + hz / 700.0)
    points = 700.0 * (10 ** (np.linspace(0, to_mel(rate / 2), mels + 2) / 2595.0) - 1.0)
    freqs = np.linspace(0, rate / 2, n_fft // 2 + 1)
    filters = np.zeros((mels, n_fft // 2 + 1), dtype=np.float32)
    for m in range(mels):
        lo, centre, hi = points[m], points[m + 1], points[m + 2]
        filters[m] = np.maximum(0, np.minimum((freqs - lo) / (centre - lo), (hi - freqs) / (hi - centre)))
    return filters


class ConvStftMel(torch.nn.Module):
    """Log mel spectrogram with the Fourier transform as a strided convolution."""

    def __init__(self, n_fft=400, hop=160, mels=80, rate=16000):
        super().__init__()
        self.n_fft, self.hop = n_fft, hop
        window = torch.hann_window(n_fft, periodic=True)
        k = torch.arange(n_fft // 2 + 1, dtype=torch.float64)[:, None]
        t = torch.arange(n_fft, dtype=torch.float64)[None, :]
        angle = 2 * math.pi * k * t / n_fft
        basis = torch.cat([torch.cos(angle), -torch.sin(angle)]).float() * window
        self.register_buffer("basis", basis[:, None, :])
        self.register_buffer("filters", torch.from_numpy(mel_filters(mels, n_fft, rate)))

    def forward(self, audio):
        x = torch.nn.functional.pad(audio[:, None, :], (self.n_fft // 2, self.n_fft // 2), mode="reflect")
        spectrum = torch.nn.functional.conv1d(x, self.basis, stride=self.hop)
        bins = self.n_fft // 2 + 1
        power = spectrum[:, :bins] ** 2 + spectrum[:, bins:] ** 2
        return torch.log(torch.clamp(self.filters @ power, min=1e-10))


def onnx_stft_mel(out, seconds=10.0, n_fft=400, hop=160, mels=80, rate=16000):
    """The same front end with the ONNX STFT and MelWeightMatrix operators (no PyTorch export)."""
    name = "onnx_stft_mel"
    if not wanted(name):
        return
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    c = lambda n, v: numpy_helper.from_array(np.array(v), n)
    window = (0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)).astype(np.float32)
    nodes = [
        helper.make_node("Unsqueeze", ["audio", "axes_last"], ["signal"]),
        helper.make_node("STFT", ["signal", "hop", "window", "frame_length"], ["spectrum"], onesided=1),
        helper.make_node("Mul", ["spectrum", "spectrum"], ["squares"]),
        helper.make_node("ReduceSum", ["squares", "axes_last"], ["power"], keepdims=0),
        helper.make_node("MelWeightMatrix", ["mels", "frame_length", "rate", "low", "high"], ["filters"]),
        helper.make_node("MatMul", ["power", "filters"], ["mel"]),
        helper.make_node("Max", ["mel", "floor"], ["clamped"]),
        helper.make_node("Log", ["clamped"], ["log_mel"]),
    ]
    initialisers = [
        c("axes_last", np.array([-1], dtype=np.int64)), c("hop", np.array(hop, dtype=np.int64)),
        numpy_helper.from_array(window, "window"), c("frame_length", np.array(n_fft, dtype=np.int64)),
        c("mels", np.array(mels, dtype=np.int64)), c("rate", np.array(rate, dtype=np.int64)),
        c("low", np.array(0.0, dtype=np.float32)), c("high", np.array(rate / 2, dtype=np.float32)),
        c("floor", np.array(1e-10, dtype=np.float32)),
    ]
    graph = helper.make_graph(nodes, name, [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, None])],
                              [helper.make_tensor_value_info("log_mel", TensorProto.FLOAT, [1, None, mels])], initialisers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    path = os.path.join(folder, "model.onnx")
    onnx.save(model, path)
    audio = speech_like(seconds, rate)
    # The expected spectrum in double precision: frames of the periodic Hann window, no padding.
    frames = 1 + (audio.shape[1] - n_fft) // hop
    index = np.arange(n_fft)[None, :] + hop * np.arange(frames)[:, None]
    power = np.abs(np.fft.rfft(audio[0].astype(np.float64)[index] * window, axis=-1)) ** 2
    weights = mel_weights(mels, n_fft, rate, 0.0, rate / 2)
    expected = np.log(np.maximum(power @ weights, 1e-10)).astype(np.float32)[None]
    save(folder, name, path, [("audio", audio)], [expected])


def mel_weights(mels, n_fft, rate, low, high):
    """MelWeightMatrix as the ONNX operator defines it, [n_fft / 2 + 1, mels]."""
    to_mel = lambda hz: 2595.0 * np.log10(1.0 + hz / 700.0)
    step = (to_mel(high) - to_mel(low)) / (mels + 2)
    hz = 700.0 * (10 ** ((np.arange(mels + 2) * step + to_mel(low)) / 2595.0) - 1.0)
    edges = np.floor((n_fft + 1) * hz / rate).astype(np.int64)
    spectrum = n_fft // 2 + 1
    w = np.zeros((spectrum, mels))
    for m in range(mels):
        left, centre, right = edges[m], edges[m + 1], edges[m + 2]
        if centre == left:
            if 0 <= centre < spectrum:
                w[centre, m] = 1.0
        else:
            for j in range(left, centre + 1):
                if 0 <= j < spectrum:
                    w[j, m] = (j - left) / (centre - left)
        for j in range(centre, right):
            if 0 <= j < spectrum:
                w[j, m] = (right - j) / (right - centre)
    return w


def speech_like(seconds, rate):
    """A voiced tone sweep with noise: audio-like values without a recording."""
    t = np.arange(int(seconds * rate)) / rate
    rng = np.random.default_rng(3)
    pitch = 120 + 40 * np.sin(2 * np.pi * 0.5 * t)
    voiced = sum(np.sin(2 * np.pi * h * np.cumsum(pitch) / rate) / h for h in range(1, 8))
    return (0.1 * voiced + 0.01 * rng.standard_normal(t.size)).astype(np.float32)[None]


def silero(out, version):
    name = f"silero_v{version}"
    if not wanted(name):
        return
    source = os.path.join(ROOT, "resources", "models", f"silero_vad_v{version}.onnx")
    if not os.path.exists(source):
        print(f"{name}: skipped, {source} is not installed (scripts/install-models)")
        return
    folder = os.path.join(out, name)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "model.onnx")
    shutil.copyfile(source, path)
    audio = speech_like(512 / 16000, 16000)
    sr = np.array([16000] if version == 4 else 16000, dtype=np.int64)
    if version == 4:
        state = [("h", np.zeros((2, 1, 64), np.float32)), ("c", np.zeros((2, 1, 64), np.float32))]
        inputs = [("input", audio), ("sr", sr)] + state
    else:
        inputs = [("input", audio), ("state", np.zeros((2, 1, 128), np.float32)), ("sr", sr)]
    save(folder, name, path, inputs)


def main():
    if len(sys.argv) < 2:
        sys.exit("usage: make_bench_graphs.py OUT_DIR [NAME ...]")
    out = sys.argv[1]
    WANTED.update(sys.argv[2:])
    torch.manual_seed(0)
    torch.set_num_threads(4)
    silero(out, 4)
    silero(out, 5)

    conformer = Conformer()
    for m in conformer.modules():  # trained-looking batch statistics
        if isinstance(m, torch.nn.BatchNorm1d):
            m.running_mean.uniform_(-0.1, 0.1)
            m.running_var.uniform_(0.5, 1.5)
    export(out, "conformer", conformer, [torch.randn(1, 200, 256)], ["features"], ["encoded"])

    lstm = LstmStep()
    export(out, "lstm_step", lstm, [torch.tensor([[7]]), torch.randn(2, 1, 640) * 0.5, torch.randn(2, 1, 640) * 0.5],
           ["token", "h", "c"], ["output", "h_out", "c_out"])

    decoder = DecoderStep()
    past = 48
    export(out, "decoder_step", decoder,
           [torch.tensor([[11]]), torch.randn(2, 1, 4, past, 64), torch.randn(2, 1, 4, past, 64), torch.randn(1, 200, 256)],
           ["token", "past_k", "past_v", "memory"], ["logits", "keys", "values"],
           dynamic_axes={"past_k": {3: "past"}, "past_v": {3: "past"}, "memory": {1: "frames"},
                         "keys": {3: "length"}, "values": {3: "length"}})

    export(out, "whisper_stem", WhisperStem(), [torch.randn(1, 80, 3000)], ["mel"], ["embedded"])

    audio = torch.from_numpy(speech_like(10.0, 16000))
    # The 40 Hz bin of this audio is about a thousandth of the window's sum of magnitudes: any float32
    # product rounds its log mel by some 1e-5 of the output's scale, so the truth is computed in double.
    export(out, "conv_stft_mel", ConvStftMel(), [audio], ["audio"], ["log_mel"], dynamic_axes={"audio": {1: "samples"}},
           exact=True)

    onnx_stft_mel(out)


if __name__ == "__main__":
    main()
