// Home's greeting: the period of the day by the local hour, when it next changes, and the line
// under the title, chosen from the statistics and the learned-words data.
import type { DictationStats, YourVireth } from "../../bindings";

export type DayPeriod = "morning" | "afternoon" | "evening" | "late";

export function dayPeriod(hour: number): DayPeriod {
  if (hour >= 5 && hour <= 11) return "morning";
  if (hour >= 12 && hour <= 16) return "afternoon";
  if (hour >= 17) return "evening";
  return "late";
}

const BOUNDARIES = [0, 5, 12, 17];

/** Milliseconds from `now` until 500 ms after the next period boundary (0, 5, 12 or 17 o'clock, local). */
export function msUntilNextPeriod(now: Date): number {
  const next = new Date(now);
  const hour = BOUNDARIES.find((h) => h > now.getHours());
  if (hour === undefined) {
    next.setDate(next.getDate() + 1);
    next.setHours(0, 0, 0, 0);
  } else {
    next.setHours(hour, 0, 0, 0);
  }
  return next.getTime() - now.getTime() + 500;
}

export function greetingKey(period: DayPeriod, name: string | null | undefined): { key: string; name?: string } {
  const trimmed = (name ?? "").trim();
  return trimmed ? { key: `home.greeting.named.${period}`, name: trimmed } : { key: `home.greeting.plain.${period}` };
}

export type GreetingLine =
  | { kind: "wordsToday"; words: number; minutes?: number }
  | { kind: "streak"; days: number }
  | { kind: "noFixes"; percent: number }
  | { kind: "knownWords"; words: number }
  | { kind: "ready" };

/** The line under the title; undefined until both answers are in (a failed one counts as in, empty). */
export function greetingLine(stats: DictationStats | null | undefined, learned: YourVireth | null | undefined): GreetingLine {
  if (stats && stats.words_today >= 50) {
    const minutes = Math.round(stats.words_today / 40);
    return minutes >= 1 ? { kind: "wordsToday", words: stats.words_today, minutes } : { kind: "wordsToday", words: stats.words_today };
  }
  if (stats && stats.current_streak_days >= 3 && !stats.is_at_risk) return { kind: "streak", days: stats.current_streak_days };
  if (learned?.percent != null && learned.percent >= 70) return { kind: "noFixes", percent: learned.percent };
  if (learned && learned.words >= 1) return { kind: "knownWords", words: learned.words };
  return { kind: "ready" };
}
