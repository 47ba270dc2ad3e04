"""Log-mel features made the way the engine's mel front end makes them for a parakeet model
(Slaney filterbank, symmetric Hann window centred in the FFT frame, zero padding by n_fft/2,
pre-emphasis, power spectrum in double precision, filterbank and logarithm in single precision,
per-feature normalisation over all frames but the last, which is zero).

`mel_check.py` compares these features with the engine's own front end.
"""
import numpy as np

# The front-end keys the trained model is written with (and that these features follow).
FRONTEND = dict(num_mels=80, sample_rate=16000, n_fft=512, win_length=400, hop_length=160,
                pre_emphasis=0.97, f_min=0.0, f_max=8000.0)


def _hz_to_mel(f):
    logstep = np.log(6.4) / 27.0
    return np.where(f < 1000.0, f / (200.0 / 3.0), 15.0 + np.log(np.maximum(f, 1e-9) / 1000.0) / logstep)


def _mel_to_hz(m):
    logstep = np.log(6.4) / 27.0
    return np.where(m < 15.0, (200.0 / 3.0) * m, 1000.0 * np.exp((m - 15.0) * logstep))


def slaney_filterbank(sample_rate, n_fft, num_mels, f_min, f_max):
    n_bins = n_fft // 2 + 1
    lo, hi = _hz_to_mel(np.float64(f_min)), _hz_to_mel(np.float64(f_max))
    edge = _mel_to_hz(lo + (hi - lo) * np.arange(num_mels + 2, dtype=np.float64) / (num_mels + 1))
    f = sample_rate * np.arange(n_bins, dtype=np.float64) / n_fft
    d0 = (edge[1:-1] - edge[:-2])[:, None]
    d1 = (edge[2:] - edge[1:-1])[:, None]
    w = np.maximum(0.0, np.minimum((f[None, :] - edge[:-2, None]) / d0, (edge[2:, None] - f[None, :]) / d1))
    return ((2.0 / (edge[2:] - edge[:-2]))[:, None] * w).astype(np.float32)


class MelFeatures:
    def __init__(self, num_mels, sample_rate, n_fft, win_length, hop_length, pre_emphasis, f_min, f_max):
        self.num_mels, self.n_fft, self.hop = num_mels, n_fft, hop_length
        self.pre_emphasis = float(np.float32(pre_emphasis))  # the key is single precision
        self.window = np.zeros(n_fft, dtype=np.float64)
        i = np.arange(win_length, dtype=np.float64)
        off = (n_fft - win_length) // 2
        self.window[off:off + win_length] = 0.5 - 0.5 * np.cos(2.0 * np.pi * i / (win_length - 1))
        self.filterbank = slaney_filterbank(sample_rate, n_fft, num_mels, f_min, f_max)

    def frames(self, n_samples):
        return n_samples // self.hop + 1

    def __call__(self, samples):
        """samples float32 [n] (n ≥ hop) → float32 [num_mels, frames], channel-major."""
        x = np.asarray(samples, dtype=np.float32).astype(np.float64)
        n = len(x)
        if n < self.hop:
            raise ValueError("too few samples to frame")
        frames = self.frames(n)
        y = x.copy()
        if self.pre_emphasis != 0.0:
            y[1:] = x[1:] - self.pre_emphasis * x[:-1]
        h = self.n_fft // 2
        padded = np.zeros(h + n + h + self.n_fft, dtype=np.float64)
        padded[h:h + n] = y
        win = np.lib.stride_tricks.sliding_window_view(padded, self.n_fft)[::self.hop][:frames] * self.window
        spec = np.fft.rfft(win, axis=1)
        power = (spec.real ** 2 + spec.imag ** 2).astype(np.float32)  # [frames, n_bins]
        m = self.filterbank @ power.T  # [num_mels, frames], single precision
        log = np.log(m + np.float32(5.9604645e-08)).astype(np.float64)
        n_valid = frames - 1
        out = np.zeros((self.num_mels, frames), dtype=np.float32)
        if n_valid > 0:
            v = log[:, :n_valid]
            mean = v.sum(axis=1, keepdims=True) / n_valid
            var = ((v - mean) ** 2).sum(axis=1, keepdims=True) / (n_valid - 1) if n_valid > 1 else 0.0 * mean
            out[:, :n_valid] = ((v - mean) * (1.0 / (np.sqrt(var) + float(np.float32(1e-5))))).astype(np.float32)
        return out


def default_features():
    return MelFeatures(**FRONTEND)
