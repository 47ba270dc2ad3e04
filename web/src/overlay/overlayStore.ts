// The recording overlay's state and what each of the core's events does to it. Nothing persists;
// the page draws whatever this holds.
import type { TFunction } from "i18next";
import { createStore, type StoreApi } from "zustand/vanilla";
import { commands, type EventPayloads } from "../bindings";
import { pageCalls, syncUiLanguage } from "../foundation";
import { bindingDisplay, type Platform } from "../helpers";
import { holdMs, isKnownResult, readingMs, stepText, type CommandResult, type CommandStep, type ModeToast } from "./overlayText";

export type Phase = "recording" | "streaming" | "transcribing" | "processing";
export type ReadingState = "preparing" | "speaking" | "paused" | "english_only" | "not_installed" | "failed";
export const READING_FAILURES: readonly string[] = ["english_only", "not_installed", "failed"];
const READING_STATES: readonly string[] = ["preparing", "speaking", "paused", ...READING_FAILURES];
export const SCREEN_STEPS: readonly string[] = ["screen_reading", "screen_handover", "screen_scroll_yourself", "screen_scroll_note"];
export const LEVELS = 16;
const REMAP_WINDOW_MS = 10_000;

export type OverlayState = {
  visible: boolean;
  phase: Phase;
  activeMode: string;
  live: { committed: string; tentative: string };
  streamPhase: string;
  streamKind: string;
  elapsed: number;
  liveNumber: number;
  position: "top" | "bottom";
  paused: boolean;
  audioHeard: boolean;
  reading?: ReadingState;
  /** The card of a reading that has just ended, drawn while the overlay fades out. */
  fadingReading?: ReadingState;
  lastVoiceFailure?: { state: string; at: number };
  notice?: string;
  modeToast?: ModeToast;
  learned?: { words: string[]; editor_only: boolean };
  talkActive: boolean;
  talkTarget?: string;
  workingStep?: CommandStep;
  result?: CommandResult;
  shortcuts: { transcribe: string; command: string };
  holdUntil: number;
  heldStep?: CommandStep;
};

export type OverlayDeps = { t: TFunction; platform: Platform; now?: () => number };

const zeros = () => new Array<number>(LEVELS).fill(0);
export const initialOverlayState = (): OverlayState => ({
  visible: false, phase: "recording", activeMode: "", live: { committed: "", tentative: "" },
  streamPhase: "listening", streamKind: "transcribing", elapsed: 0, liveNumber: 0, position: "bottom", paused: false,
  audioHeard: false, talkActive: false, shortcuts: { transcribe: "", command: "" }, holdUntil: 0,
});

/** The shortcut shown in texts: the Talk binding while Talk is on, else the transcribe binding. */
export function shortcutLabel(t: TFunction, s: Pick<OverlayState, "talkActive" | "shortcuts">): string {
  if (s.talkActive && s.shortcuts.command) return s.shortcuts.command;
  return s.shortcuts.transcribe || t("overlay.command.yourShortcut");
}

/** Smooths a level payload into the kept levels and energy. */
export function smoothLevels(levels: readonly number[], energy: number, input: readonly number[]): { levels: number[]; energy: number } {
  const next = levels.map((kept, i) => {
    const value = Number(input[i] ?? 0) || 0;
    const alpha = value > kept ? 0.6 : 0.25;
    return kept * (1 - alpha) + value * alpha;
  });
  const source = (next[0] + next[1] + next[2] + next[3]) / 4;
  const beta = source > energy ? 0.45 : 0.06;
  return { levels: next, energy: energy * (1 - beta) + source * beta };
}
export const shownEnergy = (energy: number) => Math.min(1, Math.sqrt(energy) * 1.6);
export const barHeight = (level: number) => Math.max(2, Math.min(28, 2 + Math.pow(Math.max(0, level), 0.6) * 26));

/** The level meter's kept values: the 16 smoothed levels (the first 9 are the bars) and the energy
 * that scales the mark. They change with every "mic-level", dozens of times a second, so they are
 * kept beside the card's state rather than in it: every change of that state is looked at by
 * everything that shows the card, while only the meter draws the levels. */
export type Meter = { readonly levels: readonly number[]; readonly energy: number; subscribe(listener: () => void): () => void };

