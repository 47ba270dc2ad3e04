// Home's smaller cards: Get started, the AI editor reminder, the talk tip, the language hint,
// the speech engine and mode cards, the shortcut hint, the recent list and the empty states.
import { Check, Globe, Lightbulb, Mic, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import type { GetStarted, HistoryEntry, LLMPrompt, ModelInfo } from "../../bindings";
import { commands } from "../../bindings";
import { Button } from "../../controls";
import { KeyCaps, TaggedText, copyToClipboard, isNoDownloadSource, navigationStore, pageStorage } from "../../helpers";
import { modelStore } from "../../stores/modelStore";
import { useSettings } from "../../stores/useSettings";
import { useModelStatus } from "../modelStatus";
import { openModelsFolder } from "../NoDownloadSource";
import { selectedModel } from "../onboarding/FirstRunFlow";
import { AiStatusLineView, aiStatusLine, useAiModesStatus } from "../modes/aiStatus";
import { requestSupportGuide } from "../support/guideRequest";
import { plainText } from "../../answer-card/markdown";
import { useLitKeys } from "./litKeys";
import type { TipCode } from "./talkTip";

type T = ReturnType<typeof useTranslation>["t"];

export function dateTimeText(timestamp: number, language: string): string {
  const date = new Date(timestamp * 1000);
  if (!Number.isFinite(timestamp) || Number.isNaN(date.getTime())) return String(timestamp);
  try {
    return new Intl.DateTimeFormat(language, { year: "numeric", month: "long", day: "numeric", hour: "2-digit", minute: "2-digit" }).format(date);
  } catch {
    return String(timestamp);
  }
}

/** The mode of an entry: its prompt id, else the prompt whose text it was edited with. */
export function entryMode(entry: HistoryEntry, prompts: readonly LLMPrompt[]): LLMPrompt | undefined {
  const byId = entry.post_process_prompt_id ? prompts.find((p) => p.id === entry.post_process_prompt_id) : undefined;
  if (byId) return byId;
  if (entry.post_processed_text != null && entry.post_process_prompt) return prompts.find((p) => p.prompt === entry.post_process_prompt);
  return undefined;
}

export type GetStartedView = "hidden" | "welcome" | "allSet";
const ITEMS = ["dictated", "switched_mode", "opened_history"] as const;

export function getStartedView(state: GetStarted | null | undefined): GetStartedView {
  if (!state || state.dismissed || state.all_set_shown) return "hidden";
  return ITEMS.every((item) => state[item]) ? "allSet" : "welcome";
}

const CELEBRATED_KEY = "vireth.welcome.celebrated";
const KEYS_MARK = "\u0001";

/** A sentence whose shortcut (bold in the text) is drawn as keycaps that can light up. */
function WithKeyCaps({ text, shortcut, lit }: { text: string; shortcut: string; lit: (key: string) => boolean }) {
  const [before, after = ""] = text.replace(/<\/?strong>/g, "").split(KEYS_MARK);
  return <>{before}<KeyCaps shortcut={shortcut} lit={lit} />{after}</>;
}

/**
 * The card's light sweep: it runs once, the first time the card is shown while the window is
 * visible and focused, then settles; with reduced motion it is settled from the start.
 */
export function useGlowOnce(): { phase: "waiting" | "sweep" | "settled"; paused: boolean; settle: () => void } {
  const reduced = typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;
  const [phase, setPhase] = useState<"waiting" | "sweep" | "settled">(reduced ? "settled" : "waiting");
  const [paused, setPaused] = useState(false);
  useEffect(() => {
    const check = () => {
      const visible = document.visibilityState === "visible";
      setPaused(!visible);
      if (visible && document.hasFocus()) setPhase((p) => (p === "waiting" ? "sweep" : p));
    };
    check();
    document.addEventListener("visibilitychange", check);
    window.addEventListener("focus", check);
    return () => {
      document.removeEventListener("visibilitychange", check);
      window.removeEventListener("focus", check);
    };
  }, []);
  return { phase, paused, settle: () => setPhase("settled") };
}

export function GetStartedCard({ state, view, transcribe, cycle, bindings, pushToTalk, onDismiss }: {
  state: GetStarted; view: Exclude<GetStartedView, "hidden">; transcribe: string; cycle: string;
  bindings: { transcribe?: string; cycle_mode?: string }; pushToTalk: boolean; onDismiss: () => void;
}) {
  const { t, i18n } = useTranslation();
  const lit = useLitKeys(true, bindings);
  const glow = useGlowOnce();
  const [firstWords, setFirstWords] = useState<{ text: string; timestamp: number } | null>(null);
  const [celebrate, setCelebrate] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    commands.getFirstWords().then((o) => live && setFirstWords(o.status === "ok" ? o.data : null), () => undefined);
    return () => {
      live = false;
    };
  }, []);
  const done = ITEMS.filter((item) => state[item]);
  const doneKey = done.join(",");
  useEffect(() => {
    let stored: string[] = [];
    try {
      const parsed = JSON.parse(pageStorage()?.getItem(CELEBRATED_KEY) ?? "[]");
      if (Array.isArray(parsed)) stored = parsed;
    } catch {
      stored = [];
    }
    const items = doneKey ? doneKey.split(",") : [];
    setCelebrate(items.filter((item) => !stored.includes(item)));
    pageStorage()?.setItem(CELEBRATED_KEY, JSON.stringify([...new Set([...stored, ...items])]));
  }, [doneKey]);
  const tile = (item: (typeof ITEMS)[number], label: React.ReactNode) => (
    <li className={`welcome-tile${state[item] ? " welcome-tile-done" : ""}`} data-testid={`tile-${item}`}>
      {state[item] && <Check size={14} className={celebrate.includes(item) ? "animate-check" : undefined} aria-hidden />}
      <span>{label}</span>
      {state[item] && <span className="sr-only">{t("home.welcome.done")}</span>}
    </li>
  );
  const date = (ts: number) => {
    try {
      return new Intl.DateTimeFormat(i18n.language, { day: "numeric", month: "long", year: "numeric" }).format(new Date(ts * 1000));
    } catch {
      return "";
    }
  };
  return (
    <div className={`home-card welcome-card glow-${glow.phase}`} data-testid="get-started" data-glow={glow.phase}
      style={glow.paused ? { animationPlayState: "paused" } : undefined} onAnimationEnd={(e) => e.target === e.currentTarget && glow.settle()}>
      <button type="button" className="icon-button card-dismiss" aria-label={t("common.dismiss")} onClick={onDismiss}><X size={14} /></button>
      <p className="welcome-tagline">{t("home.welcome.tagline")}</p>
      {firstWords && (
        <figure className="first-words">
          <figcaption className="text-muted text-caption">{t("home.welcome.firstWords")} · {date(firstWords.timestamp)}</figcaption>
          <blockquote>{t("home.welcome.quote", { words: firstWords.text })}</blockquote>
        </figure>
      )}
      {view !== "allSet" && (
        <p className="text-secondary" data-testid="welcome-instruction">
          <WithKeyCaps text={t(`home.welcome.instruction.${pushToTalk ? "pushToTalk" : "toggle"}`, { shortcut: KEYS_MARK })} shortcut={transcribe} lit={lit} />
        </p>
      )}
      <div className="card-title-row">
        <p className="welcome-heading">{view === "allSet" ? t("home.welcome.allSet") : t("home.welcome.getStarted")}</p>
        <span className="progress-ring" data-testid="get-started-progress">{t("home.welcome.progress", { done: done.length, total: 3 })}</span>
      </div>
      <ul className="welcome-tiles">
        {tile("dictated", t("home.welcome.tiles.dictated"))}
        {tile("switched_mode", <><WithKeyCaps text={t("home.welcome.tiles.switchedMode", { shortcut: KEYS_MARK })} shortcut={cycle} lit={lit} /></>)}
        {tile("opened_history", t("home.welcome.tiles.openedHistory"))}
      </ul>
    </div>
  );
}

