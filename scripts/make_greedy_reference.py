"""Records the hub implementation's greedy replies to the program's own prompt forms (make reference).

Runs `vireth-chat-prompt-forms` (the conversations that the AI editor, Write and Ask send to the
local model server, built by the program's code), then the hub's own implementation
(transformers, CPU, float32, greedy, in the reference environment that CI never makes) on each:
the model's chat template with the generation prompt, then for a reply that is a JSON object the
object's opening that the server writes before the model's first value, and 32 tokens chosen
greedily, or fewer when the model ends its turn. For each step it records the chosen id and the
margin between the two best logits (the server may choose otherwise only where that margin is
small). Writes engine/tools/tests/data/greedy_reference.json.
Usage: python make_greedy_reference.py PROMPT_FORMS_PROGRAM [repository]
"""
import json
import subprocess
import sys
from pathlib import Path

import torch
from transformers import AutoModelForCausalLM, AutoTokenizer

OUT = Path(__file__).resolve().parent.parent / "engine" / "tools" / "tests" / "data" / "greedy_reference.json"
STEPS = 32


def object_lead(keys):
    """The text the server writes before the model's first value of a JSON object reply."""
    if len(keys) != 1:
        raise SystemExit(f"make_greedy_reference: a reply object of {len(keys)} members is not recorded")
    return "{" + json.dumps(keys[0]) + ': "'


@torch.no_grad()
def greedy(model, ids, ends):
    """The greedy continuation of `ids`: the chosen ids (the end of the turn not among them), the
    top-2 margin at every step (the step that chose the end included) and whether the turn ended."""
    out, margins = [], []
    past = None
    step_input = torch.tensor([ids])
    for _ in range(STEPS):
        result = model(input_ids=step_input, past_key_values=past, use_cache=True)
        past = result.past_key_values
        logits = result.logits[0, -1].float()
        best = torch.topk(logits, 2)
        margins.append(round(float(best.values[0] - best.values[1]), 5))
        chosen = int(best.indices[0])
        if chosen in ends:
            return out, margins, True
        out.append(chosen)
        step_input = torch.tensor([[chosen]])
    return out, margins, False


def main():
    program = sys.argv[1]
    repo = sys.argv[2] if len(sys.argv) > 2 else "HuggingFaceTB/SmolLM2-135M-Instruct"
    forms = json.loads(subprocess.run([program], check=True, capture_output=True, text=True).stdout)["forms"]
    torch.set_num_threads(4)
    tokenizer = AutoTokenizer.from_pretrained(repo)
    model = AutoModelForCausalLM.from_pretrained(repo, torch_dtype=torch.float32).eval()
    # The server ends a reply at any control token, as the hub's special tokens are.
    ends = set(tokenizer.all_special_ids)
    records = []
    for form in forms:
        prompt = tokenizer.apply_chat_template(form["messages"], tokenize=False, add_generation_prompt=True)
        prompt_ids = tokenizer(prompt, add_special_tokens=False).input_ids
        lead_ids = []
        if "object_keys" in form:
            lead_ids = tokenizer(object_lead(form["object_keys"]), add_special_tokens=False).input_ids
        ids, margins, ended = greedy(model, prompt_ids + lead_ids, ends)
        record = dict(form)
        record.update(prompt_ids=prompt_ids, lead_ids=lead_ids, ids=ids, margins=margins, ended=ended)
        records.append(record)
        close = sum(m < 0.1 for m in margins)
        print(f"{form['name']}: {len(prompt_ids)} prompt tokens, {len(ids)} chosen, {close} close steps: "
              f"{tokenizer.decode(ids)!r}")
    lines = ",\n".join("  " + json.dumps(r, ensure_ascii=False) for r in records)
    OUT.write_text(f'{{"repository": {json.dumps(repo)}, "dtype": "float32", "steps": {STEPS}, "forms": [\n{lines}\n]}}\n')
    print(f"{len(records)} greedy replies written to {OUT}")


if __name__ == "__main__":
    main()
