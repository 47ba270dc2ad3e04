"""The hostile hub checkpoint folders of scripts/attack, for transcribe-cli convert-hf: a tiny llama-family
chat folder and a tiny whisper folder written here (JSON files and F32 safetensors, no numpy), each
spoiled one way per case. A case is (label, {file name: bytes, or a function making the entry at a
path}, what is expected): "refused" (a message naming what is wrong, no output file), "warned" (a
conversion with a warning naming the tensor), or "either" for the seeded variants."""
import array
import json
import math
import os
import struct


def safetensors(tensors, spoil=None):
    """An F32 safetensors file of (name, shape slowest first); `spoil(values)` may change the values."""
    header, data = {}, b""
    for number, (name, shape) in enumerate(tensors):
        count = math.prod(shape)
        values = array.array("f", [(number * 7 + i) % 13 / 13.0 - 0.5 for i in range(count)])
        if spoil:
            spoil(name, values)
        header[name] = {"dtype": "F32", "shape": shape, "data_offsets": [len(data), len(data) + 4 * count]}
        data += values.tobytes()
    text = json.dumps(header).encode()
    return struct.pack("<Q", len(text)) + text + data


LLAMA_CONFIG = {"model_type": "llama", "hidden_size": 8, "num_hidden_layers": 1, "num_attention_heads": 2,
                "num_key_value_heads": 1, "intermediate_size": 16, "vocab_size": 8, "max_position_embeddings": 64,
                "rms_norm_eps": 1e-05, "rope_theta": 100000, "hidden_act": "silu", "tie_word_embeddings": True}
LLAMA_TOKENIZER = {
    "pre_tokenizer": {"type": "Sequence", "pretokenizers": [{"type": "Digits", "individual_digits": True},
                                                              {"type": "ByteLevel", "add_prefix_space": False}]},
    "model": {"type": "BPE", "vocab": {"a": 3, "b": 4, "ab": 5, "\u0120": 6, "1": 7}, "merges": ["a b"]},
    "added_tokens": [{"id": 0, "content": "<|endoftext|>"}, {"id": 1, "content": "<|im_start|>"},
                     {"id": 2, "content": "<|im_end|>"}]}
LLAMA_TOKENIZER_CONFIG = {"bos_token": "<|im_start|>", "eos_token": "<|im_end|>", "pad_token": "<|im_end|>",
                          "chat_template": "{% for m in messages %}<|im_start|>{{ m.role }}\n{{ m.content }}<|im_end|>\n"
                                           "{% endfor %}"}
LLAMA_WEIGHTS = [("model.embed_tokens.weight", [8, 8]), ("model.layers.0.input_layernorm.weight", [8]),
                 ("model.layers.0.self_attn.q_proj.weight", [8, 8]), ("model.layers.0.self_attn.k_proj.weight", [4, 8]),
                 ("model.layers.0.self_attn.v_proj.weight", [4, 8]), ("model.layers.0.self_attn.o_proj.weight", [8, 8]),
                 ("model.layers.0.post_attention_layernorm.weight", [8]), ("model.layers.0.mlp.gate_proj.weight", [16, 8]),
                 ("model.layers.0.mlp.up_proj.weight", [16, 8]), ("model.layers.0.mlp.down_proj.weight", [8, 16]),
                 ("model.norm.weight", [8])]

E, M, F, VOCAB = 4, 80, 8, 8
WHISPER_CONFIG = {"model_type": "whisper", "d_model": E, "encoder_layers": 1, "encoder_attention_heads": 1,
                  "encoder_ffn_dim": F, "decoder_layers": 1, "decoder_attention_heads": 1, "decoder_ffn_dim": F,
                  "num_mel_bins": M, "max_source_positions": 4, "max_target_positions": 4, "vocab_size": VOCAB,
                  "eos_token_id": 4, "decoder_start_token_id": 5}
WHISPER_GENERATION = {"no_timestamps_token_id": 6, "suppress_tokens": [1], "begin_suppress_tokens": [4]}
WHISPER_PREPROCESSOR = {"feature_size": M, "sampling_rate": 16000, "n_fft": 400, "hop_length": 160, "chunk_length": 30,
                        "n_samples": 480000}
WHISPER_TOKENIZER = {"model": {"type": "BPE", "vocab": {"a": 0, "b": 1, "c": 2, "d": 3}, "merges": []},
                     "added_tokens": [{"id": 4, "content": "<|endoftext|>"}, {"id": 5, "content": "<|startoftranscript|>"},
                                      {"id": 6, "content": "<|notimestamps|>"}]}