export function EditorReminderCard({ onSnooze }: { onSnooze: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="home-card reminder-card" data-testid="editor-reminder">
      <p className="welcome-heading">{t("home.editorReminder.title")}</p>
      <p className="text-secondary">{t("home.editorReminder.body")}</p>
      <div className="button-row">
        <Button size="sm" onClick={() => navigationStore.getState().openAiEditingSettings()}>{t("home.editorReminder.setUp")}</Button>
        <Button variant="ghost" size="sm" onClick={onSnooze}>{t("home.editorReminder.notNow")}</Button>
      </div>
    </div>
  );
}

export function TalkTipRow({ code, onDismiss }: { code: TipCode; onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="home-card tip-row" data-testid="talk-tip" data-code={code}>
      <Lightbulb size={16} aria-hidden />
      <p>
        <span className="sr-only">{t("home.talkTip.label")}: </span>
        {t(`home.talkTip.${code}`)}{" "}
        <a href="#" className="link" onClick={(e) => { e.preventDefault(); requestSupportGuide(); }}>{t("home.talkTip.guide")}</a>
      </p>
      <button type="button" className="icon-button" aria-label={t("home.talkTip.dismiss")} onClick={onDismiss}><X size={14} /></button>
    </div>
  );
}

export function LanguageHint({ onDismiss }: { onDismiss: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="home-card tip-row" data-testid="language-hint">
      <Globe size={16} aria-hidden />
      <p>{t("home.languageHint")}</p>
      <button type="button" className="icon-button" aria-label={t("common.dismiss")} onClick={onDismiss}><X size={14} /></button>
    </div>
  );
}

