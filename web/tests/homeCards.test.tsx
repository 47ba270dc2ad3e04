// @vitest-environment happy-dom
// Home's first-use cards against the fake bridge: the AI editor card's checks and its try-it
// session, the Get started card's lit keys, the engine card's fallback model, and the learned
// words card's fitting rules.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { act } from "react";
import { fake } from "./fakeBridge";
import { byTestId, click, draw, settle, undrawAll } from "./renderPage";
import "../src/foundation/i18n";
import type { ModelInfo } from "../src/bindings";
import { HomePage } from "../src/main/sections/HomePage";
import { ahaDecision, type AhaCheck } from "../src/main/home/EditorAhaCard";
import { forgetChoices, forgetPreviews } from "../src/main/onboarding/modePreviews";
import { forgetDebugFlags } from "../src/main/onboarding/FirstRunFlow";
import { modelToFetch } from "../src/main/home/HomeCards";
import { afterShortcutReport, bindingKeys, litKeyName } from "../src/main/home/litKeys";
import { pillsThatFit, tilesStack } from "../src/main/home/stats";
import { statsOf } from "./historyFixtures";
import { settingsStore } from "../src/stores/settingsStore";

const initialSettings = settingsStore.getState();
const learnedOf = (over = {}) => ({ words: 0, latest: [], checked: 0, clean: 0, percent: null, before_percent: null, ...over });
const binding = (id: string, current: string) => ({ id, name: id, description: "", default_binding: current, current_binding: current });

let settings: Record<string, unknown>;
beforeEach(() => {
  fake.reset();
  localStorage.clear();
  settingsStore.setState(initialSettings, true);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(document, "hasFocus").mockReturnValue(true);
  settings = { bindings: { transcribe: binding("transcribe", "ctrl+space"), cycle_mode: binding("cycle_mode", "ctrl+m") }, push_to_talk: false, talk_tips_shown: [] };
  fake.answer("get_app_settings", () => structuredClone(settings));
  fake.answer("get_dictation_stats", statsOf());
  fake.answer("get_your_vireth", learnedOf());
  fake.answer("get_history_entries", { entries: [], has_more: false });
  fake.answer("get_editor_reminder", { applies: false, show: false });
  fake.answer("get_ai_modes_status", null);
  fake.answer("is_recording", false);
  fake.answer("set_first_run_try", null);
  fake.answer("dismiss_editor_aha", null);
});
afterEach(() => {
  undrawAll();
  vi.restoreAllMocks();
});

// Reports each observed element as `ratio` in view, as the browser would on its first frame.
let ratio = 1;
class ViewStub {
  constructor(private readonly report: (entries: { intersectionRatio: number }[]) => void) {}
  observe() {
    queueMicrotask(() => this.report([{ intersectionRatio: ratio }]));
  }
  disconnect() {}
}

