// The arithmetic of Home's statistics cards: the streak's milestones and countdown, the peak
// hour's leader, runner-up and lead, the hour chart's bars and the learned-words rate tile.
import type { DictationStats, YourVireth } from "../../bindings";

const MILESTONES = [3, 7, 14, 30, 60, 75, 100, 120, 150, 180, 210, 240, 270, 300, 330, 365];
const CONTEXT_DAYS = new Set([0, 1, ...MILESTONES]);
// After the year, the hundreds from 500 on: day 400 comes too soon after day 365 to be one, and a
// 400-day streak counts down to day 500.
const FIRST_HUNDRED_AFTER_YEAR = 500;

export function isMilestone(days: number): boolean {
  return MILESTONES.includes(days) || (days >= FIRST_HUNDRED_AFTER_YEAR && days % 100 === 0);
}

/** The next milestone above `days`. */
export function nextMilestone(days: number): number {
  return MILESTONES.find((m) => m > days) ?? Math.max(FIRST_HUNDRED_AFTER_YEAR, (Math.floor(days / 100) + 1) * 100);
}

export type StreakView = {
  figure: number;
  milestoneDay: boolean;
  countdown?: { current: number; count: number; target: number; targetKey: string };
  longest?: number;
  context: { key: string; days?: number; milestone: boolean };
  flame: "grey" | "dim" | "lit";
  glow: 0 | 1 | 2 | 3;
};

const TARGET_KEYS: Record<number, string> = { 7: "firstWeek", 30: "firstMonth", 100: "hundred" };

export function streakView(stats: Pick<DictationStats, "current_streak_days" | "longest_streak_days" | "is_at_risk" | "just_reset">): StreakView {
  const d = stats.current_streak_days;
  const reset = stats.just_reset && d === 0;
  const atRisk = stats.is_at_risk;
  const milestoneDay = !atRisk && !reset && isMilestone(d);
  const figure = reset ? 0 : d;
  let countdown: StreakView["countdown"];
  if (!milestoneDay && !reset && d >= 1) {
    const target = nextMilestone(d);
    countdown = { current: d, count: target - d, target, targetKey: TARGET_KEYS[target] ?? "day" };
  }
  let context: StreakView["context"];
  if (reset) context = { key: "home.streak.context.reset", milestone: false };
  else if (atRisk) context = { key: "home.streak.context.atRisk", days: d, milestone: false };
  else if (CONTEXT_DAYS.has(d)) context = { key: `home.streak.context.day${d}`, milestone: isMilestone(d) };
  else if (d > 365) context = { key: "home.streak.context.beyond", days: d, milestone: isMilestone(d) };
  else context = { key: "home.streak.context.running", days: d, milestone: false };
  const glow = d < 3 ? 0 : d < 14 ? 1 : d < 60 ? 2 : 3;
  return {
    figure,
    milestoneDay,
    countdown,
    longest: stats.longest_streak_days > figure ? stats.longest_streak_days : undefined,
    context,
    flame: reset ? "grey" : atRisk ? "dim" : "lit",
    glow,
  };
}

const counted = (v: number) => (Number.isFinite(v) && v > 0 ? v : 0);

/** The earliest hour with the largest count above 0, and the same among the other hours. */
export function leaders(hours: readonly number[]): { leader?: number; runnerUp?: number } {
  const best = (skip?: number) => {
    let at: number | undefined;
    hours.forEach((raw, h) => {
      const v = counted(raw);
      if (h !== skip && v > 0 && (at === undefined || v > counted(hours[at]))) at = h;
    });
    return at;
  };
  const leader = best();
  return { leader, runnerUp: leader === undefined ? undefined : best(leader) };
}

/** How much more the peak hour has than the runner-up, in whole per cent; undefined unless above 0. */
export function peakLead(stats: Pick<DictationStats, "most_productive_hour" | "hourly_word_distribution">): number | undefined {
  const peak = stats.most_productive_hour;
  const { runnerUp } = leaders(stats.hourly_word_distribution);
  if (peak == null || runnerUp === undefined) return undefined;
  const other = counted(stats.hourly_word_distribution[runnerUp]);
  if (!(other > 0)) return undefined;
  const lead = Math.round((counted(stats.hourly_word_distribution[peak]) / other - 1) * 100);
  return lead > 0 ? lead : undefined;
}

export const CHART = { barWidth: 12, step: 20, plot: 44 } as const;

/** The 24 bars' heights in picture units: at least 3, the largest count filling the plot. */
export function barHeights(hours: readonly number[]): number[] {
  const values = Array.from({ length: 24 }, (_, h) => counted(hours[h] ?? 0));
  const top = Math.max(...values);
  return values.map((v) => (top > 0 ? Math.max(3, (v / top) * CHART.plot) : 3));
}

export type RateTile =
  | { kind: "rate"; percent: number; fill: number; clean: number; checked: number; before?: number }
  | { kind: "toGo"; left: number; fill: number; counted: number; total: 20 };

export function rateTile(learned: YourVireth): RateTile {
  if (learned.percent != null) {
    return { kind: "rate", percent: learned.percent, fill: Math.min(1, Math.max(0, learned.percent / 100)), clean: learned.clean,
      checked: learned.checked, before: learned.before_percent ?? undefined };
  }
  return { kind: "toGo", left: Math.max(1, 20 - learned.checked), fill: Math.min(1, Math.max(0, learned.checked / 20)),
    counted: Math.min(learned.checked, 20), total: 20 };
}

/** The learned words of `latest` not in the stored list, when the count rose since it was stored. */
export function newLearnedWords(learned: YourVireth, seen: { words: number; latest: string[] } | undefined): string[] {
  if (!seen || learned.words <= seen.words) return [];
  return learned.latest.filter((w) => !seen.latest.includes(w));
}

export const PILL_GAP_PX = 4;

/** How many pills, in order, fit on one line of `available` pixels with 4 px between them; at least one. */
export function pillsThatFit(widths: readonly number[], available: number): number {
  let used = 0;
  let shown = 0;
  for (const width of widths) {
    used += (shown > 0 ? PILL_GAP_PX : 0) + width;
    if (used > available) break;
    shown++;
  }
  return Math.max(1, Math.min(shown, widths.length));
}

/** The learned card's two tiles stack when a label on one line is wider than two lines at half the card less 48 px. */
export function tilesStack(labelWidths: readonly number[], cardWidth: number): boolean {
  const line = cardWidth / 2 - 48;
  return labelWidths.some((width) => width > 2 * line);
}