/**
 * The model the engine card offers to download: the current model when it is not on disk, else
 * (with no current model) the selected engine's model; never one still to come or downloading.
 */
export function modelToFetch(models: readonly ModelInfo[], current: ModelInfo | undefined, engine: string | undefined,
  language: string | undefined, downloading: ReadonlySet<string>): ModelInfo | undefined {
  const candidate = current ?? selectedModel(models, engine, language);
  if (!candidate || candidate.is_downloaded || candidate.coming_soon || downloading.has(candidate.id)) return undefined;
  return candidate;
}

export function EngineCard() {
  const { t } = useTranslation();
  const status = useModelStatus(t, "checking");
  const models = useStore(modelStore);
  const [busy, setBusy] = useState(false);
  const { settings } = useSettings();
  const current = models.models.find((m) => m.id === models.currentModel);
  const fetchable = modelToFetch(models.models, current, settings?.speech_engine, settings?.selected_language, models.downloadingModels);
  let action: { label: string; run: () => Promise<unknown>; text?: string } | undefined;
  if (status.status === "none" && fetchable) {
    const failed = models.failedDownloads.has(fetchable.id);
    action = failed && isNoDownloadSource(models.failureCodes.get(fetchable.id))
      ? { label: t("modelSelector.openModelsFolder"), run: openModelsFolder, text: t("modelSelector.noDownloadSourceShort") }
      : { label: failed ? t("home.engine.tryAgain") : t("home.engine.download"), run: () => models.downloadModel(fetchable.id), text: failed ? t("home.engine.interrupted") : undefined };
  } else if (status.status === "error" && current) {
    action = { label: t("home.engine.tryAgain"), run: () => commands.setActiveModel(current.id) };
  }
  const long = status.retrying || status.displayText.length > 18;
  return (
    <div className="home-card home-engine" data-testid="engine-card">
      <p className="text-muted text-caption">{t("home.start.engine")}</p>
      <p className={`engine-status tone-${status.tone}${long ? " engine-status-long" : ""}`} data-testid="home-engine">
        <span className={`status-dot dot-${status.status}`} aria-hidden /> {action?.text ?? status.displayText}
      </p>
      {action && (
        <Button variant="secondary" size="sm" disabled={busy} onClick={() => {
          setBusy(true);
          void action.run().catch(() => undefined).finally(() => setBusy(false));
        }}>{action.label}</Button>
      )}
    </div>
  );
}

