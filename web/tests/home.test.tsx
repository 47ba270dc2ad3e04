// @vitest-environment happy-dom
// Home against the fake bridge: the greeting and its line, the statistics cards' arithmetic, the
// talk tip's choice, and the recent list following the core's events.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { fake } from "./fakeBridge";
import { byTestId, draw, settle, textOf, undrawAll } from "./renderPage";
import { i18n } from "../src/foundation/i18n";
import { entryOf, statsOf } from "./historyFixtures";
import { HomePage } from "../src/main/sections/HomePage";
import { dayPeriod, greetingLine, msUntilNextPeriod } from "../src/main/home/greeting";
import { barHeights, leaders, peakLead, rateTile, streakView } from "../src/main/home/stats";
import { peakCaption } from "../src/main/home/StatsCards";
import { chooseTip, tipFacts } from "../src/main/home/talkTip";
import { settingsStore } from "../src/stores/settingsStore";

const t = i18n.t.bind(i18n);
const initialSettings = settingsStore.getState();

const learnedOf = (over = {}) => ({ words: 0, latest: [], checked: 0, clean: 0, percent: null, before_percent: null, ...over });

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  settingsStore.setState(initialSettings, true);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  undrawAll();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("greeting", () => {
  it.each([[0, "late"], [4, "late"], [5, "morning"], [11, "morning"], [12, "afternoon"], [16, "afternoon"], [17, "evening"], [23, "evening"]] as const)(
    "hour %i is %s", (hour, period) => expect(dayPeriod(hour)).toBe(period));

  it("waits until half a second after the next boundary, across midnight too", () => {
    expect(msUntilNextPeriod(new Date(2026, 5, 1, 4, 59, 0))).toBe(60_500);
    expect(msUntilNextPeriod(new Date(2026, 5, 1, 23, 0, 0))).toBe(3_600_500);
  });

  it.each([
    ["60 words: words today and 2 minutes skipped", { words_today: 60 }, null, "60 words today. That's about 2 minutes of typing you skipped."],
    ["19 words and a 3-day streak", { words_today: 19, current_streak_days: 3 }, null, "3 days in a row. You're building a habit."],
    ["a streak at risk falls through to the rate", { current_streak_days: 5, is_at_risk: true }, { percent: 72 }, "72% of your dictations needed no fixes."],
    ["known words", {}, { words: 1, percent: 60 }, "Vireth knows 1 of your words now."],
  ])("%s", (_, stats, learned, text) => {
    const line = greetingLine(statsOf(stats), learned ? learnedOf(learned) : null);
    const words = line.kind === "wordsToday" ? `${t("home.greeting.line.wordsToday", { count: line.words, words: line.words })} ${t("home.greeting.line.typingSkipped", { count: line.minutes, minutes: line.minutes })}`
      : line.kind === "streak" ? t("home.greeting.line.streak", { count: line.days, days: line.days })
      : line.kind === "noFixes" ? t("home.greeting.line.noFixes", { percent: line.percent })
      : line.kind === "knownWords" ? t("home.greeting.line.knownWords", { count: line.words, words: line.words }) : "ready";
    expect(words).toBe(text);
  });

  it("turns from late to morning at 05:00.5 and reloads the statistics", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    vi.setSystemTime(new Date(2026, 5, 1, 4, 59, 0));
    fake.answer("get_app_settings", { bindings: { transcribe: { id: "transcribe", current_binding: "ctrl+space" } }, push_to_talk: false });
    fake.answer("get_dictation_stats", statsOf());
    fake.answer("get_your_vireth", learnedOf());
    fake.answer("get_history_entries", { entries: [], has_more: false });
    const host = await draw(<HomePage />);
    await settle(10);
    expect(textOf(host, "greeting")).toBe("Working late?");
    expect(textOf(host, "greeting-line")).toBe("Ready when you are. Press Ctrl + Space and start talking.");
    const loads = fake.callsOf("get_dictation_stats").length;
    await settle(60_000);
    expect(textOf(host, "greeting")).toBe("Working late?");
    await settle(499);
    expect(textOf(host, "greeting")).toBe("Good morning.");
    expect(fake.callsOf("get_dictation_stats").length).toBe(loads + 1);
  });
});

