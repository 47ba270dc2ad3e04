// The Fix panel's text without the page: the delivered text cut into word tokens, the chips
// (units) they make around the saved fixes, the words the dictionary changed, the selection's
// rules, what a save sends, and the text with the fixes applied.
import type { AppliedChange } from "../../bindings";

/** A selection and a correction hold at most this many words. */
export const FIX_MAX_WORDS = 4;

export type Token = { raw: string; start: number; lead: string; core: string; tail: string };
export type Range = { start: number; end: number };
export type SavedFix<S = unknown> = Range & { written: string; saved: S };
export type Unit<S = unknown> = Range & { fix?: SavedFix<S>; gap: string };

const WORDLIKE = /[\p{L}\p{N}\p{M}]/u;
const POSSESSIVE = /['\u2019][sS]$/u;

function splitToken(raw: string, start: number): Token {
  const chars = Array.from(raw);
  let first = 0;
  while (first < chars.length && !WORDLIKE.test(chars[first])) first++;
  if (first === chars.length) return { raw, start, lead: raw, core: "", tail: "" };
  let last = chars.length - 1;
  while (!WORDLIKE.test(chars[last])) last--;
  let core = chars.slice(first, last + 1).join("");
  let tail = chars.slice(last + 1).join("");
  // "'s" at the end of a longer core is part of the tail, so "today's" offers "today".
  if (POSSESSIVE.test(core) && Array.from(core).length > 2) {
    tail = core.slice(-2) + tail;
    core = core.slice(0, -2);
  }
  return { raw, start, lead: chars.slice(0, first).join(""), core, tail };
}

/** One token per run of non-space characters, in order; `start` is its index in the text. */
export function tokenize(text: string): Token[] {
  return [...text.matchAll(/\S+/gu)].map((m) => splitToken(m[0], m.index));
}

/** The chips: a saved fix's whole range as one, each other token with a core as one; punctuation-only tokens make gaps. */
export function buildUnits<S>(tokens: readonly Token[], fixes: readonly SavedFix<S>[]): { units: Unit<S>[]; trailingGap: string } {
  const units: Unit<S>[] = [];
  let gap: string[] = [];
  for (let i = 0; i < tokens.length; i++) {
    const fix = fixes.find((f) => f.start === i);
    if (fix) {
      units.push({ start: fix.start, end: fix.end, fix, gap: gap.join(" ") });
      gap = [];
      i = fix.end;
    } else if (tokens[i].core) {
      units.push({ start: i, end: i, gap: gap.join(" ") });
      gap = [];
    } else {
      gap.push(tokens[i].raw);
    }
  }
  return { units, trailingGap: gap.join(" ") };
}

const normalised = (core: string) => core.normalize("NFC").toLowerCase().replace(/\u2019/g, "'");

/** For each token the index of the change whose written words it belongs to (a later change wins), or none. */
export function changedTokens(tokens: readonly Token[], changes: readonly AppliedChange[]): (number | undefined)[] {
  const marks: (number | undefined)[] = tokens.map(() => undefined);
  const cores = tokens.map((t) => normalised(t.core));
  changes.forEach((change, index) => {
    const words = tokenize(change.wrote).map((t) => normalised(t.core)).filter(Boolean);
    if (words.length === 0) return;
    for (let at = 0; at + words.length <= tokens.length; at++) {
      const same = words.every((word, k) => cores[at + k] === word || cores[at + k] === `${word}s`);
      if (same) for (let k = 0; k < words.length; k++) marks[at + k] = index;
    }
  });
  return marks;
}

/** The selection from token a to token b: ordered, widened over every saved fix it overlaps, then cut to four tokens. */
export function selectionRange(a: number, b: number, fixes: readonly Range[]): Range {
  let start = Math.min(a, b);
  let end = Math.max(a, b);
  for (let grown = true; grown;) {
    grown = false;
    for (const f of fixes) {
      if (f.start <= end && f.end >= start && (f.start < start || f.end > end)) {
        start = Math.min(start, f.start);
        end = Math.max(end, f.end);
        grown = true;
      }
    }
  }
  return { start, end: Math.min(end, start + FIX_MAX_WORDS - 1) };
}

/** The heard words of a range: its tokens' cores joined by single spaces. */
export function heardText(tokens: readonly Token[], range: Range): string {
  return tokens.slice(range.start, range.end + 1).map((t) => t.core).filter(Boolean).join(" ");
}

/** What the input starts with: the written form of the fix covering exactly the range, else the heard words. */
export function initialValue(tokens: readonly Token[], range: Range, fixes: readonly SavedFix[]): string {
  const exact = fixes.find((f) => f.start === range.start && f.end === range.end);
  return exact ? exact.written : heardText(tokens, range);
}

export function wordCount(text: string): number {
  return text.split(/\s+/u).filter(Boolean).length;
}

export type SaveContext = { sentenceStart: boolean; before: string | null; after: string | null };

/** Whether the range begins a sentence, and the neighbouring words the core may join to the fix. */
export function saveContext(tokens: readonly Token[], range: Range): SaveContext {
  const previous = tokens[range.start - 1];
  const next = tokens[range.end + 1];
  const first = tokens[range.start];
  const last = tokens[range.end];
  const sentenceStart = !previous || /[.!?\u2026]$/u.test(previous.raw);
  const before = previous && previous.core && !previous.tail && !first.lead ? previous.core : null;
  const after = next && next.core && !next.lead && !last.tail ? next.core : null;
  return { sentenceStart, before, after };
}

/** The form a chip shows after a save: the value, with its first letter raised at a sentence start where the heard word had one. */
export function writtenForm(value: string, sentenceStart: boolean, firstCore: string): string {
  if (!sentenceStart || !/^\p{Lu}/u.test(firstCore)) return value;
  if (!/^\p{Ll}/u.test(value)) return value;
  const [first, ...rest] = Array.from(value);
  if (rest.some((c) => /\p{Lu}/u.test(c))) return value;
  return first.toUpperCase() + rest.join("");
}

/** The saved fixes after `fix` is saved: it replaces every fix it overlaps. */
export function withFix<S>(fixes: readonly SavedFix<S>[], fix: SavedFix<S>): SavedFix<S>[] {
  return [...fixes.filter((f) => f.end < fix.start || f.start > fix.end), fix].sort((x, y) => x.start - y.start);
}

/** The text with the fixes applied in text order, each over its first core's start to its last core's end. */
export function fixedText(text: string, tokens: readonly Token[], fixes: readonly SavedFix[]): string {
  let out = "";
  let at = 0;
  for (const fix of [...fixes].sort((x, y) => x.start - y.start)) {
    const first = tokens[fix.start];
    const last = tokens[fix.end];
    const from = first.start + first.lead.length;
    const to = last.start + last.lead.length + last.core.length;
    if (from < at) continue;
    out += text.slice(at, from) + fix.written;
    at = to;
  }
  return out + text.slice(at);
}
