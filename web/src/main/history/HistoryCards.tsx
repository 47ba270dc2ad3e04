// The History page's cards: a dictation's (versions, tags, mode badge, actions, notices and its
// recording) and the assistant's (written texts, answers and screen answers).
import { Check, Copy, Download, History as HistoryIcon, Loader2, RotateCw, Star, Trash2, Wand2, WandSparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { MarkdownBlocks, plainText } from "../../answer-card/markdown";
import type { HistoryEntry, LLMPrompt } from "../../bindings";
import { commands } from "../../bindings";
import { shell, useCoreEvent } from "../../foundation";
import { copyToClipboard, navigationStore, showToast } from "../../helpers";
import { dateTimeText, entryMode } from "../home/HomeCards";
import { downloadName, entryVersions, threadLength, versionLabelKey, type VersionId } from "./entryText";
import { Highlighted } from "./Highlighted";
import { RecordingPlayer } from "./RecordingPlayer";

export type RerunState = { id: number; state: "running" | "error" | "unchanged"; message?: string };

export type CardActions = {
  toggleSaved: (entry: HistoryEntry) => void;
  remove: (entry: HistoryEntry) => void;
  retry: (entry: HistoryEntry) => void;
  rerun: (entry: HistoryEntry) => void;
  chooseMode: (entry: HistoryEntry) => void;
};

function useFlag(ms: number): [boolean, () => void] {
  const [on, setOn] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [on, () => {
    clearTimeout(timer.current);
    setOn(true);
    timer.current = setTimeout(() => setOn(false), ms);
  }];
}

const copy = (text: string) => copyToClipboard(text, "Failed to copy to clipboard:");

/** The name of an entry's mode as its badge shows it. */
export function modeName(entry: HistoryEntry, prompts: readonly LLMPrompt[], unknown: string): string {
  const mode = entryMode(entry, prompts);
  if (mode) return mode.name;
  if (entry.post_processed_text == null) return prompts.find((p) => p.uses_llm === false)?.name ?? unknown;
  return unknown;
}

export function hasModeBadge(entry: HistoryEntry): boolean {
  return Boolean(entry.post_process_prompt_id) || Boolean(entry.transcription_text.trim());
}

/** Where the format menu opens: above the button when less than 84 px of the window remain below it. */
export function menuOpensUp(buttonBottom: number, windowHeight: number): boolean {
  return windowHeight - buttonBottom < 84;
}

function DownloadButton({ text, timestamp, disabled }: { text: string; timestamp: number; disabled: boolean }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState<"down" | "up">();
  const [done, flash] = useFlag(2000);
  const button = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    menu.current?.querySelector("button")?.focus();
    const outside = (e: PointerEvent) => {
      if (!menu.current?.contains(e.target as Node) && !button.current?.contains(e.target as Node)) setOpen(undefined);
    };
    document.addEventListener("pointerdown", outside);
    return () => document.removeEventListener("pointerdown", outside);
  }, [open]);
  const save = async (ext: "md" | "txt") => {
    setOpen(undefined);
    try {
      const path = await shell.saveFileDialog(`${downloadName(text, timestamp)}.${ext}`, [
        { name: "Markdown", extensions: ["md"] }, { name: "Plain text", extensions: ["txt"] }]);
      if (!path) return;
      await shell.writeTextFile(path, text);
      flash();
    } catch {
      showToast("error", t("settings.history.downloadFailed"));
    }
  };
  return (
    <span className="menu-anchor">
      <button ref={button} type="button" className="icon-button" aria-label={t("settings.history.download")} title={t("settings.history.download")}
        disabled={disabled} aria-expanded={Boolean(open)} data-testid="download"
        onClick={() => setOpen(open ? undefined : menuOpensUp(button.current?.getBoundingClientRect().bottom ?? 0, window.innerHeight) ? "up" : "down")}>
        {done ? <Check size={14} /> : <Download size={14} />}
      </button>
      {open && (
        <div ref={menu} role="menu" aria-label={t("settings.history.downloadFormat")} className={`format-menu format-menu-${open}`} data-testid="format-menu"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              setOpen(undefined);
              button.current?.focus();
            }
          }}>
          <button type="button" role="menuitem" onClick={() => void save("md")}>{t("settings.history.downloadFormatMarkdown")}</button>
          <button type="button" role="menuitem" onClick={() => void save("txt")}>{t("settings.history.downloadFormatText")}</button>
        </div>
      )}
    </span>
  );
}

type DictationProps = {
  entry: HistoryEntry; words: string[]; initial: VersionId; prompts: LLMPrompt[]; audio: boolean | undefined; storedMs?: number;
  busy: boolean; percent?: number; rerun?: RerunState; ringed: boolean; actions: CardActions;
};

