// The recording overlay's one card: reading aloud, learned words, a Talk result, a screen step, a
// notice or mode toast, the live card while streaming, or the compact recording card.
import { Check, Pause, Play, Square, X } from "lucide-react";
import { useEffect, useLayoutEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { useShallow } from "zustand/react/shallow";
import mark from "../assets/vireth-mark.png";
import { commands } from "../bindings";
import { listenUntilRemoved, textDirection } from "../foundation";
import { platform, ProvenText } from "../helpers";
import {
  barHeight, createOverlayStore, READING_FAILURES, SCREEN_STEPS, shortcutLabel, shownEnergy, togglePause, type Meter, type OverlayState,
  type OverlayStore,
} from "./overlayStore";
import { CHECK_TAG, modeBadge, modeToastText, noticeKey, resultText, stepText, timerText } from "./overlayText";

const EVENTS = ["show-overlay", "hide-overlay", "overlay-notice", "overlay-mode-toast", "overlay-learned", "overlay-command",
  "overlay-command-working", "overlay-command-result", "mic-level", "active-mode", "paused", "voice-state", "stream-text-event",
  "stream-phase-event"];

// Links inside the overlay never take the keyboard focus from the application being typed into.
const keepFocus = { tabIndex: -1, onMouseDown: (e: MouseEvent) => e.preventDefault() };

function WithCheck({ text }: { text: string }) {
  const parts = text.split(CHECK_TAG);
  return <>{parts.map((p, i) => <span key={i}>{i > 0 && <Check size={12} className="ov-check-inline" aria-hidden />}{p}</span>)}</>;
}

function Mark({ scale = 1, ref }: { scale?: number; ref?: RefObject<HTMLImageElement | null> }) {
  return <img ref={ref} src={mark} className="ov-mark" width={14} height={22} alt="" style={{ transform: `scale(${scale})` }} />;
}

// The meter's drawing interval: a level reaches the bars within 80 ms, as an 80 ms animation of
// each change would bring it.
export const METER_FRAME_MS = 80;
// What the meter draws: a bar's height in whole pixels, the mark's scale in hundredths.
const drawnHeight = (level: number) => `${Math.round(barHeight(level))}px`;
const drawnScale = (energy: number) => `scale(${(1 + 0.3 * shownEnergy(energy)).toFixed(2)})`;

/** The level bars and the mark's scale follow the meter without a render of the card, and at most
 * every METER_FRAME_MS: each frame the page draws costs the page, the compositor and the core's main
 * thread more than the event itself, so a change of the levels is drawn once that time has passed
 * since the last drawing, and only the heights and the scale that differ from what is drawn are
 * written (a level that moves less than a pixel, as in silence, costs nothing). */
function useLevelMeter(meter: Meter, bars: RefObject<HTMLSpanElement | null>, markImage: RefObject<HTMLImageElement | null>) {
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | undefined;
    let drawnAt = -Infinity;
    const draw = () => {
      timer = undefined;
      drawnAt = performance.now();
      const shown = bars.current?.children ?? [];
      for (let i = 0; i < shown.length; i++) {
        const bar = shown[i] as HTMLElement;
        const height = drawnHeight(meter.levels[i] ?? 0);
        if (bar.style.height !== height) bar.style.height = height;
      }
      const scale = drawnScale(meter.energy);
      if (markImage.current && markImage.current.style.transform !== scale) markImage.current.style.transform = scale;
    };
    const unsubscribe = meter.subscribe(() => {
      if (timer !== undefined) return;
      timer = setTimeout(draw, Math.min(METER_FRAME_MS, Math.max(0, drawnAt + METER_FRAME_MS - performance.now())));
    });
    draw();
    return () => {
      unsubscribe();
      if (timer !== undefined) clearTimeout(timer);
    };
  }, [meter, bars, markImage]);
}

// Everything the card shows but the elapsed seconds, which the timer shows by itself: the card is
// not drawn again every second.
type CardState = Omit<OverlayState, "elapsed">;
const cardState = ({ elapsed: _elapsed, ...rest }: OverlayState): CardState => rest;

/** The recording timer: the one element that changes every second. */
function Timer({ store }: { store: OverlayStore }) {
  const elapsed = useStore(store, (s) => s.elapsed);
  return <span className="ov-timer" data-testid="overlay-timer">{timerText(elapsed)}</span>;
}