export function ModeCard() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const block = useAiModesStatus();
  const mode = settings?.post_process_prompts?.find((p) => p.id === settings.post_process_selected_prompt_id);
  return (
    <button type="button" className="home-card mode-card" aria-label={t("home.mode.open")} data-testid="mode-card"
      onClick={() => navigationStore.getState().setSection("modes")}>
      <span className="text-muted text-caption">{t("home.mode.title")}</span>
      <span className="mode-name">{mode?.name ?? t("home.mode.none")}</span>
      {mode && <span className="text-secondary text-caption">{t(`modes.descriptions.${mode.id}`, { defaultValue: "" })}</span>}
      {mode && mode.uses_llm !== false && <AiStatusLineView line={aiStatusLine(t, block)} />}
    </button>
  );
}

export function ShortcutHintCard({ shortcut, pushToTalk }: { shortcut: string; pushToTalk: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="home-card" data-testid="shortcut-hint">
      <p className="text-secondary"><TaggedText t={t} k={`home.cards.shortcutHint.${pushToTalk ? "pushToTalk" : "toggle"}`} values={{ shortcut }} /></p>
    </div>
  );
}

function RecentCard({ entry, prompts, index, t, language }: { entry: HistoryEntry; prompts: LLMPrompt[]; index: number; t: T; language: string }) {
  const [open, setOpen] = useState(false);
  const [copied, setCopied] = useState(false);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const mode = entryMode(entry, prompts);
  const raw = entry.post_processed_text?.trim() ? entry.post_processed_text : entry.transcription_text;
  const text = entry.origin === "answer" || entry.origin === "screen" ? plainText(raw) : raw;
  const blank = !entry.transcription_text.trim();
  return (
    <li className="home-card recent-card animate-item" style={{ animationDelay: `${index * 60}ms` }} data-testid="recent-entry">
      <div className="card-title-row">
        <span className="text-muted text-caption font-mono">{dateTimeText(entry.timestamp, language)}</span>
        {mode && <span className="pill">{mode.name}</span>}
        <button type="button" className="icon-button" aria-label={t("home.history.copy")} disabled={blank}
          onClick={() => void copyToClipboard(text).then((ok) => ok && setCopied(true))}>
          {copied ? <Check size={14} /> : t("home.history.copy")}
        </button>
      </div>
      <p className={open ? "recent-text" : "recent-text one-line"}>{blank ? t("home.history.noTranscription") : text}</p>
      {!blank && (
        <button type="button" className="link-button text-caption" onClick={() => setOpen(!open)}>{open ? t("home.history.showLess") : t("home.history.showMore")}</button>
      )}
    </li>
  );
}

export function RecentList({ entries, prompts, shortcut, pushToTalk }: { entries: HistoryEntry[]; prompts: LLMPrompt[]; shortcut: string; pushToTalk: boolean }) {
  const { t, i18n } = useTranslation();
  if (entries.length === 0) {
    return (
      <div className="home-card empty-recent" data-testid="recent-empty">
        <Mic className="pulse" size={22} aria-hidden />
        <p>{t("home.history.emptyTitle")}</p>
        <p className="text-secondary"><TaggedText t={t} k={`home.history.emptySubline.${pushToTalk ? "pushToTalk" : "toggle"}`} values={{ shortcut }} /></p>
      </div>
    );
  }
  return (
    <section className="recent" data-testid="recent-list">
      <div className="card-title-row">
        <h2 className="section-heading">{t("home.history.recent")}</h2>
        <Button variant="ghost" size="sm" onClick={() => navigationStore.getState().setSection("history")}>{t("home.history.viewAll")}</Button>
      </div>
      <ul className="recent-cards">
        {entries.map((entry, i) => <RecentCard key={entry.id} entry={entry} prompts={prompts} index={i} t={t} language={i18n.language} />)}
      </ul>
    </section>
  );
}

export function FirstUseEmpty({ shortcut, pushToTalk }: { shortcut: string; pushToTalk: boolean }) {
  const { t } = useTranslation();
  return (
    <div className="first-use" data-testid="first-use">
      <Mic className="pulse" size={40} aria-hidden />
      <p className="welcome-heading">{t("home.empty.title")}</p>
      <p className="text-secondary"><TaggedText t={t} k={`home.empty.subline.${pushToTalk ? "pushToTalk" : "toggle"}`} values={{ shortcut }} /></p>
      <p aria-hidden>↑</p>
    </div>
  );
}
