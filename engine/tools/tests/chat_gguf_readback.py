"""Reads a converted llama-family chat GGUF file back with the gguf package (an independent reader,
the one peer runtimes' tools use) and checks it against the hub folder it came from: the llama keys
have the values config.json gives, the vocabulary, special ids and chat template are the
tokenizer files', and every tensor has the hub weight's values (F32 files: exactly), the query and
key rows of each head in the side-by-side rotary order. Exits 1 with one line per difference.

Usage: chat_gguf_readback.py FILE.gguf HUB_FOLDER
"""
import json
import struct
import sys
from pathlib import Path

import numpy as np
from gguf import GGUFReader


def hub_weights(folder):
    with open(folder / "model.safetensors", "rb") as f:
        n = struct.unpack("<Q", f.read(8))[0]
        header = json.loads(f.read(n))
        data = f.read()
    out = {}
    for name, t in header.items():
        if name == "__metadata__":
            continue
        begin, end = t["data_offsets"]
        raw = data[begin:end]
        if t["dtype"] == "BF16":
            v = (np.frombuffer(raw, dtype=np.uint16).astype(np.uint32) << 16).view(np.float32)
        else:
            v = np.frombuffer(raw, dtype={"F32": np.float32, "F16": np.float16}[t["dtype"]]).astype(np.float32)
        out[name] = v.reshape(t["shape"])
    return out


def side_by_side(w, heads):
    """Each head's rows from two halves (i, then i + d/2) to pairs (i, i + d/2) next to each other."""
    rows, width = w.shape
    d = rows // heads
    return w.reshape(heads, 2, d // 2, width).transpose(0, 2, 1, 3).reshape(rows, width)


def main():
    path, folder = sys.argv[1], Path(sys.argv[2])
    config = json.loads((folder / "config.json").read_text())
    tc = json.loads((folder / "tokenizer_config.json").read_text())
    tok = json.loads((folder / "tokenizer.json").read_text())
    reader = GGUFReader(path)
    diffs = []

    def value(key):
        field = reader.fields.get(key)
        if field is None:
            return None
        return field.contents()

    heads, kv = config["num_attention_heads"], config["num_key_value_heads"]
    expected = {
        "general.architecture": "llama",
        "llama.embedding_length": config["hidden_size"],
        "llama.block_count": config["num_hidden_layers"],
        "llama.feed_forward_length": config["intermediate_size"],
        "llama.attention.head_count": heads,
        "llama.attention.head_count_kv": kv,
        "llama.context_length": config["max_position_embeddings"],
        "llama.vocab_size": config["vocab_size"],
        "llama.rope.dimension_count": config["hidden_size"] // heads,
        "tokenizer.ggml.model": "gpt2",
        "tokenizer.ggml.pre": "smollm",
        "tokenizer.chat_template": tc["chat_template"],
    }
    for key, want in expected.items():
        if value(key) != want:
            diffs.append(f"{key}: {value(key)!r}, the folder gives {want!r}")
    for key, want in [("llama.rope.freq_base", config["rope_theta"]),
                      ("llama.attention.layer_norm_rms_epsilon", config["rms_norm_eps"])]:
        if value(key) is None or abs(value(key) - want) > 1e-6 * abs(want):
            diffs.append(f"{key}: {value(key)!r}, config.json gives {want!r}")
    pieces = {i: p for p, i in tok["model"]["vocab"].items()}
    pieces.update({a["id"]: a["content"] for a in tok["added_tokens"]})
    tokens = value("tokenizer.ggml.tokens")
    if tokens != [pieces[i] for i in range(len(pieces))]:
        diffs.append("tokenizer.ggml.tokens differ from tokenizer.json's vocabulary")
    merges = [m if isinstance(m, str) else " ".join(m) for m in tok["model"]["merges"]]
    if value("tokenizer.ggml.merges") != merges:
        diffs.append("tokenizer.ggml.merges differ from tokenizer.json's merges")
    for key, piece in [("tokenizer.ggml.eos_token_id", tc["eos_token"]), ("tokenizer.ggml.bos_token_id", tc["bos_token"])]:
        if value(key) not in [i for i, p in pieces.items() if p == piece]:
            diffs.append(f"{key}: {value(key)!r}, not the id of {piece}")

    hub = hub_weights(folder)
    names = {"token_embd.weight": "model.embed_tokens.weight", "output_norm.weight": "model.norm.weight"}
    parts = {"attn_norm": "input_layernorm", "attn_q": "self_attn.q_proj", "attn_k": "self_attn.k_proj",
             "attn_v": "self_attn.v_proj", "attn_output": "self_attn.o_proj", "ffn_norm": "post_attention_layernorm",
             "ffn_gate": "mlp.gate_proj", "ffn_up": "mlp.up_proj", "ffn_down": "mlp.down_proj"}
    for i in range(config["num_hidden_layers"]):
        for ours, theirs in parts.items():
            names[f"blk.{i}.{ours}.weight"] = f"model.layers.{i}.{theirs}.weight"
    seen = 0
    for t in reader.tensors:
        seen += 1
        hub_name = names.get(t.name)
        if hub_name is None:
            diffs.append(f"tensor {t.name}: no hub weight of that name")
            continue
        want = hub[hub_name]
        if ".attn_q." in t.name:
            want = side_by_side(want, heads)
        elif ".attn_k." in t.name:
            want = side_by_side(want, kv)
        got = np.asarray(t.data, dtype=np.float32).reshape(want.shape)
        if not np.array_equal(got, want):
            diffs.append(f"tensor {t.name}: values differ from {hub_name} (max {np.max(np.abs(got - want))})")
    if seen != len(names):
        diffs.append(f"{seen} tensors in the file, {len(names)} expected")
    for d in diffs:
        print(d)
    print(f"{seen} tensors read back, {len(diffs)} differences")
    sys.exit(1 if diffs else 0)


if __name__ == "__main__":
    main()
