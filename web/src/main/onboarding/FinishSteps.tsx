// The first run's last four steps: the AI editor (the computer check, the offer, the download),
// trying a dictation, the e-mail address, and the summary that ends the flow.
import { Check, Cpu, HardDrive, MemoryStick, Monitor } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { commands, type AiEditorOffer, type ModelDownloadStatus } from "../../bindings";
import { Button } from "../../controls";
import { shell, useCoreEvent } from "../../foundation";
import { bindingDisplay, isNoDownloadSource, platform } from "../../helpers";
import { modelStore } from "../../stores/modelStore";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";
import { Keycaps, Marked, ProgressBar, selectedModel, TitleBlock, type StepProps } from "./FirstRunFlow";
import { downloadTimeText, emailSuggestion, enginePrepStore, flowDraftStore, isValidEmail, type TryResult } from "./flow";
import { editorLine, useModesStatus, type EditorLine } from "./editorLine";
import { wordsSizeStep } from "./chipRules";
import { CLEAN_MODE, ModePreviewChips, useEditorReady, useModePreviews } from "./modePreviews";
import { AccessibilityCard } from "./PermissionsStep";
import { NoDownloadSourceNotice } from "../NoDownloadSource";

const EDITOR_TOTAL_GUESS = 4_300_000_000;
const IN_PROGRESS = ["downloading", "retrying", "verifying", "installing"];
const mb = (bytes: number, language: string) => Math.floor(bytes / 1_000_000).toLocaleString(language);

const UNREAD_STATUS: ModelDownloadStatus = { progress: { state: "idle", bytes_done: 0, bytes_total: 0, speed_bps: 0, eta_seconds: null }, error: null };

// The check is read once per page life and kept.
let keptOffer: AiEditorOffer | undefined;
export const forgetOffer = () => { keptOffer = undefined; };

function useEditorDownload() {
  const [status, setStatus] = useState<ModelDownloadStatus>();
  const shown = useRef(0);
  // A download state that cannot be read counts as nothing on disk, so the step can go on.
  const read = useCallback(() => commands.getEditorModelDownloadStatus().then(
    (o) => setStatus((s) => (o.status === "ok" ? o.data : s ?? UNREAD_STATUS)),
    () => setStatus((s) => s ?? UNREAD_STATUS),
  ), []);
  useEffect(() => { void read(); }, [read]);
  useCoreEvent("editor-model-download-progress", ({ payload }) => {
    if (payload) setStatus((s) => ({ progress: payload, error: s?.error ?? null }));
    // The event carries no error: a run that failed says why in the status.
    if (payload?.state === "failed") void read();
  });
  shown.current = Math.max(shown.current, status?.progress.bytes_done ?? 0);
  return { status, read, bytesShown: shown.current };
}

