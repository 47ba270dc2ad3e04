#!/usr/bin/python3
"""The log-mel front end in NumPy float64, written from its description rather than from the C++
code, for the tests to compare against.

usage: mel.py <config.json> <samples.f32> <out.f64>

The config holds the MelConfig fields (high_freq and preemphasis null when absent) and optionally
"lfr": [m, n] and "cmvn": [negated_means, inverse_stddevs], applied in that order after the mel
step. The output is two little-endian uint64 (rows, cols) followed by rows * cols float64 values."""

import json
import sys

import numpy as np


def window(hann, n):
    k = np.arange(n, dtype=np.float64)
    if hann:
        return 0.5 * (1.0 - np.cos(2.0 * np.pi * k / n))
    if n == 1:
        return np.ones(1)
    return 0.54 - 0.46 * np.cos(2.0 * np.pi * k / (n - 1))


def filterbank(n_mels, fft_size, sample_rate, low, high):
    def mel(f):
        return 1127.0 * np.log(1.0 + f / 700.0)

    def hz(m):
        return 700.0 * (np.exp(m / 1127.0) - 1.0)

    g = np.arange(n_mels + 2, dtype=np.float64)
    points = hz(mel(low) + (mel(high) - mel(low)) * g / (n_mels + 1)) * fft_size / sample_rate
    x = np.arange(fft_size // 2 + 1, dtype=np.float64)
    bank = np.zeros((n_mels, x.size))
    for j in range(n_mels):
        left, centre, right = points[j], points[j + 1], points[j + 2]
        rising = (x > left) & (x < centre)
        falling = (x >= centre) & (x < right)
        bank[j, rising] = (x[rising] - left) / (centre - left)
        bank[j, falling] = (right - x[falling]) / (right - centre)
    return bank


def fbank(samples, c, high):
    x = samples if c["raw_samples"] else samples * 32768.0
    flen, hop = c["frame_length"], c["hop_length"]
    if c["snip_edges"]:
        frames = 0 if x.size < flen else (x.size - flen) // hop + 1
    else:
        frames = -(-x.size // hop)
    fft = 1
    while fft < flen:
        fft *= 2
    bank = filterbank(c["n_mels"], fft, c["sample_rate"], c["low_freq"], high)
    w = window(c["hann_window"], flen)
    p = c["preemphasis"]
    out = np.zeros((frames, c["n_mels"]))
    for i in range(frames):
        frame = np.zeros(flen)
        chunk = x[i * hop:i * hop + flen]
        frame[:chunk.size] = chunk
        emphasised = frame.copy()
        emphasised[1:] = frame[1:] - p * frame[:-1]
        emphasised[0] = (1.0 - p) * frame[0]
        padded = np.zeros(fft)
        padded[:flen] = emphasised * w
        power = np.abs(np.fft.rfft(padded)) ** 2
        out[i] = np.log(np.maximum(bank @ power, 1e-10))
    return out


def spectrogram(samples, c, high):
    flen, hop = c["frame_length"], c["hop_length"]
    if samples.size < flen:
        return np.zeros((0, c["n_mels"]))
    frames = (samples.size - flen) // hop + 1
    bank = filterbank(c["n_mels"], flen, c["sample_rate"], c["low_freq"], high)
    w = window(c["hann_window"], flen)
    power = np.stack([np.abs(np.fft.rfft(samples[i * hop:i * hop + flen] * w)) ** 2 for i in range(frames)], axis=1)
    return np.log(np.clip(bank @ power, 1e-9, 1e9)).T


def main(argv):
    c = json.loads(open(argv[1]).read())
    samples = np.fromfile(argv[2], dtype="<f4").astype(np.float64)
    high = c["high_freq"] if c["high_freq"] is not None else c["sample_rate"] / 2.0
    out = fbank(samples, c, high) if c["preemphasis"] is not None else spectrogram(samples, c, high)
    if "lfr" in c:
        m, n = c["lfr"]
        rows = 0 if out.shape[0] < m else (out.shape[0] - m) // n + 1
        out = np.array([out[i * n:i * n + m].reshape(-1) for i in range(rows)]).reshape(rows, m * out.shape[1])
    if "cmvn" in c:
        neg_mean, inv_std = (np.array(v, dtype=np.float64) for v in c["cmvn"])
        out = (out + neg_mean[:out.shape[1]]) * inv_std[:out.shape[1]]
    with open(argv[3], "wb") as f:
        f.write(np.array(out.shape, dtype="<u8").tobytes())
        f.write(np.ascontiguousarray(out, dtype="<f8").tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
