// @vitest-environment happy-dom
// The Settings section drawn in a document against the fake bridge: what the tabs show on each
// platform, what they send, and what they show when the core refuses.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { toast } from "sonner";
import { fake } from "./fakeBridge";
import "../src/foundation/i18n";
import type { ModelInfo } from "../src/bindings";
import { SettingsPage } from "../src/main/settings/SettingsPage";
import { automaticEngine, supports } from "../src/main/onboarding/engines";
import { listedLanguages } from "../src/main/onboarding/languageList";
import { modelStore } from "../src/stores/modelStore";
import { navigationStore } from "../src/stores/navigationStore";
import { settingsStore } from "../src/stores/settingsStore";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const shortcut = (id: string, current: string) => ({ id, name: id, description: "", default_binding: current, current_binding: current });
const baseSettings = () => ({
  bindings: {
    transcribe: shortcut("transcribe", "ctrl+space"), command: shortcut("command", "ctrl+shift+space"),
    cancel: shortcut("cancel", "esc"), pause: shortcut("pause", "ctrl+p"), cycle_mode: shortcut("cycle_mode", "ctrl+m"),
  },
  push_to_talk: false,
  audio_feedback: true,
  speech_engine: "automatic",
  selected_language: "en",
  history_limit: 500,
  keyboard_implementation: "shell_shortcuts",
  auto_submit: false,
  auto_submit_key: "enter",
});

const model = (engine: string, languages: string[], extra: Partial<ModelInfo> = {}) =>
  ({ id: `model-${engine}`, engine, supported_languages: languages, is_downloaded: true, coming_soon: false, size_mb: 600, ...extra }) as ModelInfo;
const MODELS = [model("english", ["en"]), model("english_light", ["en"]), model("many_languages", ["en", "es", "de", "nb"]),
  model("many_languages_extended", ["en", "es", "de", "no", "sw"])];

let stored: ReturnType<typeof baseSettings> & Record<string, unknown>;
let root: Root | undefined;
let host: HTMLElement;

const settle = () => act(async () => {
  for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
});

async function show(tab?: string) {
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root!.render(<SettingsPage />));
  await settle();
  if (tab) await click(pill(tab));
}

const pill = (tab: string) => host.querySelector<HTMLElement>(`[data-tab="${tab}"]`)!;
const rowTitles = () => [...host.querySelectorAll(".setting-row-title")].map((e) => e.textContent);
const switchNamed = (label: string) => host.querySelector<HTMLInputElement>(`input[role="switch"][aria-label="${label}"]`)!;
const inputNamed = (label: string) => host.querySelector<HTMLInputElement>(`input[aria-label="${label}"]`)!;

async function click(element: Element) {
  await act(async () => (element as HTMLElement).click());
  await settle();
}

