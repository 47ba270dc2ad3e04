// @vitest-environment happy-dom
// The first run against the fake bridge: its navigation, the engine download's retries, the
// texts worked out from numbers and addresses, the permission step per platform, and Try.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { fake } from "./fakeBridge";
import { i18n } from "../src/foundation/i18n";
import type { ModelInfo } from "../src/bindings";
import {
  advanceNav, backNav, downloadTimeText, editDistance, emailSuggestion, EngineRetryLoop, enginePrepStore, flowDraftStore, isValidEmail, progressOf, startNav,
} from "../src/main/onboarding/flow";
import { FirstRunFlow, forgetDebugFlags } from "../src/main/onboarding/FirstRunFlow";
import { forgetAha, forgetOffer } from "../src/main/onboarding/FinishSteps";
import { forgetChoices, forgetPreviews, previewsFor, PREVIEW_TIMEOUT_MS } from "../src/main/onboarding/modePreviews";
import { editorLine } from "../src/main/onboarding/editorLine";
import { captionKey, chipHint, otherBuiltinModes, wordChanges, wordsSizeStep } from "../src/main/onboarding/chipRules";
import type { ModelDownloadProgress } from "../src/bindings";
import { modelStore } from "../src/stores/modelStore";
import { settingsStore } from "../src/stores/settingsStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const t = i18n.t.bind(i18n);

describe("first-run navigation", () => {
  it("counts six steps from language to ready", () => {
    expect([progressOf("welcome"), progressOf("language"), progressOf("ready"), progressOf("done")]).toEqual([undefined, { current: 1, total: 6 }, { current: 6, total: 6 }, undefined]);
  });

  // Without a permissions screen (Linux) each screen the user meets has its own segment: the AI
  // editor step follows the language at 2 of 5, not at 3 of 6.
  it.each([
    ["language", { current: 1, total: 5 }],
    ["permissions", undefined],
    ["ai_editor", { current: 2, total: 5 }],
    ["try", { current: 3, total: 5 }],
    ["ready", { current: 5, total: 5 }],
    ["done", undefined],
  ] as const)("without permissions, %s is %o", (step, shown) => {
    expect(progressOf(step, false)).toEqual(shown);
  });

  it("passes over a step that completed by itself, and Back walks the history", () => {
    let nav = advanceNav(startNav("welcome"), "language");
    nav = advanceNav(nav, "permissions");
    nav = advanceNav(nav, "ai_editor", true);
    expect(backNav(nav)).toMatchObject({ current: "language", revisit: true });
    nav = advanceNav(advanceNav(startNav("ai_editor"), "try"), "email");
    expect(backNav(nav)?.current).toBe("try");
    // Resumed at a later step with no history: one step lower, skipping the skipped ones.
    const resumed = { ...startNav("ai_editor"), skipped: new Set(["permissions" as const]) };
    expect(backNav(resumed)?.current).toBe("language");
    expect(backNav(startNav("welcome"))).toBeUndefined();
  });
});

describe("engine retries", () => {
  afterEach(() => vi.useRealTimers());
  const missing = (extra: Partial<{ failed: boolean; failureCode: string; bytesOnDisk: number; downloading: boolean }> = {}) =>
    ({ isDownloaded: false, downloading: false, failed: true, bytesOnDisk: 100, ...extra });

  it("gives up after five failures that add nothing, waits 5, 10, 20, 40 and 60 s, and clears when bytes grow", () => {
    vi.useFakeTimers();
    const prepare = vi.fn();
    let gaveUp = false;
    const loop = new EngineRetryLoop(prepare, (v) => (gaveUp = v));
    loop.changed(missing({ failed: false }), gaveUp);
    expect(prepare).toHaveBeenCalledTimes(1);
    const waits: number[] = [];
    for (let failure = 0; failure < 6; failure++) {
      loop.changed(missing(), gaveUp);
      const before = prepare.mock.calls.length;
      let waited = 0;
      while (prepare.mock.calls.length === before) { vi.advanceTimersByTime(1000); waited += 1; }
      waits.push(waited);
      if (failure < 5) expect(gaveUp).toBe(false);
    }
    expect(gaveUp).toBe(true);
    expect(waits).toEqual([5, 10, 20, 40, 60, 60]);
    loop.changed(missing({ failed: false, downloading: true, bytesOnDisk: 200 }), gaveUp);
    expect(gaveUp).toBe(false);
  });

  it.each(["download_failed", "No download source for model"])("gives up at once on a download that cannot succeed: %s", (code) => {
    const prepare = vi.fn();
    let gaveUp = false;
    new EngineRetryLoop(prepare, (v) => (gaveUp = v)).changed(missing({ failureCode: code }), false);
    expect(gaveUp).toBe(true);
    expect(prepare).not.toHaveBeenCalled();
  });
});

