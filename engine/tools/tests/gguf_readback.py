"""Reads a converted whisper GGUF file back with the gguf package (an independent reader) and
checks it against the hub folder it came from: every key has the value the folder's config,
generation, preprocessor and tokenizer files give it, every tensor has the hub weight's shape and
values (F32 files: exactly), the filterbank equals the preprocessor's own table and the window is
the periodic Hann window. Exits 1 with one line per difference.

Usage: gguf_readback.py FILE.gguf HUB_FOLDER
"""
import json
import struct
import sys
from pathlib import Path

import numpy as np
from gguf import GGUFReader

TIMESTAMPS = 1501


def hub_weights(folder):
    path = folder / "model.safetensors"
    with open(path, "rb") as f:
        n = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(n))
        data = f.read()
    kinds = {"F32": np.float32, "F16": np.float16}
    out = {}
    for name, t in header.items():
        if name == "__metadata__":
            continue
        begin, end = t["data_offsets"]
        out[name.removeprefix("model.")] = np.frombuffer(data[begin:end], dtype=kinds[t["dtype"]]).reshape(t["shape"]).astype(np.float32)
    return out


def canonical_to_hub(name):
    """The hub's name of a catalogue weight, spelled out here once more, apart from the converter."""
    fixed = {
        "enc.conv.0": "encoder.conv1", "enc.conv.1": "encoder.conv2", "enc.pos_emb": "encoder.embed_positions",
        "enc.final_norm": "encoder.layer_norm", "dec.token_embd": "decoder.embed_tokens",
        "dec.pos_emb": "decoder.embed_positions", "dec.final_norm": "decoder.layer_norm",
    }
    stem, _, leaf = name.rpartition(".")
    if stem in fixed:
        return f"{fixed[stem]}.{leaf}"
    side, _, index, *rest = name.split(".")
    part = ".".join(rest[:-1])
    blocks = {
        "norm_attn": "self_attn_layer_norm", "norm_self": "self_attn_layer_norm", "norm_cross": "encoder_attn_layer_norm",
        "norm_ffn": "final_layer_norm", "ffn.fc1": "fc1", "ffn.fc2": "fc2",
    }
    for ours, theirs in (("attn.", "self_attn."), ("self_attn.", "self_attn."), ("cross_attn.", "encoder_attn.")):
        if part.startswith(ours) and part.count(".") == 1:
            blocks[part] = theirs + part.split(".")[1] + "_proj"
    prefix = {"enc": "encoder", "dec": "decoder"}[side]
    return f"{prefix}.layers.{index}.{blocks[part]}.{leaf}"


