#!/usr/bin/python3
"""Writes the test voice into OUT_DIR: a tiny seeded voice model and its four style tables.

Usage: make_test_voice.py OUT_DIR

model_quantized.onnx takes "input_ids" int64 [1, n + 2], "style" float [1, 256] and "speed"
float [1] and gives "waveform" float [1, samples] at 24,000 samples a second. Each token id picks
a row of a table of textbook values (duration, two formants, voicing, loudness); the samples of
a token follow it for its duration (the cumulative durations say which token a sample belongs
to); the pitch comes from the style row (column 0, in hundreds of hertz); the signal is a sum of
sinusoids, quantised to 8 bits and smoothed by an 8-bit ConvInteger with per-channel weight zero
points and an activation zero point, then mixed by a float 1x1 convolution. It sounds robotic:
it proves the pipeline, not the voice.

am_michael.bin, af_heart.bin, bf_emma.bin, bm_george.bin: 510 rows of 256 seeded floats each
(522,240 bytes), lower pitch for the male voices, higher for the female ones; column 0 rises a
little with the row, so that the row used can be heard in the samples.

int_output/: a model of the same inputs whose first output is int64 (the ids), with one style
table, for the failure of a model that gives no samples.

reference/: the same network computed by PyTorch on fixed pieces. cases.txt lists
"<case> <voice> <row> <id,id,...>" per line and <case>.bin holds PyTorch's samples as
little-endian float32.
"""
import math
import os
import sys

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
RATE = 24000
ROWS = 510
STYLE_WIDTH = 256
VOCABULARY_SIZE = 178  # ids 0 to 177
KERNEL = 9
CHANNELS = 4
X_SCALE = 1.0 / 127.0
X_ZERO = 128

# Textbook values per symbol: duration in ms, first and second formant in Hz, voicing 0..1,
# loudness 0..1. Symbols not listed are a short neutral vowel.
VOWELS = {
    "i": (110, 280, 2250), "ɪ": (90, 400, 1900), "ɛ": (100, 550, 1770), "æ": (120, 690, 1660),
    "ɑ": (120, 710, 1100), "ɒ": (110, 600, 900), "ɔ": (120, 590, 880), "ʊ": (90, 450, 1030),
    "u": (110, 310, 870), "ʌ": (90, 620, 1200), "ə": (70, 500, 1500), "ɜ": (120, 560, 1480),
    "ᵊ": (50, 500, 1500), "ᵻ": (60, 420, 1800), "a": (120, 730, 1090), "A": (160, 600, 2000),
    "I": (170, 660, 1700), "O": (160, 500, 900), "Q": (160, 550, 950), "W": (170, 650, 1100),
    "Y": (170, 580, 1300),
}
CONSONANTS = {
    # (duration ms, noise-like formant, second formant, voicing)
    "b": (60, 300, 1100, 0.8), "d": (60, 350, 1700, 0.8), "ɡ": (60, 300, 2000, 0.8),
    "p": (70, 500, 1100, 0.0), "t": (70, 600, 1800, 0.0), "k": (70, 500, 2200, 0.0),
    "f": (90, 1500, 4000, 0.0), "v": (70, 400, 1500, 0.7), "θ": (90, 1400, 4500, 0.0),
    "ð": (60, 400, 1600, 0.7), "s": (100, 2500, 5000, 0.0), "z": (80, 400, 4500, 0.7),
    "ʃ": (100, 2000, 3500, 0.0), "ʒ": (80, 400, 3000, 0.7), "h": (60, 900, 1800, 0.0),
    "m": (70, 280, 1000, 1.0), "n": (70, 280, 1500, 1.0), "ŋ": (70, 280, 2000, 1.0),
    "l": (70, 360, 1000, 1.0), "ɹ": (70, 420, 1300, 1.0), "w": (60, 300, 700, 1.0),
    "j": (60, 280, 2200, 1.0), "ʤ": (100, 400, 2500, 0.5), "ʧ": (100, 1800, 3000, 0.0),
    "ɾ": (30, 400, 1700, 1.0),
}
PAUSES = {";": 200, ":": 200, ",": 150, ".": 300, "!": 300, "?": 300, "—": 200, "…": 400, " ": 40}

