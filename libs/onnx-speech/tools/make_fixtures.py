#!/usr/bin/python3
"""Writes the model folders the ONNX speech family tests load, into OUT_DIR.

Usage: make_fixtures.py OUT_DIR
       make_fixtures.py --bench OUT_DIR

--bench writes instead the folders onnx-speech-bench times: each family at the dimensions of a
real model, with random weights (about 4 GB; not part of the default build).

numeric/<family>/: a tiny seeded PyTorch network of the family's interface exported at opset 17,
with fixed inputs and the outputs PyTorch computed for them. Every array is a raw little-endian
file listed in manifest.txt as "<case> <input|output> <name> <dtype> <d0,d1,...> <file>".
parakeet also lists "greedy <id> ..." (the ids PyTorch's greedy transducer loop emits) in
greedy.txt, and takes its features as the "waveforms" of a reshaping preprocessor. moonshine, canary
and cohere list the ids of PyTorch's greedy loop in greedy.txt and each step's inputs and scores as
cases step0, step1, ...; cohere's steps hold only the tokens fed (its caches are the fixed 33.5 MB
tensors, which the test feeds on from the executor's own outputs).

scripted/<family>/: graphs built with onnx.helper whose scores are a constant table, so that the
text they give is exact; text.txt holds that text for a one-second recording.
"""
import json
import math
import os
import shutil
import sys

import numpy as np
import onnx
import torch
from onnx import TensorProto, helper, numpy_helper

OPSET = 17
WORD = "\u2581"


def write_array(folder, manifest, case, role, name, value):
    value = np.ascontiguousarray(value)
    file = f"{case}.{role}.{name}.bin"
    value.tofile(os.path.join(folder, file))
    dims = ",".join(str(d) for d in value.shape) or "-"
    manifest.append(f"{case} {role} {name} {value.dtype} {dims} {file}")


def record_case(folder, manifest, case, input_names, inputs, output_names, outputs):
    """Lists one run's inputs and outputs (tensors) in the manifest."""
    for name, value in zip(input_names, inputs):
        write_array(folder, manifest, case, "input", name, value.numpy())
    for name, value in zip(output_names, outputs):
        write_array(folder, manifest, case, "output", name, value.numpy())


def export(module, args, path, input_names, output_names, dynamic_axes):
    module.eval()
    with torch.no_grad():
        torch.onnx.export(module, tuple(args), path, input_names=input_names, output_names=output_names,
                          dynamic_axes=dynamic_axes, opset_version=OPSET, do_constant_folding=True)
        expected = module(*args)
    return expected if isinstance(expected, tuple) else (expected,)


def write_file(folder, name, text):
    with open(os.path.join(folder, name), "w") as f:
        f.write(text)


def add_metadata(path, pairs):
    model = onnx.load(path)
    for key, value in pairs:
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.save(model, path)


# --- numerical fixtures ------------------------------------------------------------------------

class SenseVoiceNet(torch.nn.Module):
    """[1, T, 560] features and three int32 choices -> [1, T + 4, V] log-probabilities."""

    def __init__(self, width=16, vocabulary=24):
        super().__init__()
        self.prompt = torch.nn.Embedding(16, width)
        self.project = torch.nn.Linear(560, width)
        self.depthwise = torch.nn.Conv1d(width, width, 3, padding=1, groups=width)
        self.mix = torch.nn.Linear(width, width)
        self.head = torch.nn.Linear(width, vocabulary)

    def forward(self, x, x_length, language, text_norm):
        frames = x.shape[1]
        valid = (torch.arange(frames).unsqueeze(0) < x_length.long().unsqueeze(1)).float().unsqueeze(2)
        h = self.project(x) * valid
        ids = torch.cat([language.long(), torch.ones_like(language).long(), 2 * torch.ones_like(language).long(),
                         text_norm.long()]).unsqueeze(0)
        h = torch.cat([self.prompt(ids), h], 1)
        h = h + self.depthwise(h.transpose(1, 2)).transpose(1, 2)
        return torch.log_softmax(self.head(torch.tanh(self.mix(h))), -1)


class GigaamNet(torch.nn.Module):
    """[1, 64, T] features and their length -> [1, ceil(T / 2), V] log-probabilities."""

    def __init__(self, width=16, vocabulary=35):
        super().__init__()
        self.down = torch.nn.Conv1d(64, width, 3, stride=2, padding=1)
        self.conv = torch.nn.Conv1d(width, width, 3, padding=1)
        self.head = torch.nn.Linear(width, vocabulary)

    def forward(self, features, feature_lengths):
        frames = features.shape[2]
        valid = (torch.arange(frames).unsqueeze(0) < feature_lengths.unsqueeze(1)).float().unsqueeze(1)
        h = torch.relu(self.down(features * valid))
        h = h + torch.relu(self.conv(h))
        return torch.log_softmax(self.head(h.transpose(1, 2)), -1)


class ParakeetEncoder(torch.nn.Module):
    """[1, 128, T] features -> [1, D, ceil(T / 2)] frames and their count."""

    def __init__(self, channels=16, width=8):
        super().__init__()
        self.down = torch.nn.Conv1d(128, channels, 3, stride=2, padding=1)
        self.out = torch.nn.Conv1d(channels, width, 1)

    def forward(self, audio_signal, length):
        return self.out(torch.relu(self.down(audio_signal))), torch.div(length + 1, 2, rounding_mode="trunc")


class ParakeetJoint(torch.nn.Module):
    """One step: a frame [1, D, 1], the previous symbol and two LSTM states [2, 1, H]."""

    def __init__(self, width=8, hidden=12, joint=16, vocabulary=10):
        super().__init__()
        self.embed = torch.nn.Embedding(vocabulary, hidden)
        self.lstm = torch.nn.LSTM(hidden, hidden, num_layers=2, batch_first=True)
        self.from_encoder = torch.nn.Linear(width, joint)
        self.from_prediction = torch.nn.Linear(hidden, joint)
        self.head = torch.nn.Linear(joint, vocabulary)
        with torch.no_grad():
            self.from_encoder.weight *= 4.0  # the frame decides more than the history
            self.head.weight *= 3.0
            self.head.bias[vocabulary - 1] += 3.0  # blanks now and then

    def forward(self, encoder_outputs, targets, target_length, input_states_1, input_states_2):
        y, (h, c) = self.lstm(self.embed(targets.long()), (input_states_1, input_states_2))
        y = y * (target_length > 0).float()
        joint = torch.tanh(self.from_encoder(encoder_outputs.transpose(1, 2)) + self.from_prediction(y))
        return self.head(joint).unsqueeze(1), h, c


def numeric_sense_voice(out):
    folder = os.path.join(out, "numeric", "sense_voice")
    os.makedirs(folder)
    torch.manual_seed(1)
    net = SenseVoiceNet()
    frames = 9
    args = [torch.randn(1, frames, 560), torch.tensor([frames], dtype=torch.int32), torch.tensor([3], dtype=torch.int32),
            torch.tensor([14], dtype=torch.int32)]
    names = ["x", "x_length", "language", "text_norm"]
    path = os.path.join(folder, "model.onnx")
    (logits,) = export(net, args, path, names, ["logits"], {"x": {1: "T"}, "logits": {1: "F"}})
    add_metadata(path, [("vocab_size", "24"), ("blank_id", "0")])
    write_file(folder, "tokens.txt", "".join(f"t{i} {i}\n" for i in range(24)))
    manifest = []
    record_case(folder, manifest, "run", names, args, ["logits"], [logits])
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")


def numeric_gigaam(out):
    folder = os.path.join(out, "numeric", "gigaam")
    os.makedirs(folder)
    torch.manual_seed(2)
    net = GigaamNet()
    frames = 21
    args = [torch.randn(1, 64, frames), torch.tensor([frames - 3], dtype=torch.int64)]
    names = ["features", "feature_lengths"]
    path = os.path.join(folder, "model.onnx")
    (scores,) = export(net, args, path, names, ["log_probs"], {"features": {2: "T"}, "log_probs": {1: "F"}})
    write_file(folder, "vocab.txt", "".join(f"{WORD}g{i} {i}\n" for i in range(34)))
    manifest = []
    record_case(folder, manifest, "run", names, args, ["log_probs"], [scores])
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")


def parakeet_greedy(joint, frames, count, blank, vocabulary):
    """Greedy transducer decoding (at most 10 symbols a frame, the last of equal maxima), in PyTorch."""
    s1 = torch.zeros(2, 1, 12)
    s2 = torch.zeros(2, 1, 12)
    emitted, t, on_frame = [], 0, 0
    with torch.no_grad():
        while t < count:
            previous = emitted[-1] if emitted else blank
            scores, n1, n2 = joint(frames[:, :, t:t + 1], torch.tensor([[previous]], dtype=torch.int32),
                                   torch.tensor([1], dtype=torch.int32), s1, s2)
            row = scores[0].reshape(-1)[:vocabulary]
            best = 0
            for i in range(1, row.shape[0]):
                if not row[i] < row[best]:
                    best = i
            if best != blank:
                s1, s2 = n1, n2
                emitted.append(best)
                on_frame += 1
                if on_frame == 10:
                    t, on_frame = t + 1, 0
            else:
                t, on_frame = t + 1, 0
    return emitted


def numeric_parakeet(out):
    folder = os.path.join(out, "numeric", "parakeet")
    os.makedirs(folder)
    torch.manual_seed(3)
    encoder, joint = ParakeetEncoder(), ParakeetJoint()
    frames = 30
    features = torch.randn(1, 128, frames)
    length = torch.tensor([frames], dtype=torch.int64)
    manifest = []
    enc_path = os.path.join(folder, "encoder-model.onnx")
    outputs, lengths = export(encoder, [features, length], enc_path, ["audio_signal", "length"],
                              ["outputs", "encoded_lengths"], {"audio_signal": {2: "T"}, "outputs": {2: "F"}})
    record_case(folder, manifest, "encoder", ["audio_signal", "length"], [features, length],
                ["outputs", "encoded_lengths"], [outputs, lengths])

    step = [outputs[:, :, 4:5].contiguous(), torch.tensor([[2]], dtype=torch.int32), torch.tensor([1], dtype=torch.int32),
            torch.randn(2, 1, 12), torch.randn(2, 1, 12)]
    names = ["encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"]
    joint_path = os.path.join(folder, "decoder_joint-model.onnx")
    results = export(joint, step, joint_path, names, ["outputs", "output_states_1", "output_states_2"], None)
    record_case(folder, manifest, "joint", names, step, ["outputs", "output_states_1", "output_states_2"], results)

    # The preprocessor takes the features laid out as one row and gives them back whole.
    graph = helper.make_graph(
        [helper.make_node("Reshape", ["waveforms", "feature_shape"], ["features"]),
         helper.make_node("Constant", [], ["features_lens"], value=numpy_helper.from_array(np.array([frames], np.int64)))],
        "preprocessor",
        [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, [1, "n"]),
         helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, [1])],
        [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, 128, frames]),
         helper.make_tensor_value_info("features_lens", TensorProto.INT64, [1])],
        [numpy_helper.from_array(np.array([1, 128, frames], np.int64), "feature_shape")])
    onnx.save(helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)]), os.path.join(folder, "nemo128.onnx"))
    vocabulary = 10
    with open(os.path.join(folder, "vocab.txt"), "w") as f:
        f.writelines(f"{WORD}k{i} {i}\n" for i in range(vocabulary - 1))
        f.write(f"<blk> {vocabulary - 1}\n")
    ids = parakeet_greedy(joint, outputs, int(lengths[0]), vocabulary - 1, vocabulary)
    write_file(folder, "greedy.txt", " ".join(str(i) for i in ids) + "\n")
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")


MS_LAYERS, MS_HEADS, MS_HEAD_SIZE, MS_WIDTH, MS_VOCABULARY = 8, 8, 52, 8, 12
MS_KINDS = [(kind, part) for kind in ("decoder", "encoder") for part in ("key", "value")]


