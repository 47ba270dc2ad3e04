#!/usr/bin/env python3
"""Cases of the model scripts: scripts/fetch_models.py's cache of converted files (checked before
it is handed out, the hub files read again before a conversion, no converter left running when the
script is killed), run against a stand-in converter that writes its sources out; the revision the
lock pins, asked of a stand-in hub client and recorded by --update-lock; and
scripts/install-editor-model's refusals, which leave the data folder as they found it."""
import hashlib
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import types
import unittest
from pathlib import Path

SCRIPTS = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(SCRIPTS))
import fetch_models  # noqa: E402

# The stand-in converter: its version, or the folder's files one after the other into OUT; with
# CONVERTER_PID set it writes its process id there and waits instead.
CONVERTER = """#!/bin/sh
[ "$3" = --converter-version ] && { echo 1; exit 0; }
if [ -n "$CONVERTER_PID" ]; then echo $$ > "$CONVERTER_PID.part"; mv "$CONVERTER_PID.part" "$CONVERTER_PID"; exec sleep 120; fi
cat "$2"/* > "$3"
"""


def wait_for(condition, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] != "Z"
    except OSError:
        return False


class FetchModelsCache(unittest.TestCase):
    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="fetch-models-test-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.build = self.root / "build"
        (self.build / "bin").mkdir(parents=True)
        cli = self.build / "bin" / "transcribe-cli"
        cli.write_text(CONVERTER)
        cli.chmod(0o755)
        self.folder = self.root / "hub"
        self.folder.mkdir()
        for name, text in {"config.json": '{"model_type":"whisper"}', "model.safetensors": "weights " * 100}.items():
            (self.folder / name).write_text(text)
        self.files = {p.name: (p.stat().st_size, fetch_models.sha256(p)) for p in self.folder.iterdir()}
        os.environ["XDG_CACHE_HOME"] = str(self.root / "cache")
        os.environ.pop("CONVERTER_PID", None)

    def convert(self):
        return fetch_models.convert("tests/tiny", self.folder, self.files, "f32", False, self.build)

    def test_a_converted_file_that_fails_its_check_is_converted_again(self):
        first = self.convert()
        whole = first.read_bytes()
        cases = [
            ("truncated", lambda: os.truncate(first, 10)),
            ("changed in place, same size", lambda: first.write_bytes(b"x" * len(whole))),
            ("without its check", lambda: fetch_models.check_file(first).unlink()),
        ]
        for label, spoil in cases:
            with self.subTest(label):
                spoil()
                again = self.convert()
                self.assertEqual(again, first)
                self.assertEqual(again.read_bytes(), whole)
                self.assertTrue(fetch_models.checked(again))

    def test_a_hub_file_changed_in_place_with_its_time_put_back_stops_the_conversion(self):
        weights = self.folder / "model.safetensors"
        before = weights.stat()
        self.assertEqual(fetch_models.digest(weights), self.files["model.safetensors"][1])  # stamped
        weights.write_text("WEIGHTS " * 100)
        os.utime(weights, ns=(before.st_atime_ns, before.st_mtime_ns))
        self.assertEqual(fetch_models.digest(weights), self.files["model.safetensors"][1])  # the stamp does not see it
        with self.assertRaises(SystemExit):
            self.convert()
        where = Path(os.environ["XDG_CACHE_HOME"]) / "vireth" / "converted" / "tests--tiny"
        self.assertEqual([p.name for p in where.iterdir() if p.name != ".lock"], [])

    def test_a_killed_run_leaves_no_converter_running(self):
        pid_file = self.root / "converter.pid"
        env = dict(os.environ, CONVERTER_PID=str(pid_file))
        code = ("import sys; from pathlib import Path; sys.path.insert(0, %r); import fetch_models; "
                "fetch_models.convert('tests/tiny', Path(%r), %r, 'f32', False, Path(%r))"
                % (str(SCRIPTS), str(self.folder), self.files, str(self.build)))
        for label, sig in (("killed", signal.SIGKILL), ("told to stop", signal.SIGTERM)):
            with self.subTest(label):
                pid_file.unlink(missing_ok=True)
                script = subprocess.Popen([sys.executable, "-c", code], env=env, stderr=subprocess.DEVNULL)
                self.assertTrue(wait_for(pid_file.exists, 30), "the converter did not start")
                converter = int(pid_file.read_text())
                self.addCleanup(lambda pid=converter: alive(pid) and os.kill(pid, signal.SIGKILL))
                script.send_signal(sig)
                script.wait(30)
                self.assertTrue(wait_for(lambda: not alive(converter), 30), "the converter outlived the script")


PINNED = "a" * 40
SERVED = "b" * 40