export function DictationCard({ entry, words, initial, prompts, audio, storedMs, busy, percent, rerun, ringed, actions }: DictationProps) {
  const { t, i18n } = useTranslation();
  const versions = entryVersions(entry);
  const [chosen, setChosen] = useState<VersionId>(initial);
  useEffect(() => setChosen(initial), [initial]);
  const version = versions.find((v) => v.id === chosen) ?? versions[0];
  const [copied, flashCopied] = useFlag(2000);
  const blank = !entry.transcription_text.trim();
  const mode = entryMode(entry, prompts);
  const name = modeName(entry, prompts, t("settings.history.unknownMode"));
  const running = rerun?.state === "running";
  const rawMode = mode ? mode.uses_llm === false : false;
  let notice: { text: string; tone?: "error"; again: boolean } | undefined;
  if (rerun?.state === "error") notice = { text: t("settings.history.rerunFailed", { reason: rerun.message ?? "" }), tone: "error", again: true };
  else if (rerun?.state === "unchanged") notice = { text: t("settings.history.rerunUnchanged"), again: false };
  else if (!rerun && !blank && entry.post_processed_text == null && entry.post_process_requested && !rawMode && !busy) {
    notice = { text: t("settings.history.aiUnchanged"), again: true };
  }
  return (
    <article className={`history-card${ringed ? " history-card-ringed" : ""}`} data-testid="history-card" data-id={entry.id}>
      <header className="card-title-row history-card-head">
        <span className="text-muted text-caption font-mono">{dateTimeText(entry.timestamp, i18n.language)}</span>
        {entry.is_recovered && <span className="tag"><HistoryIcon size={11} aria-hidden /> {t("settings.history.recovered")}</span>}
        {entry.closed_by_user && <span className="tag">{t("settings.history.closedTag")}</span>}
        {entry.scratched && <span className="tag" title={t("settings.history.scratchedHint")} aria-label={`${t("settings.history.scratchedTag")}. ${t("settings.history.scratchedHint")}`}>{t("settings.history.scratchedTag")}</span>}
        {entry.edited_by_voice && <span className="tag">{t("settings.history.editedByVoiceTag")}</span>}
        {hasModeBadge(entry) && (
          <button type="button" className="tag mode-badge" title={t("settings.history.badgeTooltip")} data-testid="mode-badge"
            aria-label={t("settings.history.badgeLabel", { mode: name })} onClick={() => actions.chooseMode(entry)}>
            <Wand2 size={11} aria-hidden /> {name}
          </button>
        )}
        <span className="history-actions">
          <button type="button" className="icon-button" aria-label={t("settings.history.copy")} title={t("settings.history.copy")} disabled={blank || busy}
            data-testid="copy" onClick={() => void copy(version.text).then((ok) => ok && flashCopied())}>{copied ? <Check size={14} /> : <Copy size={14} />}</button>
          <DownloadButton text={version.text} timestamp={entry.timestamp} disabled={blank || busy} />
          <button type="button" className="icon-button fix-button" disabled={blank || busy} onClick={() => navigationStore.getState().openFix(entry.id)}>
            <WandSparkles size={14} aria-hidden /> {t("settings.history.fixWord")}
          </button>
          <button type="button" className={`icon-button${entry.saved ? " icon-active" : ""}`} disabled={busy} data-testid="save"
            aria-label={entry.saved ? t("settings.history.unsave") : t("settings.history.save")} onClick={() => actions.toggleSaved(entry)}>
            <Star size={14} fill={entry.saved ? "currentColor" : "none"} />
          </button>
          <button type="button" className="icon-button" aria-label={t("settings.history.retry")} disabled={busy} onClick={() => actions.retry(entry)}>
            <RotateCw size={14} className={busy ? "spin" : undefined} />
          </button>
          <button type="button" className="icon-button icon-danger" aria-label={t("settings.history.delete")} disabled={busy} data-testid="delete"
            onClick={() => actions.remove(entry)}><Trash2 size={14} /></button>
        </span>
      </header>
      <p className={`history-text${running ? " dimmed" : ""}${chosen !== "current" ? " history-text-version" : ""}${entry.scratched ? " text-muted" : ""}`} data-testid="history-text">
        {busy ? <span className="pulse">{percent !== undefined ? t("settings.history.transcribingPercent", { percent }) : t("settings.history.transcribing")}</span>
          : !blank ? <Highlighted text={version.text} words={words} />
          : entry.closed_by_user ? <>{t("settings.history.closedNoText")} <button type="button" className="link-button" onClick={() => actions.retry(entry)}>{t("settings.history.turnIntoText")}</button></>
          : t("settings.history.failed")}
      </p>
      {running && <p className="text-secondary text-caption"><Loader2 size={12} className="spin" aria-hidden /> {t("settings.history.rerunning")}</p>}
      {notice && (
        <div className={`history-notice${notice.tone === "error" ? " history-notice-error" : ""}`} data-testid="history-notice">
          <p>{notice.text}</p>
          <div className="button-row">
            {notice.again && <button type="button" className="link-button" disabled={busy || running} onClick={() => actions.rerun(entry)}>{t("settings.history.rerunTryAgain")}</button>}
            <button type="button" className="link-button" disabled={busy || running} onClick={() => actions.chooseMode(entry)}>{t("settings.history.rerunChooseMode")}</button>
          </div>
        </div>
      )}
      {versions.length > 1 && !blank && !busy && (
        <div className="version-row">
          <div role="group" aria-label={t("settings.history.versionLabel")} className="segmented" data-testid="versions">
            {versions.map((v) => (
              <button key={v.id} type="button" aria-pressed={v.id === chosen} className={v.id === chosen ? "segment-on" : undefined} onClick={() => setChosen(v.id)}>
                {t(versionLabelKey(v.id, entry))}
              </button>
            ))}
          </div>
          <span className="text-muted text-caption">{t("settings.history.copyTakes")}</span>
        </div>
      )}
      {audio === false ? (
        <p className="text-muted text-caption" data-testid="audio-missing">{entry.audio_cleared_at != null ? t("settings.history.audioCleared") : t("settings.history.audioGone")}</p>
      ) : (
        <RecordingPlayer fileName={entry.file_name} storedMs={storedMs} />
      )}
    </article>
  );
}