export function AiEditorStep({ advance, setInnerBack }: StepProps) {
  const { t, i18n } = useTranslation();
  const { settings } = useSettings();
  const models = useStore(modelStore, (s) => s.models);
  const failedDownloads = useStore(modelStore, (s) => s.failedDownloads);
  const failureCodes = useStore(modelStore, (s) => s.failureCodes);
  const engine = selectedModel(models, settings?.speech_engine, settings?.selected_language, settings?.selected_model);
  const { status, read, bytesShown } = useEditorDownload();
  const [offer, setOffer] = useState<AiEditorOffer | undefined>(keptOffer);
  const [view, setView] = useState<"loading" | "checking" | "offer" | "slow" | "not_english" | "download">("loading");
  const [rows, setRows] = useState(keptOffer ? 4 : 0);
  const ready = useEditorReady() === true;
  const [tooSlow, setTooSlow] = useState(false);
  const state = status?.progress.state;
  const installed = state === "installed";
  const inProgress = state !== undefined && IN_PROGRESS.includes(state);
  const sourceless = state === "failed" && isNoDownloadSource(status?.error);

  useEffect(() => {
    if (view !== "loading" || !settings || !status) return;
    // With nowhere to download the editor from, the check has nothing to decide: the step is the
    // one screen that says what this build has.
    if (installed || inProgress || settings.editor_download_resume || sourceless) {
      setView("download");
      if (installed && !settings.first_run_clean_pending) void commands.firstRunEditorDownload().catch(() => undefined).then(() => read());
    } else setView("checking");
  }, [view, settings, status]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    if (view !== "checking" || keptOffer) return;
    let live = true;
    const started = Date.now();
    const ask = async () => {
      try {
        const o = await commands.getAiEditorOffer();
        if (!live) return;
        setOffer(o);
        if (o.predicted_slow == null && engine?.is_downloaded && Date.now() - started < 10_000) setTimeout(() => void ask(), 500);
        else keptOffer = o;
      } catch {
        // The check stays unfinished.
      }
    };
    void ask();
    const timers = [0, 1, 2, 3].map((i) => setTimeout(() => setRows((r) => Math.max(r, i + 1)), 150 + i * 350));
    return () => { live = false; timers.forEach(clearTimeout); };
  }, [view]); // eslint-disable-line react-hooks/exhaustive-deps

  useEffect(() => {
    setInnerBack(view === "checking" || view === "loading" ? undefined : () => { setView("checking"); return true; });
  }, [view, setInnerBack]);

  useCoreEvent("ai-editor-too-slow", () => setTooSlow(true));
  useEffect(() => { if (installed && ready) void commands.dismissEditorAha().catch(() => undefined); }, [installed, ready]);

  const done = offer !== undefined && rows >= 4;
  const afterCheck = () => {
    if (!offer) return;
    if (!offer.os_supported || offer.light_tier) return advance("try");
    if ((settings?.selected_language ?? "en") !== "en") return setView("not_english");
    // With nowhere to download it from, the download view says so at once: no offer that cannot work.
    if (installed || inProgress || settings?.editor_download_resume || sourceless) return setView("download");
    setView(offer.predicted_slow === true ? "slow" : "offer");
  };
  const take = () => {
    setView("download");
    void commands.firstRunEditorDownload().catch(() => undefined).then(() => read()).then(() => settingsStore.getState().refreshSettings());
  };
  useEffect(() => {
    if (view !== "checking" || !done) return;
    const key = (e: KeyboardEvent) => { if (e.key === "Enter" && !e.repeat) afterCheck(); };
    window.addEventListener("keydown", key);
    return () => window.removeEventListener("keydown", key);
  });

  const mac = platform() === "macos";
  if (view === "loading") return null;
  if (view === "checking") {
    const f = offer?.check.facts;
    const facts: [string, typeof Cpu, string | null | undefined][] = [
      ["processor", Cpu, f?.processor ? (f.cores ? t("onboarding.aiEditor.processorCores", { name: f.processor, count: f.cores }) : f.processor) : undefined],
      ["memory", MemoryStick, f?.memory_gb != null ? t("onboarding.aiEditor.gb", { value: f.memory_gb }) : undefined],
      ["system", Monitor, f?.system],
      ["space", HardDrive, f?.free_gb != null ? t("onboarding.aiEditor.gb", { value: f.free_gb }) : undefined],
    ];
    const verdict = offer?.check.verdict;
    return (
      <TitleBlock title={t(done ? "onboarding.aiEditor.checkedTitle" : "onboarding.aiEditor.checkingTitle")} subtitle={t("onboarding.check.why")}>
        <div className="check-rows" data-testid="machine-check">
          {facts.slice(0, rows).map(([name, Icon, value]) => (
            <div key={name} className="check-row"><Icon size={16} aria-hidden /><span>{t(`onboarding.check.${name}`)}</span>
              <span className="value">{value ?? "—"}</span>{value && <Check size={14} aria-hidden />}</div>
          ))}
        </div>
        {done && verdict && (
          <>
            <p data-testid="verdict">{verdict !== "missing" && <Check size={14} aria-hidden />} {t(`onboarding.aiEditor.verdict.${verdict === "missing" ? "missing" : `${verdict}${mac ? "Mac" : "Pc"}`}`)}</p>
            {offer.check.low_space && <p>{t("onboarding.aiEditor.lowSpace")}</p>}
            <p className="text-muted">{t("onboarding.aiEditor.checkedHere")}</p>
          </>
        )}
        <Button className="primary-wide" data-testid="check-continue" disabled={!done} onClick={afterCheck}>{t("onboarding.aiEditor.continue")}</Button>
      </TitleBlock>
    );
  }
  if (view === "not_english") {
    return <TitleBlock title={t("onboarding.aiEditor.notEnglish")}><Button className="primary-wide" onClick={() => advance("try")}>{t("onboarding.aiEditor.continue")}</Button></TitleBlock>;
  }
  if (view === "slow") {
    return (
      <TitleBlock title={t("onboarding.aiEditor.slow")}>
        <Button className="primary-wide" onClick={() => advance("try")}>{t("onboarding.aiEditor.continueWithout")}</Button>
        <Button variant="secondary" onClick={take}>{t("onboarding.aiEditor.downloadAnyway")}</Button>
      </TitleBlock>
    );
  }
  if (view === "offer") {
    const time = downloadTimeText(t, offer?.editor_bytes_to_download ?? 0, offer?.download_speed_bps, i18n.language);
    return (
      <TitleBlock title={t("onboarding.aiEditor.offerTitle")} subtitle={t("onboarding.aiEditor.offerSubtitle")} compact>
        <ModeExample />
        <p>{t("onboarding.aiEditor.eightModes")}</p>
        <p className="text-muted" data-testid="offer-size">{t("onboarding.aiEditor.offerSize", { time })}</p>
        <Button className="primary-wide" data-testid="get-editor" onClick={take}>{t("onboarding.aiEditor.get")} <span className="badge">{t("onboarding.aiEditor.recommended")}</span></Button>
        <button type="button" className="text-link" data-testid="skip-editor" onClick={() => advance("try")}>{t("onboarding.aiEditor.continueWithout")}</button>
      </TitleBlock>
    );
  }
  // The download view.
  const total = status?.progress.bytes_total || EDITOR_TOTAL_GUESS;
  const waiting = !inProgress && !engine?.is_downloaded && settings?.editor_download_resume === true;
  // With no download source there is nothing to wait for, resume or retry: the AI editor's own,
  // or the speech engine's, which the AI editor's download waits for.
  const engineSourceless = waiting && engine !== undefined && failedDownloads.has(engine.id) && isNoDownloadSource(failureCodes.get(engine.id));
  const noSource = engineSourceless || sourceless;
  const line = engineSourceless ? undefined : noSource ? t("onboarding.aiEditor.noDownloadSource") : waiting ? t("onboarding.aiEditor.waitsForEngine")
    : state === "retrying" ? t("onboarding.aiEditor.connectionLost")
    : state === "verifying" || state === "installing" ? t("onboarding.aiEditor.checkingDownload")
    : state === "paused" || state === "resumable" ? t("onboarding.aiEditor.paused") : state === "failed" ? t("onboarding.aiEditor.stopped") : undefined;
  const speed = status?.progress.speed_bps ?? 0;
  const eta = status?.progress.eta_seconds;
  return (
    <TitleBlock title={t(sourceless ? "onboarding.aiEditor.noDownloadSourceTitle" : "onboarding.aiEditor.downloadTitle")} wide={installed && ready}>
      {installed ? (
        ready ? <><p><Check size={16} aria-hidden /> {t("onboarding.aiEditor.ready")}</p><p className="text-muted">{t("onboarding.aiEditor.readyPrivate")}</p><ModeExample /></>
          : <p>{t(tooSlow ? "onboarding.aiEditor.tooSlow" : "onboarding.aiEditor.gettingReady")}</p>
      ) : engineSourceless ? <NoDownloadSourceNotice /> : noSource ? null : waiting && bytesShown === 0 ? <div className="first-run-box">{t("onboarding.aiEditor.waitsForEngine")}</div> : (
        <>
          <ProgressBar value={Math.min(100, (bytesShown / total) * 100)} label={t("onboarding.aiEditor.downloadTitle")} />
          <p className="text-muted" data-testid="editor-amount">
            {t("onboarding.aiEditor.amount", { done: mb(bytesShown, i18n.language), total: mb(total, i18n.language) })}
            {state === "downloading" && speed > 0 && <> · {t("onboarding.aiEditor.speed", { speed: (speed / 1_000_000).toFixed(1) })}{eta != null && <> · {timeLeftText(t, eta)}</>}</>}
          </p>
        </>
      )}
      {line && !installed && <p data-testid="editor-download-line">{line}</p>}
      <div className="row-buttons">
        {inProgress && state !== "verifying" && state !== "installing" && (
          <Button variant="secondary" onClick={() => void commands.pauseEditorModelDownload().catch(() => undefined).then(() => read())}>{t("onboarding.aiEditor.pause")}</Button>
        )}
        {(state === "paused" || state === "resumable" || state === "failed") && !waiting && !noSource && (
          <Button variant="secondary" onClick={take}>{t(state === "failed" ? "onboarding.aiEditor.tryAgain" : "onboarding.aiEditor.resume")}</Button>
        )}
      </div>
      {!noSource && <p className="text-muted small">{t("onboarding.aiEditor.closeAnyTime")}</p>}
      <Button className="primary-wide" data-testid="download-continue" onClick={() => advance("try")}>{t("onboarding.aiEditor.continue")}</Button>
      {!installed && !noSource && <p className="text-muted small">{t("onboarding.aiEditor.keepsDownloading")}</p>}
    </TitleBlock>
  );
}