function createMeter() {
  const listeners = new Set<() => void>();
  const meter = {
    levels: zeros() as readonly number[],
    energy: 0,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
  const update = (levels: readonly number[], energy: number) => {
    meter.levels = levels;
    meter.energy = energy;
    listeners.forEach((listener) => listener());  // a listener that goes meanwhile is not called
  };
  return { meter: meter as Meter, update, reset: () => update(zeros(), 0) };
}

export type OverlayStore = StoreApi<OverlayState> & {
  meter: Meter;
  handlers: Record<string, (payload: unknown) => void | Promise<void>>;
  dispose: () => void;
};

export function createOverlayStore({ t, platform, now = Date.now }: OverlayDeps): OverlayStore {
  const store = createStore<OverlayState>(() => initialOverlayState());
  const { getState: get, setState: set } = store;
  const levelMeter = createMeter();
  let holdTimer: ReturnType<typeof setTimeout> | undefined;
  // Counts the events that decide what the card shows. A state that is still reading the
  // language and settings gives way to anything decided meanwhile (the notice of a recording
  // that failed at once, a hide), which would otherwise be wiped when the read ends.
  let decided = 0;
  // `decided` when the reading's card was last set: a reading that ends with nothing decided
  // since keeps its card while the overlay fades.
  let readingDecided = -1;

  const cancelHold = () => {
    if (holdTimer !== undefined) clearTimeout(holdTimer);
    holdTimer = undefined;
    set({ holdUntil: 0, heldStep: undefined });
  };
  const sendHold = (result: CommandResult) => {
    void pageCalls.overlayHoldResult(holdMs(t, result, shortcutLabel(t, get()))).catch(() => undefined);
  };

  async function readSettings(): Promise<void> {
    try {
      const outcome = await commands.getAppSettings();
      if (outcome.status !== "ok") return;
      const s = outcome.data;
      const display = (id: string) => bindingDisplay(s.bindings?.[id]?.current_binding ?? "", platform);
      set({ position: s.overlay_position === "top" ? "top" : "bottom", shortcuts: { transcribe: display("transcribe"), command: display("command") } });
    } catch {
      // The previous position and labels stay.
    }
  }

  const handlers: OverlayStore["handlers"] = {
    "show-overlay": async (payload) => {
      const phase = String(payload) as Phase;
      const starting = phase === "recording" || phase === "streaming";
      const mine = ++decided;
      if (starting) set({ talkActive: false, talkTarget: undefined });
      set({ workingStep: undefined, result: undefined });
      cancelHold();
      await syncUiLanguage();
      await readSettings();
      if (mine !== decided) return;
      const patch: Partial<OverlayState> = { paused: false, notice: undefined, modeToast: undefined, learned: undefined, phase };
      if (starting) Object.assign(patch, { live: { committed: "", tentative: "" }, audioHeard: false, elapsed: 0 });
      if (phase === "streaming") Object.assign(patch, { streamPhase: "listening", streamKind: "transcribing", liveNumber: get().liveNumber + 1 });
      levelMeter.reset();
      set({ ...patch, fadingReading: undefined, visible: true });
    },
    "hide-overlay": () => {
      ++decided;
      levelMeter.reset();
      set({ visible: false, paused: false });
    },
    "overlay-notice": (payload) => {
      ++decided;
      levelMeter.reset();
      set({ modeToast: undefined, learned: undefined, result: undefined, notice: String(payload), fadingReading: undefined, visible: true });
    },
    "overlay-mode-toast": (payload) => {
      ++decided;
      levelMeter.reset();
      set({ notice: undefined, learned: undefined, result: undefined, modeToast: payload as ModeToast, fadingReading: undefined, visible: true });
    },
    "overlay-learned": (payload) => {
      ++decided;
      const p = (payload ?? {}) as Partial<EventPayloads["overlay-learned"]>;
      levelMeter.reset();
      set({ notice: undefined, modeToast: undefined, result: undefined,
        learned: { words: p.words ?? [], editor_only: p.editor_only === true }, fadingReading: undefined, visible: true });
    },
    "overlay-command": (payload) => {
      const p = (payload ?? {}) as Partial<EventPayloads["overlay-command"]>;
      set({ talkActive: p.active === true, talkTarget: p.active === true ? p.target : undefined });
    },
    "overlay-command-working": (payload) => {
      const step = payload as CommandStep | null;
      if (!step?.code) return;
      const at = now();
      const { holdUntil } = get();
      if (holdUntil > at) {
        set({ heldStep: step });
        if (holdTimer === undefined) {
          holdTimer = setTimeout(() => {
            holdTimer = undefined;
            const held = get().heldStep;
            set({ holdUntil: 0, heldStep: undefined, ...(held ? { workingStep: held } : {}) });
          }, holdUntil - at);
        }
        return;
      }
      set({ workingStep: step });
      if (step.code === "screen_scroll_note") {
        set({ holdUntil: at + readingMs(stepText(t, step, "working", shortcutLabel(t, get())), "message") });
      }
    },
    "overlay-command-result": (payload) => {
      const r = payload as CommandResult | null;
      if (!r?.code) return;
      if (r.code === "answered" || r.code === "answer_back") {
        ++decided;
        set({ workingStep: undefined, result: undefined, visible: false });
        return;
      }
      if (!isKnownResult(r.code)) {
        console.warn("overlay-command-result: unknown code", r.code);
        return;
      }
      ++decided;
      cancelHold();
      const failure = get().lastVoiceFailure;
      const shown = r.code === "voice_unavailable" && failure && now() - failure.at < REMAP_WINDOW_MS ? { ...r, code: `voice_${failure.state}` } : r;
      levelMeter.reset();
      set({ notice: undefined, modeToast: undefined, learned: undefined, workingStep: undefined, result: shown, fadingReading: undefined, visible: true });
      if (!get().reading) sendHold(shown);
    },
    "mic-level": (payload) => {
      if (!get().audioHeard) set({ audioHeard: true });
      if (get().paused) return;
      const next = smoothLevels(levelMeter.meter.levels, levelMeter.meter.energy, Array.isArray(payload) ? payload : []);
      levelMeter.update(next.levels, next.energy);
    },
    "active-mode": (payload) => set({ activeMode: String(payload ?? "") }),
    paused: (payload) => set({ paused: payload === true }),
    "voice-state": (payload) => {
      const p = (payload ?? {}) as { state?: string; source?: string };
      if (p.source !== "read_aloud") return;
      const state = p.state ?? "";
      if (READING_STATES.includes(state)) {
        set({ reading: state as ReadingState, fadingReading: undefined, visible: true });
        readingDecided = decided;
        if (READING_FAILURES.includes(state)) set({ lastVoiceFailure: { state, at: now() } });
        return;
      }
      const ended = get().reading;
      set({ reading: undefined });
      const result = get().result;
      if (ended && result) sendHold(result);
      else if (ended && decided === readingDecided) set({ fadingReading: ended });
    },
    "stream-text-event": (payload) => {
      const p = (payload ?? {}) as { committed?: string; tentative?: string };
      set({ live: { committed: p.committed ?? "", tentative: p.tentative ?? "" } });
    },
    "stream-phase-event": (payload) => {
      const p = (payload ?? {}) as { phase?: string; kind?: string };
      set({ streamPhase: p.phase ?? "listening", ...(p.kind ? { streamKind: p.kind } : {}) });
    },
  };

  /** One second of the recording timer, when it runs. */
  const tick = () => {
    const s = get();
    if ((s.phase === "recording" || s.phase === "streaming") && s.visible && !s.paused && s.audioHeard) set({ elapsed: s.elapsed + 1 });
  };
  handlers.tick = tick;

  return Object.assign(store, { meter: levelMeter.meter, handlers, dispose: cancelHold });
}

/** Pause or resume: the page's state flips only when the core agrees. */
export async function togglePause(store: StoreApi<OverlayState>): Promise<void> {
  const paused = store.getState().paused;
  try {
    const outcome = await (paused ? commands.resumeActiveRecording() : commands.pauseActiveRecording());
    if (outcome && typeof outcome === "object" && "status" in outcome && outcome.status === "error") {
      console.warn("pause/resume rejected by backend", outcome.error);
      return;
    }
    store.setState({ paused: !paused });
  } catch (error) {
    console.warn("pause/resume threw", error);
  }
}