def expected_keys(folder):
    config = json.loads((folder / "config.json").read_text())
    gen = json.loads((folder / "generation_config.json").read_text())
    pre = json.loads((folder / "preprocessor_config.json").read_text())
    tok = json.loads((folder / "tokenizer.json").read_text())
    vocab = config["vocab_size"]
    pieces = {i: p for p, i in tok["model"]["vocab"].items()}
    added = {a["id"]: a["content"] for a in tok["added_tokens"]}
    pieces.update(added)
    ts_begin = gen["no_timestamps_token_id"] + 1
    tokens, types = [], []
    for i in range(vocab):
        if i not in pieces:
            assert ts_begin <= i < ts_begin + TIMESTAMPS, f"the hub tokenizer lacks id {i}"
            pieces[i] = "<|%.2f|>" % ((i - ts_begin) * 0.02)
        tokens.append(pieces[i])
        types.append(3 if i in added or i >= ts_begin or i >= config["eos_token_id"] else 1)
    merges = [m if isinstance(m, str) else " ".join(m) for m in tok["model"]["merges"]]
    languages = [p[2:-2] for p, _ in sorted(gen["lang_to_id"].items(), key=lambda kv: kv[1])]
    # The repository's name for a folder of the hub client's cache, else the saved one.
    cached = folder.resolve().parent.parent.name
    if folder.resolve().parent.name == "snapshots" and cached.startswith("models--"):
        name = cached[len("models--"):].replace("--", "/", 1)
    else:
        name = config["_name_or_path"]
    w = "stt.whisper."
    return {
        "general.architecture": "whisper", "general.name": name, "stt.variant": name.split("/")[-1],
        "general.languages": languages,
        "tokenizer.ggml.model": "gpt2", "tokenizer.ggml.pre": "gpt2", "tokenizer.ggml.tokens": tokens,
        "tokenizer.ggml.merges": merges, "tokenizer.ggml.token_type": types,
        "tokenizer.ggml.eos_token_id": config["eos_token_id"], "tokenizer.ggml.bos_token_id": config["decoder_start_token_id"],
        w + "encoder.n_layers": config["encoder_layers"], w + "encoder.d_model": config["d_model"],
        w + "encoder.n_heads": config["encoder_attention_heads"], w + "encoder.ffn_dim": config["encoder_ffn_dim"],
        w + "encoder.num_mel_bins": config["num_mel_bins"], w + "encoder.max_source_positions": config["max_source_positions"],
        w + "encoder.activation": config["activation_function"],
        w + "decoder.n_layers": config["decoder_layers"], w + "decoder.d_model": config["d_model"],
        w + "decoder.n_heads": config["decoder_attention_heads"], w + "decoder.ffn_dim": config["decoder_ffn_dim"],
        w + "decoder.max_target_positions": config["max_target_positions"], w + "decoder.vocab_size": vocab,
        w + "decoder.activation": config["activation_function"], w + "decoder.tie_word_embeddings": True,
        w + "decoder.scale_embedding": config["scale_embedding"],
        w + "decoder_start_token_id": config["decoder_start_token_id"], w + "sot_token_id": config["decoder_start_token_id"],
        w + "no_timestamps_token_id": gen["no_timestamps_token_id"], w + "prev_sot_token_id": gen["prev_sot_token_id"],
        w + "transcribe_token_id": gen["task_to_id"]["transcribe"], w + "translate_token_id": gen["task_to_id"]["translate"],
        w + "suppress_tokens": gen["suppress_tokens"], w + "begin_suppress_tokens": gen["begin_suppress_tokens"],
        "stt.frontend.type": "mel", "stt.frontend.num_mels": pre["feature_size"], "stt.frontend.sample_rate": pre["sampling_rate"],
        "stt.frontend.n_fft": pre["n_fft"], "stt.frontend.win_length": pre["n_fft"], "stt.frontend.hop_length": pre["hop_length"],
        "stt.frontend.window": "hann_periodic", "stt.frontend.normalize": "whisper_logmel", "stt.frontend.dither": 0.0,
        "stt.frontend.pre_emphasis": 0.0, "stt.frontend.f_min": 0.0, "stt.frontend.f_max": pre["sampling_rate"] / 2,
        "stt.frontend.pad_mode": "reflect", "stt.frontend.center": True, "stt.frontend.mel_norm": "slaney",
        "stt.frontend.chunk_length": pre["chunk_length"], "stt.frontend.n_samples": pre["n_samples"],
        "stt.frontend.nb_max_frames": pre["nb_max_frames"],
        "stt.capability.lang_detect": gen["is_multilingual"], "stt.capability.translate": gen["is_multilingual"],
        "stt.capability.timestamps": True,
    }


def field_value(field):
    value = field.contents()
    return value.tolist() if hasattr(value, "tolist") else value


def main():
    path, folder = Path(sys.argv[1]), Path(sys.argv[2])
    reader = GGUFReader(path)
    problems = []
    keys = {k: f for k, f in reader.fields.items() if not k.startswith("GGUF.")}
    want = expected_keys(folder)
    for k in sorted(set(want) | set(keys)):
        if k not in keys:
            problems.append(f"key {k} is missing")
        elif k not in want:
            problems.append(f"key {k} is not one the folder gives")
        elif field_value(keys[k]) != want[k]:
            got = field_value(keys[k])
            problems.append(f"key {k} is {str(got)[:120]}, the folder gives {str(want[k])[:120]}")
    hub = hub_weights(folder)
    tensors = {t.name: t for t in reader.tensors}
    taken = set()
    mels = np.array(json.loads((folder / "preprocessor_config.json").read_text())["mel_filters"], dtype=np.float64)
    for name, t in tensors.items():
        data = np.asarray(t.data, dtype=np.float32)
        shape = [int(x) for x in reversed(list(t.shape))]
        if name == "frontend.mel_filterbank":
            ref = mels.T if mels.shape[0] != shape[0] else mels
            if list(ref.shape) != shape or np.max(np.abs(data.reshape(shape) - ref)) > 1e-6:
                problems.append(f"tensor {name} differs from the preprocessor's mel_filters")
            continue
        if name == "frontend.window":
            n = np.arange(shape[0])
            if np.max(np.abs(data - (0.5 - 0.5 * np.cos(2 * np.pi * n / shape[0])))) > 1e-7:
                problems.append(f"tensor {name} is not the periodic Hann window")
            continue
        source = canonical_to_hub(name)
        taken.add(source)
        if source not in hub:
            problems.append(f"tensor {name} has no hub weight {source}")
        elif list(hub[source].shape) != shape:
            problems.append(f"tensor {name} has the shape {shape}, hub weight {source} {list(hub[source].shape)}")
        elif not np.array_equal(data.reshape(shape), hub[source]):
            problems.append(f"tensor {name} differs from hub weight {source}")
    for source in sorted(set(hub) - taken - {"proj_out.weight"}):
        problems.append(f"hub weight {source} is in no tensor")
    for p in problems:
        print(p)
    print(f"{len(keys)} keys and {len(tensors)} tensors read back, {len(problems)} differences")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