export function timeLeftText(t: (k: string, o?: Record<string, unknown>) => string, seconds: number): string {
  if (seconds < 60) return t("onboarding.aiEditor.lessThanMinute");
  if (seconds < 3600) return t("onboarding.aiEditor.minutesLeft", { minutes: Math.ceil(seconds / 60) });
  return t("onboarding.aiEditor.hoursLeft", { hours: Math.floor(seconds / 3600), minutes: Math.ceil((seconds % 3600) / 60) });
}

function ModeExample() {
  const { t } = useTranslation();
  return (
    <div className="mode-example">
      <strong>{t("onboarding.modes.example")}</strong>
      <p className="text-muted">{t("onboarding.modes.youSay")}</p>
      <p><Marked text={t("onboarding.modes.exampleSpoken")} tag="drop" render={(s) => <s>{s}</s>} /></p>
      <div className="mode-example-pair">
        <p><span className="badge">Clean</span> {t("onboarding.modes.exampleClean")}</p>
        <p><span className="badge">Professional</span> {t("onboarding.modes.exampleProfessional")}</p>
      </div>
    </div>
  );
}

// editor_aha_succeeded is called once per page life: the first shown result with a mode's version.
let ahaSent = false;
function reportAha() {
  if (ahaSent) return;
  ahaSent = true;
  void commands.editorAhaSucceeded().catch(() => undefined);
}