class MoonshineEncoderNet(torch.nn.Module):
    """[1, n] samples -> [1, n // 80, 8] states (no attention mask)."""

    def __init__(self):
        super().__init__()
        self.frames = torch.nn.Conv1d(1, MS_WIDTH, 80, stride=80)
        self.mix = torch.nn.Linear(MS_WIDTH, MS_WIDTH)

    def forward(self, input_values):
        x = self.frames(input_values[:, None, :]).transpose(1, 2)
        return torch.tanh(self.mix(x))


class MoonshineDecoderNet(torch.nn.Module):
    """One step of a one-head decoder that keeps its keys and values in the first 8 values of head 0
    of layer 0's cache entries (the rest stay zero); `cached` reads the encoder keys and values from
    the cache instead of computing them."""

    def __init__(self, cached):
        super().__init__()
        self.cached = cached
        self.embed = torch.nn.Embedding(MS_VOCABULARY, MS_WIDTH)
        self.q, self.k, self.v = (torch.nn.Linear(MS_WIDTH, MS_WIDTH) for _ in range(3))
        self.cross_q, self.cross_k, self.cross_v = (torch.nn.Linear(MS_WIDTH, MS_WIDTH) for _ in range(3))
        self.out = torch.nn.Linear(MS_WIDTH, MS_VOCABULARY)

    @staticmethod
    def attend(q, keys, values):
        weights = torch.softmax(keys @ q / math.sqrt(MS_WIDTH), dim=0)
        return weights @ values

    @staticmethod
    def widen(rows):
        padded = torch.zeros(rows.shape[0], MS_HEADS, 1, MS_HEAD_SIZE)
        padded[:, 0, 0, :MS_WIDTH] = rows
        return padded

    def forward(self, input_ids, encoder_hidden_states, past_k, past_v, past_ek, past_ev):
        h = self.embed(input_ids)[0, 0]
        k_new, v_new = self.k(h)[None], self.v(h)[None]
        keys = torch.cat([past_k[:, 0, 0, :MS_WIDTH], k_new])
        values = torch.cat([past_v[:, 0, 0, :MS_WIDTH], v_new])
        h = h + self.attend(self.q(h), keys, values)
        if self.cached:
            ek, ev = past_ek[:, 0, 0, :MS_WIDTH], past_ev[:, 0, 0, :MS_WIDTH]
        else:
            ek, ev = self.cross_k(encoder_hidden_states[0]), self.cross_v(encoder_hidden_states[0])
        h = h + self.attend(self.cross_q(h), ek, ev)
        logits = self.out(h)[None, None]
        present_ek = past_ek if self.cached else self.widen(ek)
        present_ev = past_ev if self.cached else self.widen(ev)
        return (logits, torch.cat([past_k, self.widen(k_new)]), torch.cat([past_v, self.widen(v_new)]),
                present_ek + 0.0, present_ev + 0.0)


def merge_if_branches(first_path, cached_path, path, outer_inputs, names, outer=None):
    """Two exported graphs joined under one If on use_cache_branch (then: the cached graph, else the
    first), their nodes' outputs and initialisers renamed apart; the branches read the outer
    inputs, their own inputs renamed by `outer` (by name otherwise). Every output of a branch must
    be a node's."""
    outer = outer or {}
    initializers, branches = [], {}
    for key, source, prefix in (("then_branch", cached_path, "cached_"), ("else_branch", first_path, "first_")):
        graph = onnx.load(source).graph
        rename = {}
        for node in graph.node:
            for name in list(node.output):
                rename[name] = prefix + name
        for init in graph.initializer:
            rename[init.name] = prefix + init.name
        for node in graph.node:
            node.name = prefix + node.name
            for j, name in enumerate(node.input):
                if name in outer:
                    node.input[j] = outer[name]
                elif name in rename:
                    node.input[j] = rename[name]
            for j, name in enumerate(node.output):
                node.output[j] = rename[name]
        for init in graph.initializer:
            init.name = rename[init.name]
            initializers.append(init)
        outputs = []
        for output in graph.output:
            renamed = helper.make_tensor_value_info(rename[output.name], output.type.tensor_type.elem_type, None)
            outputs.append(renamed)
        branches[key] = helper.make_graph(list(graph.node), key, [], outputs)
    merged = helper.make_node("If", ["use_cache_branch"], names, then_branch=branches["then_branch"],
                              else_branch=branches["else_branch"])
    outer_outputs = [helper.make_tensor_value_info(n, TensorProto.FLOAT, None) for n in names]
    save_graph(path, [merged], outer_inputs, outer_outputs, initializers)


def moonshine_cache_inputs(layers, head_size):
    return [helper.make_tensor_value_info(f"past_key_values.{layer}.{kind}.{part}", TensorProto.FLOAT,
                                          ["p" if kind == "decoder" else "e", MS_HEADS, 1, head_size])
            for layer in range(layers) for kind, part in MS_KINDS]


def moonshine_merged_decoder(first_path, cached_path, path):
    """The two exported graphs joined under one If on use_cache_branch; both read the outer inputs."""
    outer_inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 1]),
                    helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "t", MS_WIDTH]),
                    helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1])]
    outer_inputs += moonshine_cache_inputs(MS_LAYERS, MS_HEAD_SIZE)
    names = ["logits"] + [f"present.0.{kind}.{part}" for kind, part in MS_KINDS]
    outer = {"past_k": "past_key_values.0.decoder.key", "past_v": "past_key_values.0.decoder.value",
             "past_ek": "past_key_values.0.encoder.key", "past_ev": "past_key_values.0.encoder.value"}
    merge_if_branches(first_path, cached_path, path, outer_inputs, names, outer)


def numeric_moonshine(out):
    folder = os.path.join(out, "numeric", "moonshine")
    os.makedirs(folder)
    torch.manual_seed(4)
    encoder = MoonshineEncoderNet()
    first, cached = MoonshineDecoderNet(False), MoonshineDecoderNet(True)
    cached.load_state_dict(first.state_dict())
    samples = torch.randn(1, 16000) * 0.1
    (states,) = export(encoder, [samples], os.path.join(folder, "encoder_model.onnx"), ["input_values"],
                       ["last_hidden_state"], {"input_values": {1: "n"}, "last_hidden_state": {1: "t"}})
    decoder_inputs = ["input_ids", "encoder_hidden_states", "past_k", "past_v", "past_ek", "past_ev"]
    decoder_outputs = ["logits", "present_k", "present_v", "present_ek", "present_ev"]
    rows = {n: {0: "p"} for n in decoder_inputs[2:]}
    rows.update({n: {0: "q"} for n in decoder_outputs[1:]})
    rows["encoder_hidden_states"] = {1: "t"}
    example = [torch.tensor([[1]]), states] + [torch.zeros(2, MS_HEADS, 1, MS_HEAD_SIZE) for _ in range(2)] + [
        torch.zeros(states.shape[1], MS_HEADS, 1, MS_HEAD_SIZE) for _ in range(2)]
    paths = {}
    for name, net in (("first", first), ("cached", cached)):
        paths[name] = os.path.join(out, f"moonshine-{name}.onnx")
        export(net, example, paths[name], decoder_inputs, decoder_outputs, rows)
    moonshine_merged_decoder(paths["first"], paths["cached"], os.path.join(folder, "decoder_model_merged.onnx"))
    for path in paths.values():
        os.remove(path)

    # PyTorch's greedy loop of six steps, each step's inputs and logits saved; no end id or repeat stop.
    manifest, tokens = [], []
    empty = torch.zeros(0, MS_HEADS, 1, MS_HEAD_SIZE)
    cache = {f"past_key_values.{l}.{k}.{p}": empty for l in range(MS_LAYERS) for k, p in MS_KINDS}
    token = 1
    with torch.no_grad():
        for step in range(6):
            c = cache
            net = cached if step else first
            logits, k, v, ek, ev = net(torch.tensor([[token]]), states, c["past_key_values.0.decoder.key"],
                                       c["past_key_values.0.decoder.value"], c["past_key_values.0.encoder.key"],
                                       c["past_key_values.0.encoder.value"])
            names = ["input_ids", "encoder_hidden_states", "use_cache_branch"] + list(cache)
            values = [torch.tensor([[token]]), states, torch.tensor([step != 0])] + list(cache.values())
            record_case(folder, manifest, f"step{step}", names, values, ["logits"], [logits])
            token = int(torch.argmax(logits[0, -1]))
            tokens.append(token)
            cache = dict(cache, **{"past_key_values.0.decoder.key": k, "past_key_values.0.decoder.value": v})
            if step == 0:
                cache.update({"past_key_values.0.encoder.key": ek, "past_key_values.0.encoder.value": ev})
    assert 2 not in tokens and all(tokens[i:i + 9].count(tokens[i]) < 9 for i in range(len(tokens))), tokens
    write_array(folder, manifest, "encoder", "input", "input_values", samples.numpy())
    write_array(folder, manifest, "encoder", "output", "last_hidden_state", states.numpy())
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")
    vocab = {"<unk>": 0, "<s>": 1, "</s>": 2, **{f"{WORD}m{i}": i for i in range(3, MS_VOCABULARY)}}
    write_file(folder, "tokenizer.json", json.dumps({
        "added_tokens": [{"id": i, "special": True} for i in range(3)], "model": {"vocab": vocab}}))
    write_file(folder, "greedy.txt", " ".join(str(t) for t in tokens) + "\n")


MSS = {"encoder_dim": 6, "decoder_dim": 8, "depth": 2, "nheads": 2, "head_dim": 4, "vocab_size": 16, "bos_id": 1,
       "eos_id": 2, "frame_len": 80, "total_lookahead": 0, "d_model_frontend": 5, "c1": 3, "c2": 3, "max_seq_len": 10}
MSS_BUFFER, MSS_CHUNK = 79, 1280


