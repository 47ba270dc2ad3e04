// Settings > Dictionary without the page: which entries a search shows, the words file's name,
// and the toast an import gives.
import type { DictionaryRow, ImportCounts } from "../../bindings";

/**
 * One word of the list: every entry that writes it, newest first. A word typed here and saved
 * again from a fix (with the form the engine heard) is one word to the user, so it is one row.
 */
export type WordGroup = { right: string; rows: DictionaryRow[] };

/** The entries grouped by their written form, in the order each word first appears. */
export function groupByWord(rows: readonly DictionaryRow[]): WordGroup[] {
  const groups = new Map<string, WordGroup>();
  for (const row of rows) {
    const group = groups.get(row.entry.right);
    if (group) group.rows.push(row);
    else groups.set(row.entry.right, { right: row.entry.right, rows: [row] });
  }
  return [...groups.values()];
}

/** The rows a search shows: all for a blank search, else those whose written or heard form holds it (any case). */
export function matchingRows(rows: readonly DictionaryRow[], search: string): DictionaryRow[] {
  const wanted = search.trim().toLowerCase();
  if (!wanted) return [...rows];
  return rows.filter(({ entry }) =>
    entry.right.toLowerCase().includes(wanted) || (entry.wrong ?? "").toLowerCase().includes(wanted));
}

const two = (n: number) => String(n).padStart(2, "0");

/** "vireth-words-YYYY-MM-DD.json" for the local date of `now`. */
export function wordsFileName(now: Date): string {
  return `vireth-words-${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}.json`;
}

export type Sentence = { key: string; count?: number };

/** The sentences of the one toast an import that worked gives, in order. */
export function importSentences({ added, skipped }: ImportCounts): Sentence[] {
  const base = "settings.dictionary.";
  if (added <= 0 && skipped <= 0) return [{ key: `${base}importEmpty` }];
  if (added <= 0) return [{ key: `${base}importNothingNew`, count: skipped }];
  const sentences: Sentence[] = [{ key: `${base}importAdded`, count: added }];
  if (skipped > 0) sentences.push({ key: `${base}importAlreadyThere`, count: skipped });
  return sentences;
}

/** The error toast's text key for the code of a refused import. */
export function importErrorKey(code: string): string {
  if (code === "not_words_file") return "settings.dictionary.importNotWordsFile";
  if (code === "newer_version") return "settings.dictionary.importNewer";
  return "settings.dictionary.importFailed";
}
