// The first-run flow: its frame (brand, progress, Back, footer status), the navigation between
// steps, the speech engine preparation behind it, and the welcome, language and permission steps.
import { ArrowLeft, Check, Globe } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import mark from "../../assets/vireth-mark.png";
import wordMark from "../../assets/vireth-wordmark.png";
import { commands, type FirstRunStep, type ModelInfo } from "../../bindings";
import { Button } from "../../controls";
import { shell, useCoreEvent } from "../../foundation";
import { bindingDisplay, isNoDownloadSource, platform, showToast } from "../../helpers";
import { modelStore } from "../../stores/modelStore";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";
import { baseCode, engineInUse, isEnglishLike, modelOf } from "./engines";
import { AiEditorStep, EmailStep, ReadyStep, TryStep } from "./FinishSteps";
import { advanceNav, asksForPermissions, backNav, enginePrepStore, EngineRetryLoop, progressOf, startNav, stepIndex, type FlowNav } from "./flow";
import { dictationLanguage, type DictationLanguage } from "./languageList";
import { LanguagePicker } from "./LanguagePicker";
import { ModelsFolderButton } from "../NoDownloadSource";
import { PermissionsStep } from "./PermissionsStep";

export type StepProps = {
  advance: (next: FirstRunStep, skipped?: boolean) => void;
  revisit: boolean;
  setInnerBack: (handler: (() => boolean) | undefined) => void;
  flags: Set<string> | undefined;
  slots: { setLeft: (node: ReactNode) => void; setRight: (node: ReactNode) => void };
};

// Read once per page life; an empty set when the call fails.
let debugFlags: Promise<Set<string>> | undefined;
export function readDebugFlags(): Promise<Set<string>> {
  debugFlags ??= commands.firstRunDebugFlags().then((list) => new Set(list), () => new Set<string>());
  return debugFlags;
}
export const forgetDebugFlags = () => { debugFlags = undefined; };

/**
 * The model of the engine the flow prepares, from the engine choice and the language. A selected
 * model the user put into the models folder stands in for an engine that is not on disk (and is
 * the engine of the "custom" choice).
 */
export function selectedModel(models: readonly ModelInfo[], engine: string | undefined, language: string | undefined, selected?: string): ModelInfo | undefined {
  const own = models.find((m) => m.id === selected && m.is_custom && m.is_downloaded);
  if (engine === "custom") return own;
  const name = engineInUse(models, engine, language ?? "en");
  const model = name ? modelOf(models, name) : undefined;
  return model && !model.is_downloaded && own ? own : model;
}

/** A speech model the user put into the models folder that serves the language. */
export function ownModelFor(models: readonly ModelInfo[], language: string): ModelInfo | undefined {
  return models.find((m) => m.is_custom && m.is_downloaded && !m.coming_soon &&
    (isEnglishLike(language) || m.supported_languages.some((code) => baseCode(code) === baseCode(language))));
}

/** Reloads the models, cancels other downloads and starts this model's download. */
export async function prepareEngine(modelId: string): Promise<void> {
  const store = modelStore.getState();
  await store.loadModels();
  const model = modelStore.getState().models.find((m) => m.id === modelId);
  if (!model || model.is_downloaded || model.coming_soon) return;
  for (const other of [...modelStore.getState().downloadingModels]) if (other !== modelId) await modelStore.getState().cancelDownload(other);
  if (!modelStore.getState().downloadingModels.has(modelId)) await modelStore.getState().downloadModel(modelId);
}

