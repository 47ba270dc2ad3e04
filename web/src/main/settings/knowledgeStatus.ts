// Settings > Knowledge without the page: sizes, dates, progress and the "newer version" check.
import type { AvailablePack, InstalledPack } from "../../bindings";

/** Bytes as whole megabytes (10^6 bytes), never below 0. */
export function megabytes(bytes: number): number {
  return Math.max(0, Math.round(bytes / 1e6));
}

/** The bar's percentage: 0 without a known total, at most 100. */
export function progressPercent(done: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, (done / total) * 100);
}

/** A date that begins "YYYY-MM-DD" as day, month name and year, computed in UTC; anything else unchanged. */
export function knowledgeDate(text: string, language: string): string {
  const m = /^(\d{4})-(\d{2})-(\d{2})/.exec(text);
  if (!m) return text;
  try {
    const [year, month, day] = [Number(m[1]), Number(m[2]), Number(m[3])];
    const date = new Date(Date.UTC(year, month - 1, day));
    // A day or month out of range would roll over into another date.
    if (date.getUTCMonth() !== month - 1 || date.getUTCDate() !== day) return text;
    return new Intl.DateTimeFormat(language, { day: "numeric", month: "long", year: "numeric", timeZone: "UTC" }).format(date);
  } catch {
    return text;
  }
}

/** An available pack of the same language was built on a later date. Dates compare as their YYYY-MM-DD start. */
export function newerAvailable(pack: InstalledPack, available: readonly AvailablePack[]): boolean {
  const day = (s: string) => s.slice(0, 10);
  return available.some((a) => a.lang === pack.lang && day(a.built) > day(pack.built));
}

/** The name of a language in the interface language, or its code when none is known. */
export function languageName(code: string, language: string): string {
  try {
    const name = new Intl.DisplayNames([language], { type: "language", fallback: "none" }).of(code);
    return name || code;
  } catch {
    return code;
  }
}
