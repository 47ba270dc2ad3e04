"""Times the model server's chat runtime against llama-cpp-python on the same GGUF file; run by
scripts/peer-bench, which makes the environment and the model files.

Usage: chat_peer_bench.py compare --bench BIN --name NAME --f16 FILE --q8 FILE [--threads 1,2,4]
                                  [--repeats 3] [--rounds 2] [--cpus 8,9,10,11]
       chat_peer_bench.py peer FILE THREADS REPEATS IDS.json   (one peer run, as JSON)

Ours is build/bin/chat-bench (the chat model class the server runs); it renders the two fixed
prompts, and the peer reads exactly its token ids. Each run loads the model, warms up once, then
times `repeats` times: the first prompt read into an empty cache (prompt figure) and a greedy
generation of up to 128 tokens after the second (generation figure: the time from the first
token to the last over the steps between). Both run pinned to the same CPUs, ours and the peer
alternating for `rounds` rounds; the medians of all timed repeats are compared. Prints per
weight type and thread count both sides' figures, the load average beside them, and the lines
`peer_ratio_chat_prompt_<name>_<type>_t<threads>` and `peer_ratio_chat_generation_...` (ours/peer
time, below 1 when ours is faster), and ours' peak resident memory against the file's size.
"""
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path


def peer_run(model, threads, repeats, ids_path):
    from llama_cpp import Llama

    ids = json.loads(Path(ids_path).read_text())
    read, write, max_new = ids["read_ids"], ids["write_ids"], ids["max_new"]
    t0 = time.perf_counter()
    llm = Llama(model_path=model, n_ctx=2048, n_threads=threads, n_threads_batch=threads, n_batch=512,
                verbose=False)
    load_ms = 1000 * (time.perf_counter() - t0)
    eos = llm.token_eos()
    prompt_ms, gen_ms, gen_steps = [], [], []
    for run in range(repeats + 1):  # run 0 warms up
        llm.reset()
        t0 = time.perf_counter()
        llm.eval(read)
        p_ms = 1000 * (time.perf_counter() - t0)
        llm.reset()
        first = last = None
        steps = tokens = 0
        for token in llm.generate(write, temp=0.0, top_k=1, reset=True):
            last = time.perf_counter()
            tokens += 1
            if first is None:
                first = last
            else:
                steps += 1
            if token == eos or tokens >= max_new:
                break
        if run > 0:
            prompt_ms.append(p_ms)
            gen_ms.append(1000 * (last - first))
            gen_steps.append(steps)
    print(json.dumps({"threads": threads, "load_ms": load_ms, "prompt_ms": prompt_ms, "gen_ms": gen_ms,
                      "gen_steps": gen_steps}))


def run_json(command, cpus):
    done = subprocess.run(command, capture_output=True, text=True,
                          preexec_fn=(lambda: os.sched_setaffinity(0, cpus)) if cpus else None)
    if done.returncode != 0:
        sys.exit(f"peer-bench: {' '.join(command)} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def per_step(run):
    """Milliseconds a generated token, per timed repeat."""
    return [ms / steps for ms, steps in zip(run["gen_ms"], run["gen_steps"]) if steps > 0]


def compare(args):
    bench, name = args["--bench"], args["--name"]
    repeats, rounds = int(args.get("--repeats", "3")), int(args.get("--rounds", "2"))
    threads_list = [int(t) for t in args.get("--threads", "1,2,4").split(",")]
    if "--cpus" in args:
        cpus = {int(c) for c in args["--cpus"].split(",")}
    else:  # the last CPUs this process may use, as many as the most threads asked for
        cpus = set(sorted(os.sched_getaffinity(0))[-max(threads_list):])
    print(f"{name}: {repeats} timed repeats after a warm-up, {rounds} rounds, on CPUs "
          f"{','.join(map(str, sorted(cpus)))}; medians", flush=True)
    for weights, model in (("f16", args["--f16"]), ("q8_0", args["--q8"])):
        size_mb = os.path.getsize(model) / 2**20
        for threads in threads_list:
            ours_runs, peer_runs, loads = [], [], []
            with tempfile.TemporaryDirectory() as tmp:
                ids_path = Path(tmp) / "ids.json"
                for r in range(rounds):
                    order = ("ours", "peer") if r % 2 == 0 else ("peer", "ours")
                    for side in order:
                        loads.append(os.getloadavg()[0])
                        if side == "ours":
                            run = run_json([bench, model, str(threads), str(repeats)], cpus)
                            ids_path.write_text(json.dumps(run))
                            ours_runs.append(run)
                        else:
                            if not ids_path.exists():
                                ids_path.write_text(json.dumps(run_json([bench, model, str(threads), "1", "2"], cpus)))
                            peer_runs.append(run_json([sys.executable, __file__, "peer", model, str(threads),
                                                       str(repeats), str(ids_path)], cpus))
            prompt = [statistics.median([p for run in runs for p in run["prompt_ms"]]) for runs in (ours_runs, peer_runs)]
            step = [statistics.median([s for run in runs for s in per_step(run)]) for runs in (ours_runs, peer_runs)]
            tokens = len(ours_runs[0]["read_ids"])
            rss_mb = max(run["peak_rss_kb"] for run in ours_runs) / 1024
            print(f"  {weights}, {threads} thread{'s' if threads > 1 else ''} (load {min(loads):.0f}-{max(loads):.0f}):"
                  f" prompt of {tokens} tokens ours {prompt[0]:.0f} ms, peer {prompt[1]:.0f} ms;"
                  f" generation ours {1000 / step[0]:.1f} tokens/s, peer {1000 / step[1]:.1f} tokens/s;"
                  f" ours' peak memory {rss_mb:.0f} MiB for a {size_mb:.0f} MiB file", flush=True)
            print(f"peer_ratio_chat_prompt_{name}_{weights}_t{threads} {prompt[0] / prompt[1]:.2f}", flush=True)
            print(f"peer_ratio_chat_generation_{name}_{weights}_t{threads} {step[0] / step[1]:.2f}", flush=True)


def main():
    if len(sys.argv) == 6 and sys.argv[1] == "peer":
        peer_run(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
    elif len(sys.argv) > 1 and sys.argv[1] == "compare" and len(sys.argv) % 2 == 0:
        compare(dict(zip(sys.argv[2::2], sys.argv[3::2])))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
