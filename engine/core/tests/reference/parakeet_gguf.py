"""Reading and writing GGUF files from Python, for the parakeet reference and the trained model.

A file is a header ("GGUF", version 3, tensor count, key count), the keys, the tensor infos (name,
dimensions innermost first, type, data offset) and the data section, every tensor aligned to 32
bytes. Arrays handed in and out keep NumPy's order (outermost first), so a linear weight of n_in
inputs and n_out outputs is an [n_out, n_in] array stored with the dimensions (n_in, n_out).
"""
import struct

import numpy as np

ALIGNMENT = 32

# Key-value types as stored in the file.
UINT8, INT8, UINT16, INT16, UINT32, INT32, FLOAT32, BOOL, STRING, ARRAY, UINT64, INT64, FLOAT64 = range(13)
_SCALAR = {UINT8: "<B", INT8: "<b", UINT16: "<H", INT16: "<h", UINT32: "<I", INT32: "<i", FLOAT32: "<f",
           BOOL: "<?", UINT64: "<Q", INT64: "<q", FLOAT64: "<d"}

# Tensor types this module reads; it writes F32 and F16.
F32, F16, Q8_0, BF16 = 0, 1, 8, 30
_TYPE_NAMES = {F32: "F32", F16: "F16", Q8_0: "Q8_0", BF16: "BF16"}


class Kv:
    """One typed value: `kind` is a scalar type, STRING, or (ARRAY, element type)."""

    def __init__(self, kind, value):
        self.kind, self.value = kind, value

    def __repr__(self):
        return f"Kv({self.kind}, {self.value!r})"


def u32(v): return Kv(UINT32, int(v))
def i32(v): return Kv(INT32, int(v))
def f32(v): return Kv(FLOAT32, float(v))
def boolean(v): return Kv(BOOL, bool(v))
def string(v): return Kv(STRING, str(v))
def i32_array(v): return Kv((ARRAY, INT32), [int(x) for x in v])
def f32_array(v): return Kv((ARRAY, FLOAT32), [float(x) for x in v])
def str_array(v): return Kv((ARRAY, STRING), [str(x) for x in v])


def _pack_str(s):
    b = s.encode("utf-8")
    return struct.pack("<Q", len(b)) + b


def _pack_value(kind, value):
    if kind == STRING:
        return _pack_str(value)
    if isinstance(kind, tuple):
        elem = kind[1]
        out = struct.pack("<IQ", elem, len(value))
        return out + b"".join(_pack_value(elem, v) for v in value)
    return struct.pack(_SCALAR[kind], value)


def _tensor_bytes(array, ttype):
    if ttype == F32:
        return np.ascontiguousarray(array, dtype="<f4").tobytes()
    if ttype == F16:
        return np.ascontiguousarray(array, dtype="<f2").tobytes()
    if ttype == Q8_0:  # blocks of 32 values: scale = largest magnitude / 127 (as F16), rounded bytes
        x = np.ascontiguousarray(array, dtype=np.float32).reshape(-1, 32)
        scale = (np.abs(x).max(axis=1) / 127.0).astype("<f2")
        d = scale.astype(np.float32)[:, None]
        q = np.clip(np.rint(np.divide(x, d, out=np.zeros_like(x), where=d != 0)), -127, 127).astype(np.int8)
        return np.concatenate([scale[:, None].view(np.uint8), q.view(np.uint8)], axis=1).tobytes()
    raise ValueError(f"cannot write tensor type {ttype}")