def write_streaming_tokens(folder, pieces):
    """tokenizer.bin: each piece's length (one byte below 128, else two) and its bytes."""
    with open(os.path.join(folder, "tokenizer.bin"), "wb") as f:
        for piece in pieces:
            data = piece.encode()
            n = len(data)
            f.write(bytes([n]) if n < 128 else bytes([128 + n % 128, n // 128]))
            f.write(data)


class StreamingFrontend(torch.nn.Module):
    """One chunk: frames of `hop` samples over the kept samples and the chunk, then two causal convolutions
    of kernel 5 whose last four input columns are the carried states; the frame counter and the kept
    sample count enter the features."""

    def __init__(self, c, hop=80):
        super().__init__()
        width, channels, out = c["d_model_frontend"], c["c1"], c["encoder_dim"]
        self.frames = torch.nn.Conv1d(1, width, hop, stride=hop)
        self.conv1 = torch.nn.Conv1d(width, width, 5, groups=width)
        self.mix = torch.nn.Conv1d(width, channels, 1)
        self.conv2 = torch.nn.Conv1d(channels, channels, 5)
        self.out = torch.nn.Linear(channels, out)
        self.position = torch.nn.Parameter(torch.randn(out) * 0.01)

    def forward(self, audio_chunk, sample_buffer, sample_len, conv1_buffer, conv2_buffer, frame_count):
        x = torch.cat([sample_buffer, audio_chunk], 1)
        h = self.frames(x[:, None, :] * 10.0)
        frames = h.shape[2]
        h1 = torch.cat([conv1_buffer, h], 2)
        h2 = torch.cat([conv2_buffer, self.mix(torch.tanh(self.conv1(h1)))], 2)
        b = torch.tanh(self.conv2(h2)).transpose(1, 2)
        position = (frame_count.float() + torch.arange(frames).float())[None, :, None]
        features = self.out(b) + position * self.position + 0.001 * sample_len.float()
        kept = torch.minimum(sample_len + audio_chunk.shape[1], torch.tensor([MSS_BUFFER]))
        return features, x[:, -MSS_BUFFER:], kept, h1[:, :, -4:], h2[:, :, -4:], frame_count + frames


class StreamingEncoder(torch.nn.Module):
    def __init__(self, c):
        super().__init__()
        width = c["encoder_dim"]
        self.conv = torch.nn.Conv1d(width, width, 3, padding=1)
        self.mix = torch.nn.Linear(width, width)

    def forward(self, features):
        return self.mix(features + torch.tanh(self.conv(features.transpose(1, 2)).transpose(1, 2)))


class StreamingAdapter(torch.nn.Module):
    def __init__(self, c):
        super().__init__()
        self.project = torch.nn.Linear(c["encoder_dim"], c["decoder_dim"])
        self.position = torch.nn.Parameter(torch.randn(c["decoder_dim"]) * 0.01)

    def forward(self, encoded, pos_offset):
        position = (pos_offset.float() + torch.arange(encoded.shape[1]).float())[None, :, None]
        return self.project(encoded) + position * self.position


class StreamingCrossKv(torch.nn.Module):
    """[1, T, decoder_dim] -> keys and values [L, 1, H, T, D]."""

    def __init__(self, c):
        super().__init__()
        self.c = c
        size = c["depth"] * c["nheads"] * c["head_dim"]
        self.k, self.v = torch.nn.Linear(c["decoder_dim"], size), torch.nn.Linear(c["decoder_dim"], size)

    def split(self, x):
        c = self.c
        return x.reshape(1, x.shape[1], c["depth"], c["nheads"], c["head_dim"]).permute(2, 0, 3, 1, 4)

    def forward(self, memory):
        return self.split(self.k(memory)), self.split(self.v(memory))


class StreamingDecoder(torch.nn.Module):
    """One token: per layer, self-attention over the cache grown by this token's keys and values,
    cross-attention over the memory's, a feed-forward layer; then the scores."""

    def __init__(self, c):
        super().__init__()
        self.c = c
        d, layers = c["decoder_dim"], c["depth"]
        linear = lambda: torch.nn.ModuleList(torch.nn.Linear(d, d) for _ in range(layers))
        self.embed = torch.nn.Embedding(c["vocab_size"], d)
        self.q, self.k, self.v, self.o, self.cq, self.co, self.ff = (linear() for _ in range(7))
        self.head = torch.nn.Linear(d, c["vocab_size"])
        with torch.no_grad():
            self.embed.weight *= 2.0
            self.head.weight *= 3.0
            self.head.bias[c["eos_id"]] -= 10.0  # no early end in the ten steps

    def heads(self, x):
        return x.reshape(1, 1, self.c["nheads"], self.c["head_dim"]).transpose(1, 2)

    def attend(self, q, keys, values):
        w = torch.softmax(q @ keys.transpose(-1, -2) / math.sqrt(self.c["head_dim"]), dim=-1)
        return (w @ values).transpose(1, 2).reshape(1, 1, -1)

    def forward(self, token, k_self, v_self, out_k_cross, out_v_cross):
        h = self.embed(token)
        keys, values = [], []
        for l in range(self.c["depth"]):
            k = torch.cat([k_self[l], self.heads(self.k[l](h))], 2)
            v = torch.cat([v_self[l], self.heads(self.v[l](h))], 2)
            h = h + self.o[l](self.attend(self.heads(self.q[l](h)), k, v))
            h = h + self.co[l](self.attend(self.heads(self.cq[l](h)), out_k_cross[l], out_v_cross[l]))
            h = h + torch.tanh(self.ff[l](h))
            keys.append(k)
            values.append(v)
        return self.head(h), torch.stack(keys), torch.stack(values)


def numeric_moonshine_streaming(out):
    """The five components, and PyTorch's run of two seconds through the same chunks: the features,
    the encoder, adapter and cross_kv runs, and ten decoder steps with their scores."""
    folder = os.path.join(out, "numeric", "moonshine_streaming")
    os.makedirs(folder)
    torch.manual_seed(6)
    c = MSS
    nets = {"frontend": StreamingFrontend(c), "encoder": StreamingEncoder(c), "adapter": StreamingAdapter(c),
            "cross_kv": StreamingCrossKv(c), "decoder_kv": StreamingDecoder(c)}
    for net in nets.values():
        net.eval()
    cache = lambda positions: torch.randn(c["depth"], 1, c["nheads"], positions, c["head_dim"])
    state = [torch.zeros(1, MSS_BUFFER), torch.tensor([0]), torch.zeros(1, c["d_model_frontend"], 4),
             torch.zeros(1, c["c1"], 4), torch.tensor([0])]
    frontend_inputs = ["audio_chunk", "sample_buffer", "sample_len", "conv1_buffer", "conv2_buffer", "frame_count"]
    frontend_outputs = ["features", "sample_buffer_out", "sample_len_out", "conv1_buffer_out", "conv2_buffer_out",
                        "frame_count_out"]
    decoder_inputs = ["token", "k_self", "v_self", "out_k_cross", "out_v_cross"]
    decoder_outputs = ["logits", "out_k_self", "out_v_self"]
    examples = {
        "frontend": ([torch.randn(1, MSS_CHUNK)] + state, frontend_inputs, frontend_outputs,
                     {"audio_chunk": {1: "n"}, "features": {1: "frames"}}),
        "encoder": ([torch.randn(1, 7, c["encoder_dim"])], ["features"], ["encoded"],
                    {"features": {1: "t"}, "encoded": {1: "t"}}),
        "adapter": ([torch.randn(1, 7, c["encoder_dim"]), torch.tensor([0])], ["encoded", "pos_offset"], ["memory"],
                    {"encoded": {1: "t"}, "memory": {1: "t"}}),
        "cross_kv": ([torch.randn(1, 7, c["decoder_dim"])], ["memory"], ["k_cross", "v_cross"],
                     {"memory": {1: "t"}, "k_cross": {3: "t"}, "v_cross": {3: "t"}}),
        "decoder_kv": ([torch.tensor([[1]]), cache(3), cache(3), cache(7), cache(7)], decoder_inputs, decoder_outputs,
                       {"k_self": {3: "s"}, "v_self": {3: "s"}, "out_k_cross": {3: "t"}, "out_v_cross": {3: "t"},
                        "out_k_self": {3: "s1"}, "out_v_self": {3: "s1"}}),
    }
    for name, (args, inputs, outputs, axes) in examples.items():
        export(nets[name], args, os.path.join(folder, f"{name}.onnx"), inputs, outputs, axes)

    manifest = []
    samples = torch.randn(1, 32000) * 0.1
    with torch.no_grad():
        pieces = []
        for at in range(0, samples.shape[1], MSS_CHUNK):
            features, *state = nets["frontend"](samples[:, at:at + MSS_CHUNK], *state)
            pieces.append(features)
        features = torch.cat(pieces, 1)
        write_array(folder, manifest, "frontend", "input", "samples", samples.numpy())
        write_array(folder, manifest, "frontend", "output", "features", features.numpy())
        encoded = nets["encoder"](features)
        record_case(folder, manifest, "encoder", ["features"], [features], ["encoded"], [encoded])
        offset = torch.tensor([0])
        memory = nets["adapter"](encoded, offset)
        record_case(folder, manifest, "adapter", ["encoded", "pos_offset"], [encoded, offset], ["memory"], [memory])
        k_cross, v_cross = nets["cross_kv"](memory)
        record_case(folder, manifest, "cross_kv", ["memory"], [memory], ["k_cross", "v_cross"], [k_cross, v_cross])
        k_self = v_self = torch.zeros(c["depth"], 1, c["nheads"], 0, c["head_dim"])
        token, tokens = c["bos_id"], []
        for step in range(c["max_seq_len"]):
            values = [torch.tensor([[token]]), k_self, v_self, k_cross, v_cross]
            logits, k_self, v_self = nets["decoder_kv"](*values)
            record_case(folder, manifest, f"step{step}", decoder_inputs, values, decoder_outputs, [logits, k_self, v_self])
            token = int(torch.argmax(logits.reshape(-1)[:c["vocab_size"]]))
            tokens.append(token)
    assert c["eos_id"] not in tokens and all(tokens[i:i + 9].count(tokens[i]) < 9 for i in range(len(tokens))), tokens
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")
    write_file(folder, "streaming_config.json", json.dumps(c))
    write_streaming_tokens(folder, ["<unk>", "<s>", "</s>"] + [f"{WORD}s{i}" for i in range(3, c["vocab_size"])])
    write_file(folder, "greedy.txt", " ".join(str(t) for t in tokens) + "\n")


CANARY_PIECES = ["<unk>", "<|endoftext|>", "<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>",
                 "<|en|>", "<|pnc|>", "<|nopnc|>", "<|itn|>", "<|noitn|>", "<|notimestamp|>", "<|nodiarize|>"]
CANARY_WORDS, CANARY_WIDTH, CANARY_LAYERS = 8, 8, 2


class CanaryPreprocessorNet(torch.nn.Module):
    """[1, n] samples and their count -> [1, 16, n // 32 + 1] log-mel-like features and their count:
    frames of 64 samples by a fixed Fourier basis, power, 16 triangular bands, log."""

    def __init__(self, n_fft=64, hop=32, mels=16):
        super().__init__()
        self.n_fft, self.hop = n_fft, hop
        window = torch.hann_window(n_fft, periodic=True, dtype=torch.float64)
        k = torch.arange(n_fft // 2 + 1, dtype=torch.float64)[:, None]
        t = torch.arange(n_fft, dtype=torch.float64)[None, :]
        angle = 2 * math.pi * k * t / n_fft
        self.register_buffer("basis", (torch.cat([torch.cos(angle), -torch.sin(angle)]) * window).float()[:, None, :])
        bins = n_fft // 2 + 1
        centres = torch.linspace(0, bins - 1, mels + 2)
        f = torch.arange(bins, dtype=torch.float32)[None, :]
        lo, mid, hi = centres[:-2, None], centres[1:-1, None], centres[2:, None]
        self.register_buffer("bands", torch.clamp(torch.minimum((f - lo) / (mid - lo), (hi - f) / (hi - mid)), min=0))

    def forward(self, waveforms, waveforms_lens):
        x = torch.nn.functional.pad(waveforms[:, None, :], (self.n_fft // 2, self.n_fft // 2))
        spectrum = torch.nn.functional.conv1d(x, self.basis, stride=self.hop)
        bins = self.n_fft // 2 + 1
        power = spectrum[:, :bins] ** 2 + spectrum[:, bins:] ** 2
        features = torch.log(torch.clamp(self.bands @ power, min=1e-5))
        return features, torch.div(waveforms_lens, self.hop, rounding_mode="trunc") + 1


class CanaryEncoderNet(torch.nn.Module):
    """[1, 16, T] features and their count -> [1, ceil(T / 2), 8] embeddings and an int64 mask."""

    def __init__(self):
        super().__init__()
        self.down = torch.nn.Conv1d(16, CANARY_WIDTH, 3, stride=2, padding=1)
        self.mix = torch.nn.Linear(CANARY_WIDTH, CANARY_WIDTH)

    def forward(self, audio_signal, length):
        h = torch.tanh(self.down(audio_signal * 0.1)).transpose(1, 2)
        frames = torch.div(length + 1, 2, rounding_mode="trunc")
        mask = (torch.arange(h.shape[1])[None, :] < frames[:, None]).long()
        return torch.tanh(self.mix(h)), mask


class CanaryDecoderNet(torch.nn.Module):
    """k tokens over the cache of each layer's earlier inputs ("decoder_mems", [2, 1, p, 8]): causal
    self-attention over the cache and the new tokens, attention over the encoder's masked
    embeddings, the scores and the cache grown by the new tokens' layer inputs."""

    def __init__(self):
        super().__init__()
        vocabulary = len(CANARY_PIECES) + CANARY_WORDS
        self.embed = torch.nn.Embedding(vocabulary, CANARY_WIDTH)
        self.position = torch.nn.Embedding(64, CANARY_WIDTH)
        self.q, self.k, self.v, self.cross_q = (torch.nn.ModuleList(
            [torch.nn.Linear(CANARY_WIDTH, CANARY_WIDTH) for _ in range(CANARY_LAYERS)]) for _ in range(4))
        self.out = torch.nn.Linear(CANARY_WIDTH, vocabulary)
        with torch.no_grad():  # only the words win: no end and no tag within the run
            self.out.bias[:len(CANARY_PIECES)] -= 20.0

    def forward(self, input_ids, encoder_embeddings, encoder_mask, decoder_mems):
        past, count = decoder_mems.shape[2], input_ids.shape[1]
        positions = past + torch.arange(count)
        x = self.embed(input_ids) + self.position(positions)[None]
        causal = torch.arange(past + count)[None, :] <= positions[:, None]
        cross = (encoder_mask[:, None, :] == 0).float() * -1e4
        states = []
        for layer in range(CANARY_LAYERS):
            states.append(x)
            context = torch.cat([decoder_mems[layer], x], 1)
            scores = self.q[layer](x) @ self.k[layer](context).transpose(1, 2) / math.sqrt(CANARY_WIDTH)
            x = x + torch.softmax(scores.masked_fill(~causal[None], -1e4), -1) @ self.v[layer](context)
            scores = self.cross_q[layer](x) @ encoder_embeddings.transpose(1, 2) / math.sqrt(CANARY_WIDTH) + cross
            x = x + torch.softmax(scores, -1) @ encoder_embeddings
        return self.out(x), torch.cat([decoder_mems, torch.stack(states)], 2)


def numeric_canary(out):
    """The preprocessor, encoder and decoder with PyTorch's outputs, and PyTorch's greedy loop of six
    steps from the English prompt (each step's inputs and scores saved)."""
    folder = os.path.join(out, "numeric", "canary")
    os.makedirs(folder)
    torch.manual_seed(6)
    manifest = []
    samples = torch.randn(1, 4000) * 0.1
    count = torch.tensor([samples.shape[1]], dtype=torch.int64)
    pre_names, enc_names = ["waveforms", "waveforms_lens"], ["audio_signal", "length"]
    features, lengths = export(CanaryPreprocessorNet(), [samples, count], os.path.join(folder, "nemo128.onnx"), pre_names,
                               ["features", "features_lens"], {"waveforms": {1: "n"}, "features": {2: "T"}})
    record_case(folder, manifest, "preprocessor", pre_names, [samples, count], ["features", "features_lens"],
                [features, lengths])
    embeddings, mask = export(CanaryEncoderNet(), [features, lengths], os.path.join(folder, "encoder-model.onnx"),
                              enc_names, ["encoder_embeddings", "encoder_mask"],
                              {"audio_signal": {2: "T"}, "encoder_embeddings": {1: "t"}, "encoder_mask": {1: "t"}})
    record_case(folder, manifest, "encoder", enc_names, [features, lengths], ["encoder_embeddings", "encoder_mask"],
                [embeddings, mask])
    decoder = CanaryDecoderNet()
    names = ["input_ids", "encoder_embeddings", "encoder_mask", "decoder_mems"]
    prompt = [2, 3, 4, 5, 5, 6, 9, 10, 11]  # the English prompt without inverse text normalisation
    mems = torch.zeros(CANARY_LAYERS, 1, 0, CANARY_WIDTH)
    export(decoder, [torch.tensor([prompt]), embeddings, mask, mems], os.path.join(folder, "decoder-model.onnx"), names,
           ["logits", "decoder_hidden_states"],
           {"input_ids": {1: "k"}, "encoder_embeddings": {1: "t"}, "encoder_mask": {1: "t"}, "decoder_mems": {2: "p"},
            "logits": {1: "k"}, "decoder_hidden_states": {2: "q"}})
    tokens, fed = [], prompt
    with torch.no_grad():
        for step in range(6):
            ids = torch.tensor([fed])
            logits, next_mems = decoder(ids, embeddings, mask, mems)
            record_case(folder, manifest, f"step{step}", names, [ids, embeddings, mask, mems],
                        ["logits", "decoder_hidden_states"], [logits, next_mems])
            token = int(torch.argmax(logits[0, -1]))
            tokens.append(token)
            mems, fed = next_mems, [token]
    assert all(t >= len(CANARY_PIECES) for t in tokens) and len(set(tokens)) > 1, tokens
    pieces = CANARY_PIECES + [f"{WORD}w{i}" for i in range(len(CANARY_PIECES), len(CANARY_PIECES) + CANARY_WORDS)]
    write_file(folder, "vocab.txt", "".join(f"{piece} {i}\n" for i, piece in enumerate(pieces)))
    write_file(folder, "greedy.txt", " ".join(str(t) for t in tokens) + "\n")
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")


COHERE_PIECES = ["<unk>", "<pad>", "<|endoftext|>", "<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>",
                 "<|en|>", "<|pnc|>", "<|noitn|>", "<|notimestamp|>", "<|nodiarize|>"]
COHERE_CACHE = [8, 1, 8, 1024, 128]
COHERE_LAYERS, COHERE_HEADS, COHERE_VALUES, COHERE_WORDS = 2, 2, 8, 8
COHERE_WIDTH = COHERE_HEADS * COHERE_VALUES


class CohereEncoderNet(torch.nn.Module):
    """[1, n] samples -> the cross-attention keys and values of each layer, [2, 1, n // 160, 16]."""

    def __init__(self):
        super().__init__()
        self.frames = torch.nn.Conv1d(1, COHERE_WIDTH, 160, stride=160)
        self.keys = torch.nn.ModuleList([torch.nn.Linear(COHERE_WIDTH, COHERE_WIDTH) for _ in range(COHERE_LAYERS)])
        self.values = torch.nn.ModuleList([torch.nn.Linear(COHERE_WIDTH, COHERE_WIDTH) for _ in range(COHERE_LAYERS)])

    def forward(self, audio):
        h = torch.tanh(self.frames(audio[:, None, :])).transpose(1, 2)
        return torch.stack([k(h) for k in self.keys]), torch.stack([v(h) for v in self.values])


class CohereDecoderNet(torch.nn.Module):
    """n tokens at `offset` over the fixed [8, 1, 8, 1024, 128] caches, of which it uses layers 0-1,
    heads 0-1 and values 0-7: the new keys and values are written at rows offset.. of that slice and
    the whole caches returned; causal attention over the rows written so far, attention over the
    encoder's keys and values. The end token wins from position 14 on (six tokens after the
    nine-piece prompt), the tags never."""

    def __init__(self):
        super().__init__()
        vocabulary = len(COHERE_PIECES) + COHERE_WORDS
        self.embed = torch.nn.Embedding(vocabulary, COHERE_WIDTH)
        self.position = torch.nn.Embedding(COHERE_CACHE[3], COHERE_WIDTH)
        self.q, self.k, self.v, self.cross_q = (torch.nn.ModuleList(
            [torch.nn.Linear(COHERE_WIDTH, COHERE_WIDTH) for _ in range(COHERE_LAYERS)]) for _ in range(4))
        self.out = torch.nn.Linear(COHERE_WIDTH, vocabulary)
        with torch.no_grad():
            self.out.bias[:len(COHERE_PIECES)] -= 20.0
        self.register_buffer("end", torch.nn.functional.one_hot(torch.tensor(2), vocabulary).float())

    @staticmethod
    def heads(x):  # [n, 16] -> [2, n, 8]
        return x.reshape(x.shape[0], COHERE_HEADS, COHERE_VALUES).transpose(0, 1)

    def forward(self, tokens, in_k, in_v, cross_k, cross_v, offset):
        count, rows = tokens.shape[1], COHERE_CACHE[3]
        positions = offset + torch.arange(count)
        x = self.embed(tokens[0]) + self.position(positions)
        # Row r of the slice takes new row j where r = offset + j; the others keep their values.
        place = (torch.arange(rows)[:, None] == positions[None, :]).float()
        keep = 1.0 - place.sum(1, keepdim=True)
        visible = torch.arange(rows)[None, :] <= positions[:, None]
        caches = {"k": [], "v": []}
        for layer in range(COHERE_LAYERS):
            new = {"k": self.heads(self.k[layer](x)), "v": self.heads(self.v[layer](x))}
            for name, old in (("k", in_k), ("v", in_v)):
                used = old[layer, 0, :COHERE_HEADS, :, :COHERE_VALUES]
                caches[name].append(used * keep + place @ new[name])
            keys, values = caches["k"][-1], caches["v"][-1]
            scores = self.heads(self.q[layer](x)) @ keys.transpose(1, 2) / math.sqrt(COHERE_VALUES)
            attended = torch.softmax(scores.masked_fill(~visible[None], -1e4), -1) @ values
            x = x + attended.transpose(0, 1).reshape(count, COHERE_WIDTH)
            scores = self.cross_q[layer](x) @ cross_k[layer, 0].transpose(0, 1) / math.sqrt(COHERE_WIDTH)
            x = x + torch.softmax(scores, -1) @ cross_v[layer, 0]
        logits = self.out(x)
        logits = logits + torch.clamp(positions.float() - 13.5, min=0.0)[:, None] * 1000.0 * self.end[None, :]
        outs = []
        for name, old in (("k", in_k), ("v", in_v)):
            used = torch.stack(caches[name])[:, None]  # [2, 1, 2, 1024, 8]
            part = torch.cat([used, old[:COHERE_LAYERS, :, :COHERE_HEADS, :, COHERE_VALUES:]], 4)
            part = torch.cat([part, old[:COHERE_LAYERS, :, COHERE_HEADS:]], 2)
            outs.append(torch.cat([part, old[COHERE_LAYERS:]], 0))
        return logits[None], outs[0], outs[1]


def numeric_cohere(out):
    """The encoder with PyTorch's outputs, and PyTorch's greedy loop from the English prompt: the
    tokens fed and the scores of each step (the caches are not saved: the executor's own are fed
    on, as the family does)."""
    folder = os.path.join(out, "numeric", "cohere")
    os.makedirs(os.path.join(folder, "onnx"))
    torch.manual_seed(7)
    manifest = []
    samples = torch.randn(1, 3200) * 0.1
    cross_k, cross_v = export(CohereEncoderNet(), [samples], os.path.join(folder, "onnx", "encoder_model.int8.onnx"),
                              ["audio"], ["n_layer_cross_k", "n_layer_cross_v"],
                              {"audio": {1: "n"}, "n_layer_cross_k": {2: "t"}, "n_layer_cross_v": {2: "t"}})
    record_case(folder, manifest, "encoder", ["audio"], [samples], ["n_layer_cross_k", "n_layer_cross_v"],
                [cross_k, cross_v])
    decoder = CohereDecoderNet()
    names = ["tokens", "in_n_layer_self_k_cache", "in_n_layer_self_v_cache", "n_layer_cross_k", "n_layer_cross_v",
             "offset"]
    prompt = [3, 4, 5, 6, 6, 7, 8, 9, 10]
    k, v = torch.zeros(COHERE_CACHE), torch.zeros(COHERE_CACHE)
    export(decoder, [torch.tensor([prompt]), k, v, cross_k, cross_v, torch.tensor(0)],
           os.path.join(folder, "onnx", "decoder_model_merged.int8.onnx"), names,
           ["logits", "out_n_layer_self_k_cache", "out_n_layer_self_v_cache"],
           {"tokens": {1: "n"}, "n_layer_cross_k": {2: "t"}, "n_layer_cross_v": {2: "t"}, "logits": {1: "n"}})
    tokens, fed, offset = [], prompt, 0
    with torch.no_grad():
        for step in range(7):  # six words, then the end
            logits, k, v = decoder(torch.tensor([fed]), k, v, cross_k, cross_v, torch.tensor(offset))
            write_array(folder, manifest, f"step{step}", "input", "tokens", np.array([fed], np.int64))
            write_array(folder, manifest, f"step{step}", "output", "logits", logits.numpy())
            token = int(torch.argmax(logits[0, -1]))
            tokens.append(token)
            offset, fed = offset + len(fed), [token]
    assert tokens[-1] == 2 and all(t >= len(COHERE_PIECES) for t in tokens[:-1]) and len(set(tokens)) > 2, tokens
    pieces = COHERE_PIECES + [f"{WORD}c{i}" for i in range(len(COHERE_PIECES), len(COHERE_PIECES) + COHERE_WORDS)]
    write_file(folder, "vocabulary.txt", "".join(f"{piece} {i}\n" for i, piece in enumerate(pieces)))
    write_file(folder, "greedy.txt", " ".join(str(t) for t in tokens[:-1]) + "\n")
    write_file(folder, "manifest.txt", "\n".join(manifest) + "\n")


# --- scripted fixtures -------------------------------------------------------------------------

def table(frames, vocabulary, winners, fallback):
    t = np.zeros((frames, vocabulary), np.float32)
    for f in range(frames):
        t[f, winners.get(f, fallback)] = 1.0
    return t


def save_graph(path, nodes, inputs, outputs, initializers, metadata=()):
    graph = helper.make_graph(nodes, "scripted", inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    for key, value in metadata:
        entry = model.metadata_props.add()
        entry.key, entry.value = key, value
    onnx.save(model, path)


def scripted_sense_voice(out):
    """The prompt's four tokens, then "▁sense", "▁voice" on one second of audio (16 stacked frames)."""
    folder = os.path.join(out, "scripted", "sense_voice")
    os.makedirs(folder)
    vocabulary, frames = 12, 40
    scores = table(frames, vocabulary, {0: 1, 1: 2, 2: 3, 3: 4, 6: 5, 9: 6}, 0)[None]
    nodes = [helper.make_node("Shape", ["x"], ["x_shape"]),
             helper.make_node("Gather", ["x_shape", "axis_t"], ["t"]),
             helper.make_node("Add", ["t", "prompt"], ["frames"]),
             helper.make_node("Slice", ["table", "start", "frames", "axis_t"], ["logits"])]
    inputs = [helper.make_tensor_value_info("x", TensorProto.FLOAT, [1, "T", 560])] + [
        helper.make_tensor_value_info(n, TensorProto.INT32, [1]) for n in ("x_length", "language", "text_norm")]
    initializers = [numpy_helper.from_array(scores, "table"), numpy_helper.from_array(np.array([1], np.int64), "axis_t"),
                    numpy_helper.from_array(np.array([4], np.int64), "prompt"),
                    numpy_helper.from_array(np.array([0], np.int64), "start")]
    save_graph(os.path.join(folder, "model.int8.onnx"), nodes, inputs,
               [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "F", vocabulary])], initializers,
               [("vocab_size", str(vocabulary))])
    with open(os.path.join(folder, "tokens.txt"), "w") as f:
        for i, piece in enumerate(["<blank>", "<|en|>", "<|NEUTRAL|>", "<|Speech|>", "<|withitn|>",
                                   f"{WORD}sense", f"{WORD}voice"]):
            f.write(f"{piece} {i}\n")
    write_file(folder, "text.txt", "sense voice\n")


def scripted_gigaam(out):
    folder = os.path.join(out, "scripted", "gigaam")
    os.makedirs(folder)
    vocabulary, frames = 5, 8
    scores = table(frames, vocabulary, {1: 1, 2: 2, 4: 3}, 4)[None]
    save_graph(os.path.join(folder, "model.int8.onnx"), [helper.make_node("Identity", ["table"], ["log_probs"])],
               [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, 64, "T"]),
                helper.make_tensor_value_info("feature_lengths", TensorProto.INT64, [1])],
               [helper.make_tensor_value_info("log_probs", TensorProto.FLOAT, [1, frames, vocabulary])],
               [numpy_helper.from_array(scores, "table")])
    write_file(folder, "vocab.txt", f"<unk> 0\n{WORD}giga 1\nam 2\n{WORD}speaks 3\n<blk> 4\n")
    write_file(folder, "text.txt", "gigaam speaks\n")


def scripted_parakeet(out):
    """Symbols keyed by (frame, previous symbol): "▁para" "keet" on frame 3, "▁speaks" "." on frame 7."""
    folder = os.path.join(out, "scripted", "parakeet")
    os.makedirs(folder)
    vocabulary, frames = 6, 12
    blank = vocabulary - 1
    scores = np.zeros((frames * vocabulary, vocabulary), np.float32)
    scores[:, blank] = 1.0
    for (frame, previous), symbol in {(3, blank): 1, (3, 1): 2, (7, 2): 3, (7, 3): 4}.items():
        scores[frame * vocabulary + previous] = 0.0
        scores[frame * vocabulary + previous, symbol] = 1.0
    identity = lambda a, b: helper.make_node("Identity", [a], [b])
    save_graph(os.path.join(folder, "nemo128.onnx"),
               [identity("waveforms", "features"), identity("waveforms_lens", "features_lens")],
               [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, [1])],
               [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("features_lens", TensorProto.INT64, [1])], [])
    save_graph(os.path.join(folder, "encoder-model.int8.onnx"),
               [identity("frames", "outputs"), identity("count", "encoded_lengths")],
               [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
               [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, frames]),
                helper.make_tensor_value_info("encoded_lengths", TensorProto.INT64, [1])],
               [numpy_helper.from_array(np.arange(frames, dtype=np.float32).reshape(1, 1, frames), "frames"),
                numpy_helper.from_array(np.array([frames], np.int64), "count")])
    nodes = [helper.make_node("Mul", ["encoder_outputs", "width"], ["frame_base"]),
             helper.make_node("Cast", ["targets"], ["previous"], to=TensorProto.FLOAT),
             helper.make_node("Reshape", ["frame_base", "key_shape"], ["frame_key"]),
             helper.make_node("Add", ["frame_key", "previous"], ["key_float"]),
             helper.make_node("Cast", ["key_float"], ["key"], to=TensorProto.INT64),
             helper.make_node("Gather", ["table", "key"], ["outputs"]),
             identity("input_states_1", "output_states_1"), identity("input_states_2", "output_states_2")]
    save_graph(os.path.join(folder, "decoder_joint-model.int8.onnx"), nodes,
               [helper.make_tensor_value_info("encoder_outputs", TensorProto.FLOAT, [1, 1, 1]),
                helper.make_tensor_value_info("targets", TensorProto.INT32, [1, 1]),
                helper.make_tensor_value_info("target_length", TensorProto.INT32, [1]),
                helper.make_tensor_value_info("input_states_1", TensorProto.FLOAT, [2, 1, 4]),
                helper.make_tensor_value_info("input_states_2", TensorProto.FLOAT, [2, 1, 4])],
               [helper.make_tensor_value_info("outputs", TensorProto.FLOAT, [1, 1, vocabulary]),
                helper.make_tensor_value_info("output_states_1", TensorProto.FLOAT, [2, 1, 4]),
                helper.make_tensor_value_info("output_states_2", TensorProto.FLOAT, [2, 1, 4])],
               [numpy_helper.from_array(scores, "table"),
                numpy_helper.from_array(np.array([float(vocabulary)], np.float32), "width"),
                numpy_helper.from_array(np.array([1, 1], np.int64), "key_shape")])
    write_file(folder, "vocab.txt", f"<unk> 0\n{WORD}para 1\nkeet 2\n{WORD}speaks 3\n. 4\n<blk> {blank}\n")
    write_file(folder, "text.txt", "parakeet speaks.\n")


def scripted_moonshine(out):
    """Decoder scores chosen by the fed token: start -> "▁moon" -> "shine" -> "▁speaks" -> end, with
    every cache entry grown by one row a step."""
    folder = os.path.join(out, "scripted", "moonshine")
    os.makedirs(folder)
    vocabulary, layers, heads, head_size = 8, 8, 8, 52
    chain = {1: 3, 3: 4, 4: 5}
    scores = np.zeros((vocabulary, vocabulary), np.float32)
    for fed in range(vocabulary):
        scores[fed, chain.get(fed, 2)] = 1.0
    save_graph(os.path.join(folder, "encoder_model.onnx"), [helper.make_node("Identity", ["states"], ["last_hidden_state"])],
               [helper.make_tensor_value_info("input_values", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("attention_mask", TensorProto.INT64, [1, "n"])],
               [helper.make_tensor_value_info("last_hidden_state", TensorProto.FLOAT, [1, 2, 4])],
               [numpy_helper.from_array(np.full((1, 2, 4), 0.5, np.float32), "states")])
    nodes = [helper.make_node("Gather", ["table", "input_ids"], ["logits"])]
    inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 1]),
              helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "t", 4]),
              helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1]),
              helper.make_tensor_value_info("encoder_attention_mask", TensorProto.INT64, [1, "n"])]
    outputs = [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1, vocabulary])]
    for layer in range(layers):
        for kind in ("decoder", "encoder"):
            for part in ("key", "value"):
                suffix = f"{layer}.{kind}.{part}"
                inputs.append(helper.make_tensor_value_info(f"past_key_values.{suffix}", TensorProto.FLOAT,
                                                            ["p", heads, 1, head_size]))
                outputs.append(helper.make_tensor_value_info(f"present.{suffix}", TensorProto.FLOAT,
                                                             ["q", heads, 1, head_size]))
                nodes.append(helper.make_node("Concat", [f"past_key_values.{suffix}", "row"], [f"present.{suffix}"], axis=0))
    save_graph(os.path.join(folder, "decoder_model_merged.onnx"), nodes, inputs, outputs,
               [numpy_helper.from_array(scores, "table"),
                numpy_helper.from_array(np.zeros((1, heads, 1, head_size), np.float32), "row")])
    write_file(folder, "tokenizer.json", json.dumps({
        "added_tokens": [{"id": i, "content": c, "special": True} for i, c in enumerate(["<unk>", "<s>", "</s>"])],
        "model": {"vocab": {"<unk>": 0, "<s>": 1, "</s>": 2, f"{WORD}moon": 3, "shine": 4, f"{WORD}speaks": 5}}}))
    write_file(folder, "text.txt", "moonshine speaks\n")


