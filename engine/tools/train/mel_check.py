#!/usr/bin/env python3
"""Checks that the training features equal the engine's mel front end on espeak-ng speech and noise.

  mel_check.py [--build BUILD_DIR]

Compiles mel_check.cpp against the engine library of BUILD_DIR (default: build/ of the
repository; build it first with the engine components), runs both front ends and prints the
largest difference per input. Exit status 1 when any difference exceeds 1e-3.
"""
import argparse
import os
import subprocess
import sys
import tempfile

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
from features import FRONTEND, MelFeatures  # noqa: E402
from render import speak  # noqa: E402

TOLERANCE = 1e-3


def build_checker(build, out):
    root = os.path.abspath(os.path.join(here, "..", "..", ".."))
    lib = os.path.join(build, "lib")
    subprocess.run(["g++", "-O2", "-std=c++23", "-I" + os.path.join(root, "engine/include"),
                    "-I" + os.path.join(root, "engine/core"), os.path.join(here, "mel_check.cpp"),
                    os.path.join(lib, "libtranscribe.a"), os.path.join(lib, "libvt.a"),
                    os.path.join(lib, "libvt_types.a"), "-lfftw3", "-lopenblas", "-lpthread", "-o", out], check=True)


def engine_features(checker, samples, tmp):
    src, dst = os.path.join(tmp, "in.f32"), os.path.join(tmp, "out.f32")
    samples.astype("<f4").tofile(src)
    c = FRONTEND
    out = subprocess.run([checker, src, dst, str(c["num_mels"]), str(c["n_fft"]), str(c["win_length"]),
                          str(c["hop_length"]), repr(c["pre_emphasis"]), repr(c["f_min"]), repr(c["f_max"])],
                         check=True, capture_output=True, text=True).stdout.split()
    mels, frames = int(out[0]), int(out[1])
    return np.fromfile(dst, dtype="<f4").reshape(mels, frames)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", default=os.path.join(here, "..", "..", "..", "build"))
    args = ap.parse_args()
    rng = np.random.default_rng(3)
    inputs = {
        "espeak en-us": speak(("hello world this is a test a demo", "en-us+m3", 160, 50)) / 32768.0,
        "espeak en-gb-x-rp+f3": speak(("new paragraph scratch that", "en-gb-x-rp+f3", 140, 60)) / 32768.0,
        "noise": rng.normal(0, 0.1, 16000 + 77),
        "exactly one hop": rng.normal(0, 0.1, 160),
    }
    fe = MelFeatures(**FRONTEND)
    worst = 0.0
    with tempfile.TemporaryDirectory() as tmp:
        checker = os.path.join(tmp, "mel_check")
        build_checker(os.path.abspath(args.build), checker)
        for name, x in inputs.items():
            x = np.asarray(x, dtype=np.float32)
            ours, theirs = fe(x), engine_features(checker, x, tmp)
            if ours.shape != theirs.shape:
                print(f"{name}: shape {ours.shape} vs engine {theirs.shape}")
                return 1
            diff = float(np.abs(ours - theirs).max())
            worst = max(worst, diff)
            print(f"{name}: {ours.shape[1]} frames, largest difference {diff:.2e}")
    print("mel_check: " + ("ok" if worst <= TOLERANCE else "FAILED"))
    return 0 if worst <= TOLERANCE else 1


if __name__ == "__main__":
    sys.exit(main())