def write(path, kvs, tensors):
    """kvs: ordered (key, Kv) pairs; tensors: ordered (name, array, type) triples."""
    blobs, infos, offset = [], [], 0
    for name, array, ttype in tensors:
        data = _tensor_bytes(array, ttype)
        dims = tuple(reversed(array.shape)) or (1,)
        infos.append(_pack_str(name) + struct.pack("<I", len(dims)) + struct.pack("<%dQ" % len(dims), *dims)
                     + struct.pack("<IQ", ttype, offset))
        blobs.append(data + b"\0" * (-len(data) % ALIGNMENT))
        offset += len(blobs[-1])
    head = b"GGUF" + struct.pack("<IQQ", 3, len(tensors), len(kvs))
    head += b"".join(_pack_str(k) + struct.pack("<I", v.kind[0] if isinstance(v.kind, tuple) else v.kind)
                     + _pack_value(v.kind, v.value) for k, v in kvs)
    head += b"".join(infos)
    with open(path, "wb") as f:
        f.write(head + b"\0" * (-len(head) % ALIGNMENT))
        for b in blobs:
            f.write(b)


class _Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def take(self, fmt):
        vals = struct.unpack_from(fmt, self.data, self.pos)
        self.pos += struct.calcsize(fmt)
        return vals if len(vals) > 1 else vals[0]

    def string(self):
        n = self.take("<Q")
        s = self.data[self.pos:self.pos + n].decode("utf-8")
        self.pos += n
        return s

    def value(self, kind):
        if kind == STRING:
            return Kv(STRING, self.string())
        if kind == ARRAY:
            elem, n = self.take("<I"), self.take("<Q")
            return Kv((ARRAY, elem), [self.value(elem).value for _ in range(n)])
        return Kv(kind, self.take(_SCALAR[kind]))


def _f16_from(raw):
    return np.frombuffer(raw, dtype="<f2").astype(np.float32)


def _decode(raw, ttype, count):
    if ttype == F32:
        return np.frombuffer(raw, dtype="<f4", count=count).copy()
    if ttype == F16:
        return _f16_from(raw[:2 * count])
    if ttype == BF16:
        return (np.frombuffer(raw, dtype="<u2", count=count).astype(np.uint32) << 16).view(np.float32)
    if ttype == Q8_0:  # blocks of 32 values: an F16 scale, then 32 signed bytes
        blocks = np.frombuffer(raw, dtype=np.uint8, count=count // 32 * 34).reshape(-1, 34)
        scale = blocks[:, :2].copy().view("<f2").astype(np.float32)
        return (blocks[:, 2:].view(np.int8).astype(np.float32) * scale).reshape(-1)
    raise ValueError(f"tensor type {ttype} is not read here")


def _nbytes(ttype, count):
    return {F32: 4 * count, F16: 2 * count, BF16: 2 * count, Q8_0: count // 32 * 34}.get(ttype, 0)


def read(path):
    """Returns (keys, tensors, types): keys an ordered dict of Kv, tensors NumPy float32 arrays in
    NumPy order, types the stored tensor type of each name."""
    with open(path, "rb") as f:
        data = f.read()
    r = _Reader(data)
    if data[:4] != b"GGUF":
        raise ValueError(f"{path}: not a GGUF file")
    r.pos = 4
    version, n_tensors, n_kv = r.take("<IQQ")
    if version not in (2, 3):
        raise ValueError(f"{path}: unsupported GGUF version {version}")
    keys = {}
    for _ in range(n_kv):
        k = r.string()
        keys[k] = r.value(r.take("<I"))
    infos = []
    for _ in range(n_tensors):
        name = r.string()
        n_dims = r.take("<I")
        dims = [r.take("<Q") for _ in range(n_dims)]
        ttype, offset = r.take("<IQ")
        infos.append((name, dims, ttype, offset))
    align = keys["general.alignment"].value if "general.alignment" in keys else ALIGNMENT
    base = r.pos + (-r.pos % align)
    tensors, types = {}, {}
    for name, dims, ttype, offset in infos:
        count = int(np.prod(dims))
        raw = data[base + offset: base + offset + _nbytes(ttype, count)]
        tensors[name] = _decode(raw, ttype, count).reshape(tuple(reversed(dims)))
        types[name] = _TYPE_NAMES.get(ttype, str(ttype))
    return keys, tensors, types