def scripted_canary(out):
    """The prompt's last token leads to "▁canary", then "▁speaks", then the end; decoder_mems grows a
    position a step."""
    folder = os.path.join(out, "scripted", "canary")
    os.makedirs(folder)
    pieces = ["<unk>", "<|endoftext|>", "<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>", "<|en|>",
              "<|pnc|>", "<|nopnc|>", "<|itn|>", "<|noitn|>", "<|notimestamp|>", "<|nodiarize|>", f"{WORD}canary",
              f"{WORD}speaks"]
    vocabulary = len(pieces)
    chain = {11: 12, 12: 13}
    scores = np.zeros((vocabulary, vocabulary), np.float32)
    for fed in range(vocabulary):
        scores[fed, chain.get(fed, 1)] = 1.0
    save_graph(os.path.join(folder, "nemo128.onnx"),
               [helper.make_node("Identity", ["waveforms"], ["features"]),
                helper.make_node("Identity", ["waveforms_lens"], ["features_lens"])],
               [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, [1])],
               [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("features_lens", TensorProto.INT64, [1])], [])
    save_graph(os.path.join(folder, "encoder-model.int8.onnx"),
               [helper.make_node("Identity", ["embeddings"], ["encoder_embeddings"]),
                helper.make_node("Identity", ["mask"], ["encoder_mask"])],
               [helper.make_tensor_value_info("audio_signal", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("length", TensorProto.INT64, [1])],
               [helper.make_tensor_value_info("encoder_embeddings", TensorProto.FLOAT, [1, 2, 4]),
                helper.make_tensor_value_info("encoder_mask", TensorProto.INT64, [1, 2])],
               [numpy_helper.from_array(np.full((1, 2, 4), 0.25, np.float32), "embeddings"),
                numpy_helper.from_array(np.ones((1, 2), np.int64), "mask")])
    save_graph(os.path.join(folder, "decoder-model.int8.onnx"),
               [helper.make_node("Gather", ["table", "input_ids"], ["logits"]),
                helper.make_node("Concat", ["decoder_mems", "row"], ["decoder_hidden_states"], axis=2)],
               [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, "k"]),
                helper.make_tensor_value_info("encoder_embeddings", TensorProto.FLOAT, [1, "t", 4]),
                helper.make_tensor_value_info("encoder_mask", TensorProto.INT64, [1, "t"]),
                helper.make_tensor_value_info("decoder_mems", TensorProto.FLOAT, [2, 1, "p", 4])],
               [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, "k", vocabulary]),
                helper.make_tensor_value_info("decoder_hidden_states", TensorProto.FLOAT, [2, 1, "q", 4])],
               [numpy_helper.from_array(scores, "table"), numpy_helper.from_array(np.zeros((2, 1, 1, 4), np.float32), "row")])
    write_file(folder, "vocab.txt", "".join(f"{piece} {i}\n" for i, piece in enumerate(pieces)))
    write_file(folder, "text.txt", "canary speaks\n")