async function typeInto(input: HTMLInputElement, text: string) {
  await act(async () => {
    input.focus();
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

async function leave(input: HTMLInputElement) {
  await act(async () => input.blur());
  await settle();
}

/** Opens a drop-down by its current text and picks the option with that label. */
async function pick(current: string, option: string) {
  const button = [...host.querySelectorAll(".dropdown-button")].find((b) => b.textContent === current)!;
  await click(button);
  await click([...host.querySelectorAll('[role="option"]')].find((o) => o.textContent === option)!);
}

beforeEach(() => {
  fake.reset();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  // The host names the platform in the page's address; the fake bridge reports it.
  fake.platform = "Linux x86_64";
  stored = baseSettings();
  fake.answer("get_app_settings", () => structuredClone(stored));
  fake.answer("get_default_settings", () => baseSettings());
  fake.answer("check_custom_sounds", { start: false, stop: false });
  fake.answer("get_available_microphones", []);
  fake.answer("get_available_output_devices", []);
  fake.answer("voice_natural_info", () => { throw "no voice engine"; });
  fake.answer("suspend_binding", null);
  fake.answer("resume_binding", null);
  fake.answer("change_binding", ({ id, binding }: Record<string, unknown>) => ({ success: true, binding: shortcut(id as string, binding as string), error: null }));
  fake.answer("get_editor_model_download_status", () => { throw "unknown"; });
  fake.answer("get_ai_editor_support", { supported: true, reason: null, os_version: null });
  fake.answer("recordings_footprint", { total_bytes: 0, file_count: 0, bytes_last_30_days: 0 });
  settingsStore.setState({ settings: undefined, isLoading: true, isUpdating: {}, audioDevices: [], outputDevices: [] });
  modelStore.setState({ models: structuredClone(MODELS), downloadingModels: new Set(), verifyingModels: new Set(), failedDownloads: new Set() });
  navigationStore.setState({ openAiEditing: false, openDictionary: false });
  vi.mocked(toast.error).mockClear();
  vi.mocked(toast.warning).mockClear();
});

afterEach(async () => {
  await act(async () => root?.unmount());
  root = undefined;
  host.remove();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("settings section", () => {
  it.each([
    [{ openAiEditing: true, openDictionary: true }, "advanced"],
    [{ openAiEditing: false, openDictionary: true }, "dictionary"],
    [{ openAiEditing: false, openDictionary: false }, "general"],
  ])("with requests %o opens on %s and clears the request it followed", async (requests, tab) => {
    navigationStore.setState(requests);
    await show();
    expect(host.querySelector('[aria-selected="true"]')?.getAttribute("data-tab")).toBe(tab);
    expect([...host.querySelectorAll('[role="tab"]')].map((p) => p.textContent)).toEqual(
      ["General", "Language", "Dictionary", "Privacy", "Knowledge", "Advanced", "Notifications"]);
    if (tab === "advanced") expect(navigationStore.getState().openAiEditing).toBe(false);
  });

  it("an AI-editing request while open selects Advanced and scrolls to its AI editing group 80 ms later", async () => {
    await show();
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const scrolled = vi.fn();
    await act(async () => navigationStore.getState().openAiEditingSettings());
    const group = host.querySelector<HTMLElement>("#settings-ai-editing")!;
    group.scrollIntoView = scrolled;
    expect(pill("advanced").getAttribute("aria-selected")).toBe("true");
    expect(navigationStore.getState().openAiEditing).toBe(false);
    await act(async () => vi.advanceTimersByTime(79));
    expect(scrolled).not.toHaveBeenCalled();
    await act(async () => vi.advanceTimersByTime(1));
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "start" });
  });
});

describe("every tab's texts", () => {
  // A pill shows its whole label (the row wraps): a tooltip would only say it again.
  it("gives the tab pills no tooltip", async () => {
    await show();
    const pills = [...host.querySelectorAll<HTMLElement>('[role="tab"]')];
    expect(pills.map((p) => p.textContent)).toContain("Knowledge");
    expect(pills.filter((p) => p.hasAttribute("title")).map((p) => p.textContent)).toEqual([]);
  });

  it.each(["general", "language", "privacy", "advanced", "notifications"])("%s shows no untranslated key", async (tab) => {
    Object.assign(stored, { experimental_enabled: true, speech_engine: "english", selected_language: "es", paste_method: "direct" });
    fake.answer("voice_natural_info", { status: "ready", first_sound_ms: null, default_voice: "am_michael", voices: ["am_michael", "bf_emma"] });
    fake.answer("get_available_accelerators", { transcribe: [], ort: ["cpu", "cuda"], gpu_devices: [{ id: 0, name: "GPU", total_vram_mb: 512 }] });
    fake.answer("get_available_typing_tools", ["auto", "xdotool"]);
    fake.answer("recordings_footprint", { total_bytes: 8388608, file_count: 3, bytes_last_30_days: 1048576 });
    modelStore.setState({ models: MODELS.map((m) => ({ ...m, is_downloaded: false })) });
    await show(tab);
    const text = host.textContent ?? "";
    expect(text.match(/\b(settings|engine|modelSelector|language|sidebar|weeklyRecap|common)\.[A-Za-z_.]+/g)).toBeNull();
  });
});

describe("recordings footnote", () => {
  // 4 MiB to a photo, rounded: the count and its noun agree.
  it.each([
    [1048576, "less than one photo's worth"],
    [4194304, "about one photo's worth"],
    [6291456, "about 2 photos' worth"],
    [8388608, "about 2 photos' worth"],
    [46137344, "about 11 photos' worth"],
  ])("%i bytes read %j", async (bytes, worth) => {
    fake.answer("recordings_footprint", { total_bytes: bytes, file_count: 3, bytes_last_30_days: 1048576 });
    await show("advanced");
    const text = host.querySelector('[data-testid="recordings-footprint"]')!.textContent!;
    expect(text).toContain(`— ${worth}. They're growing`);
  });
});

describe("general tab", () => {
  it.each([
    ["MacIntel", ["Dictate", "Talk to Vireth", "Push To Talk", "Cancel Shortcut", "Pause Shortcut", "Cycle Mode Shortcut"]],
    ["Linux x86_64", ["Dictate", "Talk to Vireth", "Push To Talk", "Cycle Mode Shortcut"]],
  ])("on %s lists its shortcut rows, and push-to-talk drops the Cancel row before the core answers", async (name, rows) => {
    fake.platform = name;
    let answer!: () => void;
    fake.answer("change_ptt_setting", () => new Promise<null>((resolve) => (answer = () => resolve(null))));
    await show();
    expect(rowTitles().slice(0, rows.length)).toEqual(rows);
    await click(switchNamed("Push To Talk"));
    expect(fake.callsOf("change_ptt_setting")).toEqual([{ enabled: true }]);
    expect(rowTitles()).not.toContain("Cancel Shortcut");
    expect(rowTitles().includes("Pause Shortcut")).toBe(name === "MacIntel");
    expect(switchNamed("Push To Talk").disabled).toBe(true);
    await act(async () => answer());
    await settle();
    expect(switchNamed("Push To Talk").disabled).toBe(false);
  });

  const keys = (type: "keydown" | "keyup", code: string, repeat = false) => ({ type, code, repeat });
  it.each([
    ["alt then space", "Linux x86_64", [keys("keydown", "AltLeft"), keys("keydown", "Space"), keys("keyup", "Space"), keys("keyup", "AltLeft")], "alt+space"],
    ["space then alt", "Linux x86_64", [keys("keydown", "Space"), keys("keydown", "AltRight"), keys("keyup", "AltRight"), keys("keyup", "Space")], "alt+space"],
    ["space then option", "MacIntel", [keys("keydown", "Space"), keys("keydown", "AltLeft"), keys("keyup", "Space"), keys("keyup", "AltLeft")], "option+space"],
    ["a, b, release a, c", "Linux x86_64",
      [keys("keydown", "KeyA"), keys("keydown", "KeyB"), keys("keyup", "KeyA"), keys("keydown", "KeyC"), keys("keyup", "KeyB"), keys("keyup", "KeyC")], "a+b+c"],
    ["auto-repeat", "Linux x86_64",
      [keys("keydown", "ControlLeft"), keys("keydown", "KeyK"), keys("keydown", "KeyK", true), keys("keyup", "KeyK"), keys("keyup", "ControlLeft")], "ctrl+k"],
  ])("page capture: %s records %s", async (_name, name, events, combination) => {
    fake.platform = name;
    await show();
    await click(host.querySelector('[data-testid="shortcut-transcribe"]')!);
    expect(fake.callsOf("suspend_binding")).toEqual([{ id: "transcribe" }]);
    for (const e of events) {
      await act(async () => window.dispatchEvent(new KeyboardEvent(e.type, { code: e.code, repeat: e.repeat, bubbles: true })));
    }
    await settle();
    expect(fake.callsOf("change_binding")).toEqual([{ id: "transcribe", binding: combination }]);
    expect(settingsStore.getState().settings?.bindings.transcribe?.current_binding).toBe(combination);
  });

  it("a refused combination shows the failure for 10 s and writes the previous one back", async () => {
    fake.answer("change_binding", ({ binding }: Record<string, unknown>) =>
      binding === "shift+x" ? { success: false, binding: null, error: "taken by another shortcut" } : { success: true, binding: null, error: null });
    await show();
    await click(host.querySelector('[data-testid="shortcut-command"]')!);
    for (const [type, code] of [["keydown", "ShiftLeft"], ["keydown", "KeyX"], ["keyup", "KeyX"], ["keyup", "ShiftLeft"]]) {
      await act(async () => window.dispatchEvent(new KeyboardEvent(type, { code })));
    }
    await settle();
    expect(fake.callsOf("change_binding")).toEqual([{ id: "command", binding: "shift+x" }, { id: "command", binding: "ctrl+shift+space" }]);
    expect(toast.error).toHaveBeenCalledWith("Failed to set shortcut: Error: taken by another shortcut", expect.objectContaining({ duration: 10000 }));
    expect(host.querySelector('[data-testid="shortcut-command"]')?.textContent).toBe("Ctrl + Shift + Space");
  });

  it("a press outside the box ends the capture and writes the previous combination back", async () => {
    await show();
    const box = host.querySelector<HTMLElement>('[data-testid="shortcut-transcribe"]')!;
    await click(box);
    expect(box.textContent).toBe("Press keys...");
    await act(async () => document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    await settle();
    expect(fake.callsOf("change_binding")).toEqual([{ id: "transcribe", binding: "ctrl+space" }]);
    expect(box.textContent).toBe("Ctrl + Space");
  });

  it("with Vireth Keys the core names the keys and the first release commits them", async () => {
    stored.keyboard_implementation = "vireth_keys";
    fake.answer("start_vireth_keys_recording", null);
    fake.answer("stop_vireth_keys_recording", null);
    await show();
    const box = host.querySelector<HTMLElement>('[data-testid="shortcut-transcribe"]')!;
    await click(box);
    expect(fake.callsOf("start_vireth_keys_recording")).toEqual([{ bindingId: "transcribe" }]);
    await act(async () => fake.deliver("vireth-keys-event", { hotkey_string: "alt", is_key_down: true }));
    await act(async () => fake.deliver("vireth-keys-event", { hotkey_string: "alt+space", is_key_down: true }));
    expect(box.textContent).toBe("Alt + Space");
    await act(async () => fake.deliver("vireth-keys-event", { hotkey_string: "", is_key_down: false }));
    await settle();
    expect(fake.callsOf("change_binding")).toEqual([{ id: "transcribe", binding: "alt+space" }]);
    expect(fake.callsOf("stop_vireth_keys_recording")).toHaveLength(1);
    expect(fake.listenerCount("vireth-keys-event")).toBe(0);
    expect(fake.callsOf("suspend_binding")).toEqual([]);
  });

  it.each([["default"], [undefined], ["Default"]])("a stored microphone %j shows as Default", async (microphone) => {
    stored.selected_microphone = microphone;
    fake.answer("get_available_microphones", [{ index: "0", name: "default", is_default: true }, { index: "1", name: "USB Mic", is_default: false }]);
    await show();
    const row = [...host.querySelectorAll(".setting-row")].find((r) => r.textContent?.startsWith("Microphone"))!;
    expect(row.querySelector(".dropdown-button")?.textContent).toBe("Default");
    await click(row.querySelector(".dropdown-button")!);
    expect([...row.querySelectorAll('[role="option"]')].map((o) => o.textContent)).toEqual(["Default", "USB Mic"]);
  });

  it("the voice group shows only when the voice engine answers, its default voice marked", async () => {
    await show();
    expect(rowTitles()).not.toContain("Hear it");
    await act(async () => root!.unmount());
    host.remove();
    fake.answer("voice_natural_info", { status: "not_installed", first_sound_ms: null, default_voice: "am_michael", voices: ["am_michael", "bf_emma"] });
    stored.voice_choice = "xx_gone";
    await show();
    const voice = [...host.querySelectorAll(".setting-row")].find((r) => r.textContent?.startsWith("Hear it"))!;
    expect(voice.textContent).toContain("Vireth's voice isn't installed in this build.");
    expect(voice.querySelector("button")!.disabled).toBe(true);
    expect(host.textContent).toContain("Michael — American, male (default)");
  });

  it("a voice that does not load says what is wrong with it and offers no preview", async () => {
    fake.answer("voice_natural_info", { status: "not_installed", problem: "model load: the model does not parse", first_sound_ms: null,
      default_voice: "am_michael", voices: ["am_michael", "bf_emma"] });
    await show();
    const voice = [...host.querySelectorAll(".setting-row")].find((r) => r.textContent?.startsWith("Hear it"))!;
    expect(voice.textContent).toContain("Vireth's voice can't be used: model load: the model does not parse.");
    expect(voice.querySelector("button")!.disabled).toBe(true);
  });

  it.each([
    ["  Grace  ", "Enter", [{ name: "Grace" }], "Grace"],
    ["   ", "Enter", [{ name: "" }], ""],
    ["Ada", "Enter", [], "Ada"],
    ["Someone", "Escape", [], "Ada"],
  ])("the first name %j then %s sends %o and shows %j", async (typed, key, sent, shown) => {
    stored.updates_first_name = " Ada ";
    fake.answer("set_first_name", null);
    await show();
    const field = inputNamed("First name");
    expect(field.value).toBe("Ada");
    await typeInto(field, typed);
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true })));
    await settle();
    expect(fake.callsOf("set_first_name")).toEqual(sent);
    expect(field.value).toBe(shown);
  });

  it("audio feedback off hides the theme and volume rows and disables the output device", async () => {
    fake.answer("change_audio_feedback_setting", null);
    fake.answer("get_available_output_devices", [{ index: "1", name: "Speakers", is_default: false }]);
    await show();
    expect(rowTitles()).toEqual(expect.arrayContaining(["Sound Theme", "Volume"]));
    await click(switchNamed("Audio Feedback"));
    expect(rowTitles()).not.toContain("Sound Theme");
    expect(rowTitles()).not.toContain("Volume");
    const output = [...host.querySelectorAll(".setting-row")].find((r) => r.textContent?.startsWith("Output Device"))!;
    expect(output.querySelector<HTMLButtonElement>(".dropdown-button")!.disabled).toBe(true);
  });
});