describe("statistics cards", () => {
  it.each([
    ["6 days counts to your first week", { current_streak_days: 6 }, { countdown: "Day 6 · 1 day to your first week", pill: false, context: "6 days running. Keep going." }],
    ["7 days is a milestone", { current_streak_days: 7 }, { countdown: undefined, pill: true, context: "7 days straight. A full week without your keyboard." }],
    ["400 counts to day 500", { current_streak_days: 400 }, { countdown: "Day 400 · 100 days to day 500", pill: false, context: "400 days straight. Still your voice. Still no keyboard." }],
    ["500 is a milestone", { current_streak_days: 500 }, { countdown: undefined, pill: true, context: "500 days straight. Still your voice. Still no keyboard." }],
    ["a reset streak", { current_streak_days: 0, just_reset: true, longest_streak_days: 9 }, { countdown: undefined, pill: false, context: "Your streak reset — every streak starts with day one. Let's go again." }],
    ["an at-risk streak", { current_streak_days: 7, is_at_risk: true }, { countdown: "Day 7 · 7 days to day 14", pill: false, context: "Day 7 isn't locked in yet — speak at least once before the day ends to keep it going." }],
  ])("streak: %s", (_, over, want) => {
    const view = streakView(statsOf(over));
    const c = view.countdown;
    const target = c && (c.targetKey === "day" ? t("home.streak.target.day", { n: c.target }) : t(`home.streak.target.${c.targetKey}`));
    expect(c && t("home.streak.countdown", { count: c.count, current: c.current, target })).toBe(want.countdown);
    expect(view.milestoneDay).toBe(want.pill);
    expect(t(view.context.key, { current: view.context.days, n: view.context.days })).toBe(want.context);
  });

  it("shows the longest streak only when it is above the figure", () => {
    expect(streakView(statsOf({ current_streak_days: 5, longest_streak_days: 12 })).longest).toBe(12);
    expect(streakView(statsOf({ current_streak_days: 12, longest_streak_days: 12 })).longest).toBeUndefined();
  });

  it("names the leader and runner-up, and a 25 % lead of 500 over 400", () => {
    const hours = Array(24).fill(0);
    hours[9] = 500;
    hours[14] = 400;
    hours[20] = 400;
    expect(leaders(hours)).toEqual({ leader: 9, runnerUp: 14 });
    const stats = statsOf({ hourly_word_distribution: hours, most_productive_hour: 9 });
    expect(peakLead(stats)).toBe(25);
    expect(peakCaption(t, stats, "en")).toBe("9 AM is your peak hour. You dictate about 25% more then than at any other hour.");
    expect(peakCaption(t, stats, "en", 14)).toBe("2 PM · 400 words");
    expect(barHeights(hours)[9]).toBe(44);
    expect(barHeights(hours)[14]).toBeCloseTo(35.2);
    expect(barHeights(hours)[0]).toBe(3);
  });

  it("draws 24 flat bars and the empty label for no words, and counts the words still needed", () => {
    expect(barHeights(Array(24).fill(0))).toEqual(Array(24).fill(3));
    expect(barHeights([Number.NaN, -4, ...Array(22).fill(0)])).toEqual(Array(24).fill(3));
    expect(peakCaption(t, statsOf({ words_this_month: 499 }), "en")).toBe("Vireth is still learning your rhythm. About 1 more word and it will name your peak hour.");
    expect(peakCaption(t, statsOf({ words_this_month: 900 }), "en")).toBe("Vireth is still learning your rhythm. About 0 more words and it will name your peak hour.");
  });

  it.each([
    [{ checked: 30 }, { kind: "toGo", left: 1, fill: 1, counted: 20 }],
    [{ checked: 7 }, { kind: "toGo", left: 13, fill: 0.35, counted: 7 }],
    [{ checked: 40, clean: 30, percent: 75 }, { kind: "rate", percent: 75, fill: 0.75, clean: 30, checked: 40 }],
  ])("the rate tile of %o", (learned, want) => expect(rateTile(learnedOf(learned))).toMatchObject(want));
});

describe("talk tip", () => {
  const marks = (set: Record<string, string>) => (key: string) => set[key] ?? null;
  it.each([
    ["three dictations", [entryOf(1), entryOf(2), entryOf(3)], {}, [], "talk"],
    ["talk shown, edited by voice", [entryOf(1, { edited_by_voice: true })], {}, ["talk"], "highlight"],
    ["highlight shown: write", [entryOf(1, { edited_by_voice: true })], {}, ["highlight"], "write"],
    ["a written row", [entryOf(1, { origin: "written" })], {}, [], "ask"],
    ["ten dictations, none scratched", Array.from({ length: 10 }, (_, i) => entryOf(i)), {}, ["talk"], "scratch"],
    ["asked, never listened", [], { "vireth.used.ask": "1" }, [], "listen"],
    ["listened, no screen", [], { "vireth.used.voice": "1" }, [], "screen"],
    ["screen answers", [], { "vireth.used.screen": "1" }, [], "scroll"],
    ["nothing applies", [entryOf(1)], {}, [], undefined],
  ])("%s", (_, entries, used, shown, code) => expect(chooseTip(tipFacts(entries, marks(used)), shown)).toBe(code));
});

