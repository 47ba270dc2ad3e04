"""The hub's own whisper implementation on the human test speech: what the engine is compared with.

Runs in the reference environment of scripts/reference (torch on the CPU, transformers pinned in
scripts/reference-requirements.txt), never in CI. Each model decodes every clip of
scripts/human_speech.py's manifest in float32, greedy, once (no temperature fallback), without
timestamps, with the clip's language given; the decoder's logits go through the model's
suppressed tokens as its generation settings give them. Per model it writes
engine/tools/tests/reference/<name>.json: per clip the token ids after the prompt, the text and,
at each step, the margin between the two highest logits; and for each clip in a language other
than English, as "detected", the language the model detects (its likeliest language token after
the start token) and the same decoding in that language (`detect` adds it to the recorded files).
`stages` (also part of `write`) records for three clips (STAGE_CLIPS) what whisper-base's feature
extractor and encoder give in float32, a few rows of each, into
engine/tools/tests/reference/whisper-base-stages.json: the log-mel frames of STAGE_FRAMES and of
the end of the clip's audio; the encoder positions of STAGE_POSITIONS, of the middle and the end
of the clip's audio, and the FRAGILE positions where float32 lies furthest from the same encoder
run in float64 (where an implementation that loses precision departs first; whisper-tiny's
float32 itself lies up to 1.4e-3 from float64, so only base is recorded).
`choose` instead picks the manifest's clips with whisper-base (see human_speech.choose).
`long` (also part of `write`) decodes the long English recording of human_speech.build_long the
hub's own long-form way (all of it in 30 s windows, each window's text ended by its timestamps,
the next window from the last timestamp; greedy, once, language given, no previous text as a
prompt) into engine/tools/tests/reference/<name>-long.json: the text said and the text heard.
"""
import argparse
import copy
import json
import sys
import tempfile
import wave
from pathlib import Path

import numpy as np
import torch
from transformers import WhisperForConditionalGeneration, WhisperProcessor

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
import human_speech  # noqa: E402

OUT = HERE.parent / "engine" / "tools" / "tests" / "reference"
MODELS = ["openai/whisper-tiny", "openai/whisper-base"]


def read_wav(path):
    with wave.open(str(path), "rb") as w:
        if w.getframerate() != 16000 or w.getnchannels() != 1 or w.getsampwidth() != 2:
            raise ValueError(f"{path}: not 16 kHz mono 16-bit")
        return np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float32) / 32768.0


class Reference:
    def __init__(self, repo):
        self.processor = WhisperProcessor.from_pretrained(repo)
        self.model = WhisperForConditionalGeneration.from_pretrained(repo, torch_dtype=torch.float32).eval()
        g = self.model.generation_config
        self.tokenizer = self.processor.tokenizer
        self.suppress = list(g.suppress_tokens or [])
        self.begin_suppress = list(g.begin_suppress_tokens or [])
        self.eot = self.tokenizer.convert_tokens_to_ids("<|endoftext|>")
        self.max_length = g.max_length or 448

    def prompt(self, language):
        ids = ["<|startoftranscript|>", f"<|{language}|>", "<|transcribe|>", "<|notimestamps|>"]
        return [self.tokenizer.convert_tokens_to_ids(t) for t in ids]

    @torch.no_grad()
    def decode(self, wav, language):
        audio = read_wav(wav)
        features = self.processor.feature_extractor(audio, sampling_rate=16000, return_tensors="pt").input_features
        encoded = self.model.model.encoder(features).last_hidden_state
        tokens = self.prompt(language)
        ids, margins, past = [], [], None
        step_input = torch.tensor([tokens])
        while len(tokens) < self.max_length:
            out = self.model(encoder_outputs=(encoded,), decoder_input_ids=step_input, past_key_values=past, use_cache=True)
            past = out.past_key_values
            logits = out.logits[0, -1].clone()
            logits[self.suppress] = -np.inf
            if not ids:
                logits[self.begin_suppress] = -np.inf
            top = torch.topk(logits, 2)
            token = int(top.indices[0])
            margins.append(round(float(top.values[0] - top.values[1]), 4))
            if token == self.eot:
                break
            ids.append(token)
            tokens.append(token)
            step_input = torch.tensor([[token]])
        text = self.tokenizer.decode(ids, skip_special_tokens=True).strip()
        return {"ids": ids, "text": text, "margins": margins}


    @torch.no_grad()
    def detect(self, wav):
        """The language the model hears, the hub's way: its most likely language token after the start token."""
        features = self.processor.feature_extractor(read_wav(wav), sampling_rate=16000, return_tensors="pt").input_features
        lang_ids = self.model.generation_config.lang_to_id
        found = self.model.detect_language(input_features=features, generation_config=self.model.generation_config)
        return next(token[2:-2] for token, i in lang_ids.items() if i == int(found[0]))

    @torch.no_grad()
    def decode_long(self, wav, language):
        audio = read_wav(wav)
        inputs = self.processor.feature_extractor(audio, sampling_rate=16000, return_tensors="pt", truncation=False,
                                                  padding="longest", return_attention_mask=True)
        ids = self.model.generate(inputs.input_features, attention_mask=inputs.attention_mask, language=language,
                                  task="transcribe", return_timestamps=True, condition_on_prev_tokens=False,
                                  do_sample=False, num_beams=1, temperature=0.0)
        return self.tokenizer.batch_decode(ids, skip_special_tokens=True)[0].strip()


STAGE_CLIPS = ["tux-animals-birds-turkey", "wz-tut15", "ast-ru-call-fwd-on-busy"]
STAGE_FRAMES = list(range(0, 3000, 150)) + [1, 2999]
STAGE_POSITIONS = [0, 500, 1000, 1499]
FRAGILE = 24


