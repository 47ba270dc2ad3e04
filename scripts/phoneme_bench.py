"""The voice's pronunciation against the peer phonemiser misaki, on the common-word list and the
reading sentences of src/audio/voice/bench/ (scripts/phoneme-bench runs it in <build>/bench-env).

Ours: `voice-bench phonemize`, the voice's grapheme-to-phoneme conversion over the installed
lexicon, one line per text. The peer: misaki's English converter on its own lexicons and rules,
with no fallback for words it does not know (they come out as "❓" and count as differing). Its
usual pipeline wants a trained spaCy English model, which PyPI does not serve, so it runs on a
blank spaCy English pipeline (the tokeniser) and a small tagger of ours that gives punctuation,
currency signs and numbers their Penn tags; every other word is untagged, so where the peer would
choose a pronunciation by part of speech (read, record, live) it takes its untagged default.

Both strings are compared after one normalisation: Unicode NFC, runs of white space as one space,
and the peer's flapped t, which it writes "T", as "ɾ", the voice's letter for it. Each figure is
given twice, with the stress marks "ˈ" and "ˌ" kept and with them removed. Sentences are compared
word by word: punctuation is removed from both (the peer's depends on its tagger), the two word
sequences are aligned (difflib) and the share is the aligned equal words over the longer sequence.

Prints the shares and writes the report (every word and sentence that differs, side by side) to
<out>/report-<accent>.md.
"""

import argparse
import difflib
import re
import subprocess
import sys
import unicodedata
from pathlib import Path

STRESS = re.compile("[ˈˌ]")
PUNCTUATION = re.compile(r'[.,!?:;—…()“”"«»]')


def read_list(path):
    lines = Path(path).read_text(encoding="utf-8").splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def ours(voice_bench, texts, british):
    command = [voice_bench, "phonemize"] + (["--british"] if british else [])
    done = subprocess.run(command, input="\n".join(texts) + "\n", capture_output=True, text=True, check=False)
    if done.returncode != 0:
        sys.exit(f"phoneme-bench: {' '.join(command)} failed: {done.stderr.strip()}")
    out = done.stdout.split("\n")[: len(texts)]
    if len(out) != len(texts):
        sys.exit("phoneme-bench: voice-bench phonemize gave fewer lines than it was given")
    return out


def peer_converter(british):
    import spacy
    import spacy.util
    from spacy.language import Language
    from misaki import en

    penn = {"“": "``", "”": "''", '"': "''", "(": "-LRB-", ")": "-RRB-", "—": ":", "…": ":"}

    @Language.component("phoneme_bench_plain_tags")
    def plain_tags(doc):
        for token in doc:
            if token.text in ("$", "£", "€", "¥", "₦"):
                token.tag_ = "$"
            elif token.is_punct:
                token.tag_ = penn.get(token.text, token.text if token.text in ".,:;" else ".")
            elif token.like_num:
                token.tag_ = "CD"
        return doc

    pipeline = spacy.blank("en")
    pipeline.add_pipe("phoneme_bench_plain_tags")
    # The converter asks spaCy for its trained model by name: it gets the blank pipeline instead.
    real_is_package, real_load = spacy.util.is_package, spacy.load
    spacy.util.is_package = lambda name: True
    spacy.load = lambda *args, **kwargs: pipeline
    try:
        converter = en.G2P(trf=False, british=british, fallback=None)
    finally:
        spacy.util.is_package, spacy.load = real_is_package, real_load
    return lambda text: converter(text)[0]


def normalise(text, stress):
    text = unicodedata.normalize("NFC", text)
    text = " ".join(text.split())
    return text if stress else STRESS.sub("", text)


def peer_normalise(text, stress):
    return normalise(text.replace("T", "ɾ"), stress)


def sentence_words(text):
    return PUNCTUATION.sub(" ", text).split()


def aligned_equal(a, b):
    return sum(block.size for block in difflib.SequenceMatcher(None, a, b, autojunk=False).get_matching_blocks())


def compare(words, sentences, ours_words, ours_sentences, peer_words, peer_sentences):
    result = {}
    for stress in (True, False):
        same = [normalise(o, stress) == peer_normalise(p, stress) for o, p in zip(ours_words, peer_words)]
        equal_words = total_words = equal_sentences = 0
        for o, p in zip(ours_sentences, peer_sentences):
            a = sentence_words(normalise(o, stress))
            b = sentence_words(peer_normalise(p, stress))
            equal_words += aligned_equal(a, b)
            total_words += max(len(a), len(b))
            equal_sentences += a == b
        result[stress] = {
            "word_same": same,
            "word_share": sum(same) / len(words),
            "sentence_word_share": equal_words / max(total_words, 1),
            "sentence_share": equal_sentences / len(sentences),
        }
    return result