VOCABULARY = {
    ";": 1, ":": 2, ",": 3, ".": 4, "!": 5, "?": 6, "—": 9, "…": 10, "\"": 11, "(": 12, ")": 13,
    "“": 14, "”": 15, " ": 16, "A": 24, "I": 25, "O": 31, "Q": 33, "W": 39, "Y": 41, "ᵊ": 42, "a": 43,
    "b": 44, "d": 46, "f": 48, "h": 50, "i": 51, "j": 52, "k": 53, "l": 54, "m": 55, "n": 56, "p": 58,
    "s": 61, "t": 62, "u": 63, "v": 64, "w": 65, "z": 68, "ɑ": 69, "ɒ": 71, "æ": 72, "ɔ": 76, "ð": 81,
    "ʤ": 82, "ə": 83, "ɛ": 86, "ɜ": 87, "ɡ": 92, "ɪ": 102, "ŋ": 112, "θ": 119, "ɹ": 123, "ɾ": 125,
    "ʃ": 131, "ʧ": 133, "ʊ": 135, "ʌ": 138, "ʒ": 147, "ˈ": 156, "ˌ": 157, "ː": 158, "ᵻ": 177,
}

VOICES = {"am_michael": 1.1, "af_heart": 2.1, "bf_emma": 2.0, "bm_george": 0.95}


def symbol_table():
    """[178, 5]: duration in samples, formant 1, formant 2, voicing, loudness."""
    table = np.zeros((VOCABULARY_SIZE, 5), dtype=np.float32)
    table[:] = (60 * RATE / 1000, 500, 1500, 1.0, 0.4)
    table[0] = (50 * RATE / 1000, 0, 0, 0, 0)  # the boundary token: a little silence
    for symbol, ident in VOCABULARY.items():
        if symbol in VOWELS:
            ms, f1, f2 = VOWELS[symbol]
            table[ident] = (ms * RATE / 1000, f1, f2, 1.0, 0.6)
        elif symbol in CONSONANTS:
            ms, f1, f2, voicing = CONSONANTS[symbol]
            table[ident] = (ms * RATE / 1000, f1, f2, voicing, 0.3)
        elif symbol in PAUSES:
            table[ident] = (PAUSES[symbol] * RATE / 1000, 0, 0, 0, 0)
        else:  # stress and length marks and quotes: a very short breath
            table[ident] = (10 * RATE / 1000, 0, 0, 0, 0)
    return table


def style_table(generator, pitch):
    table = (torch.randn(ROWS, STYLE_WIDTH, generator=generator) * 0.1).numpy().astype(np.float32)
    table[:, 0] = pitch + 0.002 * np.arange(ROWS, dtype=np.float32)
    return table


def weights(generator):
    """The smoothing filter: int8 weights [4, 1, 9] with per-channel zero points and scales."""
    w = torch.randint(-60, 61, (CHANNELS, 1, KERNEL), generator=generator, dtype=torch.int32)
    w_zero = torch.randint(-8, 9, (CHANNELS,), generator=generator, dtype=torch.int32)
    w_scale = (torch.rand(CHANNELS, generator=generator) * 0.02 + 0.01).numpy().astype(np.float32)
    mix = (torch.randn(1, CHANNELS, 1, generator=generator) * 0.5).numpy().astype(np.float32)
    return (w + w_zero[:, None, None]).clamp(-128, 127).numpy().astype(np.int8), \
        w_zero.numpy().astype(np.int8), w_scale, mix