export function OverlayView({ store }: { store: OverlayStore }) {
  const { t, i18n } = useTranslation();
  const s = useStore(store, useShallow(cardState));
  const [undone, setUndone] = useState(false);
  useEffect(() => setUndone(false), [s.result]);
  const shortcut = shortcutLabel(t, s);
  const close = () => void commands.cancelOperation().catch(() => undefined);

  let card: ReactNode;
  let cardClass = "ov-card ov-notice";
  let working = false;
  const reading = s.reading ?? s.fadingReading;
  if (reading) {
    const failed = READING_FAILURES.includes(reading);
    const text = { english_only: t("answer.voiceEnglishOnly"), not_installed: t("answer.voiceNotInstalled"), failed: t("answer.voiceFailed"),
      preparing: t("overlay.reading.preparing"), paused: t("overlay.reading.paused"), speaking: t("overlay.reading.label") }[reading];
    card = (
      <div className="ov-row" data-testid="overlay-reading">
        <Mark />
        <span className="ov-text ov-nowrap">{text}</span>
        {!failed && reading !== "preparing" && (
          <button type="button" className="ov-icon" aria-label={t(reading === "paused" ? "overlay.reading.resume" : "overlay.reading.pause")}
            title={t(reading === "paused" ? "overlay.reading.resume" : "overlay.reading.pause")}
            onClick={() => void (reading === "paused" ? commands.voiceResume() : commands.voicePause()).catch(() => undefined)}>
            {reading === "paused" ? <Play size={12} /> : <Pause size={12} />}
          </button>
        )}
        {!failed && (
          <button type="button" className="ov-icon" aria-label={t("overlay.reading.stop")} title={t("overlay.reading.stop")}
            onClick={() => { store.setState({ reading: undefined, fadingReading: reading }); void commands.voiceStop().catch(() => undefined); }}>
            <Square size={11} />
          </button>
        )}
      </div>
    );
  } else if (s.learned) {
    card = (
      <div className="ov-row" data-testid="overlay-learned">
        <Mark />
        <span className="ov-text ov-lines-3">
          <ProvenText words={s.learned.words} editorOnly={s.learned.editor_only} />{" "}
          <button type="button" className="ov-link" {...keepFocus} onClick={() => void commands.undoLastLearned().catch(() => undefined)}>{t("fix.undo")}</button>
        </span>
      </div>
    );
  } else if (s.result) {
    card = <ResultCard result={s.result} shortcut={shortcut} undone={undone} onUndone={() => setUndone(true)} />;
  } else if (s.workingStep && SCREEN_STEPS.includes(s.workingStep.code ?? "")) {
    card = (
      <div className="ov-row" data-testid="overlay-screen-step">
        <span className="ov-spinner" aria-hidden />
        <span className="ov-text ov-long">{stepText(t, s.workingStep, "working", shortcut)}</span>
      </div>
    );
  } else if (s.notice !== undefined || s.modeToast) {
    card = <NoticeCard notice={s.notice} toastText={s.modeToast ? modeToastText(t, s.modeToast) : undefined} />;
  } else if (s.phase === "streaming") {
    const hasText = s.live.committed !== "" || s.live.tentative !== "";
    working = s.workingStep !== undefined || s.streamPhase === "working";
    cardClass = `ov-card ov-live ${working ? "working" : hasText ? "open" : "pill"}`;
    const label = s.workingStep ? stepText(t, s.workingStep, "working", shortcut)
      : t(s.streamKind === "polishing" ? "overlay.processing" : "overlay.transcribing");
    card = (
      <div key={s.liveNumber} className="ov-live-inner" data-testid="overlay-live">
        <LiveText state={s} />
        {working ? <WorkingRow state={s} label={label} onClose={close} /> : <RecordingRow store={store} state={s} showTimer={hasText} onClose={close} />}
      </div>
    );
  } else {
    working = s.phase === "transcribing" || s.phase === "processing" || s.workingStep !== undefined;
    cardClass = `ov-card ov-compact ${working ? "working" : ""}`;
    const label = s.workingStep ? stepText(t, s.workingStep, "working", shortcut) : t(s.phase === "processing" ? "overlay.processing" : "overlay.transcribing");
    card = working ? <WorkingRow state={s} label={label} onClose={close} /> : <RecordingRow store={store} state={s} showTimer onClose={close} />;
  }

  const showTalk = s.talkActive && s.visible && !working;
  return (
    <div className={`ov-stage ${s.visible ? "visible show" : ""} ${s.position}`} dir={textDirection(i18n.language)} data-testid="overlay-stage"
      data-visible={s.visible} data-phase={s.phase}>
      <div className="ov-column">
        {showTalk && (
          <div className="ov-talk-label" data-testid="overlay-talk-label">
            {t("overlay.command.label")}{s.talkTarget ? ` · ${t(`overlay.command.target.${s.talkTarget}`, { defaultValue: "" })}` : ""}
          </div>
        )}
        <div className={cardClass} data-testid="overlay-card">{card}</div>
      </div>
    </div>
  );
}