describe("first-run texts", () => {
  it.each([
    [1_500_000_000, 5_000_000, "about 5 minutes on your connection"],
    [1_500_000_000, 200_000, "about 2.5 hours on your connection"],
    [1_500_000_000, 420_000, "about 1 hour on your connection"],
    [1_500_000_000, 0, "the size of an HD movie"],
    [0, 1000, "the size of an HD movie"],
  ])("%i bytes at %i B/s: %s", (bytes, bps, text) => {
    expect(downloadTimeText(t, bytes, bps)).toBe(text);
  });

  it.each([
    ["ana@example.con", "ana@example.com"],
    ["ana@gmial.com", "ana@gmail.com"],
    ["ana@hotmial.co.uk", "ana@hotmail.co.uk"],
    ["ana@gmail.com", undefined],
    ["ana@ab", undefined],
    ["ana@example.org", undefined],
    ["no at sign", undefined],
  ])("%s suggests %s", (address, suggestion) => {
    expect(emailSuggestion(address)).toBe(suggestion);
  });

  it.each([
    ["ana@example.com", true], [" ana@mail.example.de ", true], ["ana@example.c", false], ["ana@example.c0m", false], [".ana@example.com", false],
    ["ana@-example.com", false], ["ana@example..com", false], ["an a@example.com", false], ["ana@b@example.com", false], ["ana@com", false],
  ])("%j is valid: %s", (address, valid) => {
    expect(isValidEmail(address)).toBe(valid);
  });

  it("counts a swap of neighbours as one edit", () => {
    expect(editDistance("gmial.com", "gmail.com")).toBe(1);
    expect(editDistance("abc", "abc")).toBe(0);
  });
});

describe("the AI editor's line on Try", () => {
  const progress = (state: ModelDownloadProgress["state"], done: number, total: number, eta: number | null = null): ModelDownloadProgress =>
    ({ state, bytes_done: done, bytes_total: total, speed_bps: 0, eta_seconds: eta });
  const downloading = { kind: "downloading", percent: 0 } as const;
  const cases = [
    { name: "nothing until both readers answered", ready: undefined, block: null, p: undefined, shown: 0, line: undefined },
    { name: "ready", ready: true, block: downloading, p: undefined, shown: 0, line: { kind: "ready" } },
    { name: "no block: almost", ready: false, block: null, p: undefined, shown: 0, line: { kind: "coming", line: "almost", percent: 100 } },
    { name: "downloading with a time left", ready: false, block: downloading, p: progress("downloading", 250, 1000, 89), shown: 250,
      line: { kind: "coming", line: "downloading", percent: 25, minutes: 1 } },
    { name: "bytes shown never fall, at most 100 %", ready: false, block: downloading, p: progress("downloading", 10, 1000), shown: 1999,
      line: { kind: "coming", line: "downloading", percent: 100, minutes: undefined } },
    { name: "unknown total", ready: false, block: downloading, p: progress("downloading", 10, 0, 600), shown: 10,
      line: { kind: "coming", line: "downloading", percent: 0, minutes: 10 } },
    { name: "retrying", ready: false, block: downloading, p: progress("retrying", 10, 100, 60), shown: 10,
      line: { kind: "coming", line: "reconnecting", percent: 10, minutes: undefined } },
    { name: "verifying with all bytes", ready: false, block: downloading, p: progress("verifying", 100, 100), shown: 100,
      line: { kind: "coming", line: "almost", percent: 100, minutes: undefined } },
    { name: "verifying short of the total", ready: false, block: downloading, p: progress("verifying", 90, 100), shown: 90,
      line: { kind: "coming", line: "downloading", percent: 90, minutes: undefined } },
    { name: "not set up", ready: false, block: { kind: "not_set_up" }, p: undefined, shown: 0, line: { kind: "later" } },
    { name: "too slow, not installed", ready: false, block: { kind: "too_slow" }, p: progress("idle", 0, 0), shown: 0, line: { kind: "later" } },
    { name: "too slow, installed", ready: false, block: { kind: "too_slow" }, p: progress("installed", 1, 1), shown: 1, line: { kind: "cannot" } },
    { name: "another block", ready: false, block: { kind: "other", code: "unsupported" }, p: undefined, shown: 0, line: { kind: "cannot" } },
  ] as const;
  it.each(cases)("$name", ({ ready, block, p, shown, line }) => {
    expect(editorLine(ready, block as never, p, shown)).toEqual(line);
  });
});

