"""The model downloads of scripts/fetch-models.

Each repository is fetched by name with huggingface_hub (the machine's HF_HUB_* settings apply, no
token), keeping to the files the converter reads: never the .bin, .h5, .msgpack or ONNX copies.
The repositories of ONNX models (FILES) give exactly the files that are fetched instead, by their
paths inside the repository; they are used as they are and never converted.
Each repository is fetched at the revision (commit) scripts/models.lock pins for it, and every file
is checked against the lock (repository, file, size, SHA-256), so that a file changed upstream stops
the run instead of giving a different model; --update-lock records the commit the hub serves for
main and its files; a file's digest is computed once
and kept in a stamp beside its place, size, modification time and inode (`digest`), so that the runs
after the first read no model file again. With --convert the engine's
model file is made by transcribe-cli convert-hf and kept in the user's cache
($XDG_CACHE_HOME/vireth/converted, else ~/.cache/vireth/converted) under a name made of the
sources' digests, the converter's version and the weight type, so that a machine converts once.
Beside each converted file a check (`<file>.check`) keeps its size and SHA-256, and a converted file
whose check fails (truncated, changed, or without a check) is converted again, never handed out.
A conversion first reads the hub files again in full, so that a file changed in place since its
digest was stamped (its time put back) stops the run instead of being converted.
It exits 75 when the hub cannot be reached (and the files are not in the hub cache), 1 for every
other failure, so that a caller can tell a machine without the hub from a fault.
"""
import argparse
import ctypes
import fcntl
import fnmatch
import hashlib
import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

HERE = Path(__file__).resolve().parent
LOCK = HERE / "models.lock"
DEFAULT = ["openai/whisper-tiny", "openai/whisper-base"]
# The files the converter reads; a repository's other copies of the weights are never fetched.
ALLOW = [
    "config.json", "generation_config.json", "preprocessor_config.json",
    "tokenizer.json", "vocab.json", "merges.txt", "added_tokens.json",
    "model.safetensors", "model.safetensors.index.json", "model-*-of-*.safetensors",
]
# What a chat model's converter reads besides: the chat template and the special tokens.
CHAT_ALLOW = ["tokenizer_config.json"]
CHAT_TYPES = {"llama"}
# The repositories of ONNX models and the files fetched of each: the voice model of reading aloud,
# and a voice of another speech synthesiser whose graph the executor's tests run.
FILES = {
    "onnx-community/Kokoro-82M-v1.0-ONNX": ["onnx/model_quantized.onnx"],
    "rhasspy/piper-voices": ["en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx",
                             "en/en_US/ljspeech/medium/en_US-ljspeech-medium.onnx.json"],
}
HEADROOM = 256 << 20  # bytes kept free beyond what a download and a conversion take
UNREACHABLE = 75  # the exit status when the hub cannot be reached


def fail(message, status=1):
    print(f"fetch-models: {message}", file=sys.stderr)
    sys.exit(status)


def download_failed(repo, e):
    """Stops the run for the download error `e`: the client raises LocalEntryNotFoundError when it
    could not reach the hub (or was told not to) and the cache does not have the files either."""
    from huggingface_hub.errors import LocalEntryNotFoundError
    unreachable = isinstance(e, LocalEntryNotFoundError)
    fail(f"cannot download {repo}: {type(e).__name__}: {e}" + ("\nthe hub cannot be reached" if unreachable else ""),
         UNREACHABLE if unreachable else 1)


REVISION = "revision"  # the second field of a repository's revision row


def is_commit(text):
    return len(text) == 40 and all(c in "0123456789abcdef" for c in text)


def read_lock():
    """The lock's files by repository ({repo: {file: (size, digest)}}) and the revision (commit)
    of each repository ({repo: commit}). A row of three fields is a repository's revision, one of
    four a file."""
    entries, revisions = {}, {}
    for number, line in enumerate(LOCK.read_text().splitlines(), 1):
        if not line or line.startswith("#"):
            continue
        fields = line.split("\t")
        if len(fields) == 3 and fields[1] == REVISION and is_commit(fields[2]):
            revisions[fields[0]] = fields[2]
        elif len(fields) == 4:
            repo, name, size, digest = fields
            entries.setdefault(repo, {})[name] = (int(size), digest)
        else:
            fail(f"{LOCK}:{number}: neither a revision (repository, \"{REVISION}\", commit) nor a file row")
    return entries, revisions


def write_lock(entries, revisions):
    lines = [line for line in LOCK.read_text().splitlines() if line.startswith("#")]
    for repo in sorted(entries):
        if repo in revisions:
            lines.append(f"{repo}\t{REVISION}\t{revisions[repo]}")
        for name in sorted(entries[repo]):
            size, digest = entries[repo][name]
            lines.append(f"{repo}\t{name}\t{size}\t{digest}")
    LOCK.write_text("\n".join(lines) + "\n")


