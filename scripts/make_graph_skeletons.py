"""Exports the hub's wav2vec2-base-960h and whisper-tiny (encoder, decoder) to ONNX with torch and
keeps each graph without its weights: the skeletons libs/onnx/tests/hub-graphs/*.onnx.xz that the
executor's real-graph test fills from the hub's safetensors (libs/onnx/tests/hub_graphs.py).

Runs in the reference environment (scripts/reference env; `make reference`), never in CI. Every
initializer of an export whose values are a hub tensor, as stored or transposed, is replaced by a
reference to that tensor; the convolution weight of wav2vec2's positional embedding, which the
export computes from the two stored tensors of its weight norm, becomes a reference to both. Only
the graph's own constants stay inline. Each skeleton is filled again here from the safetensors and
every filled initializer checked against the export's before it is written, so a reference that
does not give the export's values stops the run.

The torch outputs on the fixed inputs of the test go into libs/onnx/tests/hub-graphs/outputs.json:
for wav2vec2 the argmax of the logits per frame (and its margin over the runner-up), for the
encoder a few values of its output, for the decoder the argmax and the largest logit per position
of the token prefix, so that the test shows the filled graph is the model.
"""
import json
import lzma
import sys
import tempfile
from pathlib import Path

import numpy as np
import onnx
from onnx import numpy_helper
import torch
from huggingface_hub import snapshot_download
from transformers import Wav2Vec2ForCTC, WhisperForConditionalGeneration

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
sys.path.insert(0, str(ROOT / "libs" / "onnx" / "tests"))
import hub_graphs  # noqa: E402
from fetch_models import locked_revision  # noqa: E402  (the commits scripts/models.lock pins)

OPSET = 17
# How far the export's own folding of a weight norm may lie from numpy's (float32 sums over the
# 36,864 values of a channel), relative to the weight's largest value.
NORM_NOISE = 2e-5


class Encoder(torch.nn.Module):
    def __init__(self, model):
        super().__init__()
        self.encoder = model.model.encoder

    def forward(self, input_features):
        return self.encoder(input_features).last_hidden_state


class Decoder(torch.nn.Module):
    def __init__(self, model):
        super().__init__()
        self.decoder = model.model.decoder
        self.proj_out = model.proj_out

    def forward(self, input_ids, encoder_hidden_states):
        hidden = self.decoder(input_ids=input_ids, encoder_hidden_states=encoder_hidden_states,
                              use_cache=False).last_hidden_state
        return self.proj_out(hidden)


class Ctc(torch.nn.Module):
    def __init__(self, model):
        super().__init__()
        self.model = model

    def forward(self, input_values):
        return self.model(input_values).logits


def export(module, args, names, outputs, dynamic, path):
    with torch.no_grad():
        torch.onnx.export(module, args, str(path), input_names=names, output_names=outputs, dynamic_axes=dynamic,
                          opset_version=OPSET, do_constant_folding=True)


def tensors(folder):
    from safetensors.numpy import load_file
    return load_file(str(folder / "model.safetensors"))


def skeleton_of(path, hub, weight_norms):
    """The exported model with every initializer that is a hub tensor replaced by a reference."""
    model = onnx.load(str(path))
    by_bytes = {}
    for name, value in hub.items():
        # As stored, or reshaped (a norm's scale as a column), or a matrix transposed.
        by_bytes.setdefault((value.dtype.str, value.tobytes()), (name, False))
        if value.ndim == 2:
            t = np.ascontiguousarray(value.T)
            by_bytes.setdefault((t.dtype.str, t.tobytes()), (name, True))
    normed = {}
    for g, v in weight_norms:
        w = hub_graphs.weight_norm(hub[g], hub[v])
        normed[(w.dtype.str, w.shape)] = (g, v, w)
    replaced = inline = 0
    for init in model.graph.initializer:
        value = numpy_helper.to_array(init)
        found = by_bytes.get((value.dtype.str, value.tobytes())) if value.size > 1 else None
        reference = None
        if found:
            reference = {"tensor": found[0], "transposed": "1" if found[1] else "0"}
        elif (value.dtype.str, value.shape) in normed:
            g, v, w = normed[(value.dtype.str, value.shape)]
            if np.abs(w - value).max() <= NORM_NOISE * np.abs(value).max():
                reference = {"tensor": v, "norm_scale": g}

        if reference is None:
            inline += value.nbytes
            continue
        hub_graphs.make_reference(init, reference)
        replaced += 1
    return model, replaced, inline