describe("the page", () => {
  it("puts a new dictation at the top of the recent list, keeps three and reloads the statistics", async () => {
    fake.answer("get_app_settings", { bindings: {}, push_to_talk: false, talk_tips_shown: [], talk_tip_last_day: null });
    fake.answer("get_dictation_stats", statsOf({ total_sessions: 9, words_today: 12 }));
    fake.answer("get_your_vireth", learnedOf());
    fake.answer("get_history_entries", ({ limit }: { limit: number }) => ({ entries: [entryOf(3), entryOf(2), entryOf(1)].slice(0, limit), has_more: false }));
    fake.answer("mark_talk_tip_shown", null);
    const host = await draw(<HomePage />);
    const texts = () => [...host.querySelectorAll('[data-testid="recent-entry"] .recent-text')].map((e) => e.textContent);
    expect(texts()).toEqual(["words of 3", "words of 2", "words of 1"]);
    expect(byTestId(host, "talk-tip")?.dataset.code).toBe("talk");
    expect(fake.callsOf("mark_talk_tip_shown")).toEqual([{ code: "talk", day: expect.any(Number) }]);
    const loads = fake.callsOf("get_dictation_stats").length;
    fake.deliver("history-update-payload", { action: "added", entry: entryOf(4, { transcription_text: "brand new" }) });
    await settle();
    expect(texts()).toEqual(["brand new", "words of 3", "words of 2"]);
    expect(fake.callsOf("get_dictation_stats").length).toBe(loads + 1);
    fake.deliver("history-update-payload", { action: "updated", entry: entryOf(3, { transcription_text: "fixed" }) });
    await settle();
    expect(texts()).toEqual(["brand new", "fixed", "words of 2"]);
    expect(byTestId(host, "peak-card")).not.toBeNull();
    expect(byTestId(host, "language-hint")).not.toBeNull();
  });

  it("shows the Get started card until dismissed, and survives failing statistics", async () => {
    fake.answer("get_app_settings", { bindings: {}, get_started: { dictated: true }, talk_tips_shown: [] });
    fake.answer("get_dictation_stats", () => { throw "database locked"; });
    fake.answer("get_your_vireth", () => { throw "database locked"; });
    fake.answer("get_history_entries", () => { throw "database locked"; });
    fake.answer("get_first_words", { text: "Hello there", timestamp: 1_760_000_000 });
    fake.answer("get_started_mark", null);
    const host = await draw(<HomePage />);
    expect(textOf(host, "get-started-progress")).toBe("1 of 3");
    expect(host.querySelector("blockquote")?.textContent).toBe("“Hello there”");
    expect(textOf(host, "greeting-line")).toContain("Ready when you are.");
    expect(byTestId(host, "streak-card")).toBeNull();
    expect(console.warn).toHaveBeenCalledWith("Talk tip: could not read History");
    await (await import("./renderPage")).click(host.querySelector('[data-testid="get-started"] [aria-label="Dismiss"]'));
    expect(byTestId(host, "get-started")).toBeNull();
    expect(fake.callsOf("get_started_mark")).toEqual([{ item: "dismissed" }]);
  });

  it("says so when the statistics and the latest dictations cannot be read, instead of a first-use card", async () => {
    const refusal = "the service for argument `history` of command `get_dictation_stats` was never registered with the application";
    fake.answer("get_app_settings", { bindings: {}, get_started: { dictated: true, switched_mode: true, opened_history: true, dismissed: true }, talk_tips_shown: [] });
    fake.answer("get_dictation_stats", () => { throw refusal; });
    fake.answer("get_your_vireth", learnedOf());
    fake.answer("get_history_entries", () => { throw refusal; });
    const host = await draw(<HomePage />);
    expect(textOf(host, "home-error")).toBe(`Your statistics and latest dictations could not be read: ${refusal}`);
    expect(byTestId(host, "home-error")?.getAttribute("role")).toBe("alert");
    expect(byTestId(host, "first-use")).toBeNull();
    fake.answer("get_dictation_stats", statsOf({ total_sessions: 2, words_today: 5 }));
    fake.deliver("history-update-payload", { action: "added", entry: entryOf(1) });
    await settle();
    expect(byTestId(host, "home-error")).toBeNull();
  });

  it("marks all set once when the three items are done", async () => {
    fake.answer("get_app_settings", { bindings: {}, get_started: { dictated: true, switched_mode: true, opened_history: true }, talk_tips_shown: [] });
    fake.answer("get_started_mark", null);
    const host = await draw(<HomePage />);
    expect(host.querySelector(".welcome-heading")?.textContent).toBe("You're all set.");
    expect(fake.callsOf("get_started_mark")).toEqual([{ item: "all_set_shown" }]);
  });
});