describe("AI editor card", () => {
  beforeEach(() => {
    ratio = 1;
    vi.stubGlobal("IntersectionObserver", ViewStub);
  });
  afterEach(() => void vi.unstubAllGlobals());

  const check = (over: Partial<AhaCheck>): AhaCheck =>
    ({ showing: false, pending: true, succeeded: false, fromVisible: false, recording: false, block: null, ...over });
  it.each([
    ["pending, nothing recording, the modes can run", check({}), "show"],
    ["not pending", check({ pending: false }), "keep"],
    ["a recording runs", check({ recording: true }), "keep"],
    ["the AI modes are blocked", check({ block: { kind: "downloading", percent: 42 } }), "keep"],
    ["showing, done on this card, page shown again", check({ showing: true, pending: false, succeeded: true, fromVisible: true }), "hide"],
    ["showing, done, but the check came from focus", check({ showing: true, pending: false, succeeded: true }), "keep"],
    ["showing, still pending", check({ showing: true, succeeded: true, fromVisible: true }), "keep"],
  ])("%s: %s", (_name, c, decision) => expect(ahaDecision(c)).toBe(decision));

  it("shows when pending, takes a dictation made while it shows, and once dismissed is never checked again", async () => {
    settings.editor_aha_pending = true;
    const host = await draw(<HomePage />);
    const card = byTestId(host, "editor-aha");
    expect(card?.querySelector(".welcome-heading")?.textContent).toBe("Your AI editor is ready.");
    expect(fake.callsOf("set_first_run_try")).toEqual([{ active: true }]);
    await act(async () => fake.deliver("first-run-try", { phase: "recording" }));
    expect(byTestId(host, "editor-aha")?.dataset.phase).toBe("recording");
    await act(async () => fake.deliver("first-run-try", { raw: "so um lunch on friday" }));
    expect(byTestId(host, "aha-words")?.textContent).toBe("so um lunch on friday");
    await click(byTestId(host, "editor-aha")!.querySelector('[aria-label="Dismiss"]'));
    expect(byTestId(host, "editor-aha")).toBeNull();
    expect(fake.callsOf("dismiss_editor_aha")).toEqual([{}]);
    expect(fake.callsOf("set_first_run_try").at(-1)).toEqual({ active: false });
    const asked = fake.callsOf("is_recording").length;
    await act(async () => void window.dispatchEvent(new Event("focus")));
    await settle();
    expect(fake.callsOf("is_recording").length).toBe(asked);
  });

  it.each([
    ["the modes rewrite it: chips, and the success is reported once", "We meet on Saturday about the project.", true],
    ["the modes give it back unchanged: the words alone, nothing reported", null, false],
  ])("with the editor ready, a result that %s", async (_name, version, chips) => {
    forgetPreviews();
    forgetChoices();
    settings.editor_aha_pending = true;
    fake.answer("ai_editor_ready", true);
    fake.answer("editor_aha_succeeded", null);
    fake.answer("preview_mode_on_text", ({ text }: Record<string, unknown>) => version ?? text);
    const host = await draw(<HomePage />);
    const raw = "so um we meet on friday no saturday about the project";
    await act(async () => fake.deliver("first-run-try", { raw }));
    await settle();
    expect(byTestId(host, "mode-chip-clean") !== null, "chips").toBe(chips);
    expect(byTestId(host, "aha-words")?.textContent).toBe(chips ? undefined : raw);
    expect(fake.callsOf("editor_aha_succeeded")).toHaveLength(chips ? 1 : 0);
    await act(async () => fake.deliver("first-run-try", { raw: `${raw} again` }));
    await settle();
    expect(fake.callsOf("editor_aha_succeeded")).toHaveLength(chips ? 1 : 0);
  });

  // The shortcut keys count as shown while the session is idle or empty, or when its result got no
  // previews: only then is secure input checked and, when found, its note offered.
  it.each([
    ["idle", false, undefined, true],
    ["empty", false, "", true],
    ["a result without the editor", false, "so um lunch on friday", true],
    ["a result the modes gave back unchanged", true, "so um lunch on friday", true],
    ["a result the modes rewrote", true, "so um we meet on friday no saturday", false],
  ])("secure input while %s", async (_name, editor, raw, keysShown) => {
    forgetPreviews();
    forgetChoices();
    forgetDebugFlags();
    settings.editor_aha_pending = true;
    fake.answer("first_run_debug_flags", []);
    fake.answer("ai_editor_ready", editor);
    fake.answer("editor_aha_succeeded", null);
    fake.answer("preview_mode_on_text", ({ text }: Record<string, unknown>) => (String(text).includes("saturday") ? "We meet on Saturday." : text));
    let secureAnswer = false;
    fake.answer("secure_input_enabled", () => secureAnswer);
    const host = await draw(<HomePage />);
    expect(fake.callsOf("secure_input_enabled"), "checked while idle").toHaveLength(1);
    secureAnswer = true;
    if (raw !== undefined) {
      await act(async () => fake.deliver("first-run-try", { phase: "recording" }));
      await act(async () => fake.deliver("first-run-try", { raw }));
      await settle();
    }
    expect(fake.callsOf("secure_input_enabled")).toHaveLength(raw !== undefined && keysShown ? 2 : 1);
    expect(byTestId(host, "aha-secure-input") !== null, "note").toBe(raw !== undefined && keysShown);
    if (raw !== undefined && keysShown) {
      await act(async () => fake.deliver("first-run-try", { phase: "recording" }));
      expect(byTestId(host, "aha-secure-input")).toBeNull();
    }
  });

  it("less than half in view, the try-it session stays off", async () => {
    settings.editor_aha_pending = true;
    ratio = 0.4;
    const host = await draw(<HomePage />);
    expect(byTestId(host, "editor-aha")).not.toBeNull();
    expect(fake.callsOf("set_first_run_try")).toEqual([]);
  });

  it.each([
    ["a recording runs", () => fake.answer("is_recording", true)],
    ["the recording check fails", () => fake.answer("is_recording", () => { throw "no"; })],
    ["the AI modes are blocked", () => fake.answer("get_ai_modes_status", { kind: "too_slow" })],
    ["the window is not focused", () => vi.mocked(document.hasFocus).mockReturnValue(false)],
  ])("does not show while %s", async (_name, arrange) => {
    settings.editor_aha_pending = true;
    arrange();
    const host = await draw(<HomePage />);
    expect(byTestId(host, "editor-aha")).toBeNull();
  });
});