function useEnginePreparation(active: boolean, flags: Set<string> | undefined) {
  const { settings } = useSettings();
  const models = useStore(modelStore);
  const model = selectedModel(models.models, settings?.speech_engine, settings?.selected_language, settings?.selected_model);
  const [delayOver, setDelayOver] = useState(false);
  const loop = useMemo(() => new EngineRetryLoop(
    () => { const id = loopModel.current; if (id) void prepareEngine(id); },
    (gaveUp) => enginePrepStore.setState({ gaveUp }),
  ), []);
  const loopModel = useRef<string>(undefined);
  loopModel.current = model?.id;
  const retryNow = useStore(enginePrepStore, (s) => s.retryNow);

  useEffect(() => {
    if (!active) return;
    modelStore.getState().setQuietDownloadFailures(true);
    return () => { modelStore.getState().setQuietDownloadFailures(false); loop.stop(); };
  }, [active, loop]);
  useEffect(() => {
    if (!active || !flags) return;
    if (!flags.has("engine_delay")) { setDelayOver(true); return; }
    const timer = setTimeout(() => setDelayOver(true), 20_000);
    return () => clearTimeout(timer);
  }, [active, flags]);
  useCoreEvent<{ event_type?: string }>("model-state-changed", ({ payload }) => {
    if (!active) return;
    if (payload?.event_type === "loading_failed") enginePrepStore.setState({ loadFailed: true });
    if (payload?.event_type === "loading_started" || payload?.event_type === "loading_completed") enginePrepStore.setState({ loadFailed: false });
  });
  const first = useRef(true);
  useEffect(() => {
    if (first.current) { first.current = false; return; }
    loop.reset();
    if (!model) return;
    if (model.is_downloaded) void commands.setActiveModel(model.id).catch(() => undefined);
    else void prepareEngine(model.id);
  }, [retryNow]); // eslint-disable-line react-hooks/exhaustive-deps

  const downloading = model ? models.downloadingModels.has(model.id) : false;
  const failed = model ? models.failedDownloads.has(model.id) : false;
  const code = model ? models.failureCodes.get(model.id) : undefined;
  const bytes = model ? Math.max(models.downloadProgress.get(model.id)?.downloaded ?? 0, model.partial_size ?? 0) : 0;
  useEffect(() => {
    if (!active || !delayOver || !model) return;
    loop.changed({ isDownloaded: model.is_downloaded, downloading, failed, failureCode: code, bytesOnDisk: bytes }, enginePrepStore.getState().gaveUp);
  }, [active, delayOver, model?.id, model?.is_downloaded, downloading, failed, code, bytes]); // eslint-disable-line react-hooks/exhaustive-deps
}

/** The footer's line about the speech engine. */
export function EngineFooterStatus() {
  const { t, i18n } = useTranslation();
  const { settings } = useSettings();
  const models = useStore(modelStore);
  const model = selectedModel(models.models, settings?.speech_engine, settings?.selected_language, settings?.selected_model);
  if (!model) return null;
  if (model.is_downloaded) return <span className="first-run-status" data-testid="engine-status"><Check size={14} aria-hidden /> {t("onboarding.engine.ready")}</span>;
  const progress = models.downloadProgress.get(model.id);
  const downloading = models.downloadingModels.has(model.id);
  const failed = models.failedDownloads.has(model.id);
  const done = Math.max(progress?.downloaded ?? 0, model.partial_size ?? 0);
  if ((!downloading && done === 0 && !failed) || models.failureCodes.get(model.id) === "download_failed") return null;
  const mb = (bytes: number) => Math.floor(bytes / 1_000_000).toLocaleString(i18n.language);
  const total = progress?.total || model.size_bytes || 0;
  const sourceless = failed && isNoDownloadSource(models.failureCodes.get(model.id));
  if (sourceless) {
    return (
      <span className="first-run-status" data-testid="engine-status">
        {t("modelSelector.noDownloadSourceShort")} <ModelsFolderButton size="sm" />
      </span>
    );
  }
  const text = failed || models.retryingDownloads.has(model.id) ? t("onboarding.aiEditor.connectionLost")
    : models.verifyingModels.has(model.id) ? t("onboarding.engine.checking")
    : t("onboarding.engine.preparing", { done: mb(Math.min(done, total || done)), total: mb(total) });
  return <span className="first-run-status" data-testid="engine-status">{text}</span>;
}

