import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { toast } from "sonner";
import { fake } from "./fakeBridge";
import { i18n } from "../src/foundation/i18n";
import { bindingDisplay, navigationStore, platform } from "../src/helpers";
import { decideWindowMode } from "../src/main/windowMode";
import { ACCESSIBILITY_TOAST_ID, HISTORY_NOTICE_TOAST_ID, RETIRED_NOTICE_KEY, registerAppListeners, showRetiredNotice } from "../src/main/appListeners";
import { sectionOf } from "../src/main/sections/sections";
import { summarizeModelStatus, type EngineState } from "../src/main/modelStatus";
import { createUpdateStore, UP_TO_DATE_MS } from "../src/stores/updateStore";
import { footerUpdateText, updateStatusText } from "../src/main/updates/UpdateControl";
import { dueReleaseNote, notesFromFiles, updatedNoteText, versionOf } from "../src/stores/releaseNotes";
import { isOpenableLink, isReleaseNoteImage } from "../src/main/updates/ReleaseNotesMarkdown";

const t = i18n.t.bind(i18n);
const initialNavigation = navigationStore.getState();

beforeEach(() => {
  fake.reset();
  vi.clearAllMocks();
  navigationStore.setState(initialNavigation, true);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("window mode", () => {
  it.each([
    ["no step, onboarding not completed", { onboarding_completed: false }, "linux", "first_run", "welcome", 1],
    ["no step, onboarding completed", { onboarding_completed: true }, "linux", "done", "welcome", 0],
    ["a step to resume", { onboarding_completed: true, first_run_step: "language" }, "linux", "first_run", "language", 1],
    ["done on macOS without the microphone", { first_run_step: "done" }, "macos", "permissions", "welcome", 1],
    ["done on Windows with access denied", { first_run_step: "done" }, "windows", "permissions", "welcome", 1],
    ["done on Linux", { first_run_step: "done" }, "linux", "done", "welcome", 0],
  ] as const)("%s", async (_, settings, on, mode, step, shown) => {
    fake.answer("get_app_settings", settings);
    fake.answer("show_main_window_command", null);
    fake.answer("plugin:macos-permissions|check_accessibility_permission", true);
    fake.answer("plugin:macos-permissions|check_microphone_permission", false);
    fake.answer("get_windows_microphone_permission_status", { supported: true, overall_access: "denied", device_access: "allowed", app_access: "allowed" });
    expect(await decideWindowMode(on)).toEqual({ mode, step });
    expect(fake.callsOf("show_main_window_command")).toHaveLength(shown);
  });

  it("starts the first run when the settings cannot be read, and the permission screen on a bridge fault", async () => {
    fake.answer("get_app_settings", () => { throw "store unreadable"; });
    fake.answer("show_main_window_command", () => { throw "no window"; });
    expect(await decideWindowMode("linux")).toEqual({ mode: "first_run", step: "welcome" });
    expect(console.warn).toHaveBeenCalledWith("Failed to show main window for permission onboarding:", "no window");
    fake.answer("get_app_settings", () => { throw new Error("bridge down"); });
    expect(await decideWindowMode("linux")).toEqual({ mode: "permissions", step: "welcome" });
    expect(console.error).toHaveBeenCalledWith("Failed to check onboarding status:", expect.any(Error));
  });

  it("shows Home for an unknown section", () => {
    expect(sectionOf("nowhere").id).toBe("home");
    expect(sectionOf("support").id).toBe("support");
  });
});

describe("application events", () => {
  const listening = (on: "linux" | "macos" | "unknown" = "linux") => registerAppListeners({ t, shortcut: "Ctrl + Alt + Space", platform: on });

  it("raises the permission toast under one identifier and replaces it when the permission is back", async () => {
    const remove = listening();
    fake.deliver("accessibility-revoked", null);
    fake.deliver("accessibility-revoked", null);
    expect(toast.error).toHaveBeenCalledTimes(2);
    for (const [title, options] of vi.mocked(toast.error).mock.calls) {
      expect(title).toBe("Pressing Ctrl + Alt + Space won't work right now");
      expect(options).toMatchObject({ id: ACCESSIBILITY_TOAST_ID, duration: Infinity, closeButton: true, className: "vireth-attention-pulse" });
    }
    fake.deliver("accessibility-restored", null);
    expect(toast.dismiss).toHaveBeenCalledWith(ACCESSIBILITY_TOAST_ID);
    expect(toast.success).toHaveBeenCalledWith("Ctrl + Alt + Space is working again", expect.objectContaining({ id: "accessibility-restored-toast" }));
    remove();
    await vi.waitFor(() => expect(fake.listenerCount("accessibility-revoked")).toBe(0));
  });

  it.each([
    ["linux", "Grant microphone access in your system's sound or privacy settings."],
    ["macos", "Grant microphone access in System Settings → Privacy & Security → Microphone."],
    ["unknown", "Microphone access was denied by the operating system. Please grant microphone permission in your system settings."],
  ] as const)("a denied microphone on %s", async (on, text) => {
    listening(on);
    fake.deliver("recording-error", { error_type: "microphone_permission_denied", detail: null });
    expect(toast.error).toHaveBeenCalledWith("Microphone Access Denied", expect.objectContaining({ description: text }));
  });

  it("names the core's detail only for other recording errors", () => {
    listening();
    fake.deliver("recording-error", { error_type: "stream_failed", detail: "device busy" });
    fake.deliver("recording-error", { error_type: "stream_failed" });
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual([
      "Failed to start recording: device busy",
      "Failed to start recording: Unknown error",
    ]);
  });

  it("opens History without an entry, the fix panel with one, Settings, and the AI-editing settings", () => {
    listening();
    fake.deliver("open-settings", null);
    expect(navigationStore.getState().currentSection).toBe("settings");
    fake.deliver("open-fix-panel", null);
    expect(navigationStore.getState()).toMatchObject({ currentSection: "history", fixEntryId: undefined });
    fake.deliver("open-fix-panel", 42);
    expect(navigationStore.getState()).toMatchObject({ currentSection: "history", fixEntryId: 42 });
    fake.deliver("open-ai-editor-setup", null);
    expect(navigationStore.getState()).toMatchObject({ currentSection: "settings", openAiEditing: true });
  });

  it("tells a failed engine load and a failed transcription", () => {
    listening();
    fake.deliver("model-state-changed", { event_type: "loading_started" });
    fake.deliver("model-state-changed", { event_type: "loading_failed" });
    fake.deliver("transcription-error", { saved_in_history: true });
    fake.deliver("transcription-error", { saved_in_history: false });
    expect(vi.mocked(toast.error).mock.calls).toEqual([
      ["The speech engine could not load.", expect.objectContaining({ description: "Try again in a moment, or restart Vireth." })],
      ["Vireth couldn't turn this recording into text.", expect.objectContaining({ description: "It's saved in History." })],
      ["Vireth couldn't turn this recording into text.", expect.objectContaining({ description: undefined })],
    ]);
  });

  it.each([
    ["kept_aside", "error", "History couldn't be opened and starts afresh", "history.db.damaged-1700000000"],
    ["read_only", "warning", "History can't be saved", null],
    ["disk_full", "error", "History may not keep new dictations", null],
  ] as const)("tells how History started: %s", (kind, level, title, keptAs) => {
    listening();
    const message = `The core's own words for ${kind}.`;
    fake.deliver("history-notice", { kind, message, keptAs });
    expect(toast[level]).toHaveBeenCalledWith(title, expect.objectContaining({
      id: HISTORY_NOTICE_TOAST_ID, description: message, duration: Infinity, closeButton: true,
    }));
  });

  it("shows the retired-engine notice once per value, and anyway when the storage fails", () => {
    const items = new Map<string, string>();
    const storage = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) } as Storage;
    showRetiredNotice(t, "engine-a", storage);
    showRetiredNotice(t, "engine-a", storage);
    showRetiredNotice(t, "engine-b", storage);
    showRetiredNotice(t, null, storage);
    expect(toast.info).toHaveBeenCalledTimes(2);
    expect(items.get(RETIRED_NOTICE_KEY)).toBe("engine-b");
    const broken = { getItem: () => { throw new Error("denied"); } } as unknown as Storage;
    showRetiredNotice(t, "engine-b", broken);
    expect(toast.info).toHaveBeenCalledTimes(3);
    expect(toast.info).toHaveBeenLastCalledWith(
      "The speech engine you were using is no longer offered, so Vireth now picks one automatically.",
      expect.objectContaining({ duration: 15000 }),
    );
  });
});

