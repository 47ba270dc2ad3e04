#!/usr/bin/env python3
"""The small speech model's vocabulary: a sentencepiece unigram model of a few hundred pieces
("▁" marks the start of a word) learnt from the training sentences, the full stop as a piece of its
own, and a capitalised twin of every word-start piece and of every letter, for the word that opens
a sentence (the sentences are in small letters; the training texts end each sentence with a full
stop and start the next with a capital).

  vocab.py CORPUS_DIR [--size 257]

Writes CORPUS_DIR/vocab.model and CORPUS_DIR/vocab.vocab. The twins are appended after the learnt
pieces, so a word that opens a sentence is cut into the same pieces as anywhere else.
"""
import argparse
import os
import string

import sentencepiece as spm
from sentencepiece import sentencepiece_model_pb2 as model_pb2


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


def capitalised_twins(learnt):
    twins = ["▁" + p[1].upper() + p[2:] for p in learnt if p.startswith("▁") and len(p) > 1 and p[1].isalpha()]
    return twins + list(string.ascii_uppercase)


def add_capitals(model_path):
    proto = model_pb2.ModelProto()
    with open(model_path, "rb") as f:
        proto.ParseFromString(f.read())
    for twin in capitalised_twins([p.piece for p in proto.pieces]):
        piece = proto.pieces.add()
        piece.piece, piece.score, piece.type = twin, 0.0, model_pb2.ModelProto.SentencePiece.USER_DEFINED
    with open(model_path, "wb") as f:
        f.write(proto.SerializeToString())
    with open(os.path.splitext(model_path)[0] + ".vocab", "w") as f:
        f.write("".join(f"{p.piece}\t{p.score:g}\n" for p in proto.pieces))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("--size", type=int, default=257, help="learnt pieces, the full stop included")
    args = ap.parse_args()
    model = os.path.join(args.corpus, "vocab")
    spm.SentencePieceTrainer.train(
        input=os.path.join(args.corpus, "train.txt"), model_prefix=model,
        vocab_size=args.size, model_type="unigram", character_coverage=1.0, bos_id=-1, eos_id=-1,
        unk_id=0, num_threads=1, minloglevel=2, user_defined_symbols=["."])
    add_capitals(model + ".model")
    p, _, _ = pieces(model + ".model")
    print(f"vocab: {len(p)} pieces, e.g. {' '.join(p[1:20])} … {' '.join(p[-30:-20])}")


if __name__ == "__main__":
    main()
