// The mode the user uses most over the latest dictations: the newest 60 that name a known mode,
// at least 10 of them, and a lead of more than a fifth over the next mode.
import type { HistoryEntry, LLMPrompt } from "../../bindings";

export type MostUsed = { mode: LLMPrompt; count: number; total: number };

export function mostUsedMode(entries: readonly HistoryEntry[], prompts: readonly LLMPrompt[]): MostUsed | undefined {
  if (entries.length === 0 || prompts.length === 0) return undefined;
  const counts = new Map<string, number>();
  let matched = 0;
  for (const entry of entries) {
    if (matched >= 60) break;
    let mode: LLMPrompt | undefined;
    if (entry.post_process_prompt_id) mode = prompts.find((p) => p.id === entry.post_process_prompt_id);
    else if (entry.post_processed_text?.trim() && entry.post_process_prompt) mode = prompts.find((p) => p.prompt === entry.post_process_prompt);
    if (!mode) continue;
    matched += 1;
    counts.set(mode.id, (counts.get(mode.id) ?? 0) + 1);
  }
  if (matched < 10) return undefined;
  const ranked = [...counts.entries()].sort((a, b) => b[1] - a[1]);
  const [topId, c1] = ranked[0];
  const c2 = ranked[1]?.[1] ?? 0;
  if (!(c1 - c2 > 0.2 * c1)) return undefined;
  return { mode: prompts.find((p) => p.id === topId)!, count: c1, total: matched };
}
