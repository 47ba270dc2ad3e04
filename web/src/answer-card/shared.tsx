// What the answer card and the main window's Ask page share: the payloads, the answer body, the
// voice controls, copying, the feature-used flags, hint lines and the screen-permission panel.
import { Check, Monitor } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../bindings";
import { pageCalls } from "../foundation";
import { MarkdownBlocks, plainText } from "./markdown";

// The card's content as the core describes it (the bridge's description writes the bindings).
import type { AnswerCardTurn, AnswerCardUpdatePayload } from "../bindings";
export type { AnswerCardUpdatePayload };
export type ThreadItem = AnswerCardTurn;
export type VoiceState = { state: string; id?: number };
export const VOICE_FAILURES: readonly string[] = ["english_only", "not_installed", "failed"];
export const VOICE_STATES: readonly string[] = ["idle", "preparing", "speaking", "paused"];
export const COPIED_MS = 1500;

/** Blank options dropped, at most three kept. */
export const shownOptions = (options: readonly string[] | undefined) => (options ?? []).filter((o) => o.trim() !== "").slice(0, 3);
export const isEmptyUpdate = (u: unknown): u is undefined => !u || typeof u !== "object" || Object.keys(u).length === 0;

export function AnswerBody({ text, waiting, busy, small }: { text: string; waiting: boolean; busy: boolean; small?: boolean }) {
  const { t } = useTranslation();
  return (
    <div className={`answer-body ${small ? "small" : ""}`} aria-live="polite" aria-busy={busy} data-testid="answer-body">
      {waiting ? <p className="text-muted">{t("answer.thinking")}</p> : <MarkdownBlocks text={text} />}
    </div>
  );
}

/** Pause/Resume and Stop while the voice is busy with this answer, else Listen. */
export function VoiceControls({ voice, id, disabled, onListen, testId }: {
  voice: VoiceState; id: number | undefined; disabled: boolean; onListen: () => void; testId: (name: string) => string;
}) {
  const { t } = useTranslation();
  const busy = voice.state !== "idle" && (voice.id === undefined || voice.id === id);
  if (!busy) {
    return <button type="button" className="answer-button" disabled={disabled} data-testid={testId("listen")} onClick={onListen}>{t("answer.listen")}</button>;
  }
  if (voice.state === "preparing") {
    return <button type="button" className="answer-button" disabled data-testid={testId("preparing")}>{t("answer.preparing")}</button>;
  }
  const speaking = voice.state === "speaking";
  return (
    <>
      <button type="button" className="answer-button" aria-pressed={speaking} data-testid={testId(speaking ? "pause" : "resume")}
        onClick={() => void (speaking ? commands.voicePause() : commands.voiceResume()).catch(() => undefined)}>
        {t(speaking ? "answer.pause" : "answer.resume")}
      </button>
      <button type="button" className="answer-button" data-testid={testId("stop")} onClick={() => void commands.voiceStop().catch(() => undefined)}>
        {t("answer.stop")}
      </button>
    </>
  );
}

