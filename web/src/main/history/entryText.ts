// The texts of a history entry as the History page shows them: its versions, the matches of the
// search words (accent- and case-insensitive), the download's file name and the plain-text form
// of an answer.
import type { HistoryEntry } from "../../bindings";

export type VersionId = "current" | "before" | "spoken";
export type Version = { id: VersionId; text: string };

const blank = (text: string | null | undefined) => !text || !text.trim();

export function entryVersions(entry: HistoryEntry): Version[] {
  const processed = !blank(entry.post_processed_text);
  const current = processed ? (entry.post_processed_text as string) : entry.transcription_text;
  const versions: Version[] = [{ id: "current", text: current }];
  const before = entry.before_voice_edit;
  if (processed && entry.edited_by_voice && !blank(before) && before !== current && before !== entry.transcription_text) {
    versions.push({ id: "before", text: before as string });
  }
  if (processed && entry.transcription_text !== current) versions.push({ id: "spoken", text: entry.transcription_text });
  return versions;
}

export function versionLabelKey(id: VersionId, entry: HistoryEntry): string {
  if (id === "before") return "settings.history.versionBeforeVoiceEdit";
  if (id === "spoken") return "settings.history.original";
  return entry.edited_by_voice ? "settings.history.versionEdited" : "settings.history.polished";
}

const isMark = (code: number) => code >= 0x300 && code <= 0x36f;

/** The folded text and, for each of its characters (UTF-16 units), the index of its source unit. */
export function foldText(text: string): { folded: string; source: number[] } {
  let folded = "";
  const source: number[] = [];
  let at = 0;
  for (const ch of text) {
    for (const part of ch.normalize("NFD")) {
      if (isMark(part.codePointAt(0) ?? 0)) continue;
      const lower = part.toLowerCase();
      folded += lower;
      for (let i = 0; i < lower.length; i++) source.push(at);
    }
    at += ch.length;
  }
  return { folded, source };
}

/** The committed query's words, at most 8. */
export function highlightWords(query: string): string[] {
  return query.split(/\s+/).filter(Boolean).slice(0, 8);
}

/** The merged source ranges [start, end) of every occurrence of the words in `text`. */
export function matchRanges(text: string, words: readonly string[]): [number, number][] {
  const { folded, source } = foldText(text);
  const ranges: [number, number][] = [];
  for (const word of words) {
    const needle = foldText(word).folded;
    if (!needle) continue;
    for (let at = folded.indexOf(needle); at >= 0; at = folded.indexOf(needle, at + 1)) {
      const start = source[at];
      const last = source[at + needle.length - 1];
      let end = last + (text.codePointAt(last)! > 0xffff ? 2 : 1);
      while (end < text.length && isMark(text.charCodeAt(end))) end++;
      ranges.push([start, end]);
    }
  }
  ranges.sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  const merged: [number, number][] = [];
  for (const range of ranges) {
    const last = merged[merged.length - 1];
    if (last && range[0] <= last[1]) last[1] = Math.max(last[1], range[1]);
    else merged.push([...range]);
  }
  return merged;
}

/** The version a card opens on: the one with the most matches when searching and there is a choice. */
export function initialVersion(versions: readonly Version[], words: readonly string[]): VersionId {
  if (words.length === 0 || versions.length < 2) return "current";
  let best = versions[0];
  let bestCount = matchRanges(best.text, words).length;
  for (const v of versions.slice(1)) {
    const count = matchRanges(v.text, words).length;
    if (count > bestCount) {
      best = v;
      bestCount = count;
    }
  }
  return best.id;
}

const two = (n: number) => String(n).padStart(2, "0");

/** "vireth-<slug>-<date>", or "vireth-<date>-<hhmm>" for a text without words (local time). */
export function downloadName(text: string, timestamp: number): string {
  const when = new Date(timestamp * 1000);
  const date = `${when.getFullYear()}-${two(when.getMonth() + 1)}-${two(when.getDate())}`;
  const words = text.split(/\s+/).slice(0, 6).map((w) => w.toLowerCase().replace(/[^\p{L}\p{N}-]/gu, "")).filter(Boolean);
  let slug = "";
  for (const word of words) {
    const next = slug ? `${slug}-${word}` : word;
    if (next.length > 40) {
      if (!slug) slug = word.slice(0, 40);
      break;
    }
    slug = next;
  }
  slug = slug.replace(/-+/g, "-").replace(/^-+|-+$/g, "");
  return slug ? `vireth-${slug}-${date}` : `vireth-${date}-${two(when.getHours())}${two(when.getMinutes())}`;
}

/** How many exchanges an answer's thread holds; a thread that is not a JSON array holds none. */
export function threadLength(thread: string | null | undefined): number {
  if (!thread) return 0;
  try {
    const value = JSON.parse(thread);
    return Array.isArray(value) ? value.length : 0;
  } catch {
    return 0;
  }
}