describe("advanced tab", () => {
  it("puts the engine back when the core refuses set_active_model", async () => {
    fake.answer("set_active_model", () => { throw "model missing"; });
    await show("advanced");
    await click(host.querySelector(".engine-expander")!);
    await click(host.querySelector('input[value="english"]')!);
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: "english" }]);
    expect(host.querySelector<HTMLInputElement>('input[value="automatic"]')!.checked).toBe(true);
    expect(host.querySelector<HTMLInputElement>('input[value="english"]')!.checked).toBe(false);
    expect(settingsStore.getState().settings?.speech_engine).toBe("automatic");
  });

  // The first run picks a model the user added when the language's engine is not on disk: the
  // chooser says that model is in use, not Automatic's engine, and lists it as the one chosen.
  it("with a model the user added in use, shows it as the engine chosen, not Automatic", async () => {
    const own = { ...model("none", ["en"]), id: "vireth-ctc-small-en", name: "vireth-ctc-small-en", filename: "vireth-ctc-small-en.gguf", engine: null, is_custom: true } as ModelInfo;
    modelStore.setState({ models: [...structuredClone(MODELS).map((m) => ({ ...m, is_downloaded: false })), own] });
    Object.assign(stored, { speech_engine: "automatic", selected_model: own.id });
    await show("advanced");
    expect(host.textContent).not.toContain("Now using the best engine");
    expect(host.querySelector<HTMLInputElement>('input[value="automatic"]')!.checked).toBe(false);
    const chosen = host.querySelector('[data-testid="engine-custom"]')!;
    expect(chosen.querySelector<HTMLInputElement>(`input[value="${own.id}"]`)!.checked).toBe(true);
    expect(chosen.textContent).toBe(
      "Speech engines you addedvireth-ctc-small-envireth-ctc-small-en.gguf in your models folder. Not officially supported.");
    // The model `make run` installs is the tree's own choice, not an unsupported one.
    const installed = { ...own, id: "whisper-base-q8_0", name: "whisper-base-q8_0", filename: "whisper-base-q8_0.gguf" } as ModelInfo;
    modelStore.setState({ models: [...modelStore.getState().models, installed] });
    await settle();
    expect(host.querySelector('[data-testid="engine-custom"]')!.textContent).toContain(
      "whisper-base-q8_0.gguf in your models folder, the speech model that make run installs.");
    // With one of the engines in use again, Automatic says what it uses; the added model is still
    // offered, no longer chosen.
    Object.assign(stored, { selected_model: "model-english" });
    await act(async () => void (await settingsStore.getState().refreshSettings()));
    await settle();
    expect(host.querySelector<HTMLInputElement>(`input[value="${own.id}"]`)!.checked).toBe(false);
    expect(host.textContent).toContain("Now using the best engine for English.");
  });

  // The catalogue's engines are not on disk and this build cannot download them: a click on one
  // says so where it was clicked and offers the models folder; the model the user added stays
  // chosen. Any other refusal is shown in the core's words.
  it.each([
    ["No download source for model model-english: Parakeet is not in this build", "English", true],
    ["Model load already in progress", "Model load already in progress", false],
  ])("a refused engine (%s) is said under it, and the added model stays chosen", async (refusal, said, folder) => {
    const own = { ...model("none", ["en"]), id: "whisper-base-q8_0", name: "Whisper Base", filename: "whisper-base-q8_0.gguf", engine: null, is_custom: true } as ModelInfo;
    modelStore.setState({ models: [...structuredClone(MODELS).map((m) => ({ ...m, is_downloaded: false })), own] });
    Object.assign(stored, { speech_engine: "automatic", selected_model: own.id });
    fake.answer("rescan_local_models", null);
    fake.answer("open_models_folder", null);
    fake.answer("set_active_model", () => { throw refusal; });
    await show("advanced");
    await click(host.querySelector('input[value="english"]')!);
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: "english" }]);
    const row = host.querySelector('input[value="english"]')!.closest("label")!.parentElement!;
    const message = row.querySelector('[data-testid="engine-refused"]')!;
    const alert = message.querySelector('[role="alert"]')!;
    if (folder) {
      expect(alert.textContent).toContain(`“${said}” is not in this build of Vireth`);
      expect(alert.textContent).toContain("the README's section “Adding a speech model”");
      await click(message.querySelector('[data-testid="open-models-folder"]')!);
      expect(fake.callsOf("open_models_folder").length).toBe(1);
    } else {
      expect(alert.textContent).toBe(said);
      expect(message.querySelector('[data-testid="open-models-folder"]')).toBeNull();
    }
    expect(host.querySelector<HTMLInputElement>('input[value="english"]')!.checked).toBe(false);
    expect(host.querySelector<HTMLInputElement>(`input[value="${own.id}"]`)!.checked).toBe(true);
    expect(settingsStore.getState().settings?.speech_engine).toBe("automatic");
    // Another engine's refusal takes the place of the first.
    await click(host.querySelector('input[value="english_light"]')!);
    expect(host.querySelectorAll('[data-testid="engine-refused"]').length).toBe(1);
    const light = host.querySelector('input[value="english_light"]')!.closest("label")!.parentElement!;
    expect(light.querySelector('[data-testid="engine-refused"]')).not.toBeNull();
  });

  // Automatic picks an engine that is not on disk, and a model the user added is in use: the
  // choice says which model it uses, and choosing it, which saves it and keeps that model, says so
  // where it was clicked, with the way to the engine it picks (its download, or the models folder
  // when this copy has nowhere to download it from).
  it.each([
    ["no download source", { Url: { url: "", sha256: null } }, "open-models-folder"],
    ["a download", { Url: { url: "https://models.example/english.gguf", sha256: null } }, "engine-card-english"],
  ])("Automatic with a model the user added in use and its engine missing, with %s, says it keeps that model", async (_, source, way) => {
    const own = { ...model("none", ["en"]), id: "whisper-base-q8_0", name: "Whisper Base", filename: "whisper-base-q8_0.gguf", engine: null, is_custom: true } as ModelInfo;
    modelStore.setState({ models: [...structuredClone(MODELS).map((m) => ({ ...m, is_downloaded: false, source })), own] });
    Object.assign(stored, { speech_engine: "english", selected_model: own.id });
    fake.answer("rescan_local_models", null);
    fake.answer("set_active_model", ({ modelId }: { modelId: string }) => {
      stored.speech_engine = modelId;
      return null;
    });
    await show("advanced");
    const automatic = host.querySelector('input[value="automatic"]')!.closest("label")!;
    expect(automatic.textContent).toContain("Picks “English” for English, which is not on this computer, so it uses Whisper Base.");
    expect(host.querySelector('[data-testid="engine-automatic-keeps"]')).toBeNull();
    await click(host.querySelector('input[value="automatic"]')!);
    await settle();
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: "automatic" }]);
    expect(settingsStore.getState().settings?.speech_engine).toBe("automatic");
    const kept = host.querySelector('[data-testid="engine-automatic-keeps"]')!;
    expect(kept.querySelector('[role="status"]')!.textContent).toBe(
      "Automatic is chosen. It picks “English” for English, which is not on this computer, so Vireth keeps using Whisper Base.");
    expect(kept.querySelector(`[data-testid="${way}"]`)).not.toBeNull();
    expect(host.querySelector<HTMLInputElement>(`input[value="${own.id}"]`)!.checked).toBe(true);
  });

  // Every model in the models folder is a choice of its own; choosing one selects it by id, and
  // the models folder is looked at again when the chooser opens. A refusal is said, and the
  // choice stays where it was.
  it("offers every model the user added and selects the one chosen", async () => {
    const added = (id: string, name: string) =>
      ({ ...model("none", ["en"]), id, name, filename: `${id}.gguf`, engine: null, is_custom: true, is_downloaded: true }) as ModelInfo;
    const first = added("vireth-ctc-small-en", "vireth-ctc-small-en");
    const second = added("whisper-base-q8_0", "Whisper Base");
    const third = added("half-copied", "Half Copied");
    modelStore.setState({ models: [...structuredClone(MODELS), first, second, { ...third, is_downloaded: false }] });
    Object.assign(stored, { speech_engine: "automatic", selected_model: first.id });
    fake.answer("rescan_local_models", null);
    let refuse = true;
    fake.answer("set_active_model", ({ modelId }: { modelId: string }) => {
      if (refuse) throw "Model not found: " + modelId;
      stored.selected_model = modelId;
      return null;
    });
    await show("advanced");
    expect(fake.callsOf("rescan_local_models").length).toBe(1);
    const offered = [...host.querySelectorAll<HTMLInputElement>('[data-testid="engine-custom"] input')].map((i) => i.value);
    expect(offered).toEqual([first.id, second.id]);

    await click(host.querySelector(`input[value="${second.id}"]`)!);
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: second.id }]);
    expect(host.querySelector('[data-testid="engine-custom"] [role="alert"]')!.textContent).toContain("Model not found: whisper-base-q8_0");
    expect(host.querySelector<HTMLInputElement>(`input[value="${first.id}"]`)!.checked).toBe(true);
    expect(host.querySelector<HTMLInputElement>(`input[value="${second.id}"]`)!.checked).toBe(false);

    refuse = false;
    await click(host.querySelector(`input[value="${second.id}"]`)!);
    await settle();
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: second.id }, { modelId: second.id }]);
    expect(host.querySelector<HTMLInputElement>(`input[value="${second.id}"]`)!.checked).toBe(true);
    expect(host.querySelector<HTMLInputElement>(`input[value="${first.id}"]`)!.checked).toBe(false);
    expect(host.querySelector('[data-testid="engine-custom"] [role="alert"]')).toBeNull();
  });

  it.each([
    ["abc", [], "500"],
    ["0", [{ limit: 1 }], "1"],
    ["20000", [{ limit: 10000 }], "10000"],
    [" 750 ", [{ limit: 750 }], "750"],
    ["500", [], "500"],
  ])("the history limit %j writes %o and shows %s", async (text, writes, shown) => {
    fake.answer("update_history_limit", null);
    await show("advanced");
    const field = inputNamed("Recording Limit");
    await typeInto(field, text);
    await leave(field);
    expect(fake.callsOf("update_history_limit")).toEqual(writes);
    expect(field.value).toBe(shown);
  });

  it("the AI editor's row says there is no download source instead of retrying, and the engine card offers the models folder", async () => {
    fake.answer("get_editor_model_download_status", {
      progress: { state: "failed", bytes_done: 0, bytes_total: 4_336_000_000, speed_bps: 0, eta_seconds: null },
      error: "The AI editor download could not continue: No download source for model",
    });
    const models = MODELS.map((m) => (m.engine === "english" ? { ...m, is_downloaded: false } : m));
    modelStore.setState({ models, failedDownloads: new Set(["model-english"]), failureCodes: new Map([["model-english", "No download source for model"]]) });
    fake.answer("open_models_folder", null);
    await show("advanced");
    const row = host.querySelector('[data-testid="ai-editor"]')!;
    expect(row.textContent).toBe("Not in this build: the README's section “Installing Vireth AI” says how to add it.");
    expect(row.querySelector("button")).toBeNull();
    const card = host.querySelector('[data-testid="engine-card-english"]')!;
    expect(card.querySelector('[data-testid="no-download-source"]')?.textContent).toBe("No download source for model");
    expect(card.textContent).not.toContain("interrupted");
    await click(card.querySelector('[data-testid="open-models-folder"]')!);
    expect(fake.callsOf("open_models_folder")).toHaveLength(1);
  });

  it("the history steps write the stored value ± 50 and stop at the ends", async () => {
    fake.answer("update_history_limit", null);
    stored.history_limit = 9980;
    await show("advanced");
    await click(host.querySelector('[aria-label="Increase by 50"]')!);
    expect(fake.callsOf("update_history_limit")).toEqual([{ limit: 10000 }]);
    expect(host.querySelector<HTMLButtonElement>('[aria-label="Increase by 50"]')!.disabled).toBe(true);
  });

  it.each([
    ["Linux x86_64", true],
    ["MacIntel", false],
  ])("on %s the external script method is offered: %s", async (name, offered) => {
    fake.platform = name;
    stored.paste_method = "external_script";
    fake.answer("change_external_script_path_setting", null);
    await show("advanced");
    const field = inputNamed("External Script");
    expect(field !== null).toBe(offered);
    if (!field) return;
    await typeInto(field, "/a");
    await typeInto(field, "/ab");
    await settle();
    expect(fake.callsOf("change_external_script_path_setting")).toEqual([{ path: "/a" }, { path: "/ab" }]);
  });

  it("auto submit: a key chosen while off is written first, then auto submit is switched on", async () => {
    fake.answer("change_auto_submit_key_setting", null);
    fake.answer("change_auto_submit_setting", null);
    await show("advanced");
    await pick("Off", "Ctrl+Enter");
    expect(fake.calls.filter((c) => c.name.startsWith("change_auto_submit")).map((c) => [c.name, c.args])).toEqual([
      ["change_auto_submit_key_setting", { key: "ctrl_enter" }],
      ["change_auto_submit_setting", { enabled: true }],
    ]);
  });

  it("a keyboard back end change that reset bindings warns and reloads the settings", async () => {
    stored.experimental_enabled = true;
    fake.answer("get_available_accelerators", { transcribe: [], ort: ["cpu"], gpu_devices: [] });
    fake.answer("change_keyboard_implementation_setting", () => {
      stored.keyboard_implementation = "vireth_keys";
      return { success: true, reset_bindings: ["transcribe"] };
    });
    await show("advanced");
    expect(rowTitles()).not.toContain("Voice detection acceleration");
    await pick("Shell global shortcuts", "Vireth Keys");
    expect(toast.warning).toHaveBeenCalledWith("Keyboard shortcuts were incompatible and reset to defaults", expect.anything());
    expect(settingsStore.getState().settings?.keyboard_implementation).toBe("vireth_keys");
  });
});

