"""The recorded human speech the real-model tests hear, made at test time from Debian packages.

Three sources, each clip with the text its package gives it:
  tux    the English spoken descriptions of tuxpaint-stamps-default (NAME_desc.ogg; the first
         line of NAME.txt is the English text),
  wz     the spoken tutorial lines of warzone2100-data (audio/tutorial/tutN.ogg in base.wz; the
         texts are the console messages of script/tutorial.js that play them),
  ast    the Spanish, French, Italian and Russian prompts of asterisk-core-sounds-LANG-wav with
         the transcripts of asterisk-core-sounds-LANG (core-sounds-LANG.txt.gz).

`build OUT` makes the clips of the manifest (scripts/human-speech.json) as 16 kHz mono 16-bit WAV
files with sox and writes OUT/clips.tsv (id, language, file, text). `long OUT` makes them too and
joins the English ones, in the manifest's order with a second of silence between two, into one
long recording OUT/long-en.wav (about 110 s), its text (the clips' texts) in OUT/long-en.txt.
`dense OUT SECONDS` makes dense speech of at least SECONDS: the English clips joined in the
manifest's order with a third of a second between two, from the first again until it is long
enough, as OUT/dense-SECONDS.wav with its one-row list OUT/dense-SECONDS.tsv. `candidates` lists every clip
the packages offer. `choose` (run by the reference environment, see scripts/reference) keeps, per
group, the first clips in a fixed shuffled order whose reference transcription agrees with their
text, and records the dropped ones with what the reference heard.
"""
import argparse
import gzip
import json
import random
import re
import subprocess
import sys
import tempfile
import unicodedata
import zipfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
MANIFEST = HERE / "human-speech.json"
TUX = Path("/usr/share/tuxpaint/stamps")
WZ = Path("/usr/share/games/warzone2100/base.wz")
ASTERISK = {"es": "es", "fr": "fr", "it": "it", "ru": "ru"}
PACKAGES = {"tux": "tuxpaint-stamps-default", "wz": "warzone2100-data", "ast": "asterisk-core-sounds-{lang}-wav"}
# How many clips each group keeps.
WANTED = {("tux", "en"): 15, ("wz", "en"): 20, ("ast", "es"): 10, ("ast", "fr"): 10, ("ast", "it"): 10, ("ast", "ru"): 10}
# A clip whose reference transcription has more word errors than this share of its words does
# not say its text (another take, a cut, a text for another clip).
MOST_ERRORS = 0.5


def fail(message):
    print(f"human-speech: {message}", file=sys.stderr)
    sys.exit(1)


def tux_clips():
    for desc in sorted(TUX.rglob("*_desc.ogg")):
        text_file = desc.with_name(desc.name[: -len("_desc.ogg")] + ".txt")
        if not text_file.is_file():
            continue
        text = text_file.read_text(encoding="utf-8", errors="replace").splitlines()[0].strip()
        if text:
            yield {"id": "tux-" + str(desc.relative_to(TUX))[: -len("_desc.ogg")].replace("/", "-"), "group": "tux",
                   "language": "en", "source": str(desc), "text": text}


WZ_LINE = re.compile(r'"audio":\s*"(tut\d+\.ogg)"[^}]*?"message":\s*_\("((?:[^"\\]|\\.)*)"\)')


def wz_clips():
    if not WZ.is_file():
        return
    with zipfile.ZipFile(WZ) as z:
        script = z.read("script/tutorial.js").decode("utf-8")
        members = set(z.namelist())
    for audio, text in WZ_LINE.findall(script):
        member = "audio/tutorial/" + audio
        if member in members:
            yield {"id": "wz-" + audio[:-4], "group": "wz", "language": "en", "source": f"{WZ}!{member}",
                   "text": text.replace('\\"', '"')}