def scripted_cohere(out):
    """The prompt leads to "▁cohere", then "▁speaks", then the end; the caches keep the fixed shape and
    pass through, and the offset is a 0-d input."""
    folder = os.path.join(out, "scripted", "cohere")
    os.makedirs(os.path.join(folder, "onnx"))
    pieces = ["<unk>", "<pad>", "<|endoftext|>", "<|startofcontext|>", "<|startoftranscript|>", "<|emo:undefined|>",
              "<|en|>", "<|pnc|>", "<|noitn|>", "<|notimestamp|>", "<|nodiarize|>", f"{WORD}cohere", f"{WORD}speaks"]
    vocabulary = len(pieces)
    scores = np.zeros((vocabulary, vocabulary), np.float32)
    scores[10, 11], scores[11, 12] = 1.0, 1.0
    scores[12, 2] = 1.0
    cache = [8, 1, 8, 1024, 128]
    save_graph(os.path.join(folder, "onnx", "encoder_model.int8.onnx"),
               [helper.make_node("Identity", ["cross"], ["n_layer_cross_k"]),
                helper.make_node("Identity", ["cross"], ["n_layer_cross_v"])],
               [helper.make_tensor_value_info("audio", TensorProto.FLOAT, [1, "n"])],
               [helper.make_tensor_value_info(n, TensorProto.FLOAT, [2, 1, 2, 3]) for n in ("n_layer_cross_k", "n_layer_cross_v")],
               [numpy_helper.from_array(np.full((2, 1, 2, 3), 0.5, np.float32), "cross")])
    save_graph(os.path.join(folder, "onnx", "decoder_model_merged.int8.onnx"),
               [helper.make_node("Gather", ["table", "tokens"], ["looked_up"]),
                helper.make_node("ReduceMax", ["looked_up"], ["logits"], axes=[1], keepdims=1),
                helper.make_node("Identity", ["in_n_layer_self_k_cache"], ["out_n_layer_self_k_cache"]),
                helper.make_node("Identity", ["in_n_layer_self_v_cache"], ["out_n_layer_self_v_cache"])],
               [helper.make_tensor_value_info("tokens", TensorProto.INT64, [1, "n"]),
                helper.make_tensor_value_info("in_n_layer_self_k_cache", TensorProto.FLOAT, cache),
                helper.make_tensor_value_info("in_n_layer_self_v_cache", TensorProto.FLOAT, cache),
                helper.make_tensor_value_info("n_layer_cross_k", TensorProto.FLOAT, [2, 1, 2, 3]),
                helper.make_tensor_value_info("n_layer_cross_v", TensorProto.FLOAT, [2, 1, 2, 3]),
                helper.make_tensor_value_info("offset", TensorProto.INT64, [])],
               [helper.make_tensor_value_info("logits", TensorProto.FLOAT, [1, 1, vocabulary]),
                helper.make_tensor_value_info("out_n_layer_self_k_cache", TensorProto.FLOAT, cache),
                helper.make_tensor_value_info("out_n_layer_self_v_cache", TensorProto.FLOAT, cache)],
               [numpy_helper.from_array(scores, "table")])
    write_file(folder, "vocabulary.txt", "".join(f"{piece} {i}\n" for i, piece in enumerate(pieces)))
    write_file(folder, "text.txt", "cohere speaks\n")


