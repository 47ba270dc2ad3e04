// The pure rules of the mode chips: how a text change is drawn word by word, which chip is
// hinted at and when, the caption, and the other built-in modes behind "+n more".
import type { LLMPrompt } from "../../bindings";

export type Chip = "raw" | "clean" | "professional";
export const CHIP_ORDER: Chip[] = ["raw", "clean", "professional"];
export const FADE_MS = 840;
export const HINT_AFTER_SWITCH_MS = 800;
export const HINT_STAYS_RAW_MS = 1500;
export const PULSE_MS = 1200;

/** The words of a text, each with the spaces after it (leading spaces stay with the first word). */
export function splitWords(text: string): string[] {
  return text.split(/(?<=\s)(?=\S)/).filter((w) => w !== "");
}

export type WordPiece = { text: string; change: "same" | "in" | "out" };

/**
 * The old and new words aligned by their longest common subsequence (compared without their
 * trailing spaces): kept words come from the new text, removed ones go out, inserted ones come in.
 */
export function wordChanges(before: string, after: string): WordPiece[] {
  const a = splitWords(before);
  const b = splitWords(after);
  const key = (w: string) => w.trimEnd();
  // lcs[i][j]: the common length of a[i..] and b[j..].
  const lcs = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = a.length - 1; i >= 0; i--) {
    for (let j = b.length - 1; j >= 0; j--) {
      lcs[i][j] = key(a[i]) === key(b[j]) ? lcs[i + 1][j + 1] + 1 : Math.max(lcs[i + 1][j], lcs[i][j + 1]);
    }
  }
  const pieces: WordPiece[] = [];
  let i = 0;
  let j = 0;
  while (i < a.length || j < b.length) {
    if (i < a.length && j < b.length && key(a[i]) === key(b[j])) {
      pieces.push({ text: b[j], change: "same" });
      i++; j++;
    } else if (j < b.length && (i === a.length || lcs[i][j + 1] >= lcs[i + 1][j])) {
      pieces.push({ text: b[j++], change: "in" });
    } else {
      pieces.push({ text: a[i++], change: "out" });
    }
  }
  return pieces;
}

/**
 * The chip that pulses, and how long after its cause: after a switch by itself the next chip in
 * order (wrapping) that has a version, 800 ms later; a chip row that stays raw hints at Clean
 * 1500 ms after it appeared. `switchedTo` is the chip switched to by itself, if any.
 */
export function chipHint(withVersion: Chip[], staysRaw: boolean, switchedTo?: Chip): { chip: Chip; delay: number } | undefined {
  if (staysRaw) return withVersion.includes("clean") ? { chip: "clean", delay: HINT_STAYS_RAW_MS } : undefined;
  if (!switchedTo) return undefined;
  const from = CHIP_ORDER.indexOf(switchedTo);
  for (let step = 1; step < CHIP_ORDER.length; step++) {
    const next = CHIP_ORDER[(from + step) % CHIP_ORDER.length];
    if (withVersion.includes(next)) return { chip: next, delay: HINT_AFTER_SWITCH_MS };
  }
  return undefined;
}

/** The caption's key: three chips shown, or fewer. */
export const captionKey = (chipsShown: number) => (chipsShown >= 3 ? "onboarding.modes.captionThree" : "onboarding.modes.captionTwo");

const CHIPPED_MODES = ["mode_raw", "default_improve_transcriptions", "mode_professional"];

/** The built-in modes the chips do not show, in the settings' order. */
export function otherBuiltinModes(prompts: LLMPrompt[] | undefined): LLMPrompt[] {
  return (prompts ?? []).filter((p) => p.is_builtin === true && !CHIPPED_MODES.includes(p.id));
}

/** The words' size step: four sizes, smaller after 8, 20 and 40 words; one step smaller when the example box follows. */
export function wordsSizeStep(text: string, exampleFollows = false): number {
  const n = text.trim().split(/\s+/).filter(Boolean).length;
  const step = n > 40 ? 3 : n > 20 ? 2 : n > 8 ? 1 : 0;
  return exampleFollows ? Math.min(3, step + 1) : step;
}
