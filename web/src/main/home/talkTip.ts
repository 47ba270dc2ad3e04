// Home's talk tip: one tip a day, the first in order whose condition holds and that was never
// shown, from what the latest history entries and the use marks tell about the user.
import type { HistoryEntry } from "../../bindings";

export const TIP_CODES = ["talk", "highlight", "write", "ask", "scratch", "listen", "screen", "scroll"] as const;
export type TipCode = (typeof TIP_CODES)[number];

export type TipFacts = {
  dictations: number;
  editedByVoice: boolean;
  written: boolean;
  scratched: boolean;
  asked: boolean;
  listened: boolean;
  screen: boolean;
};

export function tipFacts(entries: readonly HistoryEntry[], marks: (key: string) => string | null): TipFacts {
  return {
    dictations: entries.length,
    editedByVoice: entries.some((e) => e.edited_by_voice),
    written: entries.some((e) => e.origin === "written"),
    scratched: entries.some((e) => e.scratched),
    asked: marks("vireth.used.ask") === "1",
    listened: marks("vireth.used.voice") === "1",
    screen: marks("vireth.used.screen") === "1",
  };
}

const CONDITIONS: Record<TipCode, (f: TipFacts) => boolean> = {
  talk: (f) => f.dictations >= 3 && !f.editedByVoice && !f.written,
  highlight: (f) => f.editedByVoice,
  write: (f) => f.editedByVoice && !f.written,
  ask: (f) => f.written,
  scratch: (f) => f.dictations >= 10 && !f.scratched,
  listen: (f) => f.asked && !f.listened,
  screen: (f) => f.listened && !f.screen,
  scroll: (f) => f.screen,
};

export function chooseTip(facts: TipFacts, shown: readonly string[]): TipCode | undefined {
  return TIP_CODES.find((code) => !shown.includes(code) && CONDITIONS[code](facts));
}

/** Whole days since 1970 in local time. */
export function localDay(now: Date): number {
  return Math.floor((now.getTime() - now.getTimezoneOffset() * 60000) / 86400000);
}

export const isTipCode = (code: string | undefined): code is TipCode => (TIP_CODES as readonly string[]).includes(code ?? "");