describe("platform and shortcuts", () => {
  it("takes the platform the shell names and shows Linux's option key as Alt", () => {
    fake.platform = "linux";
    expect(platform()).toBe("linux");
    expect(bindingDisplay("ctrl+option+space")).toBe("Ctrl + Alt + Space");
    expect(bindingDisplay("option_right+shift+k")).toBe("Right Alt + Shift + K");
    fake.platform = "macos";
    expect(platform()).toBe("macos");
    expect(bindingDisplay("ctrl+option+space")).toBe("Ctrl + Option + Space");
    fake.platform = undefined;
    expect(platform()).toBe("unknown");
  });
});

describe("speech engine status", () => {
  const models = (over: Partial<Parameters<typeof summarizeModelStatus>[1]> = {}) => ({
    models: [{ id: "a", is_downloaded: true }, { id: "b", is_downloaded: false }] as never,
    currentModel: "a",
    verifyingModels: new Set<string>(),
    downloadProgress: new Map(),
    retryingDownloads: new Set<string>(),
    ...over,
  });
  const progress = (id: string, percentage: number) => new Map([[id, { model_id: id, downloaded: 1, total: 2, percentage }]]);
  it.each([
    ["ready", models(), "ready", false, "ready", "Ready", "success"],
    ["not downloaded", models({ currentModel: "b" }), "unloaded", false, "none", "Speech engine not downloaded", "neutral"],
    ["warming after an update", models(), "ready", true, "loading", "Loading...", "active"],
    ["a download", models({ downloadProgress: progress("b", 99.7) }), "ready", false, "downloading", "Downloading 99%", "active"],
    ["a retried download", models({ downloadProgress: progress("b", 10), retryingDownloads: new Set(["b"]) }), "ready", false, "downloading",
      "Connection lost - retrying automatically. Your progress is safe.", "active"],
    ["verifying", models({ verifyingModels: new Set(["b"]) }), "ready", false, "verifying", "Verifying...", "active"],
    ["an engine error", models(), "error", false, "error", "Speech engine problem", "error"],
  ] as const)("%s", (_, view, engine, warming, status, text, tone) => {
    const summary = summarizeModelStatus(t, view, engine as EngineState, warming);
    expect([summary.status, summary.displayText, summary.tone, summary.isActive]).toEqual([status, text, tone, tone === "active"]);
  });
});