// What the editor would make of a messy dictation, on fixed versions: stays raw, the Clean chip hinted.
const EXAMPLE_PREVIEWS_KEYS = { clean: "onboarding.modes.exampleClean", professional: "onboarding.modes.exampleProfessional" };
function EditorExample() {
  const { t } = useTranslation();
  const raw = t("onboarding.modes.exampleRaw");
  return (
    <div className="mode-example" data-testid="editor-example">
      <strong>{t("onboarding.modes.editorExample")}</strong>
      <ModePreviewChips raw={raw} previews={{ clean: t(EXAMPLE_PREVIEWS_KEYS.clean), professional: t(EXAMPLE_PREVIEWS_KEYS.professional) }}
        staysRaw tapHint={false} caption={false} compact size={3} />
    </div>
  );
}
export const forgetAha = () => { ahaSent = false; };

type TryPhase = { kind: "idle" | "recording" | "transcribing" | "empty" } | { kind: "result"; result: TryResult };
export const LEVEL_BANDS = 16;

/** The try-it session: the core shows the dictation here while it is active. */
export function useTrySession(active: boolean, initial: TryResult | undefined, onResult: (r: TryResult) => void) {
  const [phase, setPhase] = useState<TryPhase>(initial ? { kind: "result", result: initial } : { kind: "idle" });
  const [live, setLive] = useState({ committed: "", tentative: "" });
  const [levels, setLevels] = useState<number[]>(() => new Array(LEVEL_BANDS).fill(0));
  const [silent, setSilent] = useState(false);
  const before = useRef<TryPhase>(phase);
  const count = useRef(initial?.n ?? 0);
  const voiceAt = useRef(Date.now());
  useEffect(() => {
    if (!active) return;
    void commands.setFirstRunTry(true).catch(() => undefined);
    return () => {
      void commands.setFirstRunTry(false).catch(() => undefined);
      setPhase((p) => (p.kind === "recording" ? before.current : p));
    };
  }, [active]);
  useCoreEvent<{ phase?: string; raw?: string; edited?: string; edited_mode?: string }>("first-run-try", ({ payload }) => {
    if (!active) return;
    const p = payload?.phase;
    if (p === "recording" || p === "transcribing") {
      setPhase((now) => {
        if (now.kind !== "recording" && now.kind !== "transcribing") before.current = now;
        return { kind: p };
      });
      setLive({ committed: "", tentative: "" });
      setLevels(new Array(LEVEL_BANDS).fill(0));
      voiceAt.current = Date.now();
      setSilent(false);
      return;
    }
    const raw = payload?.raw ?? "";
    if (raw.trim() === "") { setPhase({ kind: "empty" }); return; }
    count.current += 1;
    const result: TryResult = { raw, edited: payload?.edited, editedMode: payload?.edited_mode, n: count.current };
    setPhase({ kind: "result", result });
    onResult(result);
  });
  useCoreEvent<number[]>("first-run-try-level", ({ payload }) => {
    if (!active || !Array.isArray(payload)) return;
    setLevels((held) => held.map((h, i) => { const v = Number(payload[i] ?? 0) || 0; const a = v > h ? 0.6 : 0.25; return h * (1 - a) + v * a; }));
    if (payload.length > 0 && payload.reduce((s, v) => s + (Number(v) || 0), 0) / payload.length >= 0.28) { voiceAt.current = Date.now(); setSilent(false); }
  });
  useCoreEvent("stream-text-event", ({ payload }) => {
    if (active && phase.kind === "recording") setLive({ committed: payload?.committed ?? "", tentative: payload?.tentative ?? "" });
  });
  useEffect(() => {
    if (phase.kind !== "recording") return;
    const timer = setInterval(() => { if (Date.now() - voiceAt.current >= 5000) setSilent(true); }, 500);
    return () => clearInterval(timer);
  }, [phase.kind]);
  return { phase, live, levels, silent };
}

