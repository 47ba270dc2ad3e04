// When the main window opens: whether a release note stands in the way, and which weekly recap
// (if any) to show, from the settings, the week's figures and the dictation statistics.
import type { AppSettings, DictationStats, WeeklyRecapStats } from "../../bindings";
import { commands } from "../../bindings";
import { shell } from "../../foundation";
import { dueReleaseNote } from "../../stores/releaseNotes";

export const RECAP_INTERVAL_S = 604_800;
export type RecapKind = "recap" | "quietWeek" | "none";

export function recapKind(wordsDictated: number, stats: Pick<DictationStats, "total_sessions" | "words_this_week"> | undefined): RecapKind {
  if (wordsDictated > 0) return "recap";
  if (!stats || stats.total_sessions === 0) return "none";
  return stats.words_this_week === 0 ? "quietWeek" : "none";
}

/** Whether the recap is due at `now` (whole Unix seconds): seven days after it was last dismissed. */
export function recapDue(lastShown: number | null | undefined, now: number): boolean {
  return lastShown == null || now - lastShown >= RECAP_INTERVAL_S;
}

/** True when the what's-new dialog takes this load, or the version cannot be read. */
export async function releaseNoteBlocks(settings: AppSettings): Promise<boolean> {
  if (!settings.show_whats_new_on_update) return false;
  try {
    const version = await shell.appVersion();
    return !version || dueReleaseNote(version, settings.whats_new_last_seen_version) !== undefined;
  } catch {
    return true;
  }
}

export type RecapPlan = { kind: Exclude<RecapKind, "none">; stats: WeeklyRecapStats };

/** The recap to show at `now`, or undefined; any failure shows nothing. */
export async function planRecap(settings: AppSettings, now: number): Promise<RecapPlan | undefined> {
  if (settings.weekly_recap_enabled === false) return undefined;
  if (!recapDue(settings.last_weekly_recap_shown, now)) return undefined;
  try {
    if (await releaseNoteBlocks(settings)) return undefined;
    const week = await commands.getWeeklyRecapStats();
    if (week.status !== "ok") return undefined;
    if (week.data.words_dictated === 0 && !settings.bindings?.["transcribe"]?.current_binding) return undefined;
    let kind: RecapKind = "recap";
    if (week.data.words_dictated === 0) {
      const stats = await commands.getDictationStats();
      if (stats.status !== "ok") return undefined;
      kind = recapKind(0, stats.data);
    }
    if (kind === "none") return undefined;
    try {
      const shown = await commands.showMainWindowCommand();
      if (shown.status !== "ok") throw shown.error;
    } catch (error) {
      console.warn("Failed to show main window for weekly recap:", error);
    }
    return { kind, stats: week.data };
  } catch {
    return undefined;
  }
}

/** A recording's time as relative wording (a day back reads "yesterday"), or the full date if that fails. */
export function relativeTime(modifiedAt: number, now: number, language: string): string {
  if (!Number.isFinite(modifiedAt)) return String(modifiedAt);
  const seconds = Math.floor(modifiedAt) - Math.floor(now);
  const ago = -seconds;
  const days = Math.floor(ago / 86400);
  try {
    const format = new Intl.RelativeTimeFormat(language, { numeric: "auto" });
    if (ago < 60) return format.format(seconds, "second");
    if (ago < 3600) return format.format(-Math.floor(ago / 60), "minute");
    if (ago < 86400) return format.format(-Math.floor(ago / 3600), "hour");
    if (days < 7) return format.format(-days, "day");
    if (days < 30) return format.format(-Math.floor(days / 7), "week");
    if (days < 365) return format.format(-Math.floor(days / 30), "month");
    return format.format(-Math.floor(days / 365), "year");
  } catch (error) {
    console.error("Failed to format relative time:", error);
    try {
      return new Intl.DateTimeFormat(language, { year: "numeric", month: "long", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(new Date(modifiedAt * 1000));
    } catch {
      return String(modifiedAt);
    }
  }
}