export function FirstRunFlow({ start, onDone }: { start: FirstRunStep; onDone: () => void }) {
  const { t } = useTranslation();
  const [nav, setNav] = useState<FlowNav>(() => startNav(start));
  const [flags, setFlags] = useState<Set<string>>();
  const innerBack = useRef<(() => boolean) | undefined>(undefined);
  const [left, setLeft] = useState<ReactNode>(null);
  const [right, setRight] = useState<ReactNode>(null);
  const inputStarted = useRef(false);

  useEffect(() => { void readDebugFlags().then(setFlags); }, []);
  useEffect(() => { void settingsStore.getState().initialize?.(); void modelStore.getState().initialize?.(); }, []);
  useEnginePreparation(stepIndex(nav.current) > stepIndex("language"), flags);

  const advance = useCallback((next: FirstRunStep, skipped = false) => {
    innerBack.current = undefined;
    setLeft(null); setRight(null);
    setNav((n) => advanceNav(n, next, skipped));
    void commands.setFirstRunStep(next).catch(() => undefined);
    if (next === "done") {
      const settings = settingsStore.getState().settings;
      if (settings?.last_weekly_recap_shown == null) void settingsStore.getState().updateSetting("last_weekly_recap_shown", Math.floor(Date.now() / 1000));
      onDone();
    }
  }, [onDone]);

  const back = () => {
    if (innerBack.current?.()) return;
    const target = backNav(nav);
    if (!target) return;
    innerBack.current = undefined;
    setLeft(null); setRight(null);
    setNav(target);
    void commands.setFirstRunStep(target.current).catch(() => undefined);
  };

  // Input starts once the flow is past the permissions, when the system lets it.
  useEffect(() => {
    if (inputStarted.current || stepIndex(nav.current) <= stepIndex("permissions")) return;
    void (async () => {
      if (platform() === "macos" && !(await shell.checkAccessibilityPermission().catch(() => false))) return;
      if (inputStarted.current) return;
      inputStarted.current = true;
      await Promise.all([commands.initializeEnigo(), commands.initializeShortcuts()]).catch((e) => console.warn("Failed to initialize input:", e));
    })();
  }, [nav.current]);

  const props: StepProps = {
    advance, revisit: nav.revisit, flags,
    setInnerBack: (handler) => { innerBack.current = handler; },
    slots: { setLeft, setRight },
  };
  const progress = progressOf(nav.current, asksForPermissions(platform()));
  const step = nav.current;
  const showStatus = step === "language" || step === "permissions" || step === "ai_editor";
  return (
    <main className="first-run-frame" data-testid="first-run" data-step={step}>
      <div className="first-run-top">
        <div className="first-run-brand">{step !== "welcome" && <><img src={mark} width={14} height={22} alt="" /><img src={wordMark} width={99} height={10} alt="Vireth" /></>}</div>
        {progress ? (
          <div className="first-run-progress" role="progressbar" aria-label={t("onboarding.stepOf", progress)} aria-valuenow={progress.current} aria-valuemax={progress.total}>
            {Array.from({ length: progress.total }, (_, i) => <span key={i} className={i + 1 < progress.current ? "past" : i + 1 === progress.current ? "current" : ""} />)}
          </div>
        ) : <div />}
        <div />
      </div>
      <div className={`first-run-content ${nav.entering ? "entering" : ""}`} key={`${step}-${nav.revisit}`}>
        <div className="first-run-screen">
          {step === "welcome" && <WelcomeStep {...props} />}
          {step === "language" && <LanguageStep {...props} />}
          {step === "permissions" && <PermissionsStep onComplete={(skipped) => advance("ai_editor", skipped)} standalone={false} revisit={nav.revisit} flags={flags} />}
          {step === "ai_editor" && <AiEditorStep {...props} />}
          {step === "try" && <TryStep {...props} />}
          {step === "email" && <EmailStep {...props} />}
          {step === "ready" && <ReadyStep {...props} />}
        </div>
      </div>
      <div className="first-run-bottom">
        <div className="slot">{left ?? (step !== "welcome" && <button type="button" className="text-link" data-testid="first-run-back" onClick={back}><ArrowLeft size={14} aria-hidden /> {t("onboarding.back")}</button>)}</div>
        <div className="slot center">{showStatus && <EngineFooterStatus />}</div>
        <div className="slot end">{right}</div>
      </div>
    </main>
  );
}

/** A step's title and body; `compact` sets a long body closer, so it fits the smallest window. */
export function TitleBlock({ title, subtitle, children, wide, compact }: { title: ReactNode; subtitle?: ReactNode; children?: ReactNode; wide?: boolean; compact?: boolean }) {
  const heading = useRef<HTMLHeadingElement>(null);
  useEffect(() => heading.current?.focus(), []);
  return (
    <div className={`title-block${wide ? " wide" : ""}${compact ? " compact" : ""}`}>
      <h1 ref={heading} tabIndex={-1} className="first-run-title">{title}</h1>
      {subtitle && <p className="first-run-subtitle">{subtitle}</p>}
      {children}
    </div>
  );
}

/** The flow's thin progress bar. */
export function ProgressBar({ value, label }: { value: number; label: string }) {
  const percent = Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));
  return (
    <div className="thin-progress" role="progressbar" aria-label={label} aria-valuenow={Math.round(percent)} aria-valuemin={0} aria-valuemax={100}>
      <span style={{ width: `${percent}%` }} />
    </div>
  );
}

export function Keycaps({ shortcut }: { shortcut: string }) {
  return <span className="keycaps">{shortcut.split(" + ").map((k, i) => <span key={i}>{i > 0 && "+"}<kbd className="keycap">{k}</kbd></span>)}</span>;
}

/** Splits a translated text on its <strong> (or another) tag and draws the marked part. */
export function Marked({ text, tag = "strong", render }: { text: string; tag?: string; render?: (inner: string) => ReactNode }) {
  const parts = text.split(new RegExp(`<${tag}>|</${tag}>`));
  return <>{parts.map((p, i) => (i % 2 === 1 ? <span key={i}>{render ? render(p) : <strong>{p}</strong>}</span> : p))}</>;
}