def scripted_moonshine_streaming(out):
    """Two frames a chunk; the decoder's scores are a table row chosen by the fed token: start ->
    "▁moon" -> "shine" -> "▁streams" -> end, the self cache grown by one position a step."""
    folder = os.path.join(out, "scripted", "moonshine_streaming")
    os.makedirs(folder)
    config = {"encoder_dim": 4, "decoder_dim": 4, "depth": 1, "nheads": 1, "head_dim": 4, "vocab_size": 6, "bos_id": 1,
              "eos_id": 2, "frame_len": 80, "total_lookahead": 0, "d_model_frontend": 2, "c1": 3, "c2": 3}
    vocabulary = config["vocab_size"]
    chain = {1: 3, 3: 4, 4: 5}
    scores = np.zeros((vocabulary, 1, vocabulary), np.float32)
    for fed in range(vocabulary):
        scores[fed, 0, chain.get(fed, 2)] = 1.0
    value = lambda name, dims, kind=TensorProto.FLOAT: helper.make_tensor_value_info(name, kind, dims)
    identity = lambda a, b: helper.make_node("Identity", [a], [b])
    save_graph(os.path.join(folder, "frontend.onnx"),
               [identity("frames", "features"), identity("sample_buffer", "sample_buffer_out"),
                identity("sample_len", "sample_len_out"), identity("conv1_buffer", "conv1_buffer_out"),
                identity("conv2_buffer", "conv2_buffer_out"), identity("frame_count", "frame_count_out")],
               [value("audio_chunk", [1, "n"]), value("sample_buffer", [1, MSS_BUFFER]),
                value("sample_len", [1], TensorProto.INT64), value("conv1_buffer", [1, 2, 4]),
                value("conv2_buffer", [1, 3, 4]), value("frame_count", [1], TensorProto.INT64)],
               [value("features", [1, 2, 4]), value("sample_buffer_out", [1, MSS_BUFFER]),
                value("sample_len_out", [1], TensorProto.INT64), value("conv1_buffer_out", [1, 2, 4]),
                value("conv2_buffer_out", [1, 3, 4]), value("frame_count_out", [1], TensorProto.INT64)],
               [numpy_helper.from_array(np.full((1, 2, 4), 0.5, np.float32), "frames")])
    save_graph(os.path.join(folder, "encoder.onnx"), [identity("features", "encoded")], [value("features", [1, "t", 4])],
               [value("encoded", [1, "t", 4])], [])
    save_graph(os.path.join(folder, "adapter.onnx"), [identity("encoded", "memory")],
               [value("encoded", [1, "t", 4]), value("pos_offset", [1], TensorProto.INT64)], [value("memory", [1, "t", 4])], [])
    save_graph(os.path.join(folder, "cross_kv.onnx"),
               [helper.make_node("Reshape", ["memory", "cache_shape"], ["k_cross"]),
                helper.make_node("Reshape", ["memory", "cache_shape"], ["v_cross"])],
               [value("memory", [1, "t", 4])], [value("k_cross", [1, 1, 1, "t", 4]), value("v_cross", [1, 1, 1, "t", 4])],
               [numpy_helper.from_array(np.array([1, 1, 1, -1, 4], np.int64), "cache_shape")])
    save_graph(os.path.join(folder, "decoder_kv.onnx"),
               [helper.make_node("Gather", ["table", "token"], ["looked_up"]),
                helper.make_node("Reshape", ["looked_up", "logits_shape"], ["logits"]),
                helper.make_node("Concat", ["k_self", "row"], ["out_k_self"], axis=3),
                helper.make_node("Concat", ["v_self", "row"], ["out_v_self"], axis=3)],
               [value("token", [1, 1], TensorProto.INT64), value("k_self", [1, 1, 1, "s", 4]),
                value("v_self", [1, 1, 1, "s", 4]), value("out_k_cross", [1, 1, 1, "t", 4]),
                value("out_v_cross", [1, 1, 1, "t", 4])],
               [value("logits", [1, 1, vocabulary]), value("out_k_self", [1, 1, 1, "q", 4]),
                value("out_v_self", [1, 1, 1, "q", 4])],
               [numpy_helper.from_array(scores, "table"), numpy_helper.from_array(np.zeros((1, 1, 1, 1, 4), np.float32), "row"),
                numpy_helper.from_array(np.array([1, 1, vocabulary], np.int64), "logits_shape")])
    write_file(folder, "streaming_config.json", json.dumps(config))
    write_streaming_tokens(folder, ["<unk>", "<s>", "</s>", f"{WORD}moon", "shine", f"{WORD}streams"])
    write_file(folder, "text.txt", "moonshine streams\n")


# --- benchmark models ---------------------------------------------------------------------------


