#!/usr/bin/env python3
"""PyTorch reference of the parakeet network (subsampling front, relative-position conformer
layers, CTC head) and its GGUF form, for the engine's parakeet tests and the trained model.

  parakeet.py run MODEL.gguf IN OUT     encoder and CTC head of a GGUF model on the mel features in IN
  parakeet.py roundtrip [--seed N]      seeded model → GGUF → model; checks that both give one result

IN and OUT use the array files of blocks.py. IN holds "mel" ([n_mels, T], channel-major as the
mel front end returns it) or "mel.batch" ([B, n_mels, T]) with "mel.lengths" ([B]). OUT holds
"enc.pre_encode.out", "enc.block.0.after_ff1" … "enc.block.0.out", "enc.final" ([B, T', D]) and,
for a CTC model, "ctc.logprobs" ([B, T', n_classes]), computed in float64.

The module names are the GGUF tensor names, so `state_dict()` is the tensor set of the file
(BatchNorm's batch counter aside). Weights keep the engine's layout through NumPy order: a
linear weight is [n_out, n_in], a pointwise convolution [n_out, n_in, 1], the depthwise one
[D, 1, K], the CTC weight [n_classes, D, 1], pos_bias_u/v [H, D/H].
"""
import argparse
import dataclasses
import math
import os
import sys

import numpy as np
import torch
import torch.nn as nn
import torch.nn.functional as F

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import parakeet_gguf as gguf  # noqa: E402

NEG = -1e30  # masked scores; finite, so that a fully masked (padded) row stays a number


@dataclasses.dataclass
class ParakeetConfig:
    n_layers: int = 2
    d_model: int = 32
    n_heads: int = 4
    d_ff: int = 64
    conv_kernel: int = 9
    subsampling_factor: int = 8
    subsampling_channels: int = 16
    pos_emb_max_len: int = 5000
    use_bias: bool = True
    xscaling: bool = False
    att_context_left: int = -1
    att_context_right: int = -1
    att_context_style: str = "regular"  # or "chunked_limited", "chunked_limited_with_rc"
    conv_context_left: int = -1
    conv_context_right: int = -1
    conv_norm_type: str = "batch_norm"  # or "layer_norm"
    head_kind: str = "ctc"
    ctc_outputs: int = 0  # vocabulary plus blank (the blank is the last class)
    num_mels: int = 80
    sample_rate: int = 16000
    n_fft: int = 512
    win_length: int = 400
    hop_length: int = 160
    window: str = "hann"
    normalize: str = "per_feature"
    dither: float = 0.0
    pre_emphasis: float = 0.97
    f_min: float = 0.0
    f_max: float = 8000.0
    dropout: float = 0.0

    @property
    def causal(self):
        return self.att_context_style == "chunked_limited"

    def stage_length(self, n):
        """Frames (or mel channels) after one stride-2 stage of the subsampling front."""
        return n // 2 + 1 if self.causal else (n - 1) // 2 + 1

    def sub_length(self, n):
        for _ in range(3):
            n = self.stage_length(n)
        return n


# ---- positions and masks (what the engine writes into its graph inputs) ---------------------

