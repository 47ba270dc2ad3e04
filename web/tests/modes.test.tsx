// @vitest-environment happy-dom
// Modes against the fake bridge: the most-used mode, the status line, and choosing a mode for a
// transcript waiting in History.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { fake } from "./fakeBridge";
import { byTestId, click, draw, settle, undrawAll } from "./renderPage";
import { entryOf } from "./historyFixtures";
import { i18n } from "../src/foundation/i18n";
import { navigationStore } from "../src/helpers";
import type { LLMPrompt } from "../src/bindings";
import { aiStatusLine } from "../src/main/modes/aiStatus";
import { mostUsedMode } from "../src/main/modes/mostUsed";
import { ModesPage } from "../src/main/modes/ModesPage";
import { settingsStore } from "../src/stores/settingsStore";

const t = i18n.t.bind(i18n);
const initialSettings = settingsStore.getState();
const initialNavigation = navigationStore.getState();
const mode = (id: string, over: Partial<LLMPrompt> = {}): LLMPrompt => ({ id, name: id.replace("mode_", ""), prompt: `prompt of ${id}`, is_builtin: true, ...over });
const PROMPTS = [mode("mode_raw", { name: "Raw", uses_llm: false }), mode("default_improve_transcriptions", { name: "Clean" }), mode("mode_email", { name: "Email" })];
const used = (counts: Record<string, number>) => Object.entries(counts).flatMap(([id, n]) => Array.from({ length: n }, (_, i) => entryOf(i, { post_process_prompt_id: id })));

beforeEach(() => {
  fake.reset();
  settingsStore.setState(initialSettings, true);
  navigationStore.setState(initialNavigation, true);
});
afterEach(() => {
  undrawAll();
  vi.restoreAllMocks();
});

describe("most used", () => {
  it.each([
    ["10 against 8 is a near tie", { mode_email: 10, mode_raw: 8 }, undefined],
    ["10 against 7 leads", { mode_email: 10, mode_raw: 7 }, ["mode_email", 10, 17]],
    ["fewer than 10 matched", { mode_email: 9 }, undefined],
    ["ten alone", { mode_email: 10 }, ["mode_email", 10, 10]],
    ["unknown modes are not counted", { mode_gone: 30, mode_email: 9 }, undefined],
  ])("%s", (_, counts, want) => {
    const got = mostUsedMode(used(counts), PROMPTS);
    expect(got && [got.mode.id, got.count, got.total]).toEqual(want);
  });

  it("stops after 60 matched entries and matches by prompt text without an id", () => {
    const newest = used({ mode_email: 60 });
    const older = used({ mode_raw: 100 });
    expect(mostUsedMode([...newest, ...older], PROMPTS)).toMatchObject({ count: 60, total: 60 });
    const byText = Array.from({ length: 10 }, (_, i) => entryOf(i, { post_processed_text: "Hi.", post_process_prompt: "prompt of mode_email" }));
    expect(mostUsedMode(byText, PROMPTS)?.mode.id).toBe("mode_email");
  });

  it.each([
    [{ kind: "downloading", percent: 42 }, "Clean", "Clean · ready when your AI editor finishes (42%)", undefined],
    [{ kind: "downloading", percent: 42 }, undefined, "Ready when your AI editor finishes (42%)", undefined],
    [{ kind: "not_set_up" }, "Clean", "Clean · needs your AI editor", "Set up"],
    [{ kind: "too_slow" }, undefined, "Too slow on this computer", "Use AI editing on slow computers"],
    [{ kind: "other", code: "off" }, undefined, "AI editing is off", "Turn it on"],
    [{ kind: "other", code: "needs_memory" }, "Clean", "AI editing needs more memory", "Open settings"],
    [{ kind: "other", code: "brand_new" }, "Clean", "Needs your AI editor", "Open settings"],
  ] as const)("status %o with %s", (block, name, text, link) => expect(aiStatusLine(t, block, name)).toEqual({ text, link }));
});

describe("the page", () => {
  const settings = { bindings: {}, post_process_prompts: [...PROMPTS, mode("custom", { is_builtin: false })], post_process_selected_prompt_id: "mode_raw" };

  it("sends the user back to History after a mode is chosen for a waiting transcript", async () => {
    let selected = "mode_raw";
    fake.answer("get_app_settings", () => ({ ...settings, post_process_selected_prompt_id: selected }));
    fake.answer("get_history_entries", { entries: used({ mode_email: 10, mode_raw: 7 }), has_more: false });
    fake.answer("get_ai_modes_status", null);
    fake.answer("get_editor_reminder", { applies: false, show: false });
    fake.answer("set_post_process_selected_prompt", ({ id }: { id: string }) => { selected = id; return null; });
    navigationStore.getState().setPendingHistoryEntry(5);
    navigationStore.getState().setSection("modes");
    const host = await draw(<ModesPage />);
    expect([...host.querySelectorAll<HTMLElement>("[data-testid=mode-tile]")].map((e) => e.dataset.mode)).toEqual(["mode_raw", "default_improve_transcriptions", "mode_email"]);
    expect(byTestId(host, "rerun-banner")).not.toBeNull();
    expect(host.querySelector('[data-mode="mode_email"] [data-testid=most-used]')).not.toBeNull();
    expect(byTestId(host, "mode-details")?.textContent).toContain("This mode has no AI editing step");
    await click(host.querySelector('[data-mode="mode_email"]'));
    expect(fake.callsOf("set_post_process_selected_prompt")).toEqual([{ id: "mode_email" }]);
    expect(navigationStore.getState().currentSection).toBe("history");
    expect(byTestId(host, "most-used-detail")?.textContent).toBe("You've used this in 10 of your last 17 dictations.");
  });

  it("stays with an error when the switch is refused, and sends a locked mode to the AI editing settings", async () => {
    fake.answer("get_app_settings", settings);
    fake.answer("get_history_entries", { entries: [], has_more: false });
    fake.answer("get_ai_modes_status", { kind: "not_set_up" });
    fake.answer("get_editor_reminder", { applies: false, show: false });
    fake.answer("set_post_process_selected_prompt", () => Promise.reject(new Error("bridge down")));
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    navigationStore.getState().setPendingHistoryEntry(5);
    navigationStore.getState().setSection("modes");
    const host = await draw(<ModesPage />);
    await click(host.querySelector('[data-mode="mode_email"]'));
    expect(byTestId(host, "modes-error")?.textContent).toBe("Couldn't switch mode. Your transcript was not changed.");
    expect(navigationStore.getState().currentSection).toBe("modes");
    fake.answer("get_editor_reminder", { applies: true, show: false });
    window.dispatchEvent(new Event("focus"));
    await settle();
    expect(host.querySelector(`[data-mode="default_improve_transcriptions"] svg.text-muted`)).not.toBeNull();
    await click(host.querySelector('[data-mode="default_improve_transcriptions"]'));
    expect(navigationStore.getState()).toMatchObject({ currentSection: "settings", openAiEditing: true });
    expect(fake.callsOf("set_post_process_selected_prompt")).toHaveLength(1);
  });
});
