import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { toast } from "sonner";
import { fake } from "./fakeBridge";
import { createModelStore } from "../src/stores/modelStore";
import { createSettingsStore } from "../src/stores/settingsStore";

const settings = {
  bindings: { transcribe: { id: "transcribe", name: "Transcribe", description: "", default_binding: "ctrl+alt+space", current_binding: "ctrl+alt+space" } },
  push_to_talk: false,
  audio_feedback: true,
  speech_engine: "engine-a",
  post_process_selected_prompt_id: "clean",
};

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => {
  fake.reset();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  fake.answer("get_app_settings", () => structuredClone(settings));
  fake.answer("get_default_settings", () => ({ ...structuredClone(settings), push_to_talk: true }));
  fake.answer("check_custom_sounds", { start: true, stop: false });
});
afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("settings store", () => {
  it("reads the settings with the device fallbacks, the defaults and the custom sounds", async () => {
    const store = createSettingsStore();
    expect(store.getState().isLoading).toBe(true);
    await store.getState().initialize();
    const s = store.getState();
    expect(s.isLoading).toBe(false);
    expect(s.settings).toMatchObject({ always_on_microphone: false, selected_microphone: "Default", clamshell_microphone: "Default", selected_output_device: "Default" });
    expect(s.defaultSettings?.push_to_talk).toBe(true);
    expect(s.customSounds).toEqual({ start: true, stop: false });
  });

  it("keeps the previous settings and stops loading when the read fails", async () => {
    const store = createSettingsStore();
    fake.answer("get_app_settings", () => { throw "store locked"; });
    await store.getState().refreshSettings();
    expect(store.getState()).toMatchObject({ settings: undefined, isLoading: false });
    expect(console.error).toHaveBeenCalledWith("Failed to load settings:", "store locked");
  });

  it.each([
    ["push_to_talk", true, "change_ptt_setting", { enabled: true }],
    ["selected_microphone", "Default", "set_selected_microphone", { deviceName: "default" }],
    ["selected_microphone", "USB Mic", "set_selected_microphone", { deviceName: "USB Mic" }],
    ["selected_output_device", null, "set_selected_output_device", { deviceName: "default" }],
    ["clamshell_microphone", "Default", "set_clamshell_microphone", { deviceName: "default" }],
    ["audio_feedback", false, "change_audio_feedback_setting", { enabled: false }],
    ["updates_first_name", null, "set_first_name", { name: "" }],
    ["always_on_microphone", true, "update_microphone_mode", { alwaysOn: true }],
  ])("setting %s to %o sends %s", async (key, value, command, args) => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    fake.answer(command, null);
    await store.getState().updateSetting(key, value);
    expect(fake.callsOf(command)).toEqual([args]);
    expect(store.getState().getSetting(key)).toEqual(value);
    expect(store.getState().isUpdatingKey(key)).toBe(false);
  });

  it("shows the new value at once and marks the key while it is sent", async () => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    let release!: () => void;
    fake.answer("change_ptt_setting", () => new Promise<null>((resolve) => (release = () => resolve(null))));
    const sending = store.getState().updateSetting("push_to_talk", true);
    expect(store.getState().getSetting("push_to_talk")).toBe(true);
    expect(store.getState().isUpdatingKey("push_to_talk")).toBe(true);
    release();
    await sending;
    expect(store.getState().isUpdatingKey("push_to_talk")).toBe(false);
  });

  it("keeps a refused switch where the user put it, but puts a refused speech engine back", async () => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    fake.answer("change_ptt_setting", () => { throw "no"; });
    fake.answer("set_active_model", () => { throw "model missing"; });
    await store.getState().updateSetting("push_to_talk", true);
    await store.getState().updateSetting("speech_engine", "engine-b");
    expect(store.getState().getSetting("push_to_talk")).toBe(true);
    expect(store.getState().getSetting("speech_engine")).toBe("engine-a");
    expect(console.error).toHaveBeenCalledWith("Failed to update setting speech_engine:", "model missing");
  });

  it("puts the old value back and says so when the store could not write the change", async () => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    fake.answer("change_ptt_setting", () => { throw "Setting push_to_talk not stored: No space left on device"; });
    await store.getState().updateSetting("push_to_talk", true);
    expect(store.getState().getSetting("push_to_talk")).toBe(false);
    expect(toast.error).toHaveBeenCalledWith("Your change was not saved",
      expect.objectContaining({ description: "Setting push_to_talk not stored: No space left on device" }));
  });

  it("puts the old value back when the bridge itself fails", async () => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    fake.answer("change_audio_feedback_setting", () => { throw new Error("bridge down"); });
    await store.getState().updateSetting("audio_feedback", false);
    expect(store.getState().getSetting("audio_feedback")).toBe(true);
  });

  it("sends nothing for a key without a command, warning unless another operation owns it", async () => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    await store.getState().updateSetting("no_such_key", 1);
    await store.getState().updateSetting("selected_model", "x");
    expect(fake.calls.map((c) => c.name)).toEqual(["get_app_settings"]);
    expect(console.warn).toHaveBeenCalledTimes(1);
    expect(console.warn).toHaveBeenCalledWith("No handler for setting:", "no_such_key");
  });

  it("resets a key to its default", async () => {
    const store = createSettingsStore();
    await store.getState().initialize();
    fake.answer("change_ptt_setting", null);
    await store.getState().resetSetting("push_to_talk");
    expect(fake.callsOf("change_ptt_setting")).toEqual([{ enabled: true }]);
  });

  it("lists the default device once, first, whatever the core names its own default", async () => {
    const store = createSettingsStore();
    fake.answer("get_available_microphones", [
      { index: "0", name: "default", is_default: true },
      { index: "1", name: "USB Mic", is_default: false },
      { index: "2", name: "Default", is_default: false },
    ]);
    fake.answer("get_available_output_devices", () => { throw "no sound server"; });
    await store.getState().refreshAudioDevices();
    await store.getState().refreshOutputDevices();
    expect(store.getState().audioDevices.map((d) => d.name)).toEqual(["Default", "USB Mic"]);
    expect(store.getState().outputDevices).toEqual([{ index: "default", name: "Default", is_default: true }]);
  });

  it("puts a binding back and passes the failure on when the core cannot register it", async () => {
    const store = createSettingsStore();
    await store.getState().refreshSettings();
    fake.answer("change_binding", { success: false, binding: null, error: "taken by the desktop" });
    await expect(store.getState().updateBinding("transcribe", "alt+space")).rejects.toThrow("taken by the desktop");
    expect(store.getState().settings?.bindings.transcribe?.current_binding).toBe("ctrl+alt+space");
    expect(store.getState().isUpdatingKey("binding_transcribe")).toBe(false);
    fake.answer("change_binding", { success: true, binding: null, error: null });
    await store.getState().updateBinding("transcribe", "alt+space");
    expect(store.getState().settings?.bindings.transcribe?.current_binding).toBe("alt+space");
    expect(fake.callsOf("change_binding").at(-1)).toEqual({ id: "transcribe", binding: "alt+space" });
  });

  it("takes the selected mode from the core unless the user's own change is being sent", async () => {
    const store = createSettingsStore();
    await store.getState().initialize();
    fake.deliver("mode-selection-changed", "email");
    expect(store.getState().getSetting("post_process_selected_prompt_id")).toBe("email");
    let release!: () => void;
    fake.answer("set_post_process_selected_prompt", () => new Promise<null>((resolve) => (release = () => resolve(null))));
    const sending = store.getState().updateSetting("post_process_selected_prompt_id", "notes");
    fake.deliver("mode-selection-changed", "email");
    expect(store.getState().getSetting("post_process_selected_prompt_id")).toBe("notes");
    release();
    await sending;
    expect(fake.calls.filter((c) => c.name === "set_post_process_selected_prompt")).toHaveLength(1);
  });

  it("registers its event listeners once however often it is initialised", async () => {
    const store = createSettingsStore();
    await Promise.all([store.getState().initialize(), store.getState().initialize()]);
    await flush();
    expect(fake.listenerCount("model-state-changed")).toBe(1);
  });
});

