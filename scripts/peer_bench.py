"""Times the engine against faster-whisper (CTranslate2) on the human test speech; run by
scripts/peer-bench, which makes the environment, the clips and both runtimes' model files.

Usage: peer_bench.py compare --bench BIN --clips CLIPS.tsv --name NAME --ours-f32 FILE --ours-q8 FILE
                             --peer FOLDER [--threads 1,2,4] [--repeats 3]
       peer_bench.py peer FOLDER CLIPS.tsv COMPUTE_TYPE THREADS REPEATS   (one peer run, as JSON)

Both runtimes load the model once, decode every clip once to warm up, then `repeats` passes over
all clips: greedy (one beam), once at temperature 0 with no fallback, no timestamps, no voice
activity filter, no conditioning on earlier text, each clip in its own language, on the same
number of threads. The engine's F32 file is paired with the peer's float32 and its Q8_0 file with
the peer's int8. Prints per pair and thread count the median pass's wall time, the real-time
factor, ours/peer and both word error rates (the parity test's normalisation, jiwer).
"""
import json
import statistics
import subprocess
import sys
import time
import wave
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "engine" / "tools" / "tests"))


def read_clips(path):
    clips = []
    for line in Path(path).read_text(encoding="utf-8").splitlines():
        if line:
            clip_id, language, wav, text = line.split("\t")
            clips.append((clip_id, language, wav, text))
    return clips


def peer_run(folder, clips_tsv, compute_type, threads, repeats):
    import numpy as np
    from faster_whisper import WhisperModel

    clips = []
    for clip_id, language, wav, _ in read_clips(clips_tsv):
        with wave.open(wav) as w:
            assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2, wav
            samples = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16).astype(np.float32) / 32768.0
        clips.append((clip_id, language, samples))
    t0 = time.perf_counter()
    model = WhisperModel(folder, device="cpu", compute_type=compute_type, cpu_threads=threads, num_workers=1)
    load_ms = 1000 * (time.perf_counter() - t0)
    passes, texts = [], {}
    for run in range(repeats + 1):  # run 0 warms up
        t0 = time.perf_counter()
        for clip_id, language, samples in clips:
            segments, _ = model.transcribe(samples, language=language, task="transcribe", beam_size=1, best_of=1,
                                           temperature=0.0, condition_on_previous_text=False,
                                           without_timestamps=True, word_timestamps=False, vad_filter=False)
            text = "".join(s.text for s in segments).strip()
            if run == repeats:
                texts[clip_id] = text
        if run > 0:
            passes.append(1000 * (time.perf_counter() - t0))
    print(json.dumps({"threads": threads, "clips": len(clips), "audio_s": sum(len(c[2]) for c in clips) / 16000,
                      "load_ms": load_ms, "pass_ms": passes, "texts": texts}, ensure_ascii=False))


def word_error_rates(clips, texts):
    """Per language, the word error rate in per cent of `texts` (by clip id) against the clips' texts."""
    import jiwer
    from parity import normalise

    said, heard = {}, {}
    for clip_id, language, _, text in clips:
        said.setdefault(language, []).append(normalise(text, language) or "-")
        heard.setdefault(language, []).append(normalise(texts.get(clip_id, ""), language) or "-")
    return {language: 100 * jiwer.wer(said[language], heard[language]) for language in said}


def run_json(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        sys.exit(f"peer-bench: {' '.join(command)} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def compare(args):
    clips = read_clips(args["--clips"])
    repeats = int(args.get("--repeats", "3"))
    name = args["--name"]
    pairs = [("f32", args["--ours-f32"], "float32"), ("q8_0", args["--ours-q8"], "int8")]
    print(f"{name}: {len(clips)} clips, {repeats} timed passes after a warm-up, median pass", flush=True)
    for ours_type, ours_file, peer_type in pairs:
        for threads in [int(t) for t in args.get("--threads", "1,2,4").split(",")]:
            ours = run_json([args["--bench"], ours_file, args["--clips"], str(threads), str(repeats)])
            peer = run_json([sys.executable, __file__, "peer", args["--peer"], args["--clips"], peer_type, str(threads),
                             str(repeats)])
            ours_s, peer_s = statistics.median(ours["pass_ms"]) / 1000, statistics.median(peer["pass_ms"]) / 1000
            audio_s = ours["audio_s"]
            ours_wer, peer_wer = word_error_rates(clips, ours["texts"]), word_error_rates(clips, peer["texts"])
            wer = ", ".join(f"{language} {ours_wer[language]:.2f} % / {peer_wer[language]:.2f} %"
                            for language in sorted(ours_wer))
            print(f"  {ours_type}/{peer_type}, {threads} thread{'s' if threads > 1 else ''}: ours {ours_s:.2f} s"
                  f" (RTF {ours_s / audio_s:.3f}), peer {peer_s:.2f} s (RTF {peer_s / audio_s:.3f}),"
                  f" ours/peer {ours_s / peer_s:.2f}; WER ours / peer: {wer}", flush=True)
            print(f"peer_ratio_{name}_{ours_type}_t{threads} {ours_s / peer_s:.2f}", flush=True)


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "peer" and len(sys.argv) == 7:
        peer_run(sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5]), int(sys.argv[6]))
    elif len(sys.argv) > 1 and sys.argv[1] == "compare" and len(sys.argv) % 2 == 0:
        compare(dict(zip(sys.argv[2::2], sys.argv[3::2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
