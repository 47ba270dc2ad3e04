"""Records the hub tokenizer's ids for the chat model's reference texts (make reference).

Runs the hub's own implementation (transformers, in a Python environment of its own that CI never
makes) on every text of engine/tools/tests/data/chat_reference_texts.txt (one text a line, "\\n"
standing for a newline) and writes the ids to engine/tools/tests/data/chat_reference.json, which
the real-model tests compare the engine's tokenizer with.
Usage: python make_chat_reference.py [repository]
"""
import json
import sys
from pathlib import Path

from transformers import AutoTokenizer

HERE = Path(__file__).resolve().parent.parent / "engine" / "tools" / "tests" / "data"
REPO = sys.argv[1] if len(sys.argv) > 1 else "HuggingFaceTB/SmolLM2-135M-Instruct"


def main():
    texts = [line.replace("\\n", "\n") for line in (HERE / "chat_reference_texts.txt").read_text().splitlines() if line]
    tokenizer = AutoTokenizer.from_pretrained(REPO)
    cases = [{"text": t, "ids": tokenizer(t, add_special_tokens=False).input_ids} for t in texts]
    lines = ",\n".join("  " + json.dumps(c, ensure_ascii=False) for c in cases)
    (HERE / "chat_reference.json").write_text(f'{{"repository": {json.dumps(REPO)}, "tokens": [\n{lines}\n]}}\n')
    print(f"{len(cases)} texts written to {HERE / 'chat_reference.json'}")


if __name__ == "__main__":
    main()