export async function writeClipboard(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

/** Copies an answer: the core first when there is an id, the page's own plain-text form otherwise. */
export async function copyAnswer(id: number | undefined, text: string, log: string): Promise<void> {
  try {
    const done = id !== undefined ? await pageCalls.answerCopy(id).catch(() => false) : false;
    if (done !== true) await writeClipboard(plainText(text));
  } catch (error) {
    console.warn(log, error);
  }
}

/** A marker that shows for a while after it is set; a later set restarts the time. */
export function useTimedMarker<T>(ms = COPIED_MS): [T | undefined, (value: T) => void] {
  const [marker, setMarker] = useState<T>();
  const timer = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  return [marker, (value: T) => {
    clearTimeout(timer.current);
    setMarker(value);
    timer.current = setTimeout(() => setMarker(undefined), ms);
  }];
}

const FLAG_PREFIX = "vireth.used.";
export function markFeatureUsed(feature: "ask" | "screen" | "voice"): void {
  try {
    if (globalThis.localStorage.getItem(FLAG_PREFIX + feature) !== "1") globalThis.localStorage.setItem(FLAG_PREFIX + feature, "1");
  } catch {
    // Storage errors are ignored.
  }
}
export function featureUsed(feature: string): boolean {
  try {
    return globalThis.localStorage.getItem(FLAG_PREFIX + feature) === "1";
  } catch {
    return false;
  }
}
/** A finished answer without a notice that has text or options marks "ask", and "screen" when it was about the screen. */
export function markAnswerFeatures(u: AnswerCardUpdatePayload): void {
  if (!u.done || u.notice || (u.answer.trim() === "" && shownOptions(u.options).length === 0)) return;
  markFeatureUsed("ask");
  if (u.source === "screen") markFeatureUsed("screen");
}

export type Hint = { code: string; then?: string; args: Record<string, string> };
/** A plain code, or JSON with a code, an optional next code and string arguments. */
export function parseHint(hint: string | undefined, onMac: boolean): Hint | undefined {
  if (!hint) return undefined;
  let parsed: Hint | undefined;
  if (!hint.startsWith("{")) parsed = { code: hint, args: {} };
  else {
    try {
      const value = JSON.parse(hint) as Record<string, unknown>;
      if (typeof value.code !== "string" || value.code === "") return undefined;
      const args = Object.fromEntries(Object.entries(value).filter(([k, v]) => k !== "code" && k !== "then" && typeof v === "string")) as Record<string, string>;
      parsed = { code: value.code, then: typeof value.then === "string" && value.then !== "" ? value.then : undefined, args };
    } catch {
      return undefined;
    }
  }
  const variant = (code: string) => (!onMac && (code === "click_reply_then_insert" || code === "not_inserted") ? `${code}_win` : code);
  return { ...parsed, code: variant(parsed.code), then: parsed.then && variant(parsed.then) };
}

export function HintLines({ hint }: { hint: string | undefined }) {
  const { t } = useTranslation();
  const parsed = parseHint(hint, navigator.userAgent.includes("Mac"));
  if (!parsed) return null;
  return (
    <div className="answer-hint" data-testid="answer-hint">
      <p>{t(`answer.hint.${parsed.code}`, parsed.args)}</p>
      {parsed.then && <p>{t(`answer.hint.${parsed.then}`, parsed.args)}</p>}
    </div>
  );
}

/** The panel that asks for the screen permission and follows its status until it is granted. */
export function ScreenPermissionPanel() {
  const { t } = useTranslation();
  const [allSet, setAllSet] = useState(false);
  const poll = useRef<ReturnType<typeof setInterval>>(undefined);
  useEffect(() => () => clearInterval(poll.current), []);
  const press = (action: () => Promise<unknown>) => {
    void action().catch(() => undefined);
    clearInterval(poll.current);
    const started = Date.now();
    poll.current = setInterval(() => {
      if (Date.now() - started > 120_000) return clearInterval(poll.current);
      void pageCalls.screenPermissionStatus().then((status) => {
        if (status === "granted" || status === "not_needed") {
          clearInterval(poll.current);
          setAllSet(true);
        }
      }, () => undefined);
    }, 1000);
  };
  return (
    <div className="answer-permission" data-testid="screen-permission">
      <Monitor size={22} aria-hidden />
      <h3>{t("answer.permission.title")}</h3>
      <p>{t("answer.permission.line")}</p>
      {allSet ? <p className="answer-all-set"><Check size={14} aria-hidden /> {t("answer.permission.allSet")}</p> : (
        <>
          <ol>{["step1", "step2", "step3"].map((s) => <li key={s}>{t(`answer.permission.${s}`)}</li>)}</ol>
          <div className="answer-permission-picture" role="img" aria-label={t("answer.permission.pictureLabel")}>
            <span className="section">{t("answer.permission.pictureSection")}</span>
            <span className="row"><Monitor size={14} aria-hidden /> Vireth <span className="switch on" /></span>
          </div>
          <div className="answer-actions">
            <button type="button" className="answer-button primary" onClick={() => press(commands.screenRequestPermission)}>{t("answer.permission.allow")}</button>
            <button type="button" className="answer-button" onClick={() => press(commands.screenOpenPermissionSettings)}>{t("answer.permission.openSettings")}</button>
          </div>
          <p className="text-muted">{t("answer.permission.confirmNote")}</p>
        </>
      )}
    </div>
  );
}

/** The history commands the main window uses, passed through as they are. */
export const historyCalls = {
  historyContinue: commands.historyContinue,
  historyInsert: commands.historyInsert,
  historyListen: commands.historyListen,
  getHistoryEntriesByKind: commands.getHistoryEntriesByKind,
  changeKeepAnswersInHistorySetting: commands.changeKeepAnswersInHistorySetting,
};