def bench_blocks():
    """The conformer pieces of the executor's benchmark graphs."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "onnx", "tools"))
    import make_bench_graphs
    return make_bench_graphs


class SanmBlock(torch.nn.Module):
    """Self-attention with a depthwise memory filter over the values, then a feed-forward layer."""

    def __init__(self, d_in, d, heads, ff, kernel):
        super().__init__()
        self.heads, self.residual = heads, d_in == d
        self.norm1 = torch.nn.LayerNorm(d_in)
        self.qkv = torch.nn.Linear(d_in, 3 * d)
        self.memory = torch.nn.Conv1d(d, d, kernel, padding=kernel // 2, groups=d, bias=False)
        self.out = torch.nn.Linear(d, d)
        self.norm2 = torch.nn.LayerNorm(d)
        self.up = torch.nn.Linear(d, ff)
        self.down = torch.nn.Linear(ff, d)

    def forward(self, x):
        b, t, _ = x.shape
        q, k, v = self.qkv(self.norm1(x)).chunk(3, dim=-1)
        d = q.shape[-1]
        memory = v + self.memory(v.transpose(1, 2)).transpose(1, 2)
        split = lambda y: y.reshape(b, t, self.heads, d // self.heads).transpose(1, 2)
        w = torch.softmax(split(q) @ split(k).transpose(-1, -2) / math.sqrt(d // self.heads), dim=-1)
        h = self.out((w @ split(v)).transpose(1, 2).reshape(b, t, d)) + memory
        h = h + x if self.residual else h
        return h + self.down(torch.relu(self.up(self.norm2(h))))


class SenseVoiceBench(torch.nn.Module):
    def __init__(self, blocks=70, d=512, heads=4, ff=2048, kernel=11, d_in=560, vocabulary=25055):
        super().__init__()
        self.prompt = torch.nn.Embedding(16, d_in)
        self.blocks = torch.nn.Sequential(*[SanmBlock(d_in if i == 0 else d, d, heads, ff, kernel) for i in range(blocks)])
        self.head = torch.nn.Linear(d, vocabulary)

    def forward(self, x, x_length, language, text_norm):
        ids = torch.cat([language.long(), torch.ones_like(language).long(), 2 * torch.ones_like(language).long(),
                         text_norm.long()]).unsqueeze(0)
        h = torch.cat([self.prompt(ids), x * (x_length > 0).float()], 1)
        return torch.log_softmax(self.head(self.blocks(h)), -1)


class GigaamBench(torch.nn.Module):
    def __init__(self, blocks=16, d=768, heads=16, kernel=31, mels=64, vocabulary=34):
        super().__init__()
        graphs = bench_blocks()
        self.sub1 = torch.nn.Conv1d(mels, d, 5, stride=2, padding=2)
        self.sub2 = torch.nn.Conv1d(d, d, 5, stride=2, padding=2)
        self.blocks = torch.nn.Sequential(*[graphs.ConformerBlock(d, heads, kernel) for _ in range(blocks)])
        self.head = torch.nn.Linear(d, vocabulary)

    def forward(self, features, feature_lengths):
        h = torch.relu(self.sub2(torch.relu(self.sub1(features * (feature_lengths > 0).float()))))
        return torch.log_softmax(self.head(self.blocks(h.transpose(1, 2))), -1)


class ParakeetEncoderBench(torch.nn.Module):
    def __init__(self, blocks=24, d=1024, heads=8, kernel=9, channels=256, mels=128):
        super().__init__()
        graphs = bench_blocks()
        self.sub = torch.nn.Sequential(torch.nn.Conv1d(mels, channels, 3, stride=2, padding=1), torch.nn.ReLU(),
                                       torch.nn.Conv1d(channels, channels, 3, stride=2, padding=1), torch.nn.ReLU(),
                                       torch.nn.Conv1d(channels, channels, 3, stride=2, padding=1), torch.nn.ReLU())
        self.project = torch.nn.Linear(channels, d)
        self.blocks = torch.nn.Sequential(*[graphs.ConformerBlock(d, heads, kernel) for _ in range(blocks)])

    def forward(self, audio_signal, length):
        h = self.blocks(self.project(self.sub(audio_signal).transpose(1, 2)))
        frames = torch.div(length + 7, 8, rounding_mode="trunc")
        return h.transpose(1, 2), frames


class ParakeetJointBench(ParakeetJoint):
    def __init__(self):
        super().__init__(width=1024, hidden=640, joint=640, vocabulary=1025)


class StreamingEncoderBench(torch.nn.Module):
    def __init__(self, d=416, heads=8, blocks=6):
        super().__init__()
        graphs = bench_blocks()
        self.blocks = torch.nn.Sequential(*[torch.nn.Sequential(graphs.SelfAttention(d, heads), graphs.FeedForward(d))
                                            for _ in range(blocks)])

    def forward(self, features):
        return self.blocks(features)


def bench_moonshine_streaming(out):
    """Width 416 throughout, 6 encoder blocks of 8 heads, 8 decoder layers of 8 heads of 52, a
    vocabulary of 32,768; 320-sample frames (4 a chunk)."""
    folder = os.path.join(out, "moonshine_streaming")
    os.makedirs(folder, exist_ok=True)
    c = dict(MSS, encoder_dim=416, decoder_dim=416, depth=8, nheads=8, head_dim=52, vocab_size=32768,
             d_model_frontend=416, c1=416, c2=416, frame_len=320, max_seq_len=448)
    cache = lambda positions: torch.randn(c["depth"], 1, c["nheads"], positions, c["head_dim"])
    state = [torch.zeros(1, MSS_BUFFER), torch.tensor([0]), torch.zeros(1, c["d_model_frontend"], 4),
             torch.zeros(1, c["c1"], 4), torch.tensor([0])]
    components = [
        ("frontend", StreamingFrontend(c, hop=320), [torch.randn(1, MSS_CHUNK)] + state,
         ["audio_chunk", "sample_buffer", "sample_len", "conv1_buffer", "conv2_buffer", "frame_count"],
         ["features", "sample_buffer_out", "sample_len_out", "conv1_buffer_out", "conv2_buffer_out", "frame_count_out"],
         {"audio_chunk": {1: "n"}, "features": {1: "frames"}}),
        ("encoder", StreamingEncoderBench(), [torch.randn(1, 50, 416)], ["features"], ["encoded"],
         {"features": {1: "t"}, "encoded": {1: "t"}}),
        ("adapter", StreamingAdapter(c), [torch.randn(1, 50, 416), torch.tensor([0])], ["encoded", "pos_offset"],
         ["memory"], {"encoded": {1: "t"}, "memory": {1: "t"}}),
        ("cross_kv", StreamingCrossKv(c), [torch.randn(1, 50, 416)], ["memory"], ["k_cross", "v_cross"],
         {"memory": {1: "t"}, "k_cross": {3: "t"}, "v_cross": {3: "t"}}),
        ("decoder_kv", StreamingDecoder(c), [torch.tensor([[1]]), cache(3), cache(3), cache(50), cache(50)],
         ["token", "k_self", "v_self", "out_k_cross", "out_v_cross"], ["logits", "out_k_self", "out_v_self"],
         {"k_self": {3: "s"}, "v_self": {3: "s"}, "out_k_cross": {3: "t"}, "out_v_cross": {3: "t"},
          "out_k_self": {3: "s1"}, "out_v_self": {3: "s1"}}),
    ]
    for name, net, args, inputs, outputs, axes in components:
        export(net, args, os.path.join(folder, f"{name}.onnx"), inputs, outputs, axes)
    write_file(folder, "streaming_config.json", json.dumps(c))
    write_streaming_tokens(folder, ["<unk>", "<s>", "</s>"] + [f"{WORD}b{i}" for i in range(3, c["vocab_size"])])


class EncDecBenchLayer(torch.nn.Module):
    """A pre-norm decoder layer: self-attention over given keys and values, attention over the
    encoder's, a feed-forward layer."""

    def __init__(self, d, heads, ff):
        super().__init__()
        self.heads = heads
        self.norm1, self.norm2, self.norm3 = (torch.nn.LayerNorm(d) for _ in range(3))
        self.q, self.out, self.cross_q, self.cross_out = (torch.nn.Linear(d, d) for _ in range(4))
        self.kv = torch.nn.Linear(d, 2 * d)
        self.up, self.down = torch.nn.Linear(d, ff), torch.nn.Linear(ff, d)

    def split(self, y):  # [t, d] -> [heads, t, d / heads]
        return y.reshape(y.shape[0], self.heads, -1).transpose(0, 1)

    def attend(self, q, k, v, allowed=None):
        scores = q @ k.transpose(1, 2) / math.sqrt(q.shape[-1])
        if allowed is not None:
            scores = scores.masked_fill(~allowed[None], -1e4)
        y = torch.softmax(scores, -1) @ v
        return y.transpose(0, 1).reshape(y.shape[1], -1)

    def forward(self, x, k, v, cross_k, cross_v, allowed):
        """x [n, d]; k, v [heads, rows, d / heads]; cross_k, cross_v [heads, frames, d / heads]."""
        x = x + self.out(self.attend(self.split(self.q(self.norm1(x))), k, v, allowed))
        x = x + self.cross_out(self.attend(self.split(self.cross_q(self.norm2(x))), cross_k, cross_v))
        return x + self.down(torch.nn.functional.gelu(self.up(self.norm3(x))))


def bench_schedule(logits, positions, first_word, end_id=None, end_from=None):
    """Scores that make the greedy pick a different word at each position (and the end id from
    position end_from on): decoding runs the bench's number of steps whatever the weights."""
    vocabulary = logits.shape[-1]
    spread, span = positions * 7919, vocabulary - first_word
    target = spread - torch.div(spread, span, rounding_mode="trunc") * span + first_word  # (no Mod in the executor)
    if end_id is not None:
        target = torch.where(positions >= end_from, torch.full_like(target, end_id), target)
    return logits + (torch.arange(vocabulary)[None, :] == target[:, None]).float() * 1000.0


class CanaryEncoderBench(torch.nn.Module):
    def __init__(self):
        super().__init__()
        self.encoder = ParakeetEncoderBench()

    def forward(self, audio_signal, length):
        h, frames = self.encoder(audio_signal, length)
        embeddings = h.transpose(1, 2)
        return embeddings, (torch.arange(embeddings.shape[1])[None, :] < frames[:, None]).long()


class CanaryDecoderBench(torch.nn.Module):
    """decoder_mems [4, 1, p, 1024] holds each layer's earlier inputs; the keys and values are
    computed from them anew at every step."""

    def __init__(self, layers=4, d=1024, heads=8, ff=4096, vocabulary=16384, positions=1024):
        super().__init__()
        self.embed = torch.nn.Embedding(vocabulary, d)
        self.position = torch.nn.Embedding(positions, d)
        self.cross_kv = torch.nn.ModuleList([torch.nn.Linear(d, 2 * d) for _ in range(layers)])
        self.layers = torch.nn.ModuleList([EncDecBenchLayer(d, heads, ff) for _ in range(layers)])
        self.final = torch.nn.LayerNorm(d)
        self.head = torch.nn.Linear(d, vocabulary)

    def forward(self, input_ids, encoder_embeddings, encoder_mask, decoder_mems):
        past, count = decoder_mems.shape[2], input_ids.shape[1]
        positions = past + torch.arange(count)
        x = self.embed(input_ids[0]) + self.position(positions)
        allowed = torch.arange(past + count)[None, :] <= positions[:, None]
        memory = encoder_embeddings[0] * encoder_mask[0, :, None].float()
        states = []
        for layer, cross in zip(self.layers, self.cross_kv):
            states.append(x[None])
            k, v = layer.kv(layer.norm1(torch.cat([decoder_mems[len(states) - 1, 0], x]))).chunk(2, -1)
            ck, cv = cross(memory).chunk(2, -1)
            x = layer(x, layer.split(k), layer.split(v), layer.split(ck), layer.split(cv), allowed)
        logits = bench_schedule(self.head(self.final(x)), positions, 16)
        return logits[None], torch.cat([decoder_mems, torch.stack(states)], 2)


class CohereEncoderBench(torch.nn.Module):
    """Raw audio framed onto 128 bands (160 samples a frame), the conformer encoder, and each
    layer's cross-attention keys and values [8, 1, T, 1024]."""

    def __init__(self, layers=8, d=1024):
        super().__init__()
        self.bands = torch.nn.Linear(160, 128, bias=False)
        self.encoder = ParakeetEncoderBench()
        self.cross_kv = torch.nn.ModuleList([torch.nn.Linear(d, 2 * d) for _ in range(layers)])

    def forward(self, audio):
        frames = self.bands(audio.reshape(1, -1, 160)).transpose(1, 2)
        h, _ = self.encoder(frames, torch.tensor([frames.shape[2]]))
        h = h.transpose(1, 2)
        k, v = zip(*(cross(h).chunk(2, -1) for cross in self.cross_kv))
        return torch.stack(k), torch.stack(v)


class CohereDecoderBench(torch.nn.Module):
    """Eight layers of width 1024 (8 heads of 128) over the fixed [8, 1, 8, 1024, 128] caches, the
    new keys and values written at rows offset..; the end from the 101st step on."""

    def __init__(self, layers=8, d=1024, heads=8, ff=4096, vocabulary=16384, rows=1024):
        super().__init__()
        self.rows = rows
        self.embed = torch.nn.Embedding(vocabulary, d)
        self.position = torch.nn.Embedding(rows, d)
        self.layers = torch.nn.ModuleList([EncDecBenchLayer(d, heads, ff) for _ in range(layers)])
        self.final = torch.nn.LayerNorm(d)
        self.head = torch.nn.Linear(d, vocabulary)

    def forward(self, tokens, in_k, in_v, cross_k, cross_v, offset):
        count = tokens.shape[1]
        positions = offset + torch.arange(count)
        x = self.embed(tokens[0]) + self.position(positions)
        place = (torch.arange(self.rows)[:, None] == positions[None, :]).float()
        keep = 1.0 - place.sum(1, keepdim=True)
        allowed = torch.arange(self.rows)[None, :] <= positions[:, None]
        out_k, out_v = [], []
        for i, layer in enumerate(self.layers):
            k, v = layer.kv(layer.norm1(x)).chunk(2, -1)
            k = in_k[i, 0] * keep + place @ layer.split(k)
            v = in_v[i, 0] * keep + place @ layer.split(v)
            out_k.append(k)
            out_v.append(v)
            x = layer(x, k, v, layer.split(cross_k[i, 0]), layer.split(cross_v[i, 0]), allowed)
        logits = bench_schedule(self.head(self.final(x)), positions, 16, end_id=2, end_from=9 + 99)
        return logits[None], torch.stack(out_k)[:, None], torch.stack(out_v)[:, None]


class MoonshineEncoderBench(torch.nn.Module):
    """Raw audio through three strided convolutions (64, 3 and 2: 41.5 frames a second) and eight
    blocks of width 416 (8 heads, feed-forward 1664)."""

    def __init__(self, d=416, heads=8, blocks=8):
        super().__init__()
        graphs = bench_blocks()
        self.stem = torch.nn.Sequential(torch.nn.Conv1d(1, d, 127, stride=64), torch.nn.Tanh(),
                                        torch.nn.Conv1d(d, 2 * d, 7, stride=3), torch.nn.GELU(),
                                        torch.nn.Conv1d(2 * d, d, 3, stride=2), torch.nn.GELU())
        self.blocks = torch.nn.Sequential(*[torch.nn.Sequential(graphs.SelfAttention(d, heads), graphs.FeedForward(d))
                                            for _ in range(blocks)])
        self.norm = torch.nn.LayerNorm(d)

    def forward(self, input_values):
        return self.norm(self.blocks(self.stem(input_values[:, None, :]).transpose(1, 2)))