def relative_positions(d_model, length, centre):
    """Row i holds position centre − i: sin at even, cos at odd features (float32 frequencies)."""
    k = torch.arange(d_model // 2, dtype=torch.float32)
    inv_freq = torch.exp(2 * k * torch.tensor(-9.2103405 / d_model, dtype=torch.float32)).double()
    r = (centre - torch.arange(length, dtype=torch.float64)).unsqueeze(1)
    table = torch.zeros(length, d_model, dtype=torch.float64)
    table[:, 0:2 * (d_model // 2):2] = torch.sin(r * inv_freq)
    table[:, 1:2 * (d_model // 2):2] = torch.cos(r * inv_freq)
    return table


def chunked_mask(cfg, t):
    """Additive [T, T] mask of chunked-limited attention: 0 allowed, NEG blocked."""
    chunk = cfg.att_context_right + 1
    left = cfg.att_context_left // chunk if cfg.att_context_right >= 0 else 0
    i = torch.arange(t).unsqueeze(1)
    j = torch.arange(t).unsqueeze(0)
    e = i // chunk if cfg.att_context_right >= 0 else torch.zeros_like(i)
    ok = (j >= torch.clamp((e - left) * chunk, min=0)) & (j < (e + 1) * chunk)
    return torch.where(ok, 0.0, NEG).double()


def window_mask(cfg, t):
    """Additive [T, T] mask of a limited regular window: keys from h before to r after the query."""
    h, r = cfg.att_context_left, cfg.att_context_right
    d = torch.arange(t).unsqueeze(0) - torch.arange(t).unsqueeze(1)  # j − i
    return torch.where((d >= -h) & (d <= r), 0.0, NEG).double()


def lengths_mask(lengths, t):
    """[B, T] booleans: frame t of item b is valid."""
    return torch.arange(t, device=lengths.device).unsqueeze(0) < lengths.unsqueeze(1)


# ---- the network -----------------------------------------------------------------------------

class PreEncode(nn.Module):
    """Three stride-2 stages over the mel image (time × frequency), then a linear projection."""

    def __init__(self, cfg):
        super().__init__()
        ch = cfg.subsampling_channels
        self.cfg = cfg
        pad = 0 if cfg.causal else 1
        self.conv = nn.ModuleList([
            nn.Conv2d(1, ch, 3, stride=2, padding=pad), nn.ReLU(),
            nn.Conv2d(ch, ch, 3, stride=2, padding=pad, groups=ch), nn.Conv2d(ch, ch, 1), nn.ReLU(),
            nn.Conv2d(ch, ch, 3, stride=2, padding=pad, groups=ch), nn.Conv2d(ch, ch, 1), nn.ReLU()])
        self.out = nn.Linear(ch * cfg.sub_length(cfg.num_mels), cfg.d_model)

    def forward(self, mel, lengths):
        """mel [B, n_mels, T] → [B, T', D]; lengths [B] mel frames or None (one whole utterance)."""
        x = mel.transpose(1, 2).unsqueeze(1)  # [B, 1, T, F]
        stages = [[0, 1], [2, 3, 4], [5, 6, 7]]
        for stage in stages:
            for i in stage:
                if isinstance(self.conv[i], nn.Conv2d) and self.conv[i].stride[0] == 2 and self.cfg.causal:
                    x = F.pad(x, (2, 1, 2, 1))
                x = self.conv[i](x)
            if lengths is not None and not self.cfg.causal:  # the batched graph's valid-frame masks
                lengths = (lengths - 1) // 2 + 1
                x = x * lengths_mask(lengths, x.shape[2]).to(x.dtype)[:, None, :, None]
        b, c, t, f = x.shape
        return self.out(x.permute(0, 2, 1, 3).reshape(b, t, c * f))


class FeedForward(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.linear1 = nn.Linear(cfg.d_model, cfg.d_ff, bias=cfg.use_bias)
        self.linear2 = nn.Linear(cfg.d_ff, cfg.d_model, bias=cfg.use_bias)
        self.drop = nn.Dropout(cfg.dropout)

    def forward(self, x):
        return self.linear2(self.drop(F.silu(self.linear1(x))))


class RelPosAttention(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        d, h = cfg.d_model, cfg.n_heads
        self.h = h
        for name in ("linear_q", "linear_k", "linear_v", "linear_out"):
            setattr(self, name, nn.Linear(d, d, bias=cfg.use_bias))
        self.linear_pos = nn.Linear(d, d, bias=False)
        self.pos_bias_u = nn.Parameter(torch.zeros(h, d // h))
        self.pos_bias_v = nn.Parameter(torch.zeros(h, d // h))
        self.drop = nn.Dropout(cfg.dropout)

    def forward(self, x, pos, mask):
        """x [B, T, D]; pos [2T − 1, D] (positions T − 1 … −(T − 1)); mask additive [B or 1, T, T]."""
        b, t, d = x.shape
        h, dh = self.h, d // self.h
        q = self.linear_q(x).view(b, t, h, dh)
        k = self.linear_k(x).view(b, t, h, dh).transpose(1, 2)
        v = self.linear_v(x).view(b, t, h, dh).transpose(1, 2)
        p = self.linear_pos(pos).view(1, -1, h, dh).transpose(1, 2)  # [1, H, L, dh]
        ac = (q + self.pos_bias_u).transpose(1, 2) @ k.transpose(-1, -2)
        bd = (q + self.pos_bias_v).transpose(1, 2) @ p.transpose(-1, -2)  # [B, H, T, L]
        bd = F.pad(bd, (1, 0)).view(b, h, -1, t)[:, :, 1:].reshape(b, h, t, -1)[..., :t]  # relative shift
        scores = (ac + bd) / math.sqrt(dh)
        if mask is not None:
            scores = scores + mask.unsqueeze(1)
        out = self.drop(torch.softmax(scores, dim=-1)) @ v
        return self.linear_out(out.transpose(1, 2).reshape(b, t, d))


class ChannelNorm(nn.Module):
    """Layer norm over the channels of a [B, D, T] tensor (the convolution module's layer-norm form)."""

    def __init__(self, d):
        super().__init__()
        self.weight = nn.Parameter(torch.ones(d))
        self.bias = nn.Parameter(torch.zeros(d))

    def forward(self, x):
        return F.layer_norm(x.transpose(1, 2), (x.shape[1],), self.weight, self.bias, 1e-5).transpose(1, 2)


class ConvModule(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        d, k = cfg.d_model, cfg.conv_kernel
        self.pointwise1 = nn.Conv1d(d, 2 * d, 1, bias=cfg.use_bias)
        self.depthwise = nn.Conv1d(d, d, k, groups=d, bias=cfg.use_bias)
        self.pointwise2 = nn.Conv1d(d, d, 1, bias=cfg.use_bias)
        self.bn = nn.BatchNorm1d(d, eps=1e-5) if cfg.conv_norm_type == "batch_norm" else ChannelNorm(d)
        a, r = cfg.conv_context_left, cfg.conv_context_right
        self.context = ((k - 1) // 2, (k - 1) // 2) if a < 0 or r < 0 else (a, r)
        self.drop = nn.Dropout(cfg.dropout)

    def forward(self, x, valid):
        """x [B, T, D] (normalised); valid [B, T] booleans or None."""
        y = F.glu(self.pointwise1(x.transpose(1, 2)), dim=1)
        if valid is not None:
            y = y * valid.unsqueeze(1).to(y.dtype)
        y = self.depthwise(F.pad(y, self.context))
        y = self.pointwise2(F.silu(self.bn(y)))
        return self.drop(y).transpose(1, 2)


class ConformerLayer(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        d = cfg.d_model
        ln = lambda: nn.LayerNorm(d, eps=1e-5)
        self.norm_ff1, self.ff1 = ln(), FeedForward(cfg)
        self.norm_attn, self.attn = ln(), RelPosAttention(cfg)
        self.norm_conv, self.conv = ln(), ConvModule(cfg)
        self.norm_ff2, self.ff2 = ln(), FeedForward(cfg)
        self.norm_out = ln()
        self.drop = nn.Dropout(cfg.dropout)

    def forward(self, x, pos, mask, valid, taps=None):
        tap = (lambda name, t: taps.__setitem__(name, t)) if taps is not None else (lambda name, t: None)
        x = x + 0.5 * self.drop(self.ff1(self.norm_ff1(x)))
        tap("after_ff1", x)
        x = x + self.drop(self.attn(self.norm_attn(x), pos, mask))
        tap("after_attn", x)
        x = x + self.conv(self.norm_conv(x), valid)
        tap("after_conv", x)
        x = x + 0.5 * self.drop(self.ff2(self.norm_ff2(x)))
        tap("after_ff2", x)
        x = self.norm_out(x)
        tap("out", x)
        return x


class Encoder(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.cfg = cfg
        self.pre_encode = PreEncode(cfg)
        self.blocks = nn.ModuleList([ConformerLayer(cfg) for _ in range(cfg.n_layers)])

    def lengths(self, mel_lengths):
        n = mel_lengths
        for _ in range(3):
            n = n // 2 + 1 if self.cfg.causal else (n - 1) // 2 + 1
        return n

    def attention_mask(self, t, lengths):
        cfg = self.cfg
        mask = None
        if cfg.att_context_style == "chunked_limited":
            mask = chunked_mask(cfg, t).unsqueeze(0)
        elif cfg.att_context_left >= 0 and cfg.att_context_right >= 0:
            mask = window_mask(cfg, t).unsqueeze(0)
        if lengths is not None:
            keys = torch.where(lengths_mask(lengths, t), 0.0, NEG).double().unsqueeze(1)  # [B, 1, T]
            mask = keys if mask is None else mask + keys
        return mask

    def forward(self, mel, mel_lengths=None, taps=None):
        """mel [B, n_mels, T] → ([B, T', D], lengths [B]); mel_lengths None means one whole utterance."""
        cfg = self.cfg
        x = self.pre_encode(mel, mel_lengths)
        if taps is not None:
            taps["enc.pre_encode.out"] = x
        if cfg.xscaling:
            x = x * math.sqrt(cfg.d_model)
        t = x.shape[1]
        lengths = self.lengths(mel_lengths) if mel_lengths is not None else None
        pos = relative_positions(cfg.d_model, 2 * t - 1, t - 1).to(x.dtype)
        mask = self.attention_mask(t, lengths)
        mask = mask.to(x.dtype) if mask is not None else None
        valid = lengths_mask(lengths, t) if lengths is not None else None
        for i, block in enumerate(self.blocks):
            layer_taps = {} if (taps is not None and i == 0) else None
            x = block(x, pos, mask, valid, layer_taps)
            if layer_taps:
                taps.update({f"enc.block.0.{k}": v for k, v in layer_taps.items()})
        if taps is not None:
            taps["enc.final"] = x
        out_lengths = lengths if lengths is not None else torch.full((x.shape[0],), t)
        return x, out_lengths


class CtcHead(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.ctc = nn.Conv1d(cfg.d_model, cfg.ctc_outputs, 1)

    def forward(self, enc):
        """enc [B, T, D] → log-probabilities [B, T, n_classes]; the blank is the last class."""
        return F.log_softmax(self.ctc(enc.transpose(1, 2)).transpose(1, 2), dim=-1)


class ParakeetCtc(nn.Module):
    def __init__(self, cfg):
        super().__init__()
        self.cfg = cfg
        self.enc = Encoder(cfg)
        self.head = CtcHead(cfg)

    def forward(self, mel, mel_lengths=None, taps=None):
        enc, lengths = self.enc(mel, mel_lengths, taps)
        return self.head(enc), lengths


# ---- GGUF form -------------------------------------------------------------------------------

def hparam_keys(cfg):
    """The parakeet and front-end keys, each with the GGUF type the loader requires."""
    p = "stt.parakeet.encoder."
    kvs = [
        (p + "n_layers", gguf.u32(cfg.n_layers)), (p + "d_model", gguf.u32(cfg.d_model)),
        (p + "n_heads", gguf.u32(cfg.n_heads)), (p + "d_ff", gguf.u32(cfg.d_ff)),
        (p + "conv_kernel", gguf.u32(cfg.conv_kernel)),
        (p + "subsampling_factor", gguf.u32(cfg.subsampling_factor)),
        (p + "subsampling_channels", gguf.u32(cfg.subsampling_channels)),
        (p + "pos_emb_max_len", gguf.u32(cfg.pos_emb_max_len)),
        (p + "use_bias", gguf.boolean(cfg.use_bias)), (p + "xscaling", gguf.boolean(cfg.xscaling)),
        (p + "att_context_left", gguf.i32(cfg.att_context_left)),
        (p + "att_context_right", gguf.i32(cfg.att_context_right)),
        (p + "att_context_size_choices", gguf.i32_array([cfg.att_context_left, cfg.att_context_right])),
        (p + "att_context_style", gguf.string(cfg.att_context_style)),
        (p + "conv_context_left", gguf.i32(cfg.conv_context_left)),
        (p + "conv_context_right", gguf.i32(cfg.conv_context_right)),
        (p + "conv_norm_type", gguf.string(cfg.conv_norm_type)),
        ("stt.parakeet.head_kind", gguf.string(cfg.head_kind)),
        ("stt.frontend.type", gguf.string("mel")), ("stt.frontend.num_mels", gguf.u32(cfg.num_mels)),
        ("stt.frontend.sample_rate", gguf.u32(cfg.sample_rate)), ("stt.frontend.n_fft", gguf.u32(cfg.n_fft)),
        ("stt.frontend.win_length", gguf.u32(cfg.win_length)),
        ("stt.frontend.hop_length", gguf.u32(cfg.hop_length)),
        ("stt.frontend.window", gguf.string(cfg.window)), ("stt.frontend.normalize", gguf.string(cfg.normalize)),
        ("stt.frontend.dither", gguf.f32(cfg.dither)), ("stt.frontend.pre_emphasis", gguf.f32(cfg.pre_emphasis)),
        ("stt.frontend.f_min", gguf.f32(cfg.f_min)), ("stt.frontend.f_max", gguf.f32(cfg.f_max)),
    ]
    return kvs


def tokenizer_keys(pieces, scores=None, types=None, unk_id=None):
    """A sentencepiece vocabulary ("▁" marks a word start); the CTC blank follows the last piece."""
    kvs = [("tokenizer.ggml.model", gguf.string("unigram")), ("tokenizer.ggml.tokens", gguf.str_array(pieces))]
    if scores is not None:
        kvs.append(("tokenizer.ggml.scores", gguf.f32_array(scores)))
    if types is not None:
        kvs.append(("tokenizer.ggml.token_type", gguf.i32_array(types)))
    if unk_id is not None:
        kvs.append(("tokenizer.ggml.unknown_token_id", gguf.u32(unk_id)))
    kvs.append(("tokenizer.ggml.blank_token_id", gguf.u32(len(pieces))))
    return kvs


def norm_tensor(name):
    """Tensors the loader accepts only as F32: biases, norms, batch-norm statistics, position biases."""
    return name.endswith((".bias", "running_mean", "running_var", "pos_bias_u", "pos_bias_v")) or \
        ".norm_" in name or name.endswith(("conv.bn.weight",))


def tensor_list(model, weight_type=gguf.F32, block_type=None):
    """(name, values, type) of every tensor; `block_type` (Q8_0), when given, replaces `weight_type`
    for the matrices whose rows are whole blocks of 32 values."""
    out = []
    for name, t in model.state_dict().items():
        if name.endswith("num_batches_tracked"):
            continue
        ttype = gguf.F32 if norm_tensor(name) else weight_type
        if block_type is not None and ttype != gguf.F32 and t.dim() == 2 and t.shape[-1] % 32 == 0:
            ttype = block_type
        out.append((name, t.detach().to(torch.float32).cpu().numpy(), ttype))
    return out


def export(model, path, pieces, scores=None, types=None, unk_id=None, weight_type=gguf.F32, extra=(),
           block_type=None):
    """Writes the model as a parakeet GGUF file; `extra` adds (key, Kv) pairs such as general.name."""
    cfg = model.cfg
    kvs = [("general.architecture", gguf.string("parakeet"))] + list(extra) + hparam_keys(cfg) + \
        tokenizer_keys(pieces, scores, types, unk_id)
    gguf.write(path, kvs, tensor_list(model, weight_type, block_type))


def encoder_from_gguf(keys, tensors, prefix):
    """The float64 relative-position encoder of an encoder-decoder file whose encoder keys start
    with `prefix` (e.g. "stt.cohere.encoder.") and whose encoder tensors with "enc."."""
    v = lambda name: keys[prefix + name].value  # noqa: E731
    cfg = ParakeetConfig(
        n_layers=v("n_layers"), d_model=v("d_model"), n_heads=v("n_heads"), d_ff=v("d_ff"),
        conv_kernel=v("conv_kernel"), subsampling_factor=v("subsampling_factor"),
        subsampling_channels=v("subsampling_channels"), use_bias=True, xscaling=False,
        num_mels=keys["stt.frontend.num_mels"].value)
    encoder = Encoder(cfg)
    state = encoder.state_dict()
    for name in state:
        if not name.endswith("num_batches_tracked"):
            state[name] = torch.from_numpy(np.array(tensors["enc." + name]))
    encoder.load_state_dict(state)
    return encoder.double().eval()


def _value(keys, name, default=None):
    return keys[name].value if name in keys else default


def config_from_keys(keys, tensors):
    p = "stt.parakeet.encoder."
    cfg = ParakeetConfig(
        n_layers=_value(keys, p + "n_layers"), d_model=_value(keys, p + "d_model"),
        n_heads=_value(keys, p + "n_heads"), d_ff=_value(keys, p + "d_ff"),
        conv_kernel=_value(keys, p + "conv_kernel"), subsampling_factor=_value(keys, p + "subsampling_factor"),
        subsampling_channels=_value(keys, p + "subsampling_channels"),
        pos_emb_max_len=_value(keys, p + "pos_emb_max_len"), use_bias=_value(keys, p + "use_bias", False),
        xscaling=_value(keys, p + "xscaling", False), att_context_left=_value(keys, p + "att_context_left", -1),
        att_context_right=_value(keys, p + "att_context_right", -1),
        att_context_style=_value(keys, p + "att_context_style", "regular"),
        conv_context_left=_value(keys, p + "conv_context_left", -1),
        conv_context_right=_value(keys, p + "conv_context_right", -1),
        conv_norm_type=_value(keys, p + "conv_norm_type", "batch_norm"),
        head_kind=_value(keys, "stt.parakeet.head_kind", "tdt"),
        num_mels=_value(keys, "stt.frontend.num_mels"), sample_rate=_value(keys, "stt.frontend.sample_rate"),
        n_fft=_value(keys, "stt.frontend.n_fft"), win_length=_value(keys, "stt.frontend.win_length"),
        hop_length=_value(keys, "stt.frontend.hop_length"), window=_value(keys, "stt.frontend.window"),
        normalize=_value(keys, "stt.frontend.normalize"), dither=_value(keys, "stt.frontend.dither"),
        pre_emphasis=_value(keys, "stt.frontend.pre_emphasis"), f_min=_value(keys, "stt.frontend.f_min"),
        f_max=_value(keys, "stt.frontend.f_max"))
    if "head.ctc.weight" in tensors:
        cfg.ctc_outputs = tensors["head.ctc.weight"].shape[0]
    return cfg


def load(path, dtype=torch.float64):
    """A GGUF file as (model in eval mode, keys). Only the encoder and the CTC head are built here;
    the transducer heads' tensors are left in the returned tensors for their own modules."""
    keys, tensors, _ = gguf.read(path)
    cfg = config_from_keys(keys, tensors)
    model = ParakeetCtc(cfg) if cfg.head_kind == "ctc" else Encoder(cfg)
    state = model.state_dict()
    prefix = "" if cfg.head_kind == "ctc" else "enc."
    for name in state:
        if name.endswith("num_batches_tracked"):
            continue
        src = tensors[prefix + name]
        if tuple(src.shape) != tuple(state[name].shape):
            raise ValueError(f"{path}: tensor {prefix + name} has shape {src.shape}, expected {tuple(state[name].shape)}")
        state[name] = torch.from_numpy(np.array(src))
    model.load_state_dict(state)
    return model.to(dtype).eval(), keys, tensors


# ---- command line ----------------------------------------------------------------------------

def run(model_path, src, dst):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from blocks import read, write
    model, _, _ = load(model_path)
    a = read(src)
    if "mel" in a:
        mel, lengths = a["mel"].unsqueeze(0), None
    else:
        mel, lengths = a["mel.batch"], a["mel.lengths"].long()
    taps = {}
    with torch.no_grad():
        if isinstance(model, ParakeetCtc):
            logp, _ = model(mel, lengths, taps)
            taps["ctc.logprobs"] = logp
        else:
            model(mel, lengths, taps)
    write(dst, taps)


def layer_matches_blocks(model):
    """The conformer layer equals the shared-block reference that the engine's block tests use."""
    from blocks import conformer
    blk = model.enc.blocks[0]
    sd = {k: v.double() for k, v in blk.state_dict().items()}
    bn = blk.conv.bn
    scale = bn.weight / torch.sqrt(bn.running_var + 1e-5)
    a = {"n_heads": torch.tensor(float(model.cfg.n_heads)), "kernel": torch.tensor(float(model.cfg.conv_kernel)),
         "bn.scale": scale, "bn.shift": bn.bias - bn.running_mean * scale}
    names = {"ff1.norm": "norm_ff1", "ff1.l1": "ff1.linear1", "ff1.l2": "ff1.linear2", "att_norm": "norm_attn",
             "q": "attn.linear_q", "k": "attn.linear_k", "v": "attn.linear_v", "out": "attn.linear_out",
             "conv_norm": "norm_conv", "dw": "conv.depthwise", "pw2": "conv.pointwise2", "pw1": "conv.pointwise1",
             "ff2.norm": "norm_ff2", "ff2.l1": "ff2.linear1", "ff2.l2": "ff2.linear2", "out_norm": "norm_out"}
    for short, full in names.items():
        w = sd[full + ".weight"]
        a[short + ".w"] = w[..., 0] if short in ("pw1", "pw2") else w
        a[short + ".b"] = sd[full + ".bias"]
    a["pos.w"], a["pos_bias_u"], a["pos_bias_v"] = sd["attn.linear_pos.weight"], sd["attn.pos_bias_u"], sd["attn.pos_bias_v"]
    x = torch.randn(1, 11, model.cfg.d_model, dtype=torch.float64)
    a["x"], a["pos"] = x, relative_positions(model.cfg.d_model, 21, 10)
    with torch.no_grad():
        want = conformer(a)["block"]
        got = blk(x, a["pos"], None, None)
    return (want - got).abs().max().item()


def roundtrip(seed, path):
    """A seeded model written as GGUF and read back must give the same encoder output and logits."""
    torch.manual_seed(seed)
    for norm in ("batch_norm", "layer_norm"):
        cfg = ParakeetConfig(conv_norm_type=norm, ctc_outputs=9, num_mels=16, xscaling=norm == "batch_norm")
        model = ParakeetCtc(cfg)
        with torch.no_grad():
            for p in model.parameters():
                p.copy_(torch.randn_like(p) * 0.2)
            if norm == "batch_norm":
                model.enc.blocks[0].conv.bn.running_mean.uniform_(-0.5, 0.5)
                model.enc.blocks[0].conv.bn.running_var.uniform_(0.5, 2.0)
        model = model.double().eval()
        pieces = ["<unk>", "▁a", "▁b", "c", "d", "▁", "e", "f"]
        export(model, path, pieces, types=[2] + [1] * 7, unk_id=0)
        back, keys, _ = load(path)
        mel = torch.randn(2, cfg.num_mels, 37, dtype=torch.float64)
        lengths = torch.tensor([37, 29])
        mel[1, :, 29:] = 0  # a batch pads each item with zeros
        with torch.no_grad():
            a, la = model(mel, lengths)
            b, lb = back(mel, lengths)
            single, _ = back(mel[1:, :, :29])
        err = (a - b).abs().max().item()
        err_batch = (b[1, :lb[1]] - single[0]).abs().max().item()
        ok = err < 1e-6 and err_batch < 1e-6 and torch.equal(la, lb) and keys["tokenizer.ggml.tokens"].value == pieces
        if norm == "batch_norm":
            err_layer = layer_matches_blocks(back)
            ok = ok and err_layer < 1e-9
            print(f"conformer layer vs blocks.py: max difference {err_layer:.3g}")
        print(f"roundtrip {norm}: max difference {err:.3g}, batch vs single {err_batch:.3g}: {'ok' if ok else 'FAILED'}")
        if not ok:
            return 1
    return 0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="cmd", required=True)
    r = sub.add_parser("run")
    r.add_argument("model")
    r.add_argument("src")
    r.add_argument("dst")
    t = sub.add_parser("roundtrip")
    t.add_argument("--seed", type=int, default=7)
    t.add_argument("--path", default="/tmp/parakeet-roundtrip.gguf")
    args = ap.parse_args()
    if args.cmd == "run":
        run(args.model, args.src, args.dst)
        return 0
    return roundtrip(args.seed, args.path)


if __name__ == "__main__":
    sys.exit(main())
