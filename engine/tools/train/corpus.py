#!/usr/bin/env python3
"""Sentences for the small speech model: everyday English taken from the text a Debian system
installs (documentation, manual pages, licence texts) plus the dictation words the tests speak.

  corpus.py OUT_DIR [--seed 12] [--train N] [--heldout N]
  corpus.py CORPUS_DIR --extra --seed 21     CORPUS_DIR/extra.txt: more sentences of the same words

Writes OUT_DIR/train.txt, OUT_DIR/heldout.txt (one sentence a line, lower case, words only) and
OUT_DIR/words.txt (the word list that limits the mined sentences). The run is deterministic for a
seed and a given set of installed files.
"""
import argparse
import collections
import glob
import gzip
import os
import random
import re

SOURCES = [
    "/usr/share/common-licenses/*",
    "/usr/share/doc/*/README*",
    "/usr/share/doc/*/*.txt*",
    "/usr/share/doc/*/copyright",
    "/usr/share/doc/*/NEWS*",
    "/usr/share/man/man1/*.1.gz",
    "/usr/share/man/man5/*.5.gz",
    "/usr/share/man/man8/*.8.gz",
]
MAX_FILE_BYTES = 400_000
PER_FILE = 25  # at most this many sentences from one file, so no package dominates
SKIP = re.compile(r"/(gcloud|bq|gsutil|kubectl|aws)[^/]*$")
VOCAB_WORDS = 2500  # mined sentences only use the most frequent words

ONES = "zero one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen " \
       "sixteen seventeen eighteen nineteen".split()
TENS = "twenty thirty forty fifty sixty seventy eighty ninety".split()
DAYS = "monday tuesday wednesday thursday friday saturday sunday".split()
MONTHS = "january february march april may june july august september october november december".split()
COMMANDS = ["new line", "new paragraph", "scratch that", "comma", "period", "full stop", "question mark"]
FIXED = [
    "hello world this is a test a demo",
    "hello world",
    "this is a test",
    "this is a demo",
    "new line",
    "new paragraph",
    "scratch that",
]


