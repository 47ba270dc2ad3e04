// @vitest-environment happy-dom
// The recording overlay against the fake bridge: its texts, what each event does to its state,
// the hold it asks for, and the card it draws.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { fake } from "./fakeBridge";
import { i18n } from "../src/foundation/i18n";
import { createOverlayStore, smoothLevels, togglePause, type OverlayStore } from "../src/overlay/overlayStore";
import { holdMs, modeBadge, modeToastText, readingMs, resultText, stepText, timerText } from "../src/overlay/overlayText";
import { METER_FRAME_MS, OverlayView } from "../src/overlay/Overlay";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const t = i18n.t.bind(i18n);
let clock = 100_000;
let store: OverlayStore;
const send = (event: string, payload: unknown = null) => store.handlers[event](payload);

beforeEach(() => {
  fake.reset();
  clock = 100_000;
  fake.answer("get_app_settings", { overlay_position: "top", bindings: { transcribe: { current_binding: "ctrl+space" }, command: { current_binding: "ctrl+shift+space" } } });
  fake.answer("overlay_hold_result", null);
  store = createOverlayStore({ t, platform: "linux", now: () => clock });
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});
afterEach(() => {
  store.dispose();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("overlay texts", () => {
  it.each([[0, "0:00"], [59, "0:59"], [61, "1:01"], [3599, "59:59"], [3601, "1:00:01"], [36_000, "10:00:00"]])("timer %i s is %s", (s, text) => {
    expect(timerText(s)).toBe(text);
  });

  it.each([["Brain Dump ", "DUMP"], ["Translator", "TRANS"], [" professional", "PROF"], ["Email", "MAIL"], ["ab", "AB"]])("mode %j has badge %s", (name, badge) => {
    expect(modeBadge(name)).toBe(badge);
  });

  it("counts words with a letter or digit and bounds the reading time", () => {
    expect(readingMs("— ok", "done")).toBe(2500);
    expect(readingMs("— ok", "message")).toBe(4000);
    expect(readingMs(Array(12).fill("word").join(" "), "done")).toBe(4200);
    expect(readingMs(Array(40).fill("w").join(" "), "message")).toBe(8000);
  });

  it.each([
    [{ code: "format_removed", formats: ["bold", "italic", "wavy"] }, "Bold + italic + wavy removed"],
    [{ code: "format_removed", format: "italic" }, "Italics removed"],
    [{ code: "format_not_applied" }, "Couldn't apply formatting in this app."],
    [{ code: "done", steps: [{ code: "bold" }, { code: "translate", language: "German" }], inline: true, last_of: 3, check_language: true, undo_hint: true },
      "Applied: Bold · Translated to German (last of 3) · German is still improving in Vireth — check anything important. · say “undo that” to reverse"],
    [{ code: "done", steps: [{ code: "delete_words", count: 1 }] }, "Deleted 1 word"],
    [{ code: "screen_copied", count: 2, what: "phone" }, "Copied 2 phone numbers"],
    [{ code: "screen_copied", what: "gizmo" }, "Copied 0 items"],
    [{ code: "screen_nothing_found", what: "link" }, "I don't see a link on your screen."],
    [{ code: "translation_not_ready" }, "This translation isn't ready in Vireth yet — we're working on it."],
    [{ code: "result_on_clipboard", paste_key: "Ctrl+V" }, "Your changed text is ready. Press Ctrl+V to paste it."],
    [{ code: "email_written", subject: "copied", paste_key: "Cmd+V" }, "Email written <check/> Subject copied — click Subject, then press ⌘V."],
    [{ code: "email_written", to: "focused", recipient: " Ana " }, "Email written <check/> Now add Ana's email address, then press Send."],
    [{ code: "email_written", subject: "odd" }, "Email written <check/> Subject added — add the recipient, then send."],
    [{ code: "voice_failed" }, "Vireth couldn't read this aloud — check your speakers or headphones, then try again."],
  ])("result %j reads %j", (result, text) => {
    expect(resultText(t, result).text).toBe(text);
  });

  it("writes step texts with their values and the shortcut", () => {
    expect(stepText(t, { code: "screen_reading", count: 2 }, "working", "")).toBe("Reading the whole page… · Esc to stop");
    expect(stepText(t, { code: "screen_reading", count: 2, total: 5 }, "working", "")).toBe("Reading the whole page… 2 of 5 · Esc to stop");
    expect(stepText(t, { code: "screen_handover" }, "working", "Ctrl + Space")).toBe("Got it — I'll read as you scroll. Press Ctrl + Space when you're done.");
    expect(stepText(t, { code: "format_phrase", format: "bold", phrase: "hi" }, "step", "")).toBe("Bold “hi”");
    expect(stepText(t, { code: "writing", count: 3 }, "working", "")).toBe("Writing… 3 words");
  });

  it("asks the hold the result needs", () => {
    expect(holdMs(t, { code: "email_written" })).toBe(8000);
    expect(holdMs(t, { code: "inserted", left_name: true })).toBe(9000);
    expect(holdMs(t, { code: "inserted" })).toBe(6000);
    expect(holdMs(t, { code: "copied" })).toBe(2500);
    expect(holdMs(t, { code: "not_heard", guess: "one two three four five six seven eight nine ten" })).toBe(6650);
  });

  it.each([
    [{ status: "ready", mode: "Email" }, "Email"],
    [{ status: "downloading", mode: "Email" }, "Email · ready when your AI editor finishes (0%)"],
    [{ status: "needs_memory", mode: "Email" }, "Email · AI editing needs more memory"],
    [{ status: "only_without_editor", mode: "Raw" }, "Raw · the other modes need your AI editor"],
    [{ status: "strange", mode: "Email" }, "Email"],
  ])("mode toast %j", (toast, text) => {
    expect(modeToastText(t, toast)).toBe(text);
  });
});

describe("overlay state", () => {
  it("smooths levels up fast and down slowly, missing values as 0", () => {
    const up = smoothLevels(new Array(16).fill(0), 0, [1, 1, 1, 1]);
    expect(up.levels[0]).toBeCloseTo(0.6);
    expect(up.levels[5]).toBe(0);
    expect(up.energy).toBeCloseTo(0.27);
    const down = smoothLevels(up.levels, up.energy, []);
    expect(down.levels[0]).toBeCloseTo(0.45);
    expect(down.energy).toBeCloseTo(0.27 * 0.55 + 0.45 * 0.45);
    const quiet = smoothLevels(new Array(16).fill(0), 0.5, []);
    expect(quiet.energy).toBeCloseTo(0.47);
  });

  it("starts a recording, reads the settings, and runs the timer only once audio is heard and not paused", async () => {
    store.setState({ live: { committed: "old", tentative: "" }, elapsed: 30, notice: "closed" });
    await send("show-overlay", "recording");
    let s = store.getState();
    expect(s).toMatchObject({ visible: true, phase: "recording", elapsed: 0, position: "top", notice: undefined, live: { committed: "" } });
    expect(s.shortcuts).toEqual({ transcribe: "Ctrl + Space", command: "Ctrl + Shift + Space" });
    send("tick");
    expect(store.getState().elapsed).toBe(0);
    send("paused", true);
    send("mic-level", [1, 1]);
    expect(store.getState().audioHeard).toBe(true);
    expect(store.meter.levels[0]).toBe(0);
    send("tick");
    expect(store.getState().elapsed).toBe(0);
    send("paused", false);
    send("tick");
    send("tick");
    expect(store.getState().elapsed).toBe(2);
    await send("show-overlay", "transcribing");
    s = store.getState();
    expect(s.elapsed).toBe(2);
    send("tick");
    expect(store.getState().elapsed).toBe(2);
  });

  it("keeps the previous position when the settings read fails; a new stream gets a new number", async () => {
    await send("show-overlay", "streaming");
    fake.answer("get_app_settings", () => { throw "unreadable"; });
    send("stream-text-event", { committed: "hello", tentative: "wor" });
    await send("show-overlay", "streaming");
    expect(store.getState()).toMatchObject({ position: "top", liveNumber: 2, live: { committed: "" }, streamPhase: "listening" });
  });

  it("sends a hold each time a result is shown, none for answers, and ignores unknown codes", async () => {
    send("overlay-command-result", { code: "copied" });
    send("overlay-command-result", { code: "copied" });
    expect(fake.callsOf("overlay_hold_result")).toEqual([{ ms: 2500 }, { ms: 2500 }]);
    send("overlay-command-result", { code: "what_is_this" });
    expect(console.warn).toHaveBeenCalledWith("overlay-command-result: unknown code", "what_is_this");
    expect(store.getState().result?.code).toBe("copied");
    send("overlay-command-result", { code: "answered" });
    expect(store.getState()).toMatchObject({ visible: false, result: undefined });
    expect(fake.callsOf("overlay_hold_result")).toHaveLength(2);
  });

  it("holds a result back while reading aloud and shows it when the strip goes", () => {
    send("voice-state", { state: "speaking", source: "read_aloud" });
    send("overlay-command-result", { code: "copied" });
    expect(fake.callsOf("overlay_hold_result")).toHaveLength(0);
    send("voice-state", { state: "idle", source: "card" });
    expect(store.getState().reading).toBe("speaking");
    send("voice-state", { state: "idle", source: "read_aloud" });
    expect(fake.callsOf("overlay_hold_result")).toHaveLength(1);
  });

  it.each([[9000, "voice_failed"], [11_000, "voice_unavailable"]])("a voice_unavailable %i ms after a failed reading shows %s", (after, code) => {
    send("voice-state", { state: "failed", source: "read_aloud" });
    send("voice-state", { state: "idle", source: "read_aloud" });
    clock += after;
    send("overlay-command-result", { code: "voice_unavailable" });
    expect(store.getState().result?.code).toBe(code);
  });

  it("holds the screen-scroll note for its reading time and then shows only the newest step", () => {
    vi.useFakeTimers();
    send("overlay-command-working", { code: "screen_scroll_note" });
    expect(store.getState().holdUntil).toBe(clock + 8000);
    clock += 1000;
    send("overlay-command-working", { code: "screen_reading", count: 1, total: 4 });
    send("overlay-command-working", { code: "screen_reading", count: 2, total: 4 });
    send("overlay-command-working", {});
    expect(store.getState().workingStep?.code).toBe("screen_scroll_note");
    vi.advanceTimersByTime(6999);
    expect(store.getState().workingStep?.code).toBe("screen_scroll_note");
    vi.advanceTimersByTime(1);
    expect(store.getState().workingStep).toEqual({ code: "screen_reading", count: 2, total: 4 });
  });

  it("keeps notices and results over a hide; notices clear results", async () => {
    send("overlay-command-result", { code: "copied" });
    send("hide-overlay");
    expect(store.getState()).toMatchObject({ visible: false, result: { code: "copied" } });
    send("overlay-notice", "paste_failed");
    expect(store.getState()).toMatchObject({ visible: true, result: undefined, notice: "paste_failed" });
    send("overlay-command", { active: true, target: "highlight" });
    expect(store.getState()).toMatchObject({ talkActive: true, talkTarget: "highlight" });
    await send("show-overlay", "recording");
    expect(store.getState()).toMatchObject({ notice: undefined, talkActive: false, talkTarget: undefined });
  });

  it("keeps what arrives while a new state still reads its settings", async () => {
    for (const [event, payload, expected] of [
      ["overlay-notice", "no_input_device", { visible: true, notice: "no_input_device" }],
      ["hide-overlay", null, { visible: false }],
    ] as const) {
      const showing = send("show-overlay", "recording");
      send(event, payload);
      await showing;
      expect(store.getState()).toMatchObject(expected);
    }
  });

  it.each([
    ["an ok outcome", () => null, true, undefined],
    ["an error outcome", () => { throw "busy"; }, false, "pause/resume rejected by backend"],
    ["a fault", () => { throw new Error("gone"); }, false, "pause/resume threw"],
  ])("pause on %s", async (_, answer, paused, warning) => {
    fake.answer("pause_active_recording", answer);
    await togglePause(store);
    expect(store.getState().paused).toBe(paused);
    if (warning) expect(console.warn).toHaveBeenCalledWith(warning, expect.anything());
  });
});

describe("overlay card", () => {
  let root: Root;
  let host: HTMLElement;
  beforeEach(async () => {
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<OverlayView store={store} />));
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });
  const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);

  it("shows the starting look, then the timer and badge of a recording", async () => {
    await act(async () => { await send("show-overlay", "recording"); send("active-mode", "Brain Dump "); });
    expect(q("overlay-timer")).toBeNull();
    expect(host.querySelector(".ov-dots")?.getAttribute("aria-label")).toBe("Getting the microphone ready, not listening yet");
    act(() => { send("mic-level", [0.5]); store.setState({ elapsed: 3601 }); });
    expect(q("overlay-timer")?.textContent).toBe("1:00:01");
    expect(q("overlay-badge")?.textContent).toBe("DUMP");
    await act(async () => { await send("show-overlay", "processing"); });
    expect(q("overlay-working")?.textContent).toContain("Processing...");
  });

  it("draws the levels at most every meter interval, and nothing for a change below a pixel", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date", "performance"] });
    await act(async () => { await send("show-overlay", "recording"); });
    vi.advanceTimersByTime(2 * METER_FRAME_MS);
    const bars = () => [...host.querySelectorAll<HTMLElement>(".ov-bar")].map((b) => b.style.height);
    const mark = () => host.querySelector<HTMLElement>(".ov-mark")!.style.transform;
    expect(bars()).toEqual(Array(9).fill("2px"));
    act(() => { send("mic-level", Array(16).fill(1)); });
    vi.advanceTimersByTime(0);
    // The first change after a quiet time is drawn at once: a level of 0.6 is 21 px high.
    expect(bars()).toEqual(Array(9).fill("21px"));
    expect(mark()).toBe("scale(1.25)");
    act(() => { send("mic-level", Array(16).fill(1)); });
    vi.advanceTimersByTime(METER_FRAME_MS - 1);
    expect(bars()[0]).toBe("21px");
    vi.advanceTimersByTime(1);
    expect(bars()[0]).toBe("25px");
    // Silence: the bars shrink to their floor and then stay as drawn.
    for (let i = 0; i < 40; ++i) { act(() => { send("mic-level", []); }); vi.advanceTimersByTime(METER_FRAME_MS); }
    expect(bars()).toEqual(Array(9).fill("2px"));
    const writes = new MutationObserver(() => undefined);
    writes.observe(host.querySelector(".ov-recording")!, { attributes: true, subtree: true });
    act(() => { send("mic-level", []); });
    vi.advanceTimersByTime(METER_FRAME_MS);
    expect(writes.takeRecords()).toEqual([]);
    writes.disconnect();
  });

  it("draws the first card that applies and turns an undone insert into Undone", async () => {
    fake.answer("undo_inserted", true);
    act(() => { send("overlay-notice", "microphone_denied"); });
    expect(q("overlay-notice")?.textContent).toBe("Microphone is off for Vireth. Turn it on →");
    act(() => { send("overlay-command-result", { code: "inserted" }); });
    const undo = q("overlay-result")!.querySelector("button")!;
    expect(undo.tabIndex).toBe(-1);
    await act(async () => { undo.click(); });
    expect(q("overlay-result")?.textContent).toBe("Undone");
    act(() => { send("voice-state", { state: "paused", source: "read_aloud" }); });
    expect(q("overlay-reading")?.textContent).toBe("Paused");
    expect(q("overlay-result")).toBeNull();
  });

  it("keeps a reading's card while the overlay fades after it ends or is stopped, unless something else took the overlay", async () => {
    fake.answer("voice_stop", true);
    const shown = () => q("overlay-stage")?.getAttribute("data-visible");
    act(() => { send("voice-state", { state: "speaking", source: "read_aloud" }); });
    act(() => { send("voice-state", { state: "idle", source: "read_aloud" }); });
    expect(q("overlay-reading")?.textContent).toBe("Reading aloud");
    act(() => { send("hide-overlay", null); });
    expect(q("overlay-reading")?.textContent).toBe("Reading aloud");
    expect(shown()).toBe("false");
    // The overlay's next use draws its own card.
    act(() => { send("overlay-notice", "closed"); });
    expect(q("overlay-reading")).toBeNull();
    expect(q("overlay-notice")).not.toBeNull();

    // A recording takes the overlay while something is read: the recording's card once it ends.
    act(() => { send("voice-state", { state: "speaking", source: "read_aloud" }); });
    await act(async () => { await send("show-overlay", "recording"); });
    act(() => { send("voice-state", { state: "idle", source: "read_aloud" }); });
    expect(q("overlay-reading")).toBeNull();
    expect(host.querySelector(".ov-recording")).not.toBeNull();

    // Stopped from its own button, paused: the card stays as it was until the overlay has gone.
    act(() => { send("voice-state", { state: "paused", source: "read_aloud" }); });
    const stop = q("overlay-reading")!.querySelector<HTMLButtonElement>('button[aria-label="Stop reading"]')!;
    await act(async () => { stop.click(); });
    expect(fake.callsOf("voice_stop")).toHaveLength(1);
    act(() => { send("voice-state", { state: "idle", source: "read_aloud" }); send("hide-overlay", null); });
    expect(q("overlay-reading")?.textContent).toBe("Paused");
    await act(async () => { await send("show-overlay", "recording"); });
    expect(q("overlay-reading")).toBeNull();
  });

  it("shows live text with a caret and the Transcribing row once the engine finishes", async () => {
    await act(async () => { await send("show-overlay", "streaming"); send("stream-text-event", { committed: "hello", tentative: "there" }); });
    expect(q("overlay-live-text")?.textContent).toBe("hello there");
    expect(host.querySelector(".ov-caret")).not.toBeNull();
    act(() => { send("stream-phase-event", { phase: "working", kind: "polishing" }); });
    expect(host.querySelector(".ov-caret")).toBeNull();
    expect(q("overlay-working")?.textContent).toContain("Processing...");
  });
});