export function AssistantCard({ entry, words, onDelete }: { entry: HistoryEntry; words: string[]; onDelete: () => void }) {
  const { t, i18n } = useTranslation();
  const [copied, flash] = useFlag(1500);
  const [insertFailed, setInsertFailed] = useState(false);
  const [listening, setListening] = useState(false);
  useCoreEvent<{ state: string }>("voice-state", ({ payload }) => payload?.state === "idle" && setListening(false));
  const text = entry.post_processed_text ?? entry.transcription_text;
  const answer = entry.origin === "answer" || entry.origin === "screen";
  const exchanges = threadLength(entry.thread);
  const canContinue = answer || exchanges >= 1;
  const heading = entry.origin === "written" ? "settings.history.writtenBy" : entry.origin === "screen" ? "settings.history.fromScreen" : "settings.history.answerFrom";
  return (
    <article className="history-card assistant-card" data-testid="assistant-card" data-id={entry.id}>
      <header className="card-title-row">
        <span className="assistant-heading">{t(heading)}</span>
        <span className="text-muted text-caption font-mono">{dateTimeText(entry.timestamp, i18n.language)}</span>
      </header>
      {entry.request?.trim() && <p className="text-secondary text-caption">{t("settings.history.youAsked", { request: entry.request })}</p>}
      {entry.subject?.trim() && <p className="text-secondary text-caption">{t("settings.history.subject", { subject: entry.subject })}</p>}
      {answer
        ? <div className="history-text history-answer selectable" data-testid="answer-text"><MarkdownBlocks text={text} leaf={(part) => <Highlighted text={part} words={words} />} /></div>
        : <p className="history-text selectable keep-lines"><Highlighted text={text} words={words} /></p>}
      {exchanges > 1 && <p className="text-muted text-caption">{t("settings.history.exchanges", { count: exchanges })}</p>}
      <div className="button-row">
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => void copy(answer ? plainText(text) : text).then((ok) => ok && flash())}>
          {copied ? t("settings.history.copied") : t("settings.history.copyShort")}
        </button>
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => {
          setInsertFailed(false);
          commands.historyInsert(entry.id).then((ok) => setInsertFailed(ok !== true), (error) => {
            console.error("History: insert failed", error);
            setInsertFailed(true);
          });
        }}>{t("settings.history.insert")}</button>
        {canContinue && (
          <button type="button" className="btn btn-secondary btn-sm" data-testid="continue"
            onClick={() => void commands.historyContinue(entry.id).catch((error) => console.error("History: continue failed", error))}>{t("settings.history.continue")}</button>
        )}
        <button type="button" className="btn btn-secondary btn-sm" onClick={() => {
          if (listening) {
            setListening(false);
            void commands.voiceStop().catch(() => undefined);
            return;
          }
          commands.historyListen(entry.id).then((ok) => setListening(ok === true), (error) => console.error("History: listen failed", error));
        }}>{listening ? t("settings.history.stopListening") : t("settings.history.listen")}</button>
        <button type="button" className="icon-button icon-danger push-end" aria-label={t("settings.history.delete")} onClick={onDelete}><Trash2 size={14} /></button>
      </div>
      {insertFailed && <p className="text-caption history-notice-error" data-testid="insert-failed">{t("settings.history.insertFailed")}</p>}
    </article>
  );
}