def rows(matrix, indices):
    """The chosen rows of a [rows x columns] array, as lists of floats rounded to float32's digits."""
    return {str(i): [float(f"{v:.8g}") for v in matrix[i]] for i in sorted(set(int(i) for i in indices))}


@torch.no_grad()
def write_stages(clips_dir, repo="openai/whisper-base"):
    clips = {line.split("\t")[0]: line.split("\t") for line in (clips_dir / "clips.tsv").read_text().splitlines() if line}
    ref = Reference(repo)
    encoder64 = copy.deepcopy(ref.model.model.encoder).double()
    record = {"model": repo, "settings": "float32, the first 30 s of each clip", "clips": {}}
    for clip_id in STAGE_CLIPS:
        audio = read_wav(clips[clip_id][2])
        features = ref.processor.feature_extractor(audio, sampling_rate=16000, return_tensors="pt").input_features
        encoded = ref.model.model.encoder(features).last_hidden_state[0].numpy()
        fragile = np.abs(encoded - encoder64(features.double()).last_hidden_state[0].numpy()).max(axis=1)
        end = min(len(audio) // 160, 2998)  # the frame where the audio ends and the padding begins
        positions = STAGE_POSITIONS + [end // 4, min(end // 2, 1499)] + list(np.argsort(-fragile)[:FRAGILE])
        record["clips"][clip_id] = {
            "mel_frames": rows(features[0].numpy().T, STAGE_FRAMES + [end, end + 1]),
            "encoder_positions": rows(encoded, positions),
        }
    out = OUT / f"{repo.split('/')[-1]}-stages.json"
    out.write_text(json.dumps(record, separators=(",", ":")) + "\n")
    print(out)


def write_long(clips_dir, models):
    wav = clips_dir / "long-en.wav"
    said = (clips_dir / "long-en.txt").read_text().strip()
    seconds = round(wave.open(str(wav), "rb").getnframes() / 16000, 2)
    for repo in models:
        text = Reference(repo).decode_long(wav, "en")
        print(f"{repo} long-en: {text}", file=sys.stderr)
        record = {"model": repo, "settings": "float32, greedy, no fallback, long form in 30 s windows, language given",
                  "seconds": seconds, "text_said": said, "text": text}
        out = OUT / f"{repo.split('/')[-1]}-long.json"
        out.write_text(json.dumps(record, ensure_ascii=False, indent=1) + "\n")
        print(out)


def write_references(clips_dir, models):
    rows = [line.split("\t") for line in (clips_dir / "clips.tsv").read_text().splitlines() if line]
    OUT.mkdir(parents=True, exist_ok=True)
    for repo in models:
        ref = Reference(repo)
        clips = {}
        for clip_id, language, wav, text in rows:
            clips[clip_id] = {"language": language, "text_said": text} | ref.decode(wav, language)
            print(f"{repo} {clip_id}: {clips[clip_id]['text']}", file=sys.stderr)
        name = repo.split("/")[-1]
        record = {"model": repo, "settings": "float32, greedy, no fallback, no timestamps, language given",
                  "clips": clips}
        add_detected(ref, record, rows)
        (OUT / f"{name}.json").write_text(json.dumps(record, ensure_ascii=False, indent=1) + "\n")
        print(OUT / f"{name}.json")


def add_detected(ref, record, rows):
    """Each Asterisk clip (the languages other than English) decoded again in the language the model
    detects, as "detected": the language and the ids, text and margins of that decoding."""
    for clip_id, language, wav, _ in rows:
        if language == "en":
            continue
        detected = ref.detect(wav)
        record["clips"][clip_id]["detected"] = {"language": detected} | ref.decode(wav, detected)
        print(f"{record['model']} {clip_id}: heard as {detected}: {record['clips'][clip_id]['detected']['text']}", file=sys.stderr)


def write_detected(clips_dir, models):
    """add_detected on the recorded files, the rest of them left as they are."""
    rows = [line.split("\t") for line in (clips_dir / "clips.tsv").read_text().splitlines() if line]
    for repo in models:
        path = OUT / f"{repo.split('/')[-1]}.json"
        record = json.loads(path.read_text())
        add_detected(Reference(repo), record, rows)
        path.write_text(json.dumps(record, ensure_ascii=False, indent=1) + "\n")
        print(path)


def main():
    parser = argparse.ArgumentParser(prog="reference")
    parser.add_argument("command", choices=["write", "long", "stages", "detect", "choose"])
    parser.add_argument("--clips", type=Path, help="the folder of built clips and the long recording (write, long)")
    parser.add_argument("--model", action="append", help="a repository to write (write, long; default: " + ", ".join(MODELS) + ")")
    args = parser.parse_args()
    torch.set_num_threads(max(1, torch.get_num_threads()))
    if args.command == "choose":
        ref = Reference("openai/whisper-base")
        manifest = human_speech.choose(lambda wav, language: ref.decode(wav, language)["text"])
        human_speech.MANIFEST.write_text(json.dumps(manifest, ensure_ascii=False, indent=1) + "\n")
        print(f"{len(manifest['clips'])} clips kept, {len(manifest['dropped'])} dropped: {human_speech.MANIFEST}")
    else:
        clips = args.clips
        if clips is None:
            clips = Path(tempfile.mkdtemp(prefix="vireth-speech-"))
            human_speech.build_long(clips)
        if args.command == "detect":
            write_detected(clips, args.model or MODELS)
            return
        if args.command in ("write", "stages"):
            write_stages(clips)
        if args.command == "write":
            write_references(clips, args.model or MODELS)
        if args.command != "stages":
            write_long(clips, args.model or MODELS)


if __name__ == "__main__":
    main()