def locked_revision(repo):
    """The commit scripts/models.lock pins for the repository; stops the run when it pins none."""
    revision = read_lock()[1].get(repo)
    if revision is None:
        fail(f"{repo} has no revision in scripts/models.lock; run scripts/fetch-models --update-lock {repo}")
    return revision


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def cache_root():
    return Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache")


def digest(path):
    """The SHA-256 of the file at `path`, computed once per file: a stamp in the user's cache
    ($XDG_CACHE_HOME/vireth/digests) keeps it with the file's place, size, modification time and
    inode, and a file that was replaced or changed since is read again."""
    real = Path(path).resolve()
    st = real.stat()
    mark = f"{real}\t{st.st_size}\t{st.st_mtime_ns}\t{st.st_ino}"
    stamp = cache_root() / "vireth" / "digests" / hashlib.sha256(str(real).encode()).hexdigest()[:32]
    try:
        kept_mark, kept = stamp.read_text().split("\n")[:2]
        if kept_mark == mark and len(kept) == 64:
            return kept
    except (OSError, ValueError):
        pass
    computed = sha256(real)
    try:
        stamp.parent.mkdir(parents=True, exist_ok=True)
        part = stamp.with_name(f"{stamp.name}.{os.getpid()}.part")
        part.write_text(f"{mark}\n{computed}\n")
        part.replace(stamp)  # whole or not at all, whoever reads it meanwhile
    except OSError:
        pass  # the digest holds without its stamp; the next run computes it again
    return computed


def check_space(where, needed):
    where.mkdir(parents=True, exist_ok=True)
    free = shutil.disk_usage(where).free
    if free < needed + HEADROOM:
        fail(f"{where} has {free >> 20} MiB free; the download and conversion need {(needed + HEADROOM) >> 20} MiB")


def hub_cache():
    from huggingface_hub import constants
    return Path(constants.HF_HUB_CACHE)


def allowed(repo, revision):
    """The file patterns of the repository: a chat model's converter reads its template too."""
    import json
    from huggingface_hub import hf_hub_download
    try:
        config = json.loads(Path(hf_hub_download(repo, "config.json", revision=revision)).read_text())
    except Exception as e:
        download_failed(repo, e)
    return ALLOW + CHAT_ALLOW if config.get("model_type") in CHAT_TYPES else ALLOW


def fetch(repo, locked, revision, update):
    """The snapshot folder of the repository at `revision` (with --update-lock: at the commit the
    hub serves for main) and its checked files; with --update-lock also the commit."""
    from huggingface_hub import snapshot_download
    listed = FILES.get(repo)
    allow = listed or allowed(repo, None if update else revision)
    if not update:
        # What is not yet in the hub cache must fit, and so must its conversion.
        check_space(hub_cache(), 2 * sum(size for size, _ in locked.values()))
    try:
        folder = Path(snapshot_download(repo, revision=None if update else revision, allow_patterns=allow))
    except Exception as e:  # the client's errors name the repository and the reason
        download_failed(repo, e)
    # The client names a snapshot's folder by the commit it holds.
    served = folder.name
    if not is_commit(served):
        fail(f"{repo}: the hub cache's snapshot {folder} is not named by a commit")
    if not update and served != revision:
        fail(f"{repo}: the hub served commit {served}, not the {revision} of scripts/models.lock")
    # The snapshot folder is shared with other downloads of the repository: only the allowed files count.
    if listed:
        found = {name: folder / name for name in listed if (folder / name).is_file()}
    else:
        found = {p.name: p for p in folder.iterdir()
                 if p.is_file() and any(fnmatch.fnmatch(p.name, pattern) for pattern in allow)}
    if update:
        return folder, {name: (p.stat().st_size, sha256(p)) for name, p in found.items()}, served
    for name, (size, locked_digest) in locked.items():
        p = found.get(name)
        if p is None:
            fail(f"{repo}: {name} of scripts/models.lock is no longer served")
        if p.stat().st_size != size or digest(p) != locked_digest:
            fail(f"{repo}: {name} changed upstream (scripts/models.lock has {size} bytes, SHA-256 {locked_digest}); "
                 f"check the new file, then run scripts/fetch-models --update-lock {repo}")
    extra = sorted(set(found) - set(locked))
    if extra:
        fail(f"{repo}: {', '.join(extra)} appeared upstream and is not in scripts/models.lock; "
             f"check it, then run scripts/fetch-models --update-lock {repo}")
    return folder, locked, served


def check_file(path):
    return path.with_name(path.name + ".check")


def write_check(path):
    """Keeps the size and SHA-256 of the converted file at `path` beside it."""
    part = path.with_name(f"{path.name}.check.{os.getpid()}.part")
    part.write_text(f"{path.stat().st_size} {sha256(path)}\n")
    part.replace(check_file(path))


