// @vitest-environment happy-dom
// The recovery and weekly recap notices against the fake bridge: when the recap is due and which
// one it is, the order of the two, and the recovery rows' successes and failures.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
vi.mock("../src/stores/releaseNotes", async (original) => {
  const real = await original<typeof import("../src/stores/releaseNotes")>();
  const note = { version: "2.0.0", markdown: "Notes" };
  return { ...real, dueReleaseNote: (running: string, seen: string | null | undefined) => real.dueReleaseNote(running, seen, [note]) };
});
import { toast } from "sonner";
import { fake } from "./fakeBridge";
import { byTestId, click, draw, settle, undrawAll } from "./renderPage";
import { statsOf } from "./historyFixtures";
import type { AppSettings } from "../src/bindings";
import { NoticeHosts } from "../src/main/notices/NoticeHosts";
import { planRecap, recapKind, relativeTime } from "../src/main/notices/recap";
import { settingsStore } from "../src/stores/settingsStore";

const initialSettings = settingsStore.getState();
const NOW = 1_800_000_000;
const week = (over = {}) => ({ words_dictated: 1200, minutes_spoken: 9.6, minutes_typing_estimate: 30, multiplier: 3.14, minutes_given_back: 125, all_sessions_speech_measured: true, ...over });
const base = (over: Partial<AppSettings> = {}) => ({
  bindings: { transcribe: { id: "transcribe", current_binding: "ctrl+space" } }, weekly_recap_enabled: true, show_whats_new_on_update: false,
  last_weekly_recap_shown: null, push_to_talk: false, ...over,
}) as unknown as AppSettings;

beforeEach(() => {
  fake.reset();
  settingsStore.setState(initialSettings, true);
  vi.clearAllMocks();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  fake.answer("show_main_window_command", null);
  fake.answer("get_weekly_recap_stats", week());
  fake.answer("get_dictation_stats", statsOf({ total_sessions: 4 }));
});
afterEach(() => {
  undrawAll();
  vi.restoreAllMocks();
});

describe("recap plan", () => {
  it.each([
    ["due exactly seven days after", NOW - 604_800, "recap"],
    ["not one second before", NOW - 604_799, undefined],
    ["never shown", null, "recap"],
  ])("%s", async (_, last, kind) => expect((await planRecap(base({ last_weekly_recap_shown: last }), NOW))?.kind).toBe(kind));

  it.each([
    [0, { total_sessions: 0, words_this_week: 0 }, "none"],
    [0, { total_sessions: 3, words_this_week: 0 }, "quietWeek"],
    [0, { total_sessions: 3, words_this_week: 40 }, "none"],
    [5, { total_sessions: 0, words_this_week: 0 }, "recap"],
  ])("words %i with %o is %s", (words, stats, kind) => expect(recapKind(words, stats)).toBe(kind));

  it("skips when disabled, when a note is due, without words and shortcut, and when the stats fail", async () => {
    expect(await planRecap(base({ weekly_recap_enabled: false }), NOW)).toBeUndefined();
    fake.answer("plugin:app|version", "99.0.0");
    expect(await planRecap(base({ show_whats_new_on_update: true, whats_new_last_seen_version: "0.0.1" }), NOW)).toBeUndefined();
    fake.answer("plugin:app|version", () => { throw "no version"; });
    expect(await planRecap(base({ show_whats_new_on_update: true }), NOW)).toBeUndefined();
    fake.answer("get_weekly_recap_stats", week({ words_dictated: 0 }));
    expect(await planRecap(base({ bindings: {} } as Partial<AppSettings>), NOW)).toBeUndefined();
    expect((await planRecap(base(), NOW))?.kind).toBe("quietWeek");
    fake.answer("get_dictation_stats", "database locked");
    expect(await planRecap(base(), NOW)).toBeUndefined();
    fake.answer("get_weekly_recap_stats", () => { throw "database locked"; });
    expect(await planRecap(base(), NOW)).toBeUndefined();
  });

  it.each([
    [NOW - 30, "30 seconds ago"], [NOW - 5 * 60, "5 minutes ago"], [NOW - 3 * 3600, "3 hours ago"], [NOW - 86_400, "yesterday"],
    [NOW - 20 * 86_400, "2 weeks ago"], [NOW - 65 * 86_400, "2 months ago"], [NOW - 800 * 86_400, "2 years ago"],
  ])("relative time of %i", (at, text) => expect(relativeTime(at, NOW, "en")).toBe(text));
});

