"""The hub graphs of the executor's real-graph test: wav2vec2-base-960h and the whisper-tiny encoder
and decoder, committed as skeletons (hub-graphs/*.onnx.xz, made with torch by
scripts/make_graph_skeletons.py) and filled here from the hub's safetensors into whole ONNX files.

A skeleton is the exported ONNX model whose weights are references: an initializer stored as
external data whose entries name the hub tensor ("tensor"), whether the graph holds it transposed
("transposed" "1"; the graph's shape may also differ from the stored one by a reshape), or, for a weight-normed convolution, the stored direction tensor ("tensor")
and its scale ("norm_scale"). Everything else of the graph, its small constants included, is as
the export wrote it. A filled graph is made once per machine and kept in the user's cache
($XDG_CACHE_HOME/vireth/hub-graphs, else ~/.cache/vireth/hub-graphs) under a name made of the
skeleton's and the safetensors' digests.

Also here: the fixed inputs both the export and the test use, one clip of the human test speech
(scripts/human_speech.py) as normalised samples and as whisper's log-mel features.
"""
import fcntl
import hashlib
import json
import lzma
import os
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

import numpy as np
import onnx
from onnx import numpy_helper

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[2]
SKELETONS = HERE / "hub-graphs"
WAV2VEC2 = "facebook/wav2vec2-base-960h"
WHISPER = "openai/whisper-tiny"
# Which hub repository fills which skeleton.
GRAPHS = {"wav2vec2-base-960h": WAV2VEC2, "whisper-tiny-encoder": WHISPER, "whisper-tiny-decoder": WHISPER}
CLIP = "wz-tut1"  # "In this training session you'll learn how to build an effective base", about 4 s
ENCODER_POSITIONS = [0, 50, 100, 150, 1499]
# <|startoftranscript|> <|en|> <|transcribe|> <|notimestamps|> of the multilingual whisper vocabulary.
PROMPT = [50258, 50259, 50359, 50363]
PREFIX_TOKENS = 5  # of the reference's transcription of the clip, after the prompt
RATE = 16000


def weight_norm(scale, direction):
    """The weight of a weight-normed convolution: direction scaled to the norm `scale` over every
    axis but the one `scale` keeps (its axes of length 1 are the ones summed over)."""
    axes = tuple(k for k, n in enumerate(scale.shape) if n == 1)
    d = direction.astype(np.float64)
    return (d * (scale / np.sqrt((d * d).sum(axis=axes, keepdims=True)))).astype(np.float32)


def make_reference(init, entries):
    """Turns the initializer into a reference to hub tensors: its values dropped, its entries kept."""
    init.ClearField("raw_data")
    for field in ("float_data", "int32_data", "int64_data", "double_data"):
        init.ClearField(field)
    init.data_location = onnx.TensorProto.EXTERNAL
    del init.external_data[:]
    for key, value in [("location", "hub"), *entries.items()]:
        entry = init.external_data.add()
        entry.key, entry.value = key, value


def _np_type(data_type):
    if hasattr(onnx.helper, "tensor_dtype_to_np_dtype"):
        return onnx.helper.tensor_dtype_to_np_dtype(data_type)
    return onnx.mapping.TENSOR_TYPE_TO_NP_TYPE[data_type]  # the onnx of the reference environment


def fill(skeleton, hub):
    """The skeleton's bytes with every reference replaced by the hub tensors' values; `hub` maps a
    tensor name to its array (or is a safetensors file opened with safe_open)."""
    model = onnx.load_from_string(skeleton)
    for init in model.graph.initializer:
        if init.data_location != onnx.TensorProto.EXTERNAL:
            continue
        entries = {e.key: e.value for e in init.external_data}
        if entries.get("location") != "hub" or "tensor" not in entries:
            raise ValueError(f"{init.name}: external data that is no hub tensor")
        value = hub[entries["tensor"]] if isinstance(hub, dict) else hub.get_tensor(entries["tensor"])
        if "norm_scale" in entries:
            scale = hub[entries["norm_scale"]] if isinstance(hub, dict) else hub.get_tensor(entries["norm_scale"])
            value = weight_norm(scale, value)
        elif entries.get("transposed") == "1":
            value = value.T
        value = np.ascontiguousarray(value, dtype=_np_type(init.data_type))
        if value.size == int(np.prod(init.dims)):
            value = value.reshape(tuple(init.dims))  # a norm's scale kept as a column, say
        if list(value.shape) != list(init.dims):
            raise ValueError(f"{init.name}: the hub tensor {entries['tensor']} has shape {list(value.shape)}, "
                             f"the graph {list(init.dims)}")
        del init.external_data[:]
        init.data_location = onnx.TensorProto.DEFAULT
        init.raw_data = value.tobytes()
    return model.SerializeToString()


def cache_root():
    return Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")