class TestVoice(torch.nn.Module):
    """The network the ONNX graph computes, op for op, in float32."""

    def __init__(self, table, w, w_zero, w_scale, mix):
        super().__init__()
        self.table = torch.from_numpy(table)
        self.w = torch.from_numpy(w.astype(np.float32) - w_zero.astype(np.float32)[:, None, None])
        self.scale = torch.from_numpy((np.float32(X_SCALE) * w_scale).astype(np.float32)).reshape(1, CHANNELS, 1)
        self.mix = torch.from_numpy(mix)

    def forward(self, input_ids, style, speed):
        features = self.table[input_ids.reshape(-1)]
        duration = torch.floor(features[:, 0] / speed)
        ends = torch.cumsum(duration, 0)
        total = duration.sum()
        s = torch.arange(0, int(total.item()), dtype=torch.float32)
        token = (ends[None, :] < (s[:, None] + 0.5)).to(torch.float32).sum(1).to(torch.int64)
        per_sample = features[token]
        t = s / RATE
        two_pi_t = t * np.float32(2 * math.pi)
        pitch = style[:, 0:1].reshape(1) * 100.0
        formants = torch.sin(two_pi_t[:, None] * per_sample[:, 1:3])
        formant_part = formants @ torch.tensor([[0.5], [0.25]])
        voiced = per_sample[:, 3] * torch.sin(two_pi_t * pitch)
        y = per_sample[:, 4] * (voiced + formant_part.reshape(-1))
        xq = torch.clamp(torch.round(y.reshape(1, 1, -1) / np.float32(X_SCALE)) + X_ZERO, 0, 255)
        acc = torch.nn.functional.conv1d(xq - X_ZERO, self.w, padding=KERNEL // 2)
        smoothed = acc * self.scale
        out = torch.nn.functional.conv1d(smoothed, self.mix)
        return out.reshape(1, -1)


def const(name, value):
    return numpy_helper.from_array(np.asarray(value), name)


def build_graph(table, w, w_zero, w_scale, mix):
    inits = [
        const("symbol_table", table),
        const("flat", np.array([-1], dtype=np.int64)),
        const("col_duration", np.array(0, dtype=np.int64)),
        const("zero_f", np.array(0.0, dtype=np.float32)),
        const("one_f", np.array(1.0, dtype=np.float32)),
        const("half_f", np.array(0.5, dtype=np.float32)),
        const("axis0", np.array(0, dtype=np.int64)),
        const("axes1", np.array([1], dtype=np.int64)),
        const("rate", np.array(RATE, dtype=np.float32)),
        const("two_pi", np.array(2 * math.pi, dtype=np.float32)),
        const("hundred", np.array(100.0, dtype=np.float32)),
        const("s1", np.array([1], dtype=np.int64)), const("s3", np.array([3], dtype=np.int64)),
        const("s4", np.array([4], dtype=np.int64)), const("s5", np.array([5], dtype=np.int64)),
        const("s0", np.array([0], dtype=np.int64)),
        const("formant_gain", np.array([[0.5], [0.25]], dtype=np.float32)),
        const("to_ncw", np.array([1, 1, -1], dtype=np.int64)),
        const("to_row", np.array([1, -1], dtype=np.int64)),
        const("x_scale", np.array(X_SCALE, dtype=np.float32)),
        const("x_zero", np.array(X_ZERO, dtype=np.uint8)),
        const("smooth_w", w),
        const("smooth_w_zero", w_zero),
        const("channel_scale", (np.float32(X_SCALE) * w_scale).astype(np.float32).reshape(1, CHANNELS, 1)),
        const("mix_w", mix),
    ]
    n = helper.make_node
    nodes = [
        n("Reshape", ["input_ids", "flat"], ["ids"]),
        n("Gather", ["symbol_table", "ids"], ["features"], axis=0),
        n("Gather", ["features", "col_duration"], ["duration_raw"], axis=1),
        n("Div", ["duration_raw", "speed"], ["duration_scaled"]),
        n("Floor", ["duration_scaled"], ["duration"]),
        n("CumSum", ["duration", "axis0"], ["ends"]),
        n("ReduceSum", ["duration"], ["total"], keepdims=0),
        n("Range", ["zero_f", "total", "one_f"], ["s"]),
        n("Unsqueeze", ["s", "axes1"], ["s_col"]),
        n("Add", ["s_col", "half_f"], ["s_mid"]),
        n("Less", ["ends", "s_mid"], ["passed"]),
        n("Cast", ["passed"], ["passed_f"], to=TensorProto.FLOAT),
        n("ReduceSum", ["passed_f", "axes1"], ["token_f"], keepdims=0),
        n("Cast", ["token_f"], ["token"], to=TensorProto.INT64),
        n("Gather", ["features", "token"], ["per_sample"], axis=0),
        n("Div", ["s", "rate"], ["t"]),
        n("Mul", ["t", "two_pi"], ["two_pi_t"]),
        n("Slice", ["style", "s0", "s1", "axes1"], ["pitch_cell"]),
        n("Reshape", ["pitch_cell", "s1"], ["pitch_raw"]),
        n("Mul", ["pitch_raw", "hundred"], ["pitch"]),
        n("Slice", ["per_sample", "s1", "s3", "axes1"], ["formant_hz"]),
        n("Unsqueeze", ["two_pi_t", "axes1"], ["two_pi_t_col"]),
        n("Mul", ["two_pi_t_col", "formant_hz"], ["formant_phase"]),
        n("Sin", ["formant_phase"], ["formants"]),
        n("MatMul", ["formants", "formant_gain"], ["formant_sum"]),
        n("Reshape", ["formant_sum", "flat"], ["formant_part"]),
        n("Slice", ["per_sample", "s3", "s4", "axes1"], ["voicing_col"]),
        n("Reshape", ["voicing_col", "flat"], ["voicing"]),
        n("Mul", ["two_pi_t", "pitch"], ["pitch_phase"]),
        n("Sin", ["pitch_phase"], ["pitch_wave"]),
        n("Mul", ["voicing", "pitch_wave"], ["voiced"]),
        n("Add", ["voiced", "formant_part"], ["mixture"]),
        n("Slice", ["per_sample", "s4", "s5", "axes1"], ["loud_col"]),
        n("Reshape", ["loud_col", "flat"], ["loudness"]),
        n("Mul", ["loudness", "mixture"], ["signal"]),
        n("Reshape", ["signal", "to_ncw"], ["signal_ncw"]),
        n("QuantizeLinear", ["signal_ncw", "x_scale", "x_zero"], ["signal_q"]),
        n("ConvInteger", ["signal_q", "smooth_w", "x_zero", "smooth_w_zero"], ["smooth_acc"], name="smooth",
          pads=[KERNEL // 2, KERNEL // 2], kernel_shape=[KERNEL]),
        n("Cast", ["smooth_acc"], ["smooth_f"], to=TensorProto.FLOAT),
        n("Mul", ["smooth_f", "channel_scale"], ["smoothed"]),
        n("Conv", ["smoothed", "mix_w"], ["mixed"], kernel_shape=[1]),
        n("Reshape", ["mixed", "to_row"], ["waveform"]),
    ]
    graph = helper.make_graph(
        nodes, "test_voice",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "tokens"]),
         helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, STYLE_WIDTH]),
         helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1])],
        [helper.make_tensor_value_info("waveform", TensorProto.FLOAT, [1, "samples"])],
        inits,
        value_info=[helper.make_tensor_value_info("smooth_acc", TensorProto.INT32, [1, CHANNELS, "samples"])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="vireth-test-voice")
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