def write_skeleton(name, exported, hub, weight_norms):
    model, replaced, inline = skeleton_of(exported, hub, weight_norms)
    want = {i.name: numpy_helper.to_array(i) for i in onnx.load(str(exported)).graph.initializer}
    filled = hub_graphs.fill(model.SerializeToString(), hub)
    for init in onnx.load_from_string(filled).graph.initializer:
        got = numpy_helper.to_array(init)
        if got.shape != want[init.name].shape or np.abs(got - want[init.name]).max() > NORM_NOISE * np.abs(got).max():
            sys.exit(f"make_graph_skeletons: {name}: {init.name} filled differs from the export")
    out = hub_graphs.SKELETONS / f"{name}.onnx.xz"
    out.write_bytes(lzma.compress(model.SerializeToString(), preset=9 | lzma.PRESET_EXTREME))
    print(f"{out.relative_to(ROOT)}: {out.stat().st_size} bytes, {replaced} hub tensors, {inline} bytes of constants inline")


def main():
    torch.manual_seed(0)
    hub_graphs.SKELETONS.mkdir(parents=True, exist_ok=True)
    clip = hub_graphs.clip_samples()
    outputs = {"clip": hub_graphs.CLIP}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = Path(tmp)
        # wav2vec2: the normalised samples in, the logits of its 32 letters out.
        folder = Path(snapshot_download(hub_graphs.WAV2VEC2, revision=locked_revision(hub_graphs.WAV2VEC2),
                                        allow_patterns=["config.json", "model.safetensors"]))
        ctc = Wav2Vec2ForCTC.from_pretrained(folder, torch_dtype=torch.float32).eval()
        values = hub_graphs.wav2vec2_input(clip)
        # torch's own outputs first: the export leaves the weight-normed convolution changed (the
        # logits move by 17 after it).
        with torch.no_grad():
            logits = Ctc(ctc)(torch.from_numpy(values))[0].numpy()
        export(Ctc(ctc), (torch.from_numpy(values),), ["input_values"], ["logits"],
               {"input_values": {1: "samples"}, "logits": {1: "frames"}}, tmp / "wav2vec2.onnx")
        top = np.sort(logits, axis=-1)
        outputs["wav2vec2"] = {"argmax": logits.argmax(-1).tolist(),
                               "margins": np.round(top[:, -1] - top[:, -2], 4).tolist()}
        conv = "wav2vec2.encoder.pos_conv_embed.conv"
        write_skeleton("wav2vec2-base-960h", tmp / "wav2vec2.onnx", tensors(folder),
                       [(f"{conv}.weight_g", f"{conv}.weight_v")])
        del ctc

        # whisper-tiny: the log-mel features of the clip into the encoder, its output and the
        # prompt with the reference's first recorded tokens into the decoder.
        folder = Path(snapshot_download(hub_graphs.WHISPER, revision=locked_revision(hub_graphs.WHISPER),
                                        allow_patterns=["config.json", "model.safetensors", "generation_config.json"]))
        whisper = WhisperForConditionalGeneration.from_pretrained(folder, torch_dtype=torch.float32).eval()
        features = hub_graphs.log_mel(clip)
        export(Encoder(whisper), (torch.from_numpy(features),), ["input_features"], ["last_hidden_state"], None,
               tmp / "encoder.onnx")
        with torch.no_grad():
            encoded = Encoder(whisper)(torch.from_numpy(features))
        rows = encoded[0].numpy()
        outputs["whisper-tiny-encoder"] = {"positions": hub_graphs.ENCODER_POSITIONS,
                                           "values": np.round(rows[hub_graphs.ENCODER_POSITIONS, :8], 5).tolist()}
        ids = np.array([hub_graphs.decoder_prefix()], np.int64)
        export(Decoder(whisper), (torch.from_numpy(ids), encoded), ["input_ids", "encoder_hidden_states"], ["logits"],
               {"input_ids": {1: "tokens"}, "logits": {1: "tokens"}}, tmp / "decoder.onnx")
        with torch.no_grad():
            logits = Decoder(whisper)(torch.from_numpy(ids), encoded)[0].numpy()
        outputs["whisper-tiny-decoder"] = {"argmax": logits.argmax(-1).tolist(),
                                           "largest": np.round(logits.max(-1), 4).tolist()}
        hub = tensors(folder)
        write_skeleton("whisper-tiny-encoder", tmp / "encoder.onnx", hub, [])
        write_skeleton("whisper-tiny-decoder", tmp / "decoder.onnx", hub, [])
    (hub_graphs.SKELETONS / "outputs.json").write_text(json.dumps(outputs, indent=1) + "\n")
    print(f"{(hub_graphs.SKELETONS / 'outputs.json').relative_to(ROOT)} written")


if __name__ == "__main__":
    main()