def filled_graph(name, hub_folder):
    """The path of the filled graph `name`, made from its skeleton and the hub folder's safetensors
    when this machine has not made it yet (two callers at once wait for each other)."""
    from safetensors import safe_open
    skeleton = lzma.decompress((SKELETONS / f"{name}.onnx.xz").read_bytes())
    weights = hub_folder / "model.safetensors"
    key = hashlib.sha256(skeleton)
    key.update(weights.resolve().name.encode())  # the hub cache names a file by its digest
    key.update(str(weights.stat().st_size).encode())
    where = cache_root() / "vireth" / "hub-graphs"
    out = where / f"{name}-{key.hexdigest()[:20]}.onnx"
    where.mkdir(parents=True, exist_ok=True)
    with open(where / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not out.exists():
            with safe_open(str(weights), framework="np") as hub:
                data = fill(skeleton, hub)
            part = out.with_suffix(".part")
            part.write_bytes(data)
            part.rename(out)
    return out


def clip_samples():
    """The fixed clip of the human test speech as float samples in [-1, 1] at 16 kHz."""
    sys.path.insert(0, str(ROOT / "scripts"))
    import human_speech
    source = next((c["source"] for c in human_speech.candidates() if c["id"] == CLIP), None)
    if source is None:
        raise FileNotFoundError(f"the clip {CLIP} is not offered (scripts/install-deps installs warzone2100-data)")
    with tempfile.TemporaryDirectory() as tmp:
        path = Path(tmp) / "clip.wav"
        human_speech.to_wav(source, path)
        with wave.open(str(path), "rb") as w:
            return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0


def wav2vec2_input(samples):
    """wav2vec2's input: the samples at zero mean and unit variance, one batch row."""
    x = samples.astype(np.float64)
    return ((x - x.mean()) / np.sqrt(x.var() + 1e-7)).astype(np.float32)[None, :]


def _slaney_mel(hz):
    hz = np.asarray(hz, np.float64)
    return np.where(hz >= 1000.0, 15.0 + np.log(np.maximum(hz, 1e-10) / 1000.0) * (27.0 / np.log(6.4)), 3.0 * hz / 200.0)


def _slaney_hz(mel):
    mel = np.asarray(mel, np.float64)
    return np.where(mel >= 15.0, 1000.0 * np.exp((np.log(6.4) / 27.0) * (mel - 15.0)), 200.0 * mel / 3.0)


def mel_filters(bins=201, mels=80, top=8000.0):
    """Triangular filters on the Slaney mel scale with Slaney's area normalisation, [bins, mels]."""
    edges = _slaney_hz(np.linspace(_slaney_mel(0.0), _slaney_mel(top), mels + 2))
    freqs = np.linspace(0, RATE // 2, bins)
    slopes = edges[None, :] - freqs[:, None]
    widths = np.diff(edges)
    down = -slopes[:, :-2] / widths[:-1]
    up = slopes[:, 2:] / widths[1:]
    return np.maximum(0.0, np.minimum(down, up)) * (2.0 / (edges[2:] - edges[:-2]))[None, :]


def log_mel(samples, seconds=30, n_fft=400, hop=160):
    """Whisper's input: the log10 mel power of the samples padded to 30 s, floored 8 below its
    peak and scaled, [1, 80, 3000]."""
    x = np.zeros(seconds * RATE, np.float64)
    x[:min(samples.size, x.size)] = samples[:x.size]
    x = np.pad(x, n_fft // 2, mode="reflect")
    window = np.hanning(n_fft + 1)[:-1]
    frames = np.lib.stride_tricks.sliding_window_view(x, n_fft)[::hop] * window
    power = np.abs(np.fft.rfft(frames, axis=-1)) ** 2
    logmel = np.log10(np.maximum(1e-10, power @ mel_filters()))[:-1].T
    logmel = np.maximum(logmel, logmel.max() - 8.0)
    return np.ascontiguousarray(((logmel + 4.0) / 4.0).astype(np.float32)[None])


def decoder_prefix():
    """The prompt and the first tokens the reference's whisper-tiny heard in the clip."""
    recorded = json.loads((ROOT / "engine" / "tools" / "tests" / "reference" / "whisper-tiny.json").read_text())
    return PROMPT + recorded["clips"][CLIP]["ids"][:PREFIX_TOKENS]


class NotAtHand(Exception):
    pass


HUB_UNREACHABLE = 75  # scripts/fetch-models' exit status when the hub cannot be reached


def fetch(repo):
    """The hub folder of the repository, downloaded by scripts/fetch-models when not yet at hand;
    raises NotAtHand naming the command when the hub cannot be reached, and fails for any other
    failure of the script."""
    done = subprocess.run([str(ROOT / "scripts" / "fetch-models"), repo], capture_output=True, text=True)
    if done.returncode == HUB_UNREACHABLE:
        raise NotAtHand(f"{repo}: {done.stderr.strip()}\nfetch it with: scripts/fetch-models {repo}")
    if done.returncode != 0:
        raise AssertionError(f"scripts/fetch-models {repo} failed: {done.stderr.strip()}")
    return Path(done.stdout.strip().splitlines()[-1])