def whisper_weights():
    out = [("model.encoder.conv1.weight", [E, M, 3]), ("model.encoder.conv1.bias", [E]),
           ("model.encoder.conv2.weight", [E, E, 3]), ("model.encoder.conv2.bias", [E]),
           ("model.encoder.embed_positions.weight", [4, E]), ("model.encoder.layer_norm.weight", [E]),
           ("model.encoder.layer_norm.bias", [E]), ("model.decoder.embed_tokens.weight", [VOCAB, E]),
           ("model.decoder.embed_positions.weight", [4, E]), ("model.decoder.layer_norm.weight", [E]),
           ("model.decoder.layer_norm.bias", [E])]

    def block(prefix, attentions):
        for norm in [a + "_layer_norm" for a in attentions] + ["final_layer_norm"]:
            out.extend([(prefix + norm + ".weight", [E]), (prefix + norm + ".bias", [E])])
        for a in attentions:
            for p in ("q", "k", "v", "out"):
                out.append((prefix + a + ".%s_proj.weight" % p, [E, E]))
                if p != "k":
                    out.append((prefix + a + ".%s_proj.bias" % p, [E]))
        out.extend([(prefix + "fc1.weight", [F, E]), (prefix + "fc1.bias", [F]), (prefix + "fc2.weight", [E, F]),
                    (prefix + "fc2.bias", [E])])

    block("model.encoder.layers.0.", ["self_attn"])
    block("model.decoder.layers.0.", ["self_attn", "encoder_attn"])
    return out


def dumps(j):
    return json.dumps(j).encode()


def fifo(path):
    os.mkfifo(path)


def endless(path):
    os.symlink("/dev/zero", path)


def edited(base, file, path, value):
    """`base` with the member at `path` (a list of keys) of JSON file `file` set to `value`."""
    j = json.loads(json.dumps(base[file]))
    at = j
    for key in path[:-1]:
        at = at[key]
    at[path[-1]] = value
    return j


def folder(jsons, weights, **changes):
    """The files of a folder: the JSON files by name, the weights, and `changes` (file name with
    "." as "_": bytes, a function making the entry, or None to leave it out)."""
    files = {name: dumps(j) for name, j in jsons.items()}
    files["model.safetensors"] = weights
    for name, made in changes.items():
        name = name.replace("_json", ".json").replace("_safetensors", ".safetensors")
        if made is None:
            files.pop(name, None)
        else:
            files[name] = made
    return files


def llama_cases():
    base = {"config.json": LLAMA_CONFIG, "tokenizer.json": LLAMA_TOKENIZER,
            "tokenizer_config.json": LLAMA_TOKENIZER_CONFIG}
    weights = safetensors(LLAMA_WEIGHTS)

    def one(label, file, path, value):
        return (label, folder({**base, file: edited(base, file, path, value)}, weights), "refused")

    index = {"weight_map": {"t%d" % i: "shard-%d.safetensors" % i for i in range(100000)}}
    # Written out by hand: Python's own JSON writer stops far short of this depth.
    deep = dumps(LLAMA_TOKENIZER)[:-1] + b', "normalizer": ' + b"[" * 10000 + b"]" * 10000 + b"}"

    def not_finite(name, values):
        if name in ("model.norm.weight", "model.layers.0.mlp.up_proj.weight"):
            values[0], values[1] = float("nan"), float("inf")

    return [
        one("llama: 2^24 layers", "config.json", ["num_hidden_layers"], 1 << 24),
        one("llama: 2^31 - 1 layers", "config.json", ["num_hidden_layers"], (1 << 31) - 1),
        one("llama: a vocabulary of 2^24", "config.json", ["vocab_size"], 1 << 24),
        one("llama: a head size of 2^62", "config.json", ["head_dim"], 1 << 62),
        ("llama: heads times head size of 2^32",
         folder({**base, "config.json": dict(LLAMA_CONFIG, head_dim=1 << 24, num_attention_heads=256)}, weights), "refused"),
        one("llama: a layer count as text", "config.json", ["num_hidden_layers"], "1"),
        one("llama: a model type 5", "tokenizer.json", ["model", "type"], 5),
        one("llama: a pre-tokeniser type 5", "tokenizer.json", ["pre_tokenizer", "pretokenizers", 1, "type"], 5),
        one("llama: a sequence type 5", "tokenizer.json", ["pre_tokenizer", "type"], 5),
        one("llama: individual digits \"yes\"", "tokenizer.json", ["pre_tokenizer", "pretokenizers", 0, "individual_digits"],
            "yes"),
        one("llama: a vocabulary of lists", "tokenizer.json", ["model", "vocab"], [1, 2]),
        one("llama: an end token of content 5", "tokenizer_config.json", ["eos_token"], {"content": 5}),
        one("llama: an end token 5", "tokenizer_config.json", ["eos_token"], 5),
        one("llama: a template 5", "tokenizer_config.json", ["chat_template"], 5),
        ("llama: an end id above 2^32",
         folder({**base, "config.json": dict(LLAMA_CONFIG, eos_token_id=(1 << 32) + 2),
                 "tokenizer_config.json": dict(LLAMA_TOKENIZER_CONFIG, eos_token=None)}, weights), "refused"),
        ("llama: config.json a FIFO", folder(base, weights, config_json=fifo), "refused"),
        ("llama: tokenizer.json a FIFO", folder(base, weights, tokenizer_json=fifo), "refused"),
        ("llama: tokenizer.json the endless device", folder(base, weights, tokenizer_json=endless), "refused"),
        ("llama: the weights a FIFO", folder(base, weights, model_safetensors=fifo), "refused"),
        ("llama: the weights the endless device", folder(base, weights, model_safetensors=endless), "refused"),
        ("llama: an index of 100,000 shards",
         folder(base, weights, model_safetensors=None, **{"model.safetensors.index.json": dumps(index)}), "refused"),
        ("llama: a tokenizer nested 10,000 deep", folder(base, weights, tokenizer_json=deep), "either"),
        ("llama: weights that are not finite", folder(base, safetensors(LLAMA_WEIGHTS, not_finite)), "warned"),
    ]