/**
 * The click-to-record fallback, from whether the shortcut keys are shown: secure input is checked
 * when they are shown, and after 10 s of showing them with nothing recorded the offer to record
 * with a click is made and secure input checked again. Secure input found makes the offer and the
 * note; a recording clears the note.
 */
export function useClickFallback(shownKeys: boolean, recorded: boolean, recording: boolean, flags: Set<string> | undefined) {
  const [secure, setSecure] = useState(false);
  const [offer, setOffer] = useState(false);
  const recordedNow = useRef(recorded);
  recordedNow.current = recorded;
  const checkSecure = useCallback(() => {
    void (flags?.has("secure_input") ? Promise.resolve(true) : commands.secureInputEnabled().catch(() => false)).then((on) => { if (on) { setSecure(true); setOffer(true); } });
  }, [flags]);
  useEffect(() => {
    if (!shownKeys) return;
    checkSecure();
    const timer = setTimeout(() => { if (!recordedNow.current) { setOffer(true); checkSecure(); } }, 10_000);
    return () => clearTimeout(timer);
  }, [shownKeys]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => { if (recording) setSecure(false); }, [recording]);
  return { secure, offer };
}

export function TryStep({ advance, slots, flags }: StepProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const models = useStore(modelStore);
  const prep = useStore(enginePrepStore);
  const drafts = useStore(flowDraftStore);
  const model = selectedModel(models.models, settings?.speech_engine, settings?.selected_language, settings?.selected_model);
  const onDisk = model?.is_downloaded === true;
  const { phase: sessionPhase, live, levels, silent } = useTrySession(true, drafts.tryResult, (result) => flowDraftStore.setState({ tryResult: result }));
  // The ready moment: results from before it are no longer shown.
  const [moment, setMoment] = useState<{ after: number }>();
  const phase: TryPhase = moment && sessionPhase.kind === "result" && sessionPhase.result.n <= moment.after ? { kind: "idle" } : sessionPhase;
  const [axCard, setAxCard] = useState(false);
  const forcedDenial = useRef(flags?.has("try_ax_denied") === true);
  const keys = bindingDisplay(settings?.bindings?.transcribe?.current_binding ?? "");
  const shownKeys = onDisk && !axCard && (phase.kind === "idle" || phase.kind === "empty");
  // With the editor ready, the result's words come with what the modes make of them.
  const readyAnswer = useEditorReady();
  const editorReady = readyAnswer === true;
  const download = useEditorDownload();
  const line = editorLine(readyAnswer, useModesStatus(), download.status?.progress, download.bytesShown);
  const result = phase.kind === "result" ? phase.result : undefined;
  const knownClean = result?.editedMode === CLEAN_MODE ? result.edited : undefined;
  const previews = useModePreviews(result?.raw ?? "", knownClean, editorReady && result !== undefined);
  // The editor was seen on its way during this visit and is now ready: 5000 ms after the latest
  // result (at once without one), unless a dictation runs, the step shows the ready moment.
  const seenComing = useRef(false);
  if (line?.kind === "coming") seenComing.current = true;
  const resultAt = useRef<number>(undefined);
  const resultN = sessionPhase.kind === "result" ? sessionPhase.result.n : 0;
  useEffect(() => { if (resultN > 0) resultAt.current = Date.now(); }, [resultN]);
  const busy = sessionPhase.kind === "recording" || sessionPhase.kind === "transcribing";
  useEffect(() => {
    if (moment || !seenComing.current || !editorReady || busy) return;
    const wait = resultAt.current === undefined ? 0 : Math.max(0, resultAt.current + 5000 - Date.now());
    const timer = setTimeout(() => setMoment({ after: flowDraftStore.getState().tryResult?.n ?? 0 }), wait);
    return () => clearTimeout(timer);
  }, [moment, editorReady, busy, resultN, line?.kind]);
  const exampleFollows = result !== undefined && (line?.kind === "coming" || line?.kind === "later");

  useEffect(() => {
    slots.setLeft(<button type="button" className="text-link" data-testid="try-skip" onClick={() => advance("email")}>{t("onboarding.try.skip")}</button>);
    slots.setRight(phase.kind === "result" || drafts.tryResult ? <Button data-testid="try-continue" onClick={() => advance("email")}>{t("onboarding.try.continue")}</Button> : null);
  }, [phase.kind, drafts.tryResult]); // eslint-disable-line react-hooks/exhaustive-deps

  const { secure, offer: offerClick } = useClickFallback(shownKeys, drafts.tryResult !== undefined, phase.kind === "recording", flags);

  const click = async () => {
    if (phase.kind !== "recording" && platform() === "macos") {
      const granted = forcedDenial.current ? false : await shell.checkAccessibilityPermission().catch(() => false);
      if (!granted) { setAxCard(true); return; }
    }
    await commands.firstRunToggleRecording().catch(() => undefined);
  };
  const clickLink = offerClick && !secure && phase.kind !== "recording" && (
    <button type="button" className="text-link" data-testid="try-click" onClick={() => void click()}>{t("onboarding.try.clickLink")}</button>
  );

  let box;
  const sourceless = !onDisk && model !== undefined && models.failedDownloads.has(model.id) && isNoDownloadSource(models.failureCodes.get(model.id));
  if (sourceless) {
    box = <div className="try-box" data-testid="try-preparing"><NoDownloadSourceNotice /></div>;
  } else if ((!onDisk && prep.gaveUp) || (onDisk && prep.loadFailed)) {
    box = <div className="try-box"><p>{t("onboarding.engine.failed")}</p><Button onClick={prep.tryAgain}>{t("onboarding.aiEditor.tryAgain")}</Button></div>;
  } else if (!onDisk) {
    const progress = model ? models.downloadProgress.get(model.id) : undefined;
    const total = progress?.total || model?.size_bytes || 0;
    const done = Math.max(progress?.downloaded ?? 0, model?.partial_size ?? 0);
    const failed = model ? models.failedDownloads.has(model.id) || models.retryingDownloads.has(model.id) : false;
    box = (
      <div className="try-box" data-testid="try-preparing">
        <p>{t("onboarding.engine.preparingShort")}</p>
        <ProgressBar value={total ? Math.min(100, (done / total) * 100) : 0} label={t("onboarding.engine.preparingShort")} />
        <p className="text-muted">{failed ? t("onboarding.aiEditor.connectionLost") : model && models.verifyingModels.has(model.id) ? t("onboarding.engine.checking")
          : t("onboarding.aiEditor.amount", { done: Math.floor(done / 1e6), total: Math.floor(total / 1e6) })}</p>
      </div>
    );
  } else if (axCard) {
    box = <AccessibilityCard forceOff={forcedDenial.current} restartStep="try" onGranted={() => {
      setAxCard(false); forcedDenial.current = false;
      void Promise.all([commands.initializeEnigo(), commands.initializeShortcuts()]).catch((e) => console.warn("Failed to initialize input:", e));
    }} />;
  } else if (phase.kind === "result") {
    box = (
      <div className="try-box result" data-testid="try-result">
        <p className="thats-you"><Check size={16} aria-hidden /> {t("onboarding.try.thatsYou")}</p>
        {editorReady ? <ModePreviewChips raw={phase.result.raw} previews={previews} size={wordsSizeStep(phase.result.raw)} onVersion={reportAha} />
          : <p className={`try-words size-${wordsSizeStep(phase.result.raw, exampleFollows)}`} data-testid="try-words">{phase.result.raw}</p>}
        <p className="text-muted"><Marked text={t("onboarding.try.again", { shortcut: keys })} render={(k) => <Keycaps shortcut={k} />} /></p>
        <button type="button" className="text-link" data-testid="try-click" onClick={() => void click()}>{t("onboarding.try.clickLink")}</button>
      </div>
    );
  } else {
    box = (
      <>
        <div className="try-box" data-testid="try-session" data-phase={phase.kind}>
          {phase.kind === "recording" ? (
            <>
              {(live.committed || live.tentative) && <p className="try-live">{live.committed}{live.committed && live.tentative && " "}<span className="text-muted">{live.tentative}</span></p>}
              <span className="try-bars" aria-hidden>{levels.slice(0, 9).map((l, i) => <span key={i} style={{ height: Math.max(4, Math.min(56, 4 + Math.pow(l, 0.6) * 52)) }} />)}</span>
              <p className="text-muted">{silent ? <Marked text={t("onboarding.try.finish", { shortcut: keys })} render={(k) => <Keycaps shortcut={k} />} /> : t("onboarding.try.listening")}</p>
              <button type="button" className="text-link" onClick={() => void click()}>{t("onboarding.try.clickStop")}</button>
            </>
          ) : phase.kind === "transcribing" ? <p>{t("onboarding.try.working")}</p> : (
            <>
              <Keycaps shortcut={keys} />
              {phase.kind === "empty" && <p className="text-muted">{t("onboarding.try.empty")}</p>}
              {secure && <p><Marked text={t("onboarding.try.secureInput")} tag="action" render={(s) => <button type="button" className="text-link" onClick={() => void click()}>{s}</button>} /></p>}
            </>
          )}
        </div>
        <p className="text-muted" data-testid="try-suggest">{readyAnswer === undefined ? "\u00a0" : t(editorReady ? "onboarding.try.suggestMessy" : "onboarding.try.suggest")}</p>
        {clickLink}
      </>
    );
  }
  const twoKeys = keys.split(" + ").length === 2;
  return (
    <TitleBlock title={t(moment ? "onboarding.try.readyTitle" : "onboarding.try.title")}
      subtitle={moment ? t("onboarding.try.readySubtitle") : t(twoKeys ? "onboarding.try.subtitleTwoKeys" : "onboarding.try.subtitle")}>
      {moment && <p className="text-muted" data-testid="try-ready-moment">{t("onboarding.aiEditor.readyPrivate")}</p>}
      {box}
      {onDisk && !moment && !axCard && exampleFollows && <EditorExample />}
      {onDisk && line && !moment && <EditorLineView line={line} sourceless={download.status?.progress.state === "failed" && isNoDownloadSource(download.status?.error)} />}
    </TitleBlock>
  );
}