function ResultCard({ result, shortcut, undone, onUndone }: { result: NonNullable<OverlayState["result"]>; shortcut: string; undone: boolean; onUndone: () => void }) {
  const { t } = useTranslation();
  const { text, second, kind } = resultText(t, result, shortcut);
  let body: ReactNode;
  if (result.code === "inserted") {
    body = undone ? <><Check size={13} className="ov-check" aria-hidden />{t("overlay.command.done.undone")}</> : (
      <>
        <Check size={13} className="ov-check" aria-hidden />{text}{" "}
        <button type="button" className="ov-link" {...keepFocus}
          onClick={() => void commands.undoInserted().then((ok) => ok === true && onUndone(), () => undefined)}>
          {t("overlay.command.done.inserted_undo")}
        </button>
        {result.left_name && <> · {t("overlay.command.leftName")}</>}
      </>
    );
  } else if (result.code === "screen_read" || result.code === "email_written") {
    body = <WithCheck text={text} />;
  } else if (result.code === "small_talk") {
    body = text;
  } else if (kind === "done") {
    body = <><Check size={13} className="ov-check" aria-hidden /><span>{text}{second && <><br />{second}</>}</span></>;
  } else if (result.code === "not_heard") {
    body = (
      <span className="ov-long">
        {text}{second && <> {second}</>}{" "}
        <button type="button" className="ov-link" {...keepFocus} onClick={() => void commands.openSupportGuide().catch(() => undefined)}>
          {t("overlay.command.seeExamples")}
        </button>
      </span>
    );
  } else if (result.code === "editor_not_set_up") {
    body = <button type="button" className="ov-link" {...keepFocus} onClick={() => void commands.openAiEditorSetup().catch(() => undefined)}>{text}</button>;
  } else {
    body = <span className={result.code === "typed_not_applied" ? "ov-long" : ""}>{text}</span>;
  }
  const lines = kind === "done" && !second && !result.check_language ? "ov-lines-2" : "ov-lines-3";
  return <div className="ov-row" data-testid="overlay-result" data-code={result.code}><span className={`ov-text snotice-text ${lines}`}>{body}</span></div>;
}

function NoticeCard({ notice, toastText }: { notice?: string; toastText?: string }) {
  const { t } = useTranslation();
  let body: ReactNode = toastText ?? "";
  let closeButton: ReactNode = null;
  if (notice !== undefined) {
    const text = t(noticeKey(notice), { defaultValue: "" });
    if (notice === "ai_editor_reminder") {
      body = <button type="button" className="ov-link ov-lines-3" {...keepFocus} onClick={() => void commands.openAiEditorSetup().catch(() => undefined)}>{text}</button>;
      closeButton = (
        <button type="button" className="ov-icon" aria-label={t("overlay.closeNotice")} title={t("overlay.closeNotice")}
          onClick={() => void commands.closeEditorNotice().catch(() => undefined)}><X size={12} /></button>
      );
    } else if (notice === "microphone_denied") {
      body = <button type="button" className="ov-link ov-lines-3" {...keepFocus} onClick={() => void commands.openPrivacySettings("microphone").catch(() => undefined)}>{text}</button>;
    } else {
      body = text;
    }
  }
  return (
    <div className="ov-row" data-testid="overlay-notice" data-notice={notice}>
      <Mark />
      {body !== "" && <span className="ov-text snotice-text ov-lines-2">{body}</span>}
      {closeButton}
    </div>
  );
}

