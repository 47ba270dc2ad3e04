"""Records the hub tokenizer's ids for the chat model's reference texts (make reference).

Runs the hub's own implementation (transformers, in a Python environment of its own that CI never
makes) on every text of engine/tools/tests/data/chat_reference_texts.txt (one text a line, "\\n"
standing for a newline) and on the conversations of CHATS (the model's chat template with the
generation prompt), and writes the ids and prompts to engine/tools/tests/data/chat_reference.json,
which the real-model tests compare the engine's tokenizer and template renderer with.
Usage: python make_chat_reference.py [repository]
"""
import json
import sys
from pathlib import Path

from transformers import AutoTokenizer

HERE = Path(__file__).resolve().parent.parent / "engine" / "tools" / "tests" / "data"
REPO = sys.argv[1] if len(sys.argv) > 1 else "HuggingFaceTB/SmolLM2-135M-Instruct"


EDITOR = ("You edit dictated text. Remove fillers and false starts, apply self-corrections, keep the "
          "speaker's words otherwise, and reply with the edited text only.")
CHATS = [
    [{"role": "user", "content": "Write a reply saying I'll be late"}],
    [{"role": "system", "content": EDITOR},
     {"role": "user", "content": "um so I think we should uh meet on Tuesday no wait Wednesday at 3 pm"}],
    [{"role": "system", "content": "Answer in one sentence."},
     {"role": "user", "content": "Who wrote Things Fall Apart?"},
     {"role": "assistant", "content": "Chinua Achebe wrote it in 1958."},
     {"role": "user", "content": "And when was he born?"}],
]


def main():
    texts = [line.replace("\\n", "\n") for line in (HERE / "chat_reference_texts.txt").read_text().splitlines() if line]
    tokenizer = AutoTokenizer.from_pretrained(REPO)
    cases = [{"text": t, "ids": tokenizer(t, add_special_tokens=False).input_ids} for t in texts]
    chats = []
    for messages in CHATS:
        prompt = tokenizer.apply_chat_template(messages, tokenize=False, add_generation_prompt=True)
        ids = tokenizer(prompt, add_special_tokens=False).input_ids
        chats.append({"messages": messages, "prompt": prompt, "ids": ids})
    lines = ",\n".join("  " + json.dumps(c, ensure_ascii=False) for c in cases)
    chat_lines = ",\n".join("  " + json.dumps(c, ensure_ascii=False) for c in chats)
    (HERE / "chat_reference.json").write_text(
        f'{{"repository": {json.dumps(REPO)}, "tokens": [\n{lines}\n],\n "chats": [\n{chat_lines}\n]}}\n')
    print(f"{len(cases)} texts and {len(chats)} conversations written to {HERE / 'chat_reference.json'}")


if __name__ == "__main__":
    main()
