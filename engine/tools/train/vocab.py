#!/usr/bin/env python3
"""The small speech model's vocabulary: a sentencepiece unigram model of a few hundred pieces
("▁" marks the start of a word) learnt from the training sentences.

  vocab.py CORPUS_DIR [--size 256]

Writes CORPUS_DIR/vocab.model and CORPUS_DIR/vocab.vocab.
"""
import argparse
import os

import sentencepiece as spm


def pieces(model_path):
    """(pieces, scores, token types) of a trained vocabulary, in id order; type 1 normal, 2 unknown,
    3 control, as the GGUF tokenizer keys store them."""
    sp = spm.SentencePieceProcessor(model_file=model_path)
    out, scores, types = [], [], []
    for i in range(sp.get_piece_size()):
        out.append(sp.id_to_piece(i))
        scores.append(sp.get_score(i))
        types.append(2 if sp.is_unknown(i) else 3 if sp.is_control(i) else 1)
    return out, scores, types


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--size", type=int, default=256)
    args = ap.parse_args()
    spm.SentencePieceTrainer.train(
        input=os.path.join(args.corpus, "train.txt"), model_prefix=os.path.join(args.corpus, "vocab"),
        vocab_size=args.size, model_type="unigram", character_coverage=1.0, bos_id=-1, eos_id=-1,
        unk_id=0, num_threads=1, minloglevel=2)
    p, _, _ = pieces(os.path.join(args.corpus, "vocab.model"))
    print(f"vocab: {len(p)} pieces, e.g. {' '.join(p[1:20])}")


if __name__ == "__main__":
    main()