function Badge({ state }: { state: CardState }) {
  const { t } = useTranslation();
  if (state.talkActive) return <span className="ov-badge talk" title={t("overlay.command.label")}>{t("overlay.command.short").toUpperCase()}</span>;
  if (!state.activeMode.trim()) return null;
  return <span className="ov-badge" data-testid="overlay-badge">{modeBadge(state.activeMode)}</span>;
}

function CloseButton({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  return <button type="button" className="ov-icon" aria-label={t("overlay.closeRecording")} title={t("overlay.closeRecording")} onClick={onClose}><X size={13} /></button>;
}

function WorkingRow({ state, label, onClose }: { state: CardState; label: string; onClose: () => void }) {
  return (
    <div className="ov-row ov-working" data-testid="overlay-working">
      <span className="ov-spinner" aria-hidden /><Badge state={state} />
      <span className="ov-label">{label}</span>
      <CloseButton onClose={onClose} />
    </div>
  );
}

function RecordingRow({ store, state, showTimer, onClose }: { store: OverlayStore; state: CardState; showTimer: boolean; onClose: () => void }) {
  const { t } = useTranslation();
  const starting = !state.audioHeard;
  const bars = useRef<HTMLSpanElement>(null);
  const markImage = useRef<HTMLImageElement>(null);
  useLevelMeter(store.meter, bars, markImage);
  return (
    <div className="ov-row ov-recording" data-testid="overlay-recording">
      <Mark ref={markImage} />
      <Badge state={state} />
      <span ref={bars} className={`ov-bars ${state.talkActive ? "talk" : ""}`} style={{ opacity: starting ? 0.4 : 1 }} aria-hidden>
        {Array.from({ length: 9 }, (_, i) => <span key={i} className="ov-bar" />)}
      </span>
      <button type="button" className="ov-icon" aria-label={t(state.paused ? "overlay.resume" : "overlay.pause")}
        title={t(state.paused ? "overlay.resume" : "overlay.pause")} onClick={() => void togglePause(store)}>
        {state.paused ? <Play size={12} /> : <Pause size={12} />}
      </button>
      {starting
        ? <span className="ov-timer ov-dots" title={t("overlay.micStarting")} aria-label={t("overlay.micStarting")}>···</span>
        : showTimer && <Timer store={store} />}
      <CloseButton onClose={onClose} />
    </div>
  );
}

function LiveText({ state }: { state: CardState }) {
  const box = useRef<HTMLDivElement>(null);
  const stick = useRef(true);
  const [overflowing, setOverflowing] = useState(false);
  useEffect(() => { stick.current = true; setOverflowing(false); }, [state.liveNumber]);
  useLayoutEffect(() => {
    const el = box.current;
    if (!el) return;
    setOverflowing(el.scrollHeight - el.clientHeight > 1);
    if (stick.current) el.scrollTop = el.scrollHeight;
  }, [state.live]);
  const { committed, tentative } = state.live;
  const hidden = committed === "" && tentative === "";
  return (
    <div ref={box} className={`ov-live-text ${overflowing ? "overflowing" : ""}`} hidden={hidden} data-testid="overlay-live-text"
      onScroll={(e) => { const el = e.currentTarget; stick.current = el.scrollHeight - el.scrollTop - el.clientHeight <= 16; }}>
      {committed}{committed !== "" && " "}<span className="ov-tentative">{tentative}</span>
      {state.streamPhase !== "working" && <span className="ov-caret" aria-hidden />}
    </div>
  );
}

/** The overlay page: one store, its listeners for the page's life, and the recording timer. */
export function OverlayPage() {
  const { t } = useTranslation();
  const store = useMemo(() => createOverlayStore({ t, platform: platform() }), []); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => {
    const removers = EVENTS.map((event) => listenUntilRemoved(event, (d) => void store.handlers[event](d.payload)));
    const timer = setInterval(() => void store.handlers.tick(null), 1000);
    return () => { removers.forEach((remove) => remove()); clearInterval(timer); store.dispose(); };
  }, [store]);
  return <OverlayView store={store} />;
}