def asterisk_clips(lang):
    transcripts = Path(f"/usr/share/doc/asterisk-core-sounds-{lang}/core-sounds-{lang}.txt.gz")
    sounds = Path("/usr/share/asterisk/sounds") / ASTERISK[lang]
    if not transcripts.is_file():
        return
    with gzip.open(transcripts, "rt", encoding="utf-8", errors="replace") as f:
        for line in f:
            name, sep, text = line.strip().partition(": ")
            # Sentences of three words or more, without digits or notes that are not said.
            if not sep or name.startswith(";") or re.search(r"[\[\]()0-9]", text) or len(text.split()) < 3:
                continue
            wav = sounds / (name + ".wav")
            if wav.is_file():
                yield {"id": f"ast-{lang}-{name.replace('/', '-')}", "group": "ast", "language": lang,
                       "source": str(wav), "text": text}


def candidates():
    out = list(tux_clips()) + list(wz_clips())
    for lang in ASTERISK:
        out += list(asterisk_clips(lang))
    return out


def to_wav(source, out):
    """The clip as 16 kHz mono 16-bit WAV (a member of an archive is read out first)."""
    with tempfile.TemporaryDirectory() as tmp:
        if "!" in source:
            archive, member = source.split("!", 1)
            with zipfile.ZipFile(archive) as z:
                source = str(Path(tmp) / Path(member).name)
                Path(source).write_bytes(z.read(member))
        done = subprocess.run(["sox", "-D", source, "-r", "16000", "-c", "1", "-b", "16", str(out)],
                              capture_output=True, text=True)
        if done.returncode != 0:
            fail(f"sox could not convert {source}: {done.stderr.strip()}")


def build(out):
    manifest = json.loads(MANIFEST.read_text())
    offered = {c["id"]: c for c in candidates()}
    out.mkdir(parents=True, exist_ok=True)
    rows = []
    for clip in manifest["clips"]:
        c = offered.get(clip["id"])
        if c is None:
            package = PACKAGES[clip["group"]].format(lang=clip["language"])
            fail(f"{clip['id']} is not offered by the installed packages (scripts/install-deps installs {package})")
        if c["text"] != clip["text"]:
            fail(f"{clip['id']}: the package's text is now \"{c['text']}\", the manifest has \"{clip['text']}\"")
        wav = out / (c["id"] + ".wav")
        if not wav.exists():
            to_wav(c["source"], wav)
        rows.append("\t".join([c["id"], c["language"], str(wav), c["text"]]))
    (out / "clips.tsv").write_text("\n".join(rows) + "\n")
    print(out / "clips.tsv")


def build_long(out, language="en", pause_s=1):
    """Joins the built clips of `language` with `pause_s` seconds of silence between two."""
    build(out)
    rows = [line.split("\t") for line in (out / "clips.tsv").read_text().splitlines() if line]
    rows = [r for r in rows if r[1] == language]
    pause = out / "pause.wav"
    made = subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", str(pause), "trim", "0", str(pause_s)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"sox could not make the pause: {made.stderr.strip()}")
    parts = [str(pause)] * (2 * len(rows) - 1)
    parts[::2] = [r[2] for r in rows]
    wav = out / f"long-{language}.wav"
    done = subprocess.run(["sox", *parts, str(wav)], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"sox could not join the clips: {done.stderr.strip()}")
    (out / f"long-{language}.txt").write_text(" ".join(r[3] for r in rows) + "\n")
    print(wav)