/**
 * The editor's line under the Try box, while it is on its way or set for later; `sourceless` when
 * this copy has nowhere to download it from.
 */
function EditorLineView({ line, sourceless }: { line: EditorLine; sourceless: boolean }) {
  const { t } = useTranslation();
  if (line.kind === "later") return <p className="text-muted" data-testid="editor-line">{t(sourceless ? "onboarding.try.editorNotInBuild" : "onboarding.try.editorLater")}</p>;
  if (line.kind !== "coming") return null;
  const text = line.line === "reconnecting" ? t("onboarding.try.editorReconnecting")
    : line.line === "almost" ? t("onboarding.try.editorAlmost")
      : line.minutes !== undefined ? t("onboarding.try.editorDownloadingEta", { percent: line.percent, minutes: line.minutes })
        : t("onboarding.try.editorDownloading", { percent: line.percent });
  return (
    <div data-testid="editor-line">
      <p>{text}</p>
      <p className="text-muted">{t("onboarding.try.editorWaiting")}</p>
    </div>
  );
}

/** The words' size step: smaller after 8, 20 and 40 words. */

export function EmailStep({ advance, slots }: StepProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const drafts = useStore(flowDraftStore);
  const [email, setEmail] = useState(drafts.email ?? settings?.updates_email ?? "");
  const [firstName, setFirstName] = useState(drafts.firstName ?? settings?.updates_first_name ?? "");
  const [error, setError] = useState<string>();
  const [saving, setSaving] = useState(false);
  const nameField = useRef<HTMLInputElement>(null);
  useEffect(() => { void settingsStore.getState().refreshSettings(); nameField.current?.focus(); }, []);
  const suggestion = emailSuggestion(email);
  const valid = isValidEmail(email);
  // This build sends the address nowhere: a first name alone goes on without one.
  const nameOnly = !email.trim();
  const submit = async () => {
    if (!firstName.trim()) { setError(t("onboarding.email.needFirstName")); nameField.current?.focus(); return; }
    setSaving(true);
    const failed = { status: "error" as const, error: "failed" };
    const outcome = nameOnly
      ? await commands.setFirstName(firstName.trim()).catch(() => failed)
      : await commands.saveUpdatesEmail(email.trim(), firstName.trim()).catch(() => failed);
    setSaving(false);
    if (outcome.status === "ok") { await settingsStore.getState().refreshSettings(); advance("ready"); }
    else setError(t(nameOnly ? "onboarding.email.nameNotKept" : "onboarding.email.refused"));
  };
  useEffect(() => {
    slots.setRight(nameOnly
      ? <Button data-testid="email-continue" disabled={saving} onClick={() => void submit()}>{t("onboarding.email.continue")}</Button>
      : <Button data-testid="email-submit" disabled={!valid || saving} onClick={() => void submit()}>{t("onboarding.email.submit")}</Button>);
  }, [valid, saving, email, firstName]); // eslint-disable-line react-hooks/exhaustive-deps

  const result = drafts.tryResult ? settings?.first_run_try_result : undefined;
  const words = result?.words ?? 0;
  const spoken = result?.seconds != null ? Math.round(result.seconds) : undefined;
  const typing = Math.round((words / 40) * 60);
  const compare = result && words >= 5 && spoken !== undefined && typing > spoken;
  const duration = (s: number) => (s < 60 ? t("onboarding.email.seconds", { count: s }) : t("onboarding.email.minutes", { count: Math.round(s / 60) }));
  return (
    <TitleBlock title={t(drafts.tryResult ? "onboarding.email.headlineTried" : "onboarding.email.headline")}>
      {compare && (
        <div className="proof" data-testid="email-proof">
          {[["speaking", spoken!], ["typing", typing]].map(([name, value]) => (
            <div key={name} className="proof-row"><span>{t(`onboarding.email.${name}`)}</span>
              <span className={`proof-bar ${name}`} style={{ width: `max(6px, ${(Number(value) / Math.max(spoken!, typing)) * 100}%)` }} />
              <span>{duration(Number(value))}</span></div>
          ))}
          <p><Marked text={t("onboarding.email.proof", { words, duration: duration(spoken!), typing: duration(typing) })} /></p>
        </div>
      )}
      {drafts.tryResult && <p className="text-muted">{t("onboarding.email.private")}</p>}
      <p><Marked text={t("onboarding.email.lead")} tag="lead" /></p>
      <ul className="perks"><li><Check size={14} aria-hidden /> {t("onboarding.email.perk1")}</li><li><Check size={14} aria-hidden /> {t("onboarding.email.perk2")}</li></ul>
      <div className="first-run-box">{t("onboarding.email.playbook")}</div>
      <div className={`email-form ${window.innerHeight < 640 ? "side" : ""}`}>
        <label>{t("onboarding.email.firstNameLabel")}
          <input ref={nameField} className="text-input" data-testid="email-first-name" value={firstName}
            onChange={(e) => { setFirstName(e.target.value); setError(undefined); flowDraftStore.setState({ firstName: e.target.value }); }} /></label>
        <label>{t("onboarding.email.fieldLabel")}
          <input className="text-input" type="email" data-testid="email-address" value={email} placeholder={t("onboarding.email.placeholder")}
            onChange={(e) => { setEmail(e.target.value); setError(undefined); flowDraftStore.setState({ email: e.target.value }); }} /></label>
      </div>
      {suggestion && (
        <button type="button" className="text-link" data-testid="email-suggestion" onClick={() => { setEmail(suggestion); flowDraftStore.setState({ email: suggestion }); }}>
          <Marked text={t("onboarding.email.suggestion", { suggestion })} />
        </button>
      )}
      {error && <p className="ask-error" role="alert">{error}</p>}
      {!suggestion && !error && <p className="text-muted small">{t("onboarding.email.unsubscribe")}</p>}
      <button type="button" className="text-link" onClick={() => void shell.openUrl("https://vireth.app/privacy").catch(() => undefined)}>{t("onboarding.email.privacyLink")}</button>
    </TitleBlock>
  );
}