def checked(path):
    """Whether the converted file at `path` still has the size and SHA-256 kept beside it."""
    try:
        size, kept = check_file(path).read_text().split()
        return path.stat().st_size == int(size) and sha256(path) == kept
    except (OSError, ValueError):
        return False


def end_with_parent():
    """In the converter's child before it runs: it ends when this script ends, killed or not."""
    libc = ctypes.CDLL(None, use_errno=True)
    PR_SET_PDEATHSIG = 1
    libc.prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def run_converter(command):
    """The converter's run, ended with this script: by the kernel when the script is killed, and by
    the script itself when it is told to stop."""
    parent = os.getpid()

    def child_setup():
        end_with_parent()
        if os.getppid() != parent:  # the script ended before the line above took effect
            os._exit(1)

    child = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                             preexec_fn=child_setup)
    previous = signal.signal(signal.SIGTERM, lambda *_: (child.kill(), sys.exit(143)))
    try:
        out, err = child.communicate()
    finally:
        signal.signal(signal.SIGTERM, previous)
    return subprocess.CompletedProcess(command, child.returncode, out, err)


def convert(repo, folder, files, kind, legacy, build):
    cli = build / "bin" / "transcribe-cli"
    if not cli.exists():
        fail(f"{cli} is not built (cmake --build {build} --target transcribe-cli)")
    version = subprocess.run([str(cli), "convert-hf", str(folder), "--converter-version"], check=True,
                             capture_output=True, text=True).stdout.strip()
    key = hashlib.sha256()
    for name in sorted(files):
        key.update(f"{name} {files[name][1]}\n".encode())
    key.update(f"converter {version} {kind} {'legacy' if legacy else 'gguf'}\n".encode())
    where = cache_root() / "vireth" / "converted" / repo.replace("/", "--")
    out = where / f"{key.hexdigest()[:20]}-{kind}.{'bin' if legacy else 'gguf'}"
    where.mkdir(parents=True, exist_ok=True)
    with open(where / ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)  # two conversions of one model wait for each other
        if out.exists() and checked(out):
            return out
        if out.exists():
            print(f"fetch-models: {out} is not the file that was converted; converting {repo} again", file=sys.stderr)
            out.unlink()
        # What is converted is what the lock names, read again now: a stamp does not see a file
        # changed in place with its time put back.
        for name in sorted(files):
            size, locked_digest = files[name]
            p = folder / name
            if p.stat().st_size != size or sha256(p) != locked_digest:
                fail(f"{repo}: {name} in {folder} changed since it was checked (scripts/models.lock has "
                     f"{size} bytes, SHA-256 {locked_digest}); remove it and run scripts/fetch-models again")
        check_space(where, sum(size for size, _ in files.values()))
        part = out.with_suffix(out.suffix + ".part")
        command = [str(cli), "convert-hf", str(folder), str(part), "--type", kind] + (["--legacy"] if legacy else [])
        try:
            done = run_converter(command)
        except BaseException:  # told to stop: no half-written file stays
            part.unlink(missing_ok=True)
            raise
        if done.returncode != 0:
            part.unlink(missing_ok=True)
            fail(f"converting {repo}: {done.stderr.strip()}")
        for line in done.stderr.splitlines():  # the converter's warnings
            print(line, file=sys.stderr)
        part.rename(out)
        write_check(out)
    return out


def main():
    parser = argparse.ArgumentParser(prog="fetch-models")
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--convert", choices=["f32", "f16", "q8_0"])
    parser.add_argument("--legacy", action="store_true", help="convert to the single-file whisper format")
    parser.add_argument("--update-lock", action="store_true", help="record the served files in scripts/models.lock")
    parser.add_argument("--lock", type=Path, help="another lock file than scripts/models.lock")
    parser.add_argument("repositories", nargs="*")
    args = parser.parse_args()
    if args.lock:
        global LOCK
        LOCK = args.lock
    entries, revisions = read_lock()
    for repo in args.repositories or DEFAULT:
        locked = entries.get(repo)
        if locked is None and not args.update_lock:
            fail(f"{repo} is not in scripts/models.lock; run scripts/fetch-models --update-lock {repo} to add it")
        if args.convert and repo in FILES:
            fail(f"{repo} holds ONNX models, which are used as they are")
        revision = None if args.update_lock else locked_revision(repo)
        folder, files, served = fetch(repo, locked or {}, revision, args.update_lock)
        if args.update_lock:
            entries[repo] = files
            revisions[repo] = served
            write_lock(entries, revisions)
        print(convert(repo, folder, files, args.convert, args.legacy, args.build) if args.convert else folder)


if __name__ == "__main__":
    main()