describe("updates", () => {
  it("shows Up to date for three seconds after a manual check found nothing", async () => {
    vi.useFakeTimers();
    fake.answer("plugin:updater|check", null);
    const store = createUpdateStore();
    const footer = () => {
      const { status, autoStatus, progress } = store.getState();
      return footerUpdateText(t, { ready: true, route: "manual" }, status, autoStatus, progress);
    };
    expect(footer()).toMatchObject({ text: "Check for updates", clickable: true });
    await store.getState().checkForUpdates(true);
    expect(footer()).toMatchObject({ text: "Up to date", clickable: false });
    vi.advanceTimersByTime(UP_TO_DATE_MS - 1);
    expect(footer().text).toBe("Up to date");
    vi.advanceTimersByTime(1);
    expect(footer()).toMatchObject({ text: "Check for updates", clickable: true });
    // A second check within the three seconds starts its own three seconds.
    await store.getState().checkForUpdates(true);
    vi.advanceTimersByTime(2000);
    await store.getState().checkForUpdates(true);
    vi.advanceTimersByTime(2000);
    expect(footer().text).toBe("Up to date");
    vi.advanceTimersByTime(1000);
    expect(footer().text).toBe("Check for updates");
  });

  it("finds an update, ignores a check while one is known, and says so when a check asked for fails", async () => {
    const store = createUpdateStore();
    fake.answer("plugin:updater|check", { version: "0.9.3", currentVersion: "0.9.1", body: "notes" });
    await store.getState().checkForUpdates(false);
    expect(store.getState()).toMatchObject({ status: "available", noticeOpen: true });
    store.getState().dismissNotice();
    await store.getState().checkForUpdates(true);
    expect(fake.callsOf("plugin:updater|check")).toHaveLength(1);
    expect(store.getState().noticeOpen).toBe(true);
    fake.answer("plugin:updater|check", () => { throw "offline"; });
    // The page's own check at start stays quiet when it fails; one the user asked for says so.
    const quiet = createUpdateStore();
    await quiet.getState().checkForUpdates(false);
    expect(quiet.getState().status).toBe("idle");
    expect(console.warn).toHaveBeenCalledWith("Update check failed:", "offline");
    const asked = createUpdateStore();
    await asked.getState().checkForUpdates(true);
    expect(asked.getState().status).toBe("failed");
    expect(updateStatusText(t, "auto", "failed", undefined, 0)).toEqual({ text: "Couldn't check for updates", busy: false, offer: false });
    // It stays, and a click on it tries again.
    await new Promise((resolve) => setTimeout(resolve, UP_TO_DATE_MS + 100));
    expect(asked.getState().status).toBe("failed");
    expect(footerUpdateText(t, { ready: true, route: "auto" }, "failed", undefined, 0).clickable).toBe(true);
  });

  // A check asked of the core's updater: its answer is the state before the check, then the
  // check's states arrive as events; one that ends idle (not up to date, nothing found) failed.
  it.each([
    [["checking", "idle"], "failed"],
    [["checking", "upToDate"], "idle"],
    [["checking", "available"], "idle"],
  ] as const)("the core's check going %j leaves the status %s", async (states, status) => {
    const store = createUpdateStore();
    fake.answer("auto_update_check_now", { state: "idle", version: null });
    await store.getState().checkNow("auto");
    for (const state of states) store.getState().setAutoStatus({ state, version: state === "available" ? "1.0.0" : null });
    expect(store.getState().status).toBe(status);
    // A later check that ends idle by itself, not asked for, says nothing.
    store.setState({ status: "idle" });
    store.getState().setAutoStatus({ state: "checking", version: null });
    store.getState().setAutoStatus({ state: "idle", version: null });
    expect(store.getState().status).toBe("idle");
  });

  it("follows the core's updater, and checks itself when the core's check fails", async () => {
    const store = createUpdateStore();
    fake.answer("auto_update_check_now", { state: "upToDate", version: null });
    await store.getState().checkNow("auto");
    expect(store.getState().autoStatus).toEqual({ state: "upToDate", version: null });
    fake.answer("auto_update_check_now", () => { throw "updater off"; });
    fake.answer("plugin:updater|check", null);
    await store.getState().checkNow("auto");
    expect(store.getState().status).toBe("upToDate");
    expect(updateStatusText(t, "auto", "idle", { state: "ready", version: "1.2.0" }, 0)).toEqual({
      text: "Version 1.2.0 installs when you're not dictating.", busy: false, offer: false,
    });
    expect(updateStatusText(t, "auto", "idle", { state: "off", version: null }, 0)).toBeUndefined();
  });

  it("keeps the progress below 100 until the install returns, and lets a failed install be tried again", async () => {
    const store = createUpdateStore();
    store.setState({ status: "available", update: { version: "0.9.3", currentVersion: "0.9.1" } });
    let finish!: (value: unknown) => void;
    fake.answer("install_update_now", () => new Promise((resolve) => (finish = resolve)));
    fake.answer("plugin:process|restart", null);
    const installing = store.getState().installUpdate();
    await vi.waitFor(() => expect(fake.listenerCount("manual-update-progress")).toBe(1));
    fake.deliver("manual-update-progress", 100);
    expect(store.getState()).toMatchObject({ status: "downloading", progress: 99 });
    finish(null);
    await installing;
    expect(store.getState()).toMatchObject({ status: "installing", progress: 100 });
    expect(fake.callsOf("plugin:process|restart")).toHaveLength(1);
    expect(fake.listenerCount("manual-update-progress")).toBe(0);

    store.setState({ status: "available" });
    fake.answer("install_update_now", () => { throw "signature mismatch"; });
    await store.getState().installUpdate();
    expect(store.getState()).toMatchObject({ status: "available", progress: 0, installFailed: true, installByPackageManager: false });
    expect(console.error).toHaveBeenCalledWith("Failed to install update:", "signature mismatch");

    // A package install: the package manager updates it, and the next try starts afresh.
    fake.answer("install_update_now", () => { throw 'Other("update through the package manager")'; });
    await store.getState().installUpdate();
    expect(store.getState()).toMatchObject({ status: "available", installFailed: true, installByPackageManager: true });
    fake.answer("install_update_now", () => new Promise(() => undefined));
    void store.getState().installUpdate();
    expect(store.getState()).toMatchObject({ status: "downloading", installFailed: false, installByPackageManager: false });
  });
});