function WelcomeStep({ advance }: StepProps) {
  const { t } = useTranslation();
  return (
    <div className="title-block welcome">
      <img src="/vireth-lockup.png" width={148} alt="Vireth" />
      <TitleBlock title={t("onboarding.welcome.headline")} subtitle={t("onboarding.welcome.line")} />
      <Button className="primary-wide" data-testid="welcome-continue" onClick={() => advance("language")}>{t("onboarding.welcome.continue")}</Button>
      {/* Six where the permissions have a screen; one fewer where they pass by themselves. */}
      <p className="text-muted" data-testid="welcome-steps">{t(asksForPermissions(platform()) ? "onboarding.welcome.steps" : "onboarding.welcome.stepsFive")}</p>
    </div>
  );
}

/**
 * Writes the dictation language and starts preparing its engine. When that engine is not on disk
 * but a model the user put into the models folder serves the language, that model is selected
 * instead: nothing is downloaded and Try works at once.
 */
export async function chooseLanguage(language: DictationLanguage, flags: Set<string> | undefined): Promise<void> {
  const store = settingsStore.getState();
  const models = modelStore.getState().models;
  const model = selectedModel(models, "automatic", language.code) ?? modelOf(models, "english");
  const own = model?.is_downloaded ? undefined : ownModelFor(models, language.code);
  await store.updateSetting("selected_language", language.code);
  await store.updateSetting("speech_engine", "automatic");
  if (language.code !== "en") await store.updateSetting("post_process_selected_prompt_id", "mode_raw");
  if (own) {
    await modelStore.getState().selectModel(own.id);
    await settingsStore.getState().refreshSettings();
  }
  else if (model && !flags?.has("engine_delay")) void prepareEngine(model.id);
}

function LanguageStep({ advance, revisit, setInnerBack, flags }: StepProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const models = useStore(modelStore, (s) => s.models);
  const selected = settings?.selected_language ?? "en";
  const [view, setView] = useState<"question" | "pick" | "confirm">(() => (revisit && selected !== "en" ? "confirm" : "question"));
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    setInnerBack(view === "question" ? undefined : () => { setView("question"); return true; });
  }, [view, setInnerBack]);
  const english = async () => {
    if (busy) return;
    setBusy(true);
    await chooseLanguage({ code: "en", name: "English", nativeName: "English" }, flags).catch(() => undefined);
    advance("permissions");
  };
  if (view === "pick") {
    return (
      <TitleBlock title={t("onboarding.language.pickTitle")}>
        <LanguagePicker models={models} value={selected} leaveOutEnglish
          onPick={(l) => void chooseLanguage(l, flags).catch(() => undefined).then(() => setView("confirm"))} />
      </TitleBlock>
    );
  }
  if (view === "confirm") {
    const language = dictationLanguage(selected);
    const mix = engineInUse(models, "automatic", selected) === "many_languages";
    return (
      <div className="title-block" data-testid="language-confirm">
        <button type="button" className="text-link" onClick={() => setView("pick")}><ArrowLeft size={14} aria-hidden /> {t("onboarding.language.chooseAnother")}</button>
        <TitleBlock title={language?.nativeName ?? selected}
          subtitle={`${t("onboarding.language.engineFor", { language: language?.name ?? selected })}${mix ? ` ${t("onboarding.language.mixFreely")}` : ""}`}>
          <div className="first-run-box">
            <p>{t("language.stillImproving", { language: language?.name ?? selected })}</p>
            <p className="text-muted">{t("onboarding.language.rawMode")}</p>
          </div>
          <Button className="primary-wide" onClick={() => advance("permissions")}>{t("onboarding.language.continue")}</Button>
        </TitleBlock>
      </div>
    );
  }
  // The English engine's note holds only where that engine is on disk; otherwise English is
  // dictated with a model of the user's own when there is one.
  const englishNote = modelOf(models, "english")?.is_downloaded ? "onboarding.language.englishNote"
    : models.some((m) => m.is_custom && m.is_downloaded) ? "onboarding.language.englishNoteOwnModel" : "onboarding.language.englishNoteNotOnDisk";
  return (
    <TitleBlock title={t("onboarding.language.question")}>
      <button type="button" className="choice-card chosen" data-testid="language-english" onClick={() => void english()} disabled={busy}>
        <span><strong>English</strong><span className="text-muted">{t(englishNote)}</span></span>
        <Check size={18} aria-hidden />
      </button>
      <button type="button" className="choice-card" data-testid="language-another" onClick={() => setView("pick")}>
        <Globe size={18} aria-hidden /><span>{t("onboarding.language.another")}</span>
      </button>
      <Button className="primary-wide" data-testid="language-continue" disabled={busy} onClick={() => void english()}>{t("onboarding.language.continue")}</Button>
    </TitleBlock>
  );
}

export { bindingDisplay, showToast };