const model = (id: string, extra: object = {}) => ({ id, is_downloaded: false, is_downloading: false, ...extra });

describe("model store", () => {
  async function started() {
    fake.answer("get_available_models", [model("a"), model("b")]);
    fake.answer("get_current_model", "a");
    const store = createModelStore();
    await store.getState().initialize();
    await flush();
    return store;
  }

  it("loads the list and the current model once, and marks models the core is downloading", async () => {
    fake.answer("get_available_models", [model("a"), model("b", { is_downloading: true })]);
    fake.answer("get_current_model", "a");
    const store = createModelStore();
    await store.getState().initialize();
    await store.getState().initialize();
    expect(fake.callsOf("get_available_models")).toHaveLength(1);
    expect(store.getState()).toMatchObject({ currentModel: "a", loading: false, initialized: true });
    expect([...store.getState().downloadingModels]).toEqual(["b"]);
  });

  it("records a failed list read as its error text", async () => {
    fake.answer("get_available_models", () => { throw "catalogue unreadable"; });
    const store = createModelStore();
    await store.getState().loadModels();
    expect(store.getState()).toMatchObject({ error: "Failed to load models: catalogue unreadable", loading: false });
  });

  it("updates the speed only when more than half a second has passed", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(0);
    const store = await started();
    const progress = (downloaded: number) => fake.deliver("model-download-progress", { model_id: "a", downloaded, total: 10485760, percentage: downloaded / 104857.6 });
    progress(0);
    vi.setSystemTime(1000);
    progress(1048576);
    expect(store.getState().downloadStats.get("a")?.speed).toBeCloseTo(1);
    vi.setSystemTime(1300);
    progress(2097152);
    expect(store.getState().downloadStats.get("a")?.speed).toBeCloseTo(1);
    expect(store.getState().downloadProgress.get("a")?.downloaded).toBe(2097152);
    vi.setSystemTime(2000);
    progress(3145728 + 1048576);
    // 3 MB over 1 s since the last speed update: 0.8 × 1 + 0.2 × 3
    expect(store.getState().downloadStats.get("a")?.speed).toBeCloseTo(1.4);
  });

  it("keeps the retrying mark while a restarted download has fewer bytes, and drops it when bytes grow", async () => {
    const store = await started();
    fake.deliver("model-download-progress", { model_id: "a", downloaded: 500, total: 1000, percentage: 50 });
    fake.deliver("model-download-retrying", "a");
    fake.deliver("model-download-progress", { model_id: "a", downloaded: 100, total: 1000, percentage: 10 });
    expect(store.getState().retryingDownloads.has("a")).toBe(true);
    fake.deliver("model-download-progress", { model_id: "a", downloaded: 200, total: 1000, percentage: 20 });
    expect(store.getState().retryingDownloads.has("a")).toBe(false);
  });

  it("shows an interrupted download's text and toast without a console warning, unless quiet", async () => {
    const store = await started();
    fake.deliver("model-download-failed", { model_id: "a", error: "download_interrupted" });
    const text = "The download was interrupted. Check your connection and tap Try again.";
    expect(store.getState()).toMatchObject({ error: text });
    expect(store.getState().failureCodes.get("a")).toBe("download_interrupted");
    expect(console.warn).not.toHaveBeenCalled();
    expect(toast.error).toHaveBeenCalledWith(text, expect.anything());
    store.getState().setQuietDownloadFailures(true);
    fake.deliver("model-download-failed", { model_id: "b", error: "checksum_mismatch" });
    expect(console.warn).toHaveBeenCalledWith("Download of b failed:", "checksum_mismatch");
    expect(toast.error).toHaveBeenCalledTimes(1);
    expect([...store.getState().failedDownloads]).toEqual(["a", "b"]);
  });

  it("tells a model with no download source from an interrupted download", async () => {
    const store = await started();
    fake.deliver("model-download-failed", { model_id: "a", error: "No download source for model" });
    const text = "No download source for model. This copy of Vireth has no download address: put a speech model file (.gguf) into the models folder, then start Vireth again.";
    expect(store.getState().error).toBe(text);
    expect(toast.error).toHaveBeenCalledWith(text, expect.anything());
  });

  it("clears a failure at the next attempt and records the core's refusal of a download", async () => {
    const store = await started();
    fake.deliver("model-download-failed", { model_id: "a", error: "disk_full" });
    let finish!: (value: unknown) => void;
    fake.answer("download_model", () => new Promise((resolve) => (finish = resolve)));
    const downloading = store.getState().downloadModel("a");
    expect(store.getState().failedDownloads.has("a")).toBe(false);
    expect(store.getState().downloadProgress.get("a")).toEqual({ model_id: "a", downloaded: 0, total: 0, percentage: 0 });
    finish(Promise.reject("no space left"));
    expect(await downloading).toBe(false);
    expect(store.getState().failureCodes.get("a")).toBe("no space left");
    expect(store.getState().downloadingModels.has("a")).toBe(false);
    fake.answer("download_model", null);
    expect(await store.getState().downloadModel("a")).toBe(true);
    expect(store.getState().failedDownloads.has("a")).toBe(false);
  });

  it("follows verification, cancellation and completion events", async () => {
    const store = await started();
    fake.deliver("model-download-progress", { model_id: "b", downloaded: 5, total: 10, percentage: 50 });
    fake.deliver("model-verification-started", "b");
    expect(store.getState().isModelVerifying("b")).toBe(true);
    fake.deliver("model-download-cancelled", "b");
    expect(store.getState().isModelVerifying("b")).toBe(false);
    expect(store.getState().getDownloadProgress("b")).toBeUndefined();
    const reads = fake.callsOf("get_available_models").length;
    fake.deliver("model-download-complete", "b");
    await flush();
    expect(fake.callsOf("get_available_models").length).toBe(reads + 1);
  });

  it("answers false with the error text when switching, cancelling or deleting fails", async () => {
    const store = await started();
    fake.answer("set_active_model", () => { throw "not installed"; });
    fake.answer("cancel_download", () => { throw "nothing to cancel"; });
    fake.answer("delete_model", () => { throw "in use"; });
    expect(await store.getState().selectModel("b")).toBe(false);
    expect(store.getState().error).toBe("Failed to switch to model: not installed");
    expect(await store.getState().cancelDownload("b")).toBe(false);
    expect(store.getState().error).toBe("Failed to cancel download: nothing to cancel");
    expect(await store.getState().deleteModel("b")).toBe(false);
    expect(store.getState().error).toBe("Failed to delete model: in use");
    expect(store.getState().currentModel).toBe("a");
  });
});