describe("release notes", () => {
  const compiled = notesFromFiles({ "/r/0.8.4.md": "a", "/r/v0.9.1.md": "b", "/r/0.9.3-beta.md": "c", "/r/README.md": "ignored" });
  it("finds the due note between the last seen and the running version", () => {
    expect(compiled.map((n) => n.version)).toEqual(["0.9.3", "0.9.1", "0.8.4"]);
    expect(dueReleaseNote("0.9.2", "0.9.0", compiled)?.version).toBe("0.9.1");
    expect(dueReleaseNote("0.9.2", "", compiled)?.version).toBe("0.9.1");
    expect(dueReleaseNote("0.9.2", "0.9.1", compiled)).toBeUndefined();
    expect(dueReleaseNote("dev", "", compiled)).toBeUndefined();
    expect(versionOf(" V10.2.3rc")).toEqual([10, 2, 3]);
  });

  it("uses an update's own notes, else the compiled ones, else none", () => {
    expect(updatedNoteText("0.9.2", "  fixed  ", compiled)).toBe("fixed");
    expect(updatedNoteText("0.9.2", " ", compiled)).toBe("b");
    expect(updatedNoteText("0.8.0", "", compiled)).toBe("");
  });

  it.each([
    ["/release-notes/shot.png", true], ["/release-notes/../secret.png", false], ["/release-notes\\x.png", false], ["https://x/y.png", false],
  ])("image %s drawn: %s", (src, drawn) => expect(isReleaseNoteImage(src)).toBe(drawn));

  it.each([["https://vireth.app", true], ["mailto:a@b.c", true], ["file:///etc/passwd", false], ["javascript:alert(1)", false]])(
    "link %s opens: %s",
    (href, opens) => expect(isOpenableLink(href)).toBe(opens),
  );
});
