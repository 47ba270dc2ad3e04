#!/usr/bin/python3
# Writes the meaning lists "wordnet.tsv" and "idioms.tsv" from the WordNet database files
# (Debian's wordnet-base): one line per word and word class, "key<TAB>kind<TAB>sense<TAB>…",
# the senses in WordNet's own order (most frequent first), the lines sorted by key in byte order,
# bare line feeds. The idiom list holds the multi-word verbs and adverbs: "p" for a verb followed
# only by particles (give up, put up with), "i" for the others (kick the bucket, by and large).
#   make_meaning_lists.py <wordnet folder> <output folder>
import os
import sys

# WordNet's files in the order the lines of one key are written.
WORD_CLASSES = (("noun", "n"), ("verb", "v"), ("adj", "a"), ("adv", "r"))

# The words after a verb that make it a phrasal verb.
PARTICLES = frozenset("""about above across after against along apart around aside at away back behind
by down for forth forward from in into of off on onto out over past round through to together toward
towards under up upon with without""".split())


def definition(gloss):
    """The defining part of a WordNet gloss: the pieces before its first quoted example."""
    pieces = []
    for piece in gloss.split("; "):
        piece = piece.strip()
        if piece.startswith('"'):
            break
        if piece:
            pieces.append(piece)
    return "; ".join(pieces).replace("\t", " ").strip()


def read_glosses(path):
    glosses = {}
    with open(path, encoding="utf-8", errors="replace") as data:
        for line in data:
            if line.startswith("  "):  # the licence at the top
                continue
            bar = line.find(" | ")
            if bar < 0:
                continue
            glosses[line[: line.index(" ")]] = definition(line[bar + 3 :])
    return glosses


def read_index(path, glosses):
    """(key, senses) for every lemma of the index, its senses in the index's order."""
    entries = []
    with open(path, encoding="utf-8", errors="replace") as index:
        for line in index:
            if line.startswith("  "):
                continue
            fields = line.split()
            if len(fields) < 6:
                continue
            synsets = int(fields[2])
            pointers = int(fields[3])
            offsets = fields[4 + pointers + 2 :][:synsets]
            senses = [glosses[o] for o in offsets if glosses.get(o)]
            if senses:
                entries.append((fields[0].replace("_", " ").lower(), senses))
    return entries


def idiom_kind(key, word_class):
    words = key.split(" ")
    if len(words) < 2:
        return None
    if word_class == "v":
        return "p" if all(w in PARTICLES for w in words[1:]) else "i"
    if word_class == "r":
        return "i"
    return None


def write_list(path, lines):
    # Stable: the lines of one key keep the word-class order; Python compares code points, which
    # is the byte order of UTF-8.
    lines.sort(key=lambda line: line[0])
    temporary = path + ".part"
    with open(temporary, "w", encoding="utf-8", newline="\n") as out:
        for key, kind, senses in lines:
            out.write("\t".join([key, kind] + senses) + "\n")
    os.replace(temporary, path)


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_meaning_lists.py <wordnet folder> <output folder>")
    source, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    words, idioms = [], []
    for name, word_class in WORD_CLASSES:
        glosses = read_glosses(os.path.join(source, "data." + name))
        for key, senses in read_index(os.path.join(source, "index." + name), glosses):
            words.append((key, word_class, senses))
            kind = idiom_kind(key, word_class)
            if kind:
                idioms.append((key, kind, senses))
    write_list(os.path.join(target, "wordnet.tsv"), words)
    write_list(os.path.join(target, "idioms.tsv"), idioms)


if __name__ == "__main__":
    main()