describe("hosts", () => {
  const sessions = [{ session_id: "a1", modified_at: NOW - 60, file_size_bytes: 10 }, { session_id: "b2", modified_at: NOW - 120, file_size_bytes: 10 }];
  const title = () => document.querySelector("[role=dialog] h2, [role=dialog] [id]")?.textContent;
  const buttons = (text: string) => [...document.querySelectorAll<HTMLButtonElement>("[data-testid=recovery-row] button")].filter((b) => b.textContent === text);

  it("lists recovered recordings first, and shows the recap once the last one is transcribed", async () => {
    fake.answer("get_app_settings", base());
    fake.answer("list_recovery_sessions", sessions);
    fake.answer("transcribe_recovered_session", ({ sessionId }: { sessionId: string }) => {
      if (sessionId === "a1") throw "No speech detected in the recording";
      return {};
    });
    await draw(<NoticeHosts />);
    expect(title()).toBe("Even a crash couldn't take these from you.");
    expect(byTestId(document, "recap-title")).toBeNull();
    await click(buttons("Transcribe Now")[0]);
    expect(toast.error).toHaveBeenCalledWith("No speech was detected in this recording.", expect.objectContaining({ duration: 7000 }));
    expect(buttons("Transcribe Now")[0].disabled).toBe(true);
    expect(buttons("Dismiss")[0].disabled).toBe(false);
    await click(buttons("Transcribe Now")[1]);
    expect(toast.success).toHaveBeenCalledWith("Recovered and copied to your clipboard — you can paste it now.", expect.anything());
    expect(document.querySelectorAll("[data-testid=recovery-row]")).toHaveLength(1);
    fake.answer("dismiss_recovered_session", null);
    await click(buttons("Dismiss")[0]);
    await click(buttons("Delete")[0]);
    await settle();
    expect(document.querySelectorAll("[data-testid=recovery-row]")).toHaveLength(0);
    expect(byTestId(document, "recap-title")?.textContent).toBe("You were 3.1x more productive this week. 🎉");
    expect(document.body.textContent).toContain("1,200 words dictated — spoken in just 10 min.");
    expect(document.body.textContent).toContain("2 hr 5 min back");
  });

  it("leaves a pill for the recordings left when the dialog is closed", async () => {
    fake.answer("get_app_settings", base({ weekly_recap_enabled: false }));
    fake.answer("list_recovery_sessions", sessions);
    fake.answer("dismiss_recovered_session", () => { throw "disk busy"; });
    await draw(<NoticeHosts />);
    await click(buttons("Dismiss")[1]);
    await click(buttons("Delete")[0]);
    expect(toast.error).toHaveBeenCalledWith("Couldn't remove this recording. Try again?", expect.anything());
    await click([...document.querySelectorAll("[role=dialog] button")].find((b) => b.textContent?.trim() === "Close"));
    expect(byTestId(document, "recovery-pill")?.textContent).toContain("2 recordings to recover");
  });

  it("shows only the title and trust line for a recap without a multiplier, and stores the dismissal", async () => {
    fake.answer("get_app_settings", base());
    fake.answer("list_recovery_sessions", []);
    fake.answer("get_weekly_recap_stats", week({ multiplier: null, all_sessions_speech_measured: false }));
    fake.answer("change_last_weekly_recap_shown_setting", null);
    await draw(<NoticeHosts />);
    expect(byTestId(document, "recap-title")?.textContent).toBe("1,200 words dictated this week.");
    expect(document.body.textContent).not.toContain("Spoken time is the full length");
    await click(document.querySelector("[role=dialog] [aria-label=Close]"));
    expect(fake.callsOf("change_last_weekly_recap_shown_setting")).toEqual([{ shownAt: expect.any(Number) }]);
  });
});