def cell(text):
    return "`" + text.replace("|", "\\|").replace("`", "'") + "`" if text else "(nothing)"


def write_report(path, accent, words, sentences, ours_words, ours_sentences, peer_words, peer_sentences, result):
    kept, bare = result[True], result[False]
    unknown = sum("❓" in p for p in peer_words)
    lines = [
        f"# Phonemes, {accent}: the voice against misaki",
        "",
        f"{len(words)} common words and {len(sentences)} sentences. Normalisation: NFC, white space as one "
        'space, the peer\'s flapped t "T" as "ɾ"; sentences compared word by word without punctuation '
        "(scripts/phoneme_bench.py says how).",
        "",
        "| figure | stress marks kept | stress marks removed |",
        "|---|---|---|",
        f"| words with the same phoneme string | {kept['word_share']:.4f} | {bare['word_share']:.4f} |",
        f"| sentence words the same (aligned) | {kept['sentence_word_share']:.4f} | {bare['sentence_word_share']:.4f} |",
        f"| sentences the same | {kept['sentence_share']:.4f} | {bare['sentence_share']:.4f} |",
        "",
        f"Words the peer does not know (\"❓\"): {unknown}.",
        "",
        "## Words that differ",
        "",
        "Same without stress: yes when only the stress marks differ.",
        "",
        "| word | ours | misaki | same without stress |",
        "|---|---|---|---|",
    ]
    for k, word in enumerate(words):
        if not kept["word_same"][k]:
            same_bare = "yes" if bare["word_same"][k] else "no"
            lines.append(f"| {word} | {cell(ours_words[k])} | {cell(peer_normalise(peer_words[k], True))} | {same_bare} |")
    lines += ["", "## Sentences that differ", ""]
    for k, sentence in enumerate(sentences):
        a = normalise(ours_sentences[k], True)
        b = peer_normalise(peer_sentences[k], True)
        if sentence_words(a) == sentence_words(b):
            continue
        lines += [f"{k + 1}. {sentence}", f"   - ours:   {cell(a)}", f"   - misaki: {cell(b)}"]
        wa, wb = sentence_words(a), sentence_words(b)
        diffs = []
        for tag, i1, i2, j1, j2 in difflib.SequenceMatcher(None, wa, wb, autojunk=False).get_opcodes():
            if tag != "equal":
                diffs.append(f"{' '.join(wa[i1:i2]) or '(nothing)'} / {' '.join(wb[j1:j2]) or '(nothing)'}")
        lines.append(f"   - differing: {cell('; '.join(diffs))}")
    Path(path).write_text("\n".join(lines) + "\n", encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--voice-bench", required=True)
    parser.add_argument("--words", required=True)
    parser.add_argument("--sentences", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--british", action="store_true")
    args = parser.parse_args()

    words, sentences = read_list(args.words), read_list(args.sentences)
    ours_words = ours(args.voice_bench, words, args.british)
    ours_sentences = ours(args.voice_bench, sentences, args.british)
    peer = peer_converter(args.british)
    peer_words = [peer(w) for w in words]
    peer_sentences = [peer(s) for s in sentences]

    result = compare(words, sentences, ours_words, ours_sentences, peer_words, peer_sentences)
    accent = "british" if args.british else "american"
    out = Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    report = out / f"report-{accent}.md"
    write_report(report, "British" if args.british else "American", words, sentences, ours_words, ours_sentences,
                 peer_words, peer_sentences, result)
    kept, bare = result[True], result[False]
    print(f"phoneme_word_agreement_{accent} {kept['word_share']:.4f} ({len(words)} words; "
          f"stress marks removed {bare['word_share']:.4f})")
    print(f"phoneme_sentence_word_agreement_{accent} {kept['sentence_word_share']:.4f} ({len(sentences)} sentences; "
          f"stress marks removed {bare['sentence_word_share']:.4f})")
    print(f"phoneme_sentences_equal_{accent} {kept['sentence_share']:.4f} "
          f"(stress marks removed {bare['sentence_share']:.4f})")
    print(f"phoneme_report_{accent} {report}")


if __name__ == "__main__":
    main()