CASES = [
    ("three", "am_michael", [50, 83, 54]),
    ("word", "af_heart", [50, 156, 86, 54, 156, 31]),
    ("thirty", "bf_emma", [VOCABULARY[c] for c in "ðɪs ɪz ə tˈɛst ʌv ðə vˈɔɪs, wˈʌn"][:30]),
    ("slow", "bm_george", [123, 156, 51, 46, 16, 44, 4]),
]


def int_output_model():
    graph = helper.make_graph(
        [helper.make_node("Identity", ["input_ids"], ["ids_out"]),
         helper.make_node("Mul", ["style", "speed"], ["unused"])], "int_output",
        [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "tokens"]),
         helper.make_tensor_value_info("style", TensorProto.FLOAT, [1, STYLE_WIDTH]),
         helper.make_tensor_value_info("speed", TensorProto.FLOAT, [1])],
        [helper.make_tensor_value_info("ids_out", TensorProto.INT64, [1, "tokens"]),
         helper.make_tensor_value_info("unused", TensorProto.FLOAT, [1, STYLE_WIDTH])])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.checker.check_model(model)
    return model


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    reference = os.path.join(out, "reference")
    os.makedirs(reference, exist_ok=True)
    generator = torch.Generator().manual_seed(91)
    table = symbol_table()
    w, w_zero, w_scale, mix = weights(generator)
    onnx.save(build_graph(table, w, w_zero, w_scale, mix), os.path.join(out, "model_quantized.onnx"))
    styles = {}
    for voice, pitch in VOICES.items():
        styles[voice] = style_table(generator, pitch)
        styles[voice].astype("<f4").tofile(os.path.join(out, f"{voice}.bin"))
    int_output = os.path.join(out, "int_output")
    os.makedirs(int_output, exist_ok=True)
    onnx.save(int_output_model(), os.path.join(int_output, "model_quantized.onnx"))
    styles["am_michael"].astype("<f4").tofile(os.path.join(int_output, "am_michael.bin"))
    network = TestVoice(table, w, w_zero, w_scale, mix)
    lines = []
    with torch.no_grad():
        for case, voice, ids in CASES:
            row = min(len(ids), ROWS - 1)
            input_ids = torch.tensor([[0] + ids + [0]], dtype=torch.int64)
            style = torch.from_numpy(styles[voice][row:row + 1].copy())
            samples = network(input_ids, style, torch.tensor([1.0]))
            samples.numpy().astype("<f4").tofile(os.path.join(reference, f"{case}.bin"))
            lines.append(f"{case} {voice} {row} {','.join(str(i) for i in ids)}")
    with open(os.path.join(reference, "cases.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(out, "done"), "w") as f:
        f.write("ok\n")


if __name__ == "__main__":
    main()