describe("first-run flow", () => {
  let root: Root;
  let host: HTMLElement;
  const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const settle = () => act(async () => { for (let i = 0; i < 10; i++) await new Promise((r) => setTimeout(r, 0)); });
  const click = async (id: string) => { await act(async () => q(id)!.click()); await settle(); };
  // Types `text` into the input `id` as the page sees typing.
  const typeInto = async (id: string, text: string) => {
    const field = q(id) as HTMLInputElement;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field, text);
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const model = { id: "eng", engine: "english", supported_languages: ["en"], is_downloaded: true, coming_soon: false, size_bytes: 1, partial_size: 0 } as unknown as ModelInfo;
  const done = vi.fn();

  async function show(start: "welcome" | "permissions" | "try", platform: string) {
    fake.platform = platform;
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<FirstRunFlow start={start} onDone={done} />));
    await settle();
  }

  beforeEach(() => {
    fake.reset();
    forgetDebugFlags();
    forgetOffer();
    forgetAha();
    forgetPreviews();
    forgetChoices();
    flowDraftStore.setState({ tryResult: undefined, email: undefined, firstName: undefined }, false);
    enginePrepStore.setState({ gaveUp: false, loadFailed: false });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const settings = { selected_language: "en", speech_engine: "automatic", bindings: { transcribe: { current_binding: "ctrl+space" } } };
    settingsStore.setState({ settings: settings as never });
    modelStore.setState({ models: [model] });
    for (const [name, value] of Object.entries({
      first_run_debug_flags: [], set_first_run_step: null, get_app_settings: settings, get_available_models: [model], get_current_model: "eng",
      app_location: { kind: "elsewhere", offer_move: false, replaces_existing: false }, get_microphone_access: "granted",
      "plugin:macos-permissions|check_accessibility_permission": true, initialize_enigo: null, initialize_shortcuts: null,
      get_microphone_devices: [], get_output_devices: [], learn_available: false, set_first_run_try: null, first_run_toggle_recording: null,
      get_editor_model_download_status: { progress: { state: "idle", bytes_done: 0, bytes_total: 0, speed_bps: 0, eta_seconds: null }, error: null },
      ai_editor_ready: false, secure_input_enabled: false, get_transcription_model_status: "eng",
    })) fake.answer(name, value);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.restoreAllMocks();
  });

  it("on Linux completes the permission step at once as skipped", async () => {
    await show("permissions", "linux");
    expect(host.querySelector("main")?.dataset.step).toBe("ai_editor");
    expect(q("permissions-screen")).toBeNull();
    expect(fake.callsOf("set_first_run_step")).toEqual([{ step: "ai_editor" }]);
    await click("first-run-back");
    expect(host.querySelector("main")?.dataset.step).toBe("language");
  });

  it("on macOS passes granted permissions unseen; Back from the AI editor lands on language", async () => {
    await show("welcome", "macos");
    await click("welcome-continue");
    await click("language-continue");
    expect(host.querySelector("main")?.dataset.step).toBe("ai_editor");
    expect(fake.callsOf("set_first_run_step").map((a) => a.step)).toEqual(["language", "permissions", "ai_editor"]);
    expect(fake.callsOf("initialize_enigo").length).toBeGreaterThan(0);
    await click("first-run-back");
    expect(host.querySelector("main")?.dataset.step).toBe("language");
  });

  it("on macOS with the microphone denied shows the help card", async () => {
    fake.answer("get_microphone_access", "denied");
    await show("permissions", "macos");
    expect(q("mic-help")?.textContent).toContain("Vireth needs your microphone");
    expect(host.querySelector("main")?.dataset.step).toBe("permissions");
  });

  it("Try records through the click action and shows the words of the dictation", async () => {
    await show("try", "linux");
    await act(async () => { fake.deliver("first-run-try", { phase: "recording" }); });
    expect(q("try-session")?.dataset.phase).toBe("recording");
    expect(q("try-continue")).toBeNull();
    await act(async () => { (host.querySelector(".try-box .text-link") as HTMLElement).click(); });
    await settle();
    expect(fake.callsOf("first_run_toggle_recording")).toHaveLength(1);
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw: "hello from the first run" }); });
    expect(q("try-words")?.textContent).toBe("hello from the first run");
    expect(flowDraftStore.getState().tryResult).toMatchObject({ raw: "hello from the first run", n: 1 });
    expect(fake.callsOf("set_first_run_try")).toEqual([{ active: true }]);
    await click("try-continue");
    expect(host.querySelector("main")?.dataset.step).toBe("email");
  });

  // This copy of Vireth has no download address for its models (a deployment value): the core
  // refuses the speech model's download and the AI editor's run with "No download source for model".
  const noSource = "No download source for model";
  const editorNoSource = { progress: { state: "failed", bytes_done: 0, bytes_total: 4_336_000_000, speed_bps: 0, eta_seconds: null },
    error: `The AI editor download could not continue: ${noSource}` };

  it("with no download source the language step says so and offers the models folder, not a lost connection", async () => {
    const missingModel = { ...model, is_downloaded: false } as ModelInfo;
    modelStore.setState({ models: [missingModel] });
    fake.answer("get_available_models", [missingModel]);
    fake.answer("change_selected_language_setting", null);
    fake.answer("set_active_model", null);
    fake.answer("open_models_folder", null);
    fake.answer("download_model", () => {
      fake.deliver("model-download-failed", { model_id: "eng", error: noSource });
      throw noSource;
    });
    await show("welcome", "linux");
    await click("welcome-continue");
    await click("language-continue");
    expect(fake.callsOf("download_model").length).toBeGreaterThan(0);
    expect(q("engine-status")?.textContent).toContain(noSource);
    expect(q("engine-status")?.textContent).not.toContain("Connection lost");
    await click("open-models-folder");
    expect(fake.callsOf("open_models_folder")).toHaveLength(1);
  });

  it("with no download source Try shows why nothing can prepare the engine", async () => {
    const missingModel = { ...model, is_downloaded: false } as ModelInfo;
    modelStore.setState({ models: [missingModel], failedDownloads: new Set(["eng"]), failureCodes: new Map([["eng", noSource]]) });
    fake.answer("get_available_models", [missingModel]);
    fake.answer("download_model", () => { throw noSource; });
    await show("try", "linux");
    expect(q("no-download-source")?.textContent).toContain("put a speech model file (.gguf) into the models folder");
    expect(q("try-preparing")?.textContent).not.toContain("Connection lost");
  });

  it("with no download source the AI editor step says so instead of a download that goes on for ever", async () => {
    const resuming = { selected_language: "en", speech_engine: "automatic", editor_download_resume: true, bindings: { transcribe: { current_binding: "ctrl+space" } } };
    settingsStore.setState({ settings: resuming as never });
    fake.answer("get_app_settings", resuming);
    fake.answer("get_editor_model_download_status", editorNoSource);
    fake.answer("get_ai_modes_status", { kind: "not_set_up" });
    await show("permissions", "linux");
    expect(host.querySelector("main")?.dataset.step).toBe("ai_editor");
    expect(q("editor-download-line")?.textContent).toBe(
      "This copy of Vireth has no download for Vireth AI, so your words are written as you say them. The README's section “Installing Vireth AI” says how to add it later.");
    const text = host.textContent ?? "";
    for (const pretence of ["keeps downloading", "MB of", "Try again", "resumes automatically"]) expect(text).not.toContain(pretence);
    expect(text).toContain("The AI editor isn't in this build");
    expect(q("download-continue")).not.toBeNull();
  });

  // One screen for the step's one progress segment: no machine check before it.
  it("with no download source the step says at once what this build has, not an offer to download", async () => {
    fake.answer("get_editor_model_download_status", editorNoSource);
    fake.answer("get_ai_editor_offer", { os_supported: true, light_tier: false, speech_speed: null, predicted_slow: false, download_speed_bps: null,
      editor_bytes_to_download: 4_336_000_000, check: { facts: {}, verdict: "clear", low_space: false } });
    await show("permissions", "linux");
    expect(q("machine-check")).toBeNull();
    const text = host.textContent ?? "";
    expect(q("get-editor")).toBeNull();
    expect(text).toContain("The AI editor isn't in this build");
    expect(q("editor-download-line")?.textContent).toContain("“Installing Vireth AI”");
    for (const pretence of ["keeps downloading", "MB of", "About 4.3 GB"]) expect(text).not.toContain(pretence);
    await click("download-continue");
    expect(host.querySelector("main")?.dataset.step).toBe("try");
  });

  it("with no download source for the speech engine the AI editor step does not wait for it for ever", async () => {
    const missingModel = { ...model, is_downloaded: false } as ModelInfo;
    modelStore.setState({ models: [missingModel], failedDownloads: new Set(["eng"]), failureCodes: new Map([["eng", noSource]]) });
    fake.answer("get_available_models", [missingModel]);
    fake.answer("download_model", () => { throw noSource; });
    const resuming = { selected_language: "en", speech_engine: "automatic", editor_download_resume: true, bindings: { transcribe: { current_binding: "ctrl+space" } } };
    settingsStore.setState({ settings: resuming as never });
    fake.answer("get_app_settings", resuming);
    fake.answer("get_ai_modes_status", { kind: "not_set_up" });
    await show("permissions", "linux");
    expect(host.querySelector("main")?.dataset.step).toBe("ai_editor");
    expect(host.querySelector("main [data-testid=no-download-source]")?.textContent).toContain("No download source for model.");
    const text = host.textContent ?? "";
    for (const pretence of ["Starts as soon as your speech engine is ready", "keeps downloading", "resumes automatically"]) expect(text).not.toContain(pretence);
  });

  it("with only a model of the user's own on disk, English uses it: nothing downloads and Try is ready", async () => {
    const catalogue = { ...model, id: "cat-en", is_downloaded: false, is_custom: false } as ModelInfo;
    const own = { ...model, id: "mine", engine: null, is_custom: true, supported_languages: [] } as unknown as ModelInfo;
    const before = { selected_language: "en", speech_engine: "automatic", selected_model: "", bindings: { transcribe: { current_binding: "ctrl+space" } } };
    const after = { ...before, selected_model: "mine" };
    modelStore.setState({ models: [catalogue, own] });
    fake.answer("get_available_models", [catalogue, own]);
    fake.answer("get_app_settings", before);
    settingsStore.setState({ settings: before as never });
    fake.answer("set_active_model", null);
    fake.answer("change_selected_language_setting", null);
    await show("welcome", "linux");
    fake.answer("get_app_settings", after);
    await click("welcome-continue");
    await click("language-continue");
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: "automatic" }, { modelId: "mine" }]);
    expect(fake.callsOf("download_model")).toEqual([]);
    act(() => root.unmount());
    host.remove();
    await show("try", "linux");
    expect(q("try-preparing")).toBeNull();
    expect(q("try-session")).not.toBeNull();
  });

  it("with the editor ready, a result gets its modes' chips, switches to Clean and reports the moment once", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fake.answer("ai_editor_ready", true);
    fake.answer("editor_aha_succeeded", null);
    fake.answer("preview_mode_on_text", ({ modeId }: Record<string, unknown>) => (modeId === "mode_professional" ? "We shall meet on Saturday to discuss the project." : "unused"));
    await show("try", "linux");
    const raw = "so um we meet on friday no saturday about the project";
    const clean = "We meet on Saturday about the project.";
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw, edited: clean, edited_mode: "default_improve_transcriptions" }); });
    await settle();
    expect([q("mode-chip-raw"), q("mode-chip-clean"), q("mode-chip-professional")].map((c) => c?.textContent?.trim())).toEqual(["Raw", "Clean", "Professional"]);
    // The known Clean text is used as it is; only Professional is asked for.
    expect(fake.callsOf("preview_mode_on_text")).toEqual([{ text: raw, modeId: "mode_professional" }]);
    expect(q("mode-preview-text")?.textContent).toBe(raw);
    await act(async () => { vi.advanceTimersByTime(1500); });
    expect(q("mode-preview-text")?.textContent).toBe(clean);
    await click("mode-chip-professional");
    expect(q("mode-preview-text")?.textContent).toBe("We shall meet on Saturday to discuss the project.");
    expect(fake.callsOf("editor_aha_succeeded")).toHaveLength(1);
    // A short result: no chips, and the moment is not reported again.
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw: "one two three four five" }); });
    await settle();
    expect(q("mode-chip-raw")).toBeNull();
    expect(q("mode-preview-text")?.textContent).toBe("one two three four five");
    expect(fake.callsOf("editor_aha_succeeded")).toHaveLength(1);
    vi.useRealTimers();
  });

  it("with the editor on its way, a result is followed by the example box, which hints at Clean and stays raw", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    fake.answer("get_ai_modes_status", { kind: "downloading", percent: 40 });
    await show("try", "linux");
    expect(q("try-suggest")?.textContent).toBe("Not sure what to say? Try: “This is my first time using Vireth, and I'm typing with my voice.”");
    expect(q("editor-example")).toBeNull();
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw: "hello there" }); });
    await settle();
    const example = q("editor-example")!;
    const chip = (id: string) => example.querySelector<HTMLElement>(`[data-testid="mode-chip-${id}"]`)!;
    expect(example.querySelector("strong")?.textContent).toBe("Example — what your AI editor does");
    expect(example.querySelector('[data-testid="mode-preview-text"]')?.textContent).toBe(t("onboarding.modes.exampleRaw"));
    expect(example.textContent).not.toContain("Tap a mode");
    await act(async () => { vi.advanceTimersByTime(1600); });
    expect(chip("clean").className).toContain("pulse");
    await act(async () => { vi.advanceTimersByTime(1200); });
    expect(chip("clean").className).not.toContain("pulse");
    expect(chip("raw").getAttribute("aria-checked")).toBe("true");
    expect(q("editor-line")).not.toBeNull();
    vi.useRealTimers();
  });

  it("the chips fade the changed words, pulse the next chip after switching, and list the other modes", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const prompts = [
      { id: "mode_raw", name: "Raw", is_builtin: true }, { id: "mode_email", name: "Email", is_builtin: true },
      { id: "mode_note", name: "Note", is_builtin: true }, { id: "mine", name: "Mine", is_builtin: false },
    ];
    const settings = { ...settingsStore.getState().settings, post_process_prompts: prompts, bindings: { transcribe: { current_binding: "ctrl+space" }, cycle_mode: { current_binding: "ctrl+m" } } };
    settingsStore.setState({ settings: settings as never });
    fake.answer("get_app_settings", settings);
    fake.answer("ai_editor_ready", true);
    fake.answer("editor_aha_succeeded", null);
    fake.answer("preview_mode_on_text", ({ modeId }: Record<string, unknown>) => (modeId === "mode_professional" ? "We shall meet on Saturday." : "We meet on Saturday."));
    await show("try", "linux");
    expect(q("try-suggest")?.textContent).toContain("So, um, let's grab lunch");
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw: "so we meet on friday no saturday" }); });
    await settle();
    expect(q("mode-caption")?.textContent).toBe("Three of eight modes. Switch any time with CtrlM.");
    expect([...q("mode-caption")!.querySelectorAll("kbd")].map((k) => k.textContent)).toEqual(["Ctrl", "M"]);
    await act(async () => { vi.advanceTimersByTime(1500); });
    // The words "so", "friday" and "no" leave, "We" and "Saturday." come in; the text is the new one.
    const text = q("mode-preview-text")!;
    expect(text.textContent).toBe("We meet on Saturday.");
    expect([...text.querySelectorAll(".word-out")].map((w) => w.getAttribute("data-word"))).toEqual(["so ", "we ", "friday ", "no ", "saturday"]);
    expect([...text.querySelectorAll(".word-in")].map((w) => w.textContent)).toEqual(["We ", "Saturday."]);
    await act(async () => { vi.advanceTimersByTime(850); });
    expect(text.querySelector(".word-out")).toBeNull();
    expect(q("mode-chip-professional")?.className).toContain("pulse");
    await click("mode-more");
    expect(q("mode-more")?.textContent).toBe("+2 more");
    expect(q("mode-more-list")?.textContent).toBe("Email Structured and ready to sendNote Bullets and headings, easy to scan");
    vi.useRealTimers();
  });

  it("the chip rules: word alignment, hints, caption, other modes and text sizes", () => {
    const pieces = (a: string, b: string) => wordChanges(a, b).map((w) => `${{ same: "=", in: "+", out: "-" }[w.change]}${w.text.trimEnd()}`);
    expect(pieces("a b c", "a b c")).toEqual(["=a", "=b", "=c"]);
    expect(pieces("um so we go", "we go now")).toEqual(["-um", "-so", "=we", "=go", "+now"]);
    expect(pieces("lunch  on friday", "lunch on Saturday")).toEqual(["=lunch", "=on", "+Saturday", "-friday"]);
    expect(pieces("", "new words")).toEqual(["+new", "+words"]);
    expect(wordChanges("a  b", "a b").map((w) => w.text)).toEqual(["a ", "b"]);
    expect([
      chipHint(["raw", "clean", "professional"], false, "clean"),
      chipHint(["raw", "clean"], false, "clean"),
      chipHint(["raw", "professional"], false, "professional"),
      chipHint(["raw", "clean", "professional"], false),
      chipHint(["raw", "clean", "professional"], true),
      chipHint(["raw", "professional"], true),
    ]).toEqual([{ chip: "professional", delay: 800 }, { chip: "raw", delay: 800 }, { chip: "raw", delay: 800 }, undefined, { chip: "clean", delay: 1500 }, undefined]);
    expect([captionKey(3), captionKey(2)]).toEqual(["onboarding.modes.captionThree", "onboarding.modes.captionTwo"]);
    expect(otherBuiltinModes([
      { id: "mode_raw", name: "Raw", prompt: "", is_builtin: true }, { id: "default_improve_transcriptions", name: "Clean", prompt: "", is_builtin: true },
      { id: "mode_email", name: "Email", prompt: "", is_builtin: true }, { id: "own", name: "Own", prompt: "" },
    ]).map((m) => m.id)).toEqual(["mode_email"]);
    const words = (n: number) => Array.from({ length: n }, () => "w").join(" ");
    expect([8, 9, 20, 21, 40, 41].map((n) => wordsSizeStep(words(n)))).toEqual([0, 1, 1, 2, 2, 3]);
    expect([8, 9, 21, 41].map((n) => wordsSizeStep(words(n), true))).toEqual([1, 2, 3, 3]);
  });

  it("previews leave out a version equal to another, and one that fails or takes too long", async () => {
    vi.useFakeTimers();
    const six = "a b c d e f";
    const cases: { name: string; answer: (modeId: string) => unknown; known?: string; expected: { clean: string | null; professional: string | null } }[] = [
      { name: "same as raw", answer: () => six, expected: { clean: null, professional: null } },
      { name: "professional same as clean", answer: () => "A b c.", expected: { clean: "A b c.", professional: null } },
      { name: "known clean, failing professional", answer: () => { throw "offline"; }, known: "A-f.", expected: { clean: "A-f.", professional: null } },
      { name: "never answers", answer: () => new Promise(() => undefined), expected: { clean: null, professional: null } },
    ];
    for (const c of cases) {
      forgetPreviews();
      fake.answer("preview_mode_on_text", ({ modeId }: Record<string, unknown>) => c.answer(modeId as string));
      const got = previewsFor(six, c.known);
      await vi.advanceTimersByTimeAsync(2 * PREVIEW_TIMEOUT_MS);
      expect(await got, c.name).toEqual(c.expected);
    }
    fake.calls = [];
    expect(await previewsFor("a b c d e")).toEqual({ clean: null, professional: null });
    expect(fake.callsOf("preview_mode_on_text")).toEqual([]);
    vi.useRealTimers();
  });

  it("the ready moment comes 5 s after the last result once the editor seen downloading is ready, and hides that result", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let ready = false;
    fake.answer("ai_editor_ready", () => ready);
    fake.answer("get_ai_modes_status", () => (ready ? null : { kind: "downloading", percent: 40 }));
    fake.answer("preview_mode_on_text", "We meet on Saturday about the project.");
    fake.answer("editor_aha_succeeded", null);
    await show("try", "linux");
    expect(q("editor-line")?.textContent).toContain("Your AI editor is downloading");
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw: "so we meet on friday no saturday about it" }); });
    await settle();
    expect(q("try-result")).not.toBeNull();
    ready = true;
    await act(async () => { fake.deliver("ai-editor-ready", null); });
    await settle();
    await act(async () => { vi.advanceTimersByTime(4000); });
    expect(q("try-ready-moment")).toBeNull();
    await act(async () => { vi.advanceTimersByTime(1100); });
    await settle();
    expect(q("try-ready-moment")?.textContent).toBe("Runs on this computer. Nothing you say ever leaves it.");
    expect(host.querySelector("h1, h2")?.textContent).toBe("Your AI editor is ready.");
    expect(q("try-result")).toBeNull();
    await act(async () => { fake.deliver("first-run-try", { phase: "done", raw: "so we meet on friday no saturday about the project" }); });
    await settle();
    expect(q("mode-chip-clean")).not.toBeNull();
    vi.useRealTimers();
  });

  it("under the Try box, an editor set for later says so", async () => {
    fake.answer("get_ai_modes_status", { kind: "not_set_up" });
    await show("try", "linux");
    expect(q("editor-line")?.textContent).toBe("Download once, use it offline forever. Set it up from Home any time.");
  });

  it("under the Try box, an editor this copy cannot download is not offered for download", async () => {
    fake.answer("get_ai_modes_status", { kind: "not_set_up" });
    fake.answer("get_editor_model_download_status", editorNoSource);
    await show("try", "linux");
    expect(q("editor-line")?.textContent).toBe("The AI editor isn't in this build: the README's section “Installing Vireth AI” says how to add it.");
  });

  // Each screen the user meets is a step: without a permissions screen there are five.
  it.each([["linux", "Five"], ["macos", "Six"]])("the welcome on %s counts the steps shown", async (name, count) => {
    await show("welcome", name);
    expect(q("welcome-steps")?.textContent).toBe(`${count} quick steps to your first dictation.`);
  });

  // The English card's note holds only where the English engine is on disk.
  it.each([
    ["the English engine on disk", [model], "Vireth will use its fastest English engine, built specifically for English."],
    ["a model of the user's own", [{ ...model, is_downloaded: false }, { ...model, id: "whisper-base-q8_0", engine: null, is_custom: true }],
      "Vireth will use the speech model in your models folder."],
    ["no model on disk", [{ ...model, is_downloaded: false }], "Vireth will use its English engine once it is on this computer."],
  ])("the language step with %s says what English is dictated with", async (_, models, said) => {
    modelStore.setState({ models: models as ModelInfo[] });
    fake.answer("get_available_models", models);
    await show("welcome", "linux");
    await click("welcome-continue");
    expect(q("language-english")?.textContent).toBe(`English${said}`);
  });

  // Asking about the screen takes the local model that answers.
  it.each([
    ["without", { progress: { state: "idle", bytes_done: 0, bytes_total: 0, speed_bps: 0, eta_seconds: null }, error: null }, false],
    ["with", { progress: { state: "installed", bytes_done: 1, bytes_total: 1, speed_bps: 0, eta_seconds: null }, error: null }, true],
  ])("the ready step %s the AI editor's model on disk", async (_, status, asks) => {
    fake.answer("get_editor_model_download_status", status);
    fake.answer("set_first_name", null);
    flowDraftStore.setState({ firstName: "Ann" });
    await show("try", "linux");
    await click("try-skip");
    await click("email-continue");
    expect(host.querySelector("main")?.dataset.step).toBe("ready");
    expect(q("ready-ask")?.textContent).toBe(asks ? "Ask Vireth about anything on your screen — “Vireth, reply to this.”" : undefined);
  });

  // The address goes nowhere from this build: a first name alone finishes the step.
  it("goes on with a first name and no address", async () => {
    fake.answer("set_first_name", null);
    await show("try", "linux");
    await click("try-skip");
    expect(q("email-submit")).toBeNull();
    await click("email-continue");
    expect(host.textContent).toContain("Please add your first name.");
    expect(fake.callsOf("set_first_name")).toHaveLength(0);
    await typeInto("email-first-name", "  Ann ");
    expect(q("email-continue")?.textContent).toBe("Continue without an email");
    await click("email-continue");
    expect(fake.callsOf("set_first_name")).toEqual([{ name: "Ann" }]);
    expect(fake.callsOf("save_updates_email")).toHaveLength(0);
    expect(host.querySelector("main")?.dataset.step).toBe("ready");
  });

  it("never calls the core for an e-mail without a first name", async () => {
    fake.answer("save_updates_email", null);
    await show("try", "linux");
    await click("try-skip");
    await typeInto("email-address", "ana@example.con");
    expect(q("email-suggestion")?.textContent).toBe("Did you mean ana@example.com?");
    await click("email-suggestion");
    await click("email-submit");
    expect(host.textContent).toContain("Please add your first name.");
    expect(fake.callsOf("save_updates_email")).toHaveLength(0);
  });
});