class FetchModelsRevision(unittest.TestCase):
    """fetch_models against a stand-in hub client whose snapshots are folders named by the commit
    they hold, as the client names them."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="fetch-models-revision-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        self.asked = []
        self.serves = PINNED  # the commit the stand-in hub has for what it is asked
        hub = types.ModuleType("huggingface_hub")
        hub.snapshot_download = self.snapshot
        hub.hf_hub_download = lambda repo, name, revision=None: str(self.snapshot(repo, revision) + "/" + name)
        hub.constants = types.SimpleNamespace(HF_HUB_CACHE=str(self.root / "cache"))
        errors = types.ModuleType("huggingface_hub.errors")
        errors.LocalEntryNotFoundError = type("LocalEntryNotFoundError", (Exception,), {})
        saved = {name: sys.modules.get(name) for name in ("huggingface_hub", "huggingface_hub.errors")}
        sys.modules.update({"huggingface_hub": hub, "huggingface_hub.errors": errors})
        self.addCleanup(lambda: [sys.modules.pop(n, None) if m is None else sys.modules.__setitem__(n, m)
                                 for n, m in saved.items()])
        self.addCleanup(setattr, fetch_models, "LOCK", fetch_models.LOCK)
        fetch_models.LOCK = self.root / "models.lock"
        self.config = '{"model_type":"whisper"}'

    def snapshot(self, repo, revision=None, allow_patterns=None):
        self.asked.append(revision)
        folder = self.root / "cache" / repo.replace("/", "--") / (revision or self.serves)
        if revision is not None and revision != self.serves:
            folder = folder.with_name(self.serves)  # a cache that answers with another commit
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "config.json").write_text(self.config)
        return str(folder)

    def lock(self, *rows):
        fetch_models.LOCK.write_text("# a lock of the test's own\n" + "".join("\t".join(r) + "\n" for r in rows))

    def file_row(self):
        return ("tests/tiny", "config.json", str(len(self.config)),
                hashlib.sha256(self.config.encode()).hexdigest())

    def test_the_pinned_commit_is_asked_for_and_another_one_refused(self):
        cases = [
            ("the hub serves the pinned commit", PINNED, None),
            ("the hub serves another commit", SERVED, "not the " + PINNED),
        ]
        for label, serves, refusal in cases:
            with self.subTest(label):
                self.asked.clear()
                self.serves = serves
                self.lock(("tests/tiny", "revision", PINNED), self.file_row())
                entries, revisions = fetch_models.read_lock()
                self.assertEqual(revisions, {"tests/tiny": PINNED})
                if refusal is None:
                    folder, files, served = fetch_models.fetch("tests/tiny", entries["tests/tiny"], PINNED, False)
                    self.assertEqual((folder.name, served), (PINNED, PINNED))
                    self.assertEqual(set(files), {"config.json"})
                else:
                    with self.assertRaises(SystemExit):
                        fetch_models.fetch("tests/tiny", entries["tests/tiny"], PINNED, False)
                self.assertTrue(self.asked and all(r == PINNED for r in self.asked), self.asked)

    def test_update_lock_records_the_commit_the_hub_serves_for_main(self):
        self.serves = SERVED
        self.lock(("tests/tiny", "revision", PINNED), self.file_row())
        argv = sys.argv
        self.addCleanup(setattr, sys, "argv", argv)
        sys.argv = ["fetch-models", "--build", str(self.root), "--update-lock", "--lock", str(fetch_models.LOCK), "tests/tiny"]
        fetch_models.main()
        self.assertEqual(self.asked, [None, None])  # main, never the old pin
        self.assertEqual(fetch_models.read_lock()[1], {"tests/tiny": SERVED})
        rows = [line for line in fetch_models.LOCK.read_text().splitlines() if not line.startswith("#")]
        self.assertEqual(rows, ["tests/tiny\trevision\t" + SERVED, "\t".join(self.file_row())])

    def test_a_lock_without_a_revision_or_with_a_broken_row_stops_the_run(self):
        cases = [
            ("no revision row", [self.file_row()], "locked_revision"),
            ("a revision that is no commit", [("tests/tiny", "revision", "main"), self.file_row()], "read_lock"),
            ("a row of two fields", [("tests/tiny", "config.json"), self.file_row()], "read_lock"),
        ]
        for label, rows, where in cases:
            with self.subTest(label):
                self.lock(*rows)
                with self.assertRaises(SystemExit):
                    if where == "read_lock":
                        fetch_models.read_lock()
                    else:
                        fetch_models.locked_revision("tests/tiny")


class InstallEditorModelRefusals(unittest.TestCase):
    """The script in a copy of scripts/ whose fetch-models stands in for the download."""

    def setUp(self):
        self.root = Path(tempfile.mkdtemp(prefix="install-editor-model-test-"))
        self.addCleanup(shutil.rmtree, self.root, True)
        scripts = self.root / "tree" / "scripts"
        scripts.mkdir(parents=True)
        shutil.copy(SCRIPTS / "install-editor-model", scripts)
        model = self.root / "converted.gguf"
        model.write_bytes(b"GGUF" + b"\0" * 60)
        fetch = scripts / "fetch-models"
        fetch.write_text("#!/bin/sh\necho %s\n" % model)
        fetch.chmod(0o755)
        self.script = scripts / "install-editor-model"

    def run_script(self, data):
        return subprocess.run([str(self.script), "--build", str(self.root / "build"), "--data-dir", str(data)],
                              capture_output=True, text=True, timeout=60)

    def tree(self, folder):
        return sorted(str(p.relative_to(folder)) for p in folder.rglob("*")) if folder.exists() else []

    def test_a_refusal_leaves_the_data_folder_as_it_was(self):
        cases = [
            ("a folder of another name without settings", "elsewhere", None, "holds no settings of Vireth's yet"),
            ("settings that are no store", "vireth", "{}", "is not a settings store of Vireth's"),
            ("settings that are not JSON", "vireth", "{", "is not a settings store of Vireth's"),
        ]
        for label, name, settings, message in cases:
            with self.subTest(label):
                data = self.root / label.replace(" ", "-") / name
                data.mkdir(parents=True)
                if settings is not None:
                    (data / "settings_store.json").write_text(settings)
                before = self.tree(data)
                done = self.run_script(data)
                self.assertEqual(done.returncode, 1, done.stderr)
                self.assertIn(message, done.stderr)
                self.assertEqual(self.tree(data), before)


if __name__ == "__main__":
    unittest.main()