def build_dense(out, seconds, language="en", pause_s=0.3):
    """Joins the built clips of `language`, over again, until they last at least `seconds`."""
    build(out)
    rows = [line.split("\t") for line in (out / "clips.tsv").read_text().splitlines() if line]
    rows = [r for r in rows if r[1] == language]
    if not rows:
        fail(f"no {language} clips")
    pause = out / "pause-dense.wav"
    made = subprocess.run(["sox", "-n", "-r", "16000", "-c", "1", "-b", "16", str(pause), "trim", "0", str(pause_s)],
                          capture_output=True, text=True)
    if made.returncode != 0:
        fail(f"sox could not make the pause: {made.stderr.strip()}")
    parts, texts, total = [], [], 0.0
    while total < seconds:
        for r in rows:
            if total >= seconds:
                break
            length = subprocess.run(["soxi", "-D", r[2]], capture_output=True, text=True)
            if length.returncode != 0:
                fail(f"soxi could not read {r[2]}: {length.stderr.strip()}")
            if parts:
                parts.append(str(pause))
                total += pause_s
            parts.append(r[2])
            texts.append(r[3])
            total += float(length.stdout)
    wav = out / f"dense-{seconds}.wav"
    done = subprocess.run(["sox", *parts, str(wav)], capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"sox could not join the clips: {done.stderr.strip()}")
    tsv = out / f"dense-{seconds}.tsv"
    tsv.write_text("\t".join([f"dense-{seconds}", language, str(wav), " ".join(texts)]) + "\n")
    print(tsv)


def words(text):
    """Lower-case words without punctuation or accents, for the agreement check (some packages'
    transcripts are written without their language's accents)."""
    text = unicodedata.normalize("NFKD", text.lower())
    text = "".join(ch for ch in text if not unicodedata.combining(ch))
    return re.findall(r"[\w']+", text)


def word_errors(heard, said):
    row = list(range(len(said) + 1))
    for i, h in enumerate(heard, 1):
        diag, row[0] = row[0], i
        for j, s in enumerate(said, 1):
            diag, row[j] = row[j], min(row[j] + 1, row[j - 1] + 1, diag + (h != s))
    return row[-1]


def choose(transcribe, seed=106):
    """Keeps the wanted number of agreeing clips per group; `transcribe(wav, language)` is the
    reference's text of a clip."""
    kept, dropped = [], []
    groups = {}
    for c in candidates():
        groups.setdefault((c["group"], c["language"]), []).append(c)
    with tempfile.TemporaryDirectory() as tmp:
        for key, wanted in WANTED.items():
            pool = sorted(groups.get(key, []), key=lambda c: c["id"])
            if not pool:
                fail(f"no {key[0]} clips in {key[1]} (scripts/install-deps installs the packages)")
            random.Random(seed).shuffle(pool)
            chosen = 0
            for c in pool:
                if chosen == wanted:
                    break
                wav = Path(tmp) / (c["id"] + ".wav")
                to_wav(c["source"], wav)
                heard = transcribe(wav, c["language"])
                said = words(c["text"])
                share = word_errors(words(heard), said) / max(1, len(said))
                entry = {"id": c["id"], "group": c["group"], "language": c["language"], "text": c["text"]}
                if share > MOST_ERRORS:
                    dropped.append(entry | {"heard": heard, "word_error_share": round(share, 3)})
                    print(f"dropped {c['id']}: \"{c['text']}\" heard as \"{heard}\"", file=sys.stderr)
                    continue
                kept.append(entry)
                chosen += 1
    return {"clips": kept, "dropped": dropped}


def main():
    parser = argparse.ArgumentParser(prog="human-speech")
    sub = parser.add_subparsers(dest="command", required=True)
    b = sub.add_parser("build", help="make the manifest's clips")
    b.add_argument("out", type=Path)
    j = sub.add_parser("long", help="make the clips and join the English ones into one long recording")
    j.add_argument("out", type=Path)
    d = sub.add_parser("dense", help="make the clips and join the English ones, over again, into SECONDS of speech")
    d.add_argument("out", type=Path)
    d.add_argument("seconds", type=int)
    sub.add_parser("candidates", help="list the clips the packages offer")
    args = parser.parse_args()
    if args.command == "build":
        build(args.out)
    elif args.command == "long":
        build_long(args.out)
    elif args.command == "dense":
        build_dense(args.out, args.seconds)
    else:
        for c in candidates():
            print("\t".join([c["id"], c["language"], c["source"], c["text"]]))


if __name__ == "__main__":
    main()