export function ReadyStep({ advance }: StepProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const { status } = useEditorDownload();
  const keys = bindingDisplay(settings?.bindings?.transcribe?.current_binding ?? "");
  const cycle = bindingDisplay(settings?.bindings?.cycle_mode?.current_binding ?? "");
  const state = status?.progress.state;
  const active = settings?.post_process_prompts?.find((p) => p.id === settings.post_process_selected_prompt_id);
  const modesMatter = (state !== undefined && IN_PROGRESS.includes(state)) || settings?.editor_download_resume === true
    || (state === "installed" && (active?.uses_llm === true || settings?.first_run_clean_pending === true));
  // Asking about the screen needs the local model that answers.
  const canAsk = useEditorReady() === true || state === "installed";
  return (
    <TitleBlock title={<><Check size={28} aria-hidden className="drawn-check" /> {t("onboarding.ready.title")}</>}>
      <div className="first-run-box ready-card">
        <p><Marked text={t("onboarding.ready.startStop", { shortcut: keys })} render={(k) => <Keycaps shortcut={k} />} /></p>
        <p>{t("onboarding.ready.talk")}</p>
        {canAsk && <p data-testid="ready-ask">{t("onboarding.ready.ask")}</p>}
        {modesMatter && cycle && <p data-testid="ready-modes"><Marked text={t("onboarding.ready.modes", { shortcut: cycle })} render={(k) => <Keycaps shortcut={k} />} /></p>}
      </div>
      <p className="text-muted"><Marked text={t("onboarding.ready.anywhere", { shortcut: keys })} /></p>
      <Button className="primary-wide" data-testid="start-dictating" onClick={() => advance("done")}>{t("onboarding.ready.start")}</Button>
    </TitleBlock>
  );
}