def whisper_cases():
    base = {"config.json": WHISPER_CONFIG, "generation_config.json": WHISPER_GENERATION,
            "preprocessor_config.json": WHISPER_PREPROCESSOR, "tokenizer.json": WHISPER_TOKENIZER}
    weights = safetensors(whisper_weights())

    def one(label, file, path, value):
        return (label, folder({**base, file: edited(base, file, path, value)}, weights), "refused")

    return [
        one("whisper: 2^24 decoder layers", "config.json", ["decoder_layers"], 1 << 24),
        one("whisper: 2^24 encoder layers", "config.json", ["encoder_layers"], 1 << 24),
        ("whisper: 2^24 mel bins",
         folder({**base, "config.json": dict(WHISPER_CONFIG, num_mel_bins=1 << 24),
                 "preprocessor_config.json": dict(WHISPER_PREPROCESSOR, feature_size=1 << 24)}, weights), "refused"),
        one("whisper: 2^24 source positions", "config.json", ["max_source_positions"], 1 << 24),
        one("whisper: no-timestamps id 2^31 - 1", "generation_config.json", ["no_timestamps_token_id"], (1 << 31) - 1),
        one("whisper: an end id above 2^32", "generation_config.json", ["eos_token_id"], (1 << 32) + 4),
        one("whisper: an end id of 2^64 - 1", "generation_config.json", ["eos_token_id"], (1 << 64) - 1),
        one("whisper: a suppressed id of 2^40", "generation_config.json", ["suppress_tokens"], [1 << 40]),
        ("whisper: a task table that is text",
         folder({**base, "generation_config.json": dict(WHISPER_GENERATION, is_multilingual=True,
                                                        task_to_id="transcribe")}, weights), "refused"),
        ("whisper: a language id above 2^31",
         folder({**base, "generation_config.json": dict(WHISPER_GENERATION, is_multilingual=True,
                                                        lang_to_id={"<|en|>": 1 << 33})}, weights), "refused"),
        one("whisper: a window of 2^40 samples", "preprocessor_config.json", ["n_samples"], 1 << 40),
        one("whisper: a model type 5", "tokenizer.json", ["model", "type"], 5),
        ("whisper: generation_config.json the endless device", folder(base, weights, generation_config_json=endless),
         "refused"),
        ("whisper: preprocessor_config.json a FIFO", folder(base, weights, preprocessor_config_json=fifo), "refused"),
        ("whisper: merges.txt a FIFO",
         folder({k: v for k, v in base.items() if k != "tokenizer.json"}, weights,
                **{"vocab.json": dumps({"a": 0, "b": 1, "c": 2, "d": 3}), "merges.txt": fifo}), "refused"),
    ]


def seeded_cases(rng, count, scalar):
    """`count` folders with one field of one JSON file set to a hostile value of `scalar(rng)`."""
    bases = [({"config.json": LLAMA_CONFIG, "tokenizer.json": LLAMA_TOKENIZER,
               "tokenizer_config.json": LLAMA_TOKENIZER_CONFIG}, safetensors(LLAMA_WEIGHTS), "llama"),
             ({"config.json": WHISPER_CONFIG, "generation_config.json": WHISPER_GENERATION,
               "preprocessor_config.json": WHISPER_PREPROCESSOR, "tokenizer.json": WHISPER_TOKENIZER},
              safetensors(whisper_weights()), "whisper")]
    out = []
    for _ in range(count):
        base, weights, kind = rng.choice(bases)
        file = rng.choice(sorted(base))
        paths = []

        def walk(j, path):
            if isinstance(j, dict):
                for k, v in j.items():
                    paths.append(path + [k])
                    walk(v, path + [k])
            elif isinstance(j, list):
                for i, v in enumerate(j[:4]):
                    paths.append(path + [i])
                    walk(v, path + [i])

        walk(base[file], [])
        path = rng.choice(paths)
        value = scalar(rng)
        out.append(("%s: %s %s = %s" % (kind, file, ".".join(map(str, path)), json.dumps(value)[:40]),
                    folder({**base, file: edited(base, file, path, value)}, weights), "either"))
    return out