describe("Get started card's lit keys", () => {
  it.each([
    ["Left Shift", "shift"], ["ctrl_left", "ctrl"], ["Control", "ctrl"], [" Alt ", "option"], ["opt", "option"], ["Super", "command"],
    ["Windows", "command"], ["cmd", "command"], ["Esc", "escape"], ["Spacebar", "space"], ["right option", "option"], ["F5", "f5"],
  ])("%j is %j", (name, key) => expect(litKeyName(name)).toBe(key));

  it("a shortcut report adds every key, and its release keeps the modifiers", () => {
    const keys = bindingKeys("ctrl+option_left+space");
    expect(keys).toEqual(["ctrl", "option", "space"]);
    const pressed = afterShortcutReport(new Set(["a"]), keys, true);
    expect([...pressed]).toEqual(["a", "ctrl", "option", "space"]);
    expect([...afterShortcutReport(pressed, keys, false)]).toEqual(["a", "ctrl", "option"]);
  });

  it("lights the shortcut's keycaps from the page's keys and the core's reports, and clears them when the window loses focus", async () => {
    settings.get_started = { dictated: false };
    const host = await draw(<HomePage />);
    const lit = () => [...host.querySelectorAll('[data-testid="get-started"] .keycap-lit')].map((k) => k.textContent);
    expect(host.querySelector('[data-testid="welcome-instruction"]')?.textContent).toBe(
      "Click where you want to type, press CtrlSpace to start talking, and press it again when you're done.");
    await act(async () => void window.dispatchEvent(new KeyboardEvent("keydown", { code: "ControlLeft", key: "Control" })));
    expect(lit()).toEqual(["Ctrl", "Ctrl"]);
    await act(async () => fake.deliver("welcome-shortcut-keys", { binding: "cycle_mode", pressed: true }));
    expect(lit()).toEqual(["Ctrl", "Ctrl", "M"]);
    await act(async () => fake.deliver("welcome-shortcut-keys", { binding: "cycle_mode", pressed: false }));
    expect(lit()).toEqual(["Ctrl", "Ctrl"]);
    await act(async () => void window.dispatchEvent(new Event("blur")));
    expect(lit()).toEqual([]);
  });

  it("sweeps its glow once while visible and focused, then settles", async () => {
    settings.get_started = { dictated: false };
    const host = await draw(<HomePage />);
    const card = byTestId(host, "get-started")!;
    expect(card.dataset.glow).toBe("sweep");
    await act(async () => void card.dispatchEvent(new Event("animationend", { bubbles: true })));
    expect(card.dataset.glow).toBe("settled");
  });
});

describe("engine card", () => {
  const model = (id: string, engine: string, extra: Partial<ModelInfo> = {}) =>
    ({ id, engine, supported_languages: ["en"], is_downloaded: false, coming_soon: false, size_mb: 600, ...extra }) as ModelInfo;
  const models = [model("m-en", "english"), model("m-many", "many_languages", { supported_languages: ["en", "de"] })];
  it.each([
    ["the current model, not on disk", models[1], "english", new Set<string>(), "m-many"],
    ["no current model: the selected engine's model", undefined, "english", new Set<string>(), "m-en"],
    ["no current model, the selected one downloading", undefined, "english", new Set(["m-en"]), undefined],
    ["a current model on disk", { ...models[0], is_downloaded: true }, "english", new Set<string>(), undefined],
    ["a model still to come", { ...models[0], coming_soon: true }, "english", new Set<string>(), undefined],
  ])("%s", (_name, current, engine, downloading, id) => {
    expect(modelToFetch(models, current, engine, "en", downloading)?.id).toBe(id);
  });
});

describe("learned words card", () => {
  it.each([
    [[50, 60, 70], 200, 3], [[50, 60, 70], 180, 2], [[50, 60, 70], 113, 1], [[300], 100, 1], [[50, 60], 114, 2],
  ])("pills %j in %d px: %d shown", (widths, available, shown) => expect(pillsThatFit(widths, available)).toBe(shown));

  it.each([
    [[150, 100], 400, false], [[305, 100], 400, true], [[100, 205], 300, true], [[100, 204], 300, false],
  ])("labels %j on a %d px card stack: %s", (widths, card, stacked) => expect(tilesStack(widths, card)).toBe(stacked));
});