describe("language tab", () => {
  it("with English chosen by hand and Spanish dictated, offers Automatic", async () => {
    stored.speech_engine = "english";
    stored.selected_language = "es";
    fake.answer("set_active_model", null);
    await show("language");
    expect(host.querySelector('[data-testid="still-improving"]')?.textContent).toBe("Accuracy in Spanish is still improving.");
    const box = host.querySelector('[data-testid="engine-misses"]')!;
    expect(box.textContent).toContain("does not understand Spanish");
    await click(box.querySelector("button")!);
    expect(fake.callsOf("set_active_model")).toEqual([{ modelId: "automatic" }]);
    expect(host.querySelector('[data-testid="engine-misses"]')).toBeNull();
  });

  it("a stored \"auto\" with an English engine shows English, without the still-improving line", async () => {
    stored.selected_language = "auto";
    modelStore.setState({ models: MODELS.map((m) => (m.engine === "english" ? { ...m, is_downloaded: false } : m)) });
    await show("language");
    expect(host.querySelector('[data-testid="still-improving"]')).toBeNull();
    expect(host.querySelector('[aria-selected="true"][data-code]')?.getAttribute("data-code")).toBe("en");
    expect(host.querySelector('[data-testid="engine-card-english"]')?.textContent).toContain("Vireth will use its fastest English engine.");
  });
});