class MoonshineDecoderBench(torch.nn.Module):
    """One step of the variant-7 decoder (8 layers, 8 heads of 52) over the [p, 8, 1, 52] cache
    entries; `cached` reads the encoder keys and values from the cache instead of computing them."""

    def __init__(self, cached, layers=8, d=416, heads=8, ff=1664, vocabulary=32768):
        super().__init__()
        self.cached, self.heads = cached, heads
        self.embed = torch.nn.Embedding(vocabulary, d)
        self.position = torch.nn.Embedding(512, d)
        self.cross_kv = torch.nn.ModuleList([torch.nn.Linear(d, 2 * d) for _ in range(layers)])
        self.layers = torch.nn.ModuleList([EncDecBenchLayer(d, heads, ff) for _ in range(layers)])
        self.final = torch.nn.LayerNorm(d)
        self.head = torch.nn.Linear(d, vocabulary)

    def entries(self, y):  # [t, d] -> [t, 8, 1, 52]
        return y.reshape(y.shape[0], self.heads, 1, -1)

    def forward(self, input_ids, encoder_hidden_states, *past):
        positions = past[0].shape[0] + torch.arange(1)
        x = self.embed(input_ids[0]) + self.position(positions)
        presents = []
        for i, layer in enumerate(self.layers):
            past_k, past_v, past_ek, past_ev = past[4 * i:4 * i + 4]
            k, v = layer.kv(layer.norm1(x)).chunk(2, -1)
            k, v = torch.cat([past_k, self.entries(k)]), torch.cat([past_v, self.entries(v)])
            if self.cached:
                ek, ev = past_ek + 0.0, past_ev + 0.0
            else:
                ek, ev = (self.entries(y) for y in self.cross_kv[i](encoder_hidden_states[0]).chunk(2, -1))
            heads = lambda y: y[:, :, 0].transpose(0, 1)
            x = layer(x, heads(k), heads(v), heads(ek), heads(ev), None)
            presents += [k, v, ek, ev]
        return (bench_schedule(self.head(self.final(x)), positions, 16)[None], *presents)


def bench_moonshine(out):
    """Moonshine at variant 7 with the moonshine-base encoder: the merged decoder as two exported
    steps under one If, vocabulary 32,768."""
    torch.manual_seed(9)
    folder = os.path.join(out, "moonshine")
    os.makedirs(folder, exist_ok=True)
    layers, head_size, vocabulary = 8, 52, 32768
    export(MoonshineEncoderBench(), [torch.randn(1, 16000)], os.path.join(folder, "encoder_model.onnx"), ["input_values"],
           ["last_hidden_state"], {"input_values": {1: "n"}, "last_hidden_state": {1: "t"}})
    first = MoonshineDecoderBench(False)
    cached = MoonshineDecoderBench(True)
    cached.load_state_dict(first.state_dict())
    cache_names = [f"past_key_values.{l}.{k}.{p}" for l in range(layers) for k, p in MS_KINDS]
    names = ["logits"] + [f"present.{l}.{k}.{p}" for l in range(layers) for k, p in MS_KINDS]
    axes = {n: {0: "p" if ".decoder." in n else "e"} for n in cache_names + names[1:]}
    axes["encoder_hidden_states"] = {1: "t"}
    paths = {}
    for name, net, rows, frames in (("first", first, 0, 0), ("cached", cached, 3, 41)):
        cache = [torch.zeros(rows if ".decoder." in n else frames, MS_HEADS, 1, head_size) for n in cache_names]
        paths[name] = os.path.join(out, f"moonshine-{name}.onnx")
        export(net, [torch.tensor([[1]]), torch.randn(1, 41, 416)] + cache, paths[name],
               ["input_ids", "encoder_hidden_states"] + cache_names, names, axes)
    outer_inputs = [helper.make_tensor_value_info("input_ids", TensorProto.INT64, [1, 1]),
                    helper.make_tensor_value_info("encoder_hidden_states", TensorProto.FLOAT, [1, "t", 416]),
                    helper.make_tensor_value_info("use_cache_branch", TensorProto.BOOL, [1])]
    merge_if_branches(paths["first"], paths["cached"], os.path.join(folder, "decoder_model_merged.onnx"),
                      outer_inputs + moonshine_cache_inputs(layers, head_size), names)
    for path in paths.values():
        os.remove(path)
    vocab = {"<unk>": 0, "<s>": 1, "</s>": 2, **{f"{WORD}m{i}": i for i in range(3, vocabulary)}}
    write_file(folder, "tokenizer.json", json.dumps({
        "added_tokens": [{"id": i, "special": True} for i in range(3)], "model": {"vocab": vocab}}))


def bench_canary_cohere(out):
    """Canary and Cohere at real dimensions: the conformer encoder of the parakeet folder's size,
    Canary's four-layer decoder over decoder_mems, Cohere's eight-layer decoder over its fixed
    caches; a vocabulary of 16,384."""
    torch.manual_seed(8)
    vocabulary = 16384
    words = "".join(f"{WORD}v{i} {i}\n" for i in range(16, vocabulary))
    folder = os.path.join(out, "canary")
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(os.path.join(out, "parakeet", "nemo128.onnx"), os.path.join(folder, "nemo128.onnx"))
    export(CanaryEncoderBench(), [torch.randn(1, 128, 800), torch.tensor([800])], os.path.join(folder, "encoder-model.onnx"),
           ["audio_signal", "length"], ["encoder_embeddings", "encoder_mask"],
           {"audio_signal": {2: "T"}, "encoder_embeddings": {1: "t"}, "encoder_mask": {1: "t"}})
    export(CanaryDecoderBench(), [torch.tensor([list(range(2, 11))]), torch.randn(1, 100, 1024),
                                  torch.ones(1, 100, dtype=torch.int64), torch.zeros(4, 1, 0, 1024)],
           os.path.join(folder, "decoder-model.onnx"), ["input_ids", "encoder_embeddings", "encoder_mask", "decoder_mems"],
           ["logits", "decoder_hidden_states"],
           {"input_ids": {1: "k"}, "encoder_embeddings": {1: "t"}, "encoder_mask": {1: "t"}, "decoder_mems": {2: "p"},
            "logits": {1: "k"}, "decoder_hidden_states": {2: "q"}})
    write_file(folder, "vocab.txt", "".join(f"{piece} {i}\n" for i, piece in enumerate(CANARY_PIECES)) +
               "".join(f"<|x{i}|> {i}\n" for i in range(len(CANARY_PIECES), 16)) + words)

    folder = os.path.join(out, "cohere")
    os.makedirs(folder, exist_ok=True)
    cross = [torch.randn(8, 1, 100, 1024), torch.randn(8, 1, 100, 1024)]
    export(CohereEncoderBench(), [torch.randn(1, 16000)], os.path.join(folder, "cohere-encoder.int8.onnx"), ["audio"],
           ["n_layer_cross_k", "n_layer_cross_v"], {"audio": {1: "n"}, "n_layer_cross_k": {2: "t"}, "n_layer_cross_v": {2: "t"}})
    export(CohereDecoderBench(), [torch.tensor([list(range(3, 12))]), torch.zeros(COHERE_CACHE), torch.zeros(COHERE_CACHE)]
           + cross + [torch.tensor(0)], os.path.join(folder, "cohere-decoder.int8.onnx"),
           ["tokens", "in_n_layer_self_k_cache", "in_n_layer_self_v_cache", "n_layer_cross_k", "n_layer_cross_v", "offset"],
           ["logits", "out_n_layer_self_k_cache", "out_n_layer_self_v_cache"],
           {"tokens": {1: "n"}, "n_layer_cross_k": {2: "t"}, "n_layer_cross_v": {2: "t"}, "logits": {1: "n"}})
    write_file(folder, "vocabulary.txt", "".join(f"{piece} {i}\n" for i, piece in enumerate(COHERE_PIECES)) +
               "".join(f"<|x{i}|> {i}\n" for i in range(len(COHERE_PIECES), 16)) + words)


def bench_models(out):
    os.makedirs(out, exist_ok=True)
    torch.manual_seed(7)
    folder = os.path.join(out, "sense_voice")
    os.makedirs(folder, exist_ok=True)
    args = [torch.randn(1, 166, 560), torch.tensor([166], dtype=torch.int32), torch.tensor([0], dtype=torch.int32),
            torch.tensor([14], dtype=torch.int32)]
    path = os.path.join(folder, "model.onnx")
    export(SenseVoiceBench(), args, path, ["x", "x_length", "language", "text_norm"], ["logits"],
           {"x": {1: "T"}, "logits": {1: "F"}})
    add_metadata(path, [("vocab_size", "25055")])
    write_file(folder, "tokens.txt", "".join(f"t{i} {i}\n" for i in range(25055)))

    folder = os.path.join(out, "gigaam")
    os.makedirs(folder, exist_ok=True)
    export(GigaamBench(), [torch.randn(1, 64, 1000), torch.tensor([1000])], os.path.join(folder, "model.onnx"),
           ["features", "feature_lengths"], ["log_probs"], {"features": {2: "T"}, "log_probs": {1: "F"}})
    write_file(folder, "vocab.txt", "".join(f"{WORD}g{i} {i}\n" for i in range(33)) + "<blk> 33\n")

    folder = os.path.join(out, "parakeet")
    os.makedirs(folder, exist_ok=True)
    export(ParakeetEncoderBench(), [torch.randn(1, 128, 800), torch.tensor([800])],
           os.path.join(folder, "encoder-model.onnx"), ["audio_signal", "length"], ["outputs", "encoded_lengths"],
           {"audio_signal": {2: "T"}, "outputs": {2: "F"}})
    step = [torch.randn(1, 1024, 1), torch.tensor([[3]], dtype=torch.int32), torch.tensor([1], dtype=torch.int32),
            torch.zeros(2, 1, 640), torch.zeros(2, 1, 640)]
    export(ParakeetJointBench(), step, os.path.join(folder, "decoder_joint-model.onnx"),
           ["encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"],
           ["outputs", "output_states_1", "output_states_2"], None)
    # The front end as one framing product: 160 samples a frame onto 128 bands.
    weights = np.random.default_rng(7).standard_normal((160, 128)).astype(np.float32) * 0.05
    nodes = [helper.make_node("Reshape", ["waveforms", "frame_shape"], ["frames"]),
             helper.make_node("MatMul", ["frames", "bands"], ["banded"]),
             helper.make_node("Transpose", ["banded"], ["features"], perm=[0, 2, 1]),
             helper.make_node("Div", ["waveforms_lens", "hop"], ["features_lens"])]
    save_graph(os.path.join(folder, "nemo128.onnx"), nodes,
               [helper.make_tensor_value_info("waveforms", TensorProto.FLOAT, [1, "n"]),
                helper.make_tensor_value_info("waveforms_lens", TensorProto.INT64, [1])],
               [helper.make_tensor_value_info("features", TensorProto.FLOAT, [1, 128, "T"]),
                helper.make_tensor_value_info("features_lens", TensorProto.INT64, [1])],
               [numpy_helper.from_array(np.array([1, -1, 160], np.int64), "frame_shape"),
                numpy_helper.from_array(weights, "bands"), numpy_helper.from_array(np.array([160], np.int64), "hop")])
    write_file(folder, "vocab.txt", "".join(f"{WORD}b{i} {i}\n" for i in range(1024)) + "<blk> 1024\n")
    bench_moonshine_streaming(out)
    bench_canary_cohere(out)
    bench_moonshine(out)
    write_file(out, "done", "written by make_fixtures.py --bench\n")


def main(argv):
    if len(argv) == 3 and argv[1] == "--bench":
        bench_models(argv[2])
        return
    if len(argv) != 2:
        sys.exit(__doc__)
    out = argv[1]
    shutil.rmtree(out, ignore_errors=True)
    for make in (numeric_sense_voice, numeric_gigaam, numeric_parakeet, scripted_sense_voice, scripted_gigaam,
                 scripted_parakeet, numeric_moonshine, scripted_moonshine, scripted_canary, scripted_cohere,
                 numeric_moonshine_streaming, scripted_moonshine_streaming, numeric_canary, numeric_cohere):
        make(out)
    write_file(out, "done", "written by make_fixtures.py\n")


if __name__ == "__main__":
    main(sys.argv)