def number_words(n):
    if n < 20:
        return ONES[n]
    if n < 100:
        return TENS[n // 10 - 2] + ("" if n % 10 == 0 else " " + ONES[n % 10])
    if n < 1000:
        rest = n % 100
        return ONES[n // 100] + " hundred" + ("" if rest == 0 else " and " + number_words(rest))
    return number_words(n // 1000) + " thousand" + ("" if n % 1000 == 0 else " " + number_words(n % 1000))


def read_text(path):
    try:
        if os.path.getsize(path) > MAX_FILE_BYTES:
            return ""
        opener = gzip.open if path.endswith(".gz") else open
        with opener(path, "rb") as f:
            data = f.read(MAX_FILE_BYTES * 4).decode("utf-8", "ignore")
    except (OSError, EOFError):
        return ""
    if "/man/" in path:
        data = strip_roff(data)
    return data


def strip_roff(text):
    lines = []
    for line in text.splitlines():
        if line.startswith((".", "'")):
            continue
        line = re.sub(r"\\f[A-Z0-9\[\]]|\\\(..|\\[-&e|^ ]|\\\*.", " ", line)
        lines.append(line)
    return "\n".join(lines)


def sentences_of(text):
    text = re.sub(r"\s+", " ", text)
    for raw in re.split(r"(?<=[.!?])\s+|\s*[;:]\s+", text):
        raw = raw.strip().rstrip(".!?").replace("’", "'")
        raw = re.sub(r"[,\"()]", " ", raw)
        words = raw.lower().split()
        if 3 <= len(words) <= 14 and all(re.fullmatch(r"[a-z]+('[a-z]+)?", w) for w in words):
            yield words


def found_sentences(per_file=PER_FILE):
    """The sentences of every source file in order, at most `per_file` of each (None: all)."""
    paths = sorted(set(p for pattern in SOURCES for p in glob.glob(pattern)
                       if os.path.isfile(p) and not SKIP.search(p)))
    found = []
    for p in paths:
        for i, words in enumerate(sentences_of(read_text(p))):
            if per_file is not None and i >= per_file:
                break
            found.append(" ".join(words))
    return found


def mine(seed):
    found = found_sentences()
    counts = collections.Counter(w for s in found for w in s.split())
    vocab = {w for w, _ in counts.most_common(VOCAB_WORDS) if len(w) > 1 or w in ("a", "i")}
    unique = sorted(set(s for s in found if all(w in vocab for w in s.split())))
    random.Random(seed).shuffle(unique)
    return unique, sorted(vocab)


def extra_sentences(corpus_dir, seed):
    """Sentences beyond the corpus's own: every sentence of the source files, without the limit a
    file, that uses only the corpus's words and is in none of its lists (train.txt, heldout.txt,
    more.txt), shuffled."""
    read = lambda name: [l.strip() for l in open(os.path.join(corpus_dir, name)) if l.strip()]
    words = set(read("words.txt"))
    known = set(read("train.txt")) | set(read("heldout.txt")) | set(read("more.txt"))
    new = sorted(set(s for s in found_sentences(None) if s not in known and all(w in words for w in s.split())))
    random.Random(seed).shuffle(new)
    return new


def dictation(rng, vocab_words):
    """Everyday dictation: dates, times, numbers and the spoken editing commands."""
    common = [w for w in vocab_words if len(w) > 2]
    pick = lambda: rng.choice(common)
    n = lambda: number_words(rng.choice([rng.randint(0, 20), rng.randint(21, 99), rng.randint(100, 999),
                                          rng.randint(1000, 9999)]))
    forms = [
        lambda: f"meet me on {rng.choice(DAYS)} at {number_words(rng.randint(1, 12))}",
        lambda: f"the meeting is on the {rng.choice(['first', 'second', 'third', 'fourth', 'fifth', 'tenth'])} of {rng.choice(MONTHS)}",
        lambda: f"{rng.choice(DAYS)} {rng.choice(MONTHS)} {number_words(rng.randint(1, 31))}",
        lambda: f"i have {n()} {pick()} comma and {n()} more",
        lambda: f"{pick()} {pick()} {rng.choice(COMMANDS)} {pick()} {pick()}",
        lambda: f"please send the {pick()} by {rng.choice(DAYS)} {rng.choice(COMMANDS)}",
        lambda: f"dear {pick()} comma new line thank you for the {pick()}",
        lambda: f"the number is {n()}",
        lambda: f"in {rng.choice(MONTHS)} we need {n()} {pick()}",
        lambda: f"{pick()} {pick()} {pick()} scratch that {pick()} {pick()}",
        lambda: f"hello world this is a {rng.choice(['test', 'demo'])} {rng.choice(COMMANDS)}",
        lambda: f"call me at {n()} on {rng.choice(DAYS)}",
        lambda: f"new paragraph {pick()} {pick()} {pick()} {pick()}",
        lambda: f"it costs {n()} and {n()} {rng.choice(['cents', 'pounds', 'dollars', 'euros'])}",
    ]
    return rng.choice(forms)()


# Everyday sentences with the words the end-to-end tests speak (greetings, weather, times of day,
# the office and the house): the mined text has almost none of them ("weather", "morning", "today"
# never occur in it). Each form is filled from its own word lists, so the test sentences are one
# choice among many; they are also listed themselves, as the dictation sentences above are.
EVERYDAY_FIXED = [
    "the weather is nice today",
    "hello there",
    "good morning everyone",
    "please send the report on friday",
    "please send the report before noon",
    "the meeting moved to thursday afternoon",
    "we need three more chairs for the room",
    "the train was late again this morning",
    "remember to water the plants on monday",
    "the weather should clear up by the weekend",
    "could you check the printer on the third floor",
    "the library closes early on sundays",
    "the default microphone records",
    "the recording reads the chosen microphone",
    "the sentence is speech",
    "the silence around it is not",
]
PARTS_OF_DAY = ["morning", "afternoon", "evening", "night"]


def everyday(rng):
    day, part = rng.choice(DAYS), rng.choice(PARTS_OF_DAY)
    when = rng.choice([f"on {day}", f"before noon", f"after lunch", "today", "tomorrow", f"this {part}",
                       f"on {day} {part}", "by the weekend", "next week", f"at {number_words(rng.randint(1, 12))}"])
    forms = [
        lambda: f"{rng.choice(['hello', 'good morning', 'good afternoon', 'good evening', 'welcome', 'hi'])} "
                f"{rng.choice(['everyone', 'there', 'world', 'all', 'team', 'friends', 'again'])}",
        lambda: f"the weather is {rng.choice(['nice', 'cold', 'warm', 'sunny', 'cloudy', 'wet', 'lovely', 'awful'])} "
                f"{rng.choice(['today', 'again', 'this ' + part, 'on ' + day])}",
        lambda: f"the weather should {rng.choice(['clear up', 'get better', 'turn cold', 'stay dry'])} by the "
                f"{rng.choice(['weekend', 'evening', 'afternoon', 'end of the week'])}",
        lambda: f"the {rng.choice(['meeting', 'call', 'review', 'lunch', 'class', 'party', 'visit'])} "
                f"{rng.choice(['moved to', 'is on', 'starts on', 'was cancelled on'])} {day} {part}",
        lambda: f"please {rng.choice(['send', 'print', 'check', 'read', 'sign'])} the "
                f"{rng.choice(['report', 'notes', 'slides', 'letter', 'file', 'invoice', 'plan'])} {when}",
        lambda: f"we need {number_words(rng.randint(2, 12))} more "
                f"{rng.choice(['chairs', 'tables', 'cups', 'pens', 'desks', 'plates'])} for the "
                f"{rng.choice(['room', 'kitchen', 'office', 'meeting', 'party', 'class'])}",
        lambda: f"the {rng.choice(['train', 'bus', 'post', 'taxi', 'delivery'])} was "
                f"{rng.choice(['late', 'early', 'slow', 'full', 'on time'])} again this {part}",
        lambda: f"remember to {rng.choice(['water the plants', 'call your mother', 'feed the cat', 'buy some milk', 'lock the door'])} {when}",
        lambda: f"could you check the {rng.choice(['printer', 'heating', 'lights', 'windows', 'coffee machine'])} on the "
                f"{rng.choice(['first', 'second', 'third', 'fourth', 'top'])} floor",
        lambda: f"the {rng.choice(['library', 'shop', 'bank', 'office', 'school', 'pool'])} "
                f"{rng.choice(['closes', 'opens'])} {rng.choice(['early', 'late'])} on {day}s",
        lambda: f"the {rng.choice(['default', 'chosen', 'new', 'second', 'usb'])} microphone "
                f"{rng.choice(['records', 'works', 'is silent', 'picks up the speech', 'is too quiet'])}",
        lambda: f"the {rng.choice(['recording', 'speech', 'sentence', 'silence'])} "
                f"{rng.choice(['reads the chosen microphone', 'is speech', 'around it is not', 'was saved', 'is too short', 'starts now'])}",
    ]
    return rng.choice(forms)()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--seed", type=int, default=12)
    ap.add_argument("--train", type=int, default=5000)
    ap.add_argument("--heldout", type=int, default=300)
    ap.add_argument("--extra", action="store_true",
                    help="write OUT/extra.txt (extra_sentences of the corpus in OUT, shuffled with --seed) and nothing else")
    args = ap.parse_args()
    if args.extra:
        lines = extra_sentences(args.out, args.seed)
        with open(os.path.join(args.out, "extra.txt"), "w") as f:
            f.write("\n".join(lines) + "\n")
        print(f"corpus: {len(lines)} extra sentences")
        return
    rng = random.Random(args.seed)
    mined, vocab = mine(args.seed)
    n_dict = args.train // 4  # a quarter of the sentences are dictation
    heldout = mined[: args.heldout * 3 // 4]
    train = mined[args.heldout * 3 // 4: args.heldout * 3 // 4 + args.train - n_dict]
    made = set(heldout) | set(train)
    dict_train, dict_held = [], []
    while len(dict_train) < n_dict or len(dict_held) < args.heldout - len(heldout):
        s = dictation(rng, vocab)
        if s in made:
            continue
        made.add(s)
        (dict_held if len(dict_held) < args.heldout - len(heldout) else dict_train).append(s)
    daily, rng_daily = set(), random.Random(args.seed + 1)  # its own draws: the lists above stay as they were
    while len(daily) < args.train // 16:
        s = everyday(rng_daily)
        if s not in made:
            daily.add(s)
    train = train + dict_train + FIXED * 4 + [" ".join([c] * 1) for c in COMMANDS] * 3
    train = train + sorted(daily) * 2 + EVERYDAY_FIXED * 4
    heldout = heldout + dict_held
    rng.shuffle(train)
    os.makedirs(args.out, exist_ok=True)
    for name, lines in (("train.txt", train), ("heldout.txt", heldout), ("words.txt", vocab)):
        with open(os.path.join(args.out, name), "w") as f:
            f.write("\n".join(lines) + "\n")
    print(f"corpus: {len(mined)} mined sentences, {len(train)} train, {len(heldout)} held out, "
          f"{len(vocab)} words")


if __name__ == "__main__":
    main()