describe("engine rules", () => {
  const soon = MODELS.map((m) => (m.engine === "many_languages_extended" ? { ...m, coming_soon: true } : m));
  it.each([
    [MODELS, "sw", "many_languages_extended"],
    [soon, "sw", "english"],
    [MODELS, "de-AT", "many_languages"],
    [MODELS, "en_GB", "english"],
  ])("Automatic for %#: %s resolves to %s", (models, language, engine) => expect(automaticEngine(models, language)).toBe(engine));

  it("counts no and nb as one language, and English engines only understand English", () => {
    expect(supports(MODELS, "many_languages", "no")).toBe(true);
    expect(supports(MODELS, "many_languages_extended", "nb")).toBe(true);
    expect(supports(MODELS, "english", "es")).toBe(false);
    expect(supports(MODELS, "english_light", "auto")).toBe(true);
  });

  it("lists 101 languages, English first", () => {
    const list = listedLanguages();
    expect(list).toHaveLength(101);
    expect(list[0].code).toBe("en");
    expect(list.map((l) => l.code)).not.toContain("auto");
    expect(list.find((l) => l.code === "my")?.name).toBe("Burmese");
  });
});

describe("privacy and notifications tabs", () => {
  it("a refused keep-answers write shows what the core stored after the reload", async () => {
    stored.keep_answers_in_history = true;
    fake.answer("change_keep_answers_in_history_setting", () => { throw "history locked"; });
    await show("privacy");
    const keep = switchNamed("Keep Vireth's answers in History");
    await click(keep);
    expect(fake.callsOf("change_keep_answers_in_history_setting")).toEqual([{ enabled: false }]);
    expect(keep.checked).toBe(true);
    expect(console.error).toHaveBeenCalledWith("Failed to change keep_answers_in_history:", "history locked");
  });

  it("with screen reading off the auto-scroll switch is disabled and keeps its stored value", async () => {
    stored.screen_reading_enabled = false;
    stored.screen_auto_scroll = true;
    await show("privacy");
    const scroll = switchNamed("Let Vireth scroll to read the whole page");
    expect([scroll.disabled, scroll.checked]).toEqual([true, true]);
    expect(switchNamed("Let Vireth look at my screen when I ask").checked).toBe(false);
  });

  it("the notification switches default to on and write through the settings store", async () => {
    fake.answer("change_weekly_recap_enabled_setting", null);
    await show("notifications");
    expect(switchNamed("Show What's New").checked).toBe(true);
    await click(switchNamed("Weekly Recap"));
    expect(fake.callsOf("change_weekly_recap_enabled_setting")).toEqual([{ enabled: false }]);
  });
});
