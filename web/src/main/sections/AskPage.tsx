// The Ask section: a question typed or spoken to Vireth, the conversation the core sends back
// (the same one the answer card shows), four examples and the recent conversations from History.
import { Brain, ClipboardList, Lightbulb, Mic, Plus, Scale, ArrowUp } from "lucide-react";
import { Fragment, useCallback, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import {
  AnswerBody, AnswerCardFrame, copyAnswer, HintLines, isEmptyUpdate, markAnswerFeatures, markFeatureUsed, ScreenPermissionPanel, shownOptions,
  useTimedMarker, voiceErrorKey, VOICE_FAILURES, VOICE_STATES, VoiceControls, writeClipboard, plainText, type AnswerCardUpdatePayload, type VoiceState,
} from "../../answer-card";
import { commands, type HistoryEntry } from "../../bindings";
import { listenUntilRemoved, pageCalls } from "../../foundation";
import { bindingDisplay } from "../../helpers";
import { useSettings } from "../../stores/useSettings";

export const EXAMPLES = [
  { id: "fact", icon: Lightbulb }, { id: "decision", icon: Scale }, { id: "task", icon: ClipboardList }, { id: "brainDump", icon: Brain },
] as const;
const RECENT_LIMIT = 8;

/** A recent conversation's title and how many exchanges it holds. */
export function recentSummary(entry: Pick<HistoryEntry, "thread" | "request">, untitled: string): { title: string; count: number } {
  let list: unknown;
  try {
    list = entry.thread ? JSON.parse(entry.thread) : undefined;
  } catch {
    list = undefined;
  }
  const items = Array.isArray(list) ? list : [];
  const first = items[0] as { question?: unknown } | undefined;
  const question = typeof first?.question === "string" ? first.question.trim() : "";
  return { title: question || entry.request?.trim() || untitled, count: items.length };
}

export function recentDate(timestamp: number, language: string): string {
  const date = new Date(timestamp * 1000);
  if (!Number.isFinite(timestamp) || Number.isNaN(date.getTime())) return String(timestamp);
  return date.toLocaleString(language, { year: "numeric", month: "long", day: "numeric", hour: "2-digit", minute: "2-digit" });
}

type Pending = { text: string; fromId: number | undefined };
type Exchange = { id?: number; question: string; answer: string; key: string; current: boolean };

function KeycapLine({ text }: { text: string }) {
  const [before, rest = ""] = text.split("<keycap>");
  const [key, after = ""] = rest.split("</keycap>");
  return <p className="text-muted ask-shortcut" data-testid="ask-page-shortcut">{before}<kbd className="keycap">{key}</kbd>{after}</p>;
}

export function AskPage() {
  const { t, i18n } = useTranslation();
  const { settings } = useSettings();
  const [current, setCurrent] = useState<AnswerCardUpdatePayload>();
  const [pending, setPending] = useState<Pending>();
  const [error, setError] = useState<"send" | "continue">();
  const [input, setInput] = useState("");
  const [micOn, setMicOn] = useState(false);
  const [voice, setVoice] = useState<VoiceState>({ state: "idle" });
  const [voiceError, setVoiceError] = useState<{ key: string; code: string }>();
  const [opened, setOpened] = useState<string>();
  const [recent, setRecent] = useState<HistoryEntry[]>([]);
  const [copied, markCopied] = useTimedMarker<string>();
  const searchable = useRef(new Map<number, boolean>());
  const listening = useRef<{ id: number; key: string }>(undefined);
  const field = useRef<HTMLTextAreaElement>(null);
  const exchangesEnd = useRef<HTMLDivElement>(null);
  // The latest values for the callbacks the listeners hold.
  const live = useRef({ current, pending, input });
  live.current = { current, pending, input };

  const readRecent = useCallback(() => {
    void commands.getHistoryEntriesByKind(null, RECENT_LIMIT, null, "answers").then((outcome) => {
      if (outcome.status === "ok") setRecent(outcome.data.entries.slice(0, RECENT_LIMIT));
    }, () => undefined);
  }, []);

  const send = useCallback((raw: string) => {
    const text = raw.trim();
    const { current: now, pending: waiting } = live.current;
    if (!text || (now && !now.done) || waiting) return;
    const mine: Pending = { text, fromId: now?.id };
    setInput("");
    setError(undefined);
    setPending(mine);
    live.current.pending = mine;
    const failed = () => {
      if (live.current.pending !== mine) return;
      setPending(undefined);
      setError("send");
      setInput((typed) => (typed.trim() === "" ? text : typed));
    };
    void commands.askPageSend(text).then((ok) => { if (ok !== true) failed(); }, (e) => { console.warn("Ask page: send failed", e); failed(); });
  }, []);

  useEffect(() => {
    const removers = [
      listenUntilRemoved("history-update-payload", () => readRecent()),
      listenUntilRemoved("answer-card-update", ({ payload }) => {
        if (isEmptyUpdate(payload)) return;
        if (payload.id !== undefined) searchable.current.set(payload.id, payload.searchable === true);
        const waiting = live.current.pending;
        if (waiting && payload.id !== waiting.fromId) { setPending(undefined); live.current.pending = undefined; }
        setError(undefined);
        setCurrent(payload);
      }),
      listenUntilRemoved("answer-card-state", ({ payload }) => {
        if (payload?.state !== "closed" && payload?.state !== "discarded") return;
        setCurrent(undefined); setPending(undefined); live.current.pending = undefined; setOpened(undefined);
        readRecent();
      }),
      listenUntilRemoved<boolean>("answer-card-mic", ({ payload }) => setMicOn(payload === true)),
      listenUntilRemoved<string>("ask-page-heard", ({ payload }) => {
        const heard = typeof payload === "string" ? payload.trim() : "";
        if (!heard) return;
        setInput(heard);
        send(heard);
      }),
      listenUntilRemoved<{ state?: string; id?: number; source?: string }>("voice-state", ({ payload }) => {
        const state = payload?.state ?? "";
        if (VOICE_STATES.includes(state)) setVoice({ state, id: payload?.id ?? undefined });
        else if (VOICE_FAILURES.includes(state) && payload?.source === "card" && listening.current) setVoiceError({ key: listening.current.key, code: state });
      }),
    ];
    const open = () => void commands.askPageOpen(true).catch((e) => console.warn("Ask page: open failed", e));
    open();
    readRecent();
    window.addEventListener("focus", open);
    field.current?.focus();
    return () => {
      removers.forEach((remove) => remove());
      window.removeEventListener("focus", open);
      void commands.askPageOpen(false).catch(() => undefined);
    };
  }, [readRecent, send]);

  const answering = current !== undefined && !current.done;
  const conversation = current !== undefined || pending !== undefined;
  const canSend = input.trim() !== "" && !answering && !pending;

  useEffect(() => { setOpened(undefined); }, [current?.id]);
  useEffect(() => { if (current) markAnswerFeatures(current); }, [current]);
  useEffect(() => {
    exchangesEnd.current?.previousElementSibling?.scrollIntoView?.({ behavior: "smooth", block: "start" });
  }, [current?.id, pending?.text]);
  useLayoutEffect(() => {
    const el = field.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(220, Math.max(conversation ? 44 : 88, el.scrollHeight))}px`;
  }, [input, conversation]);

  const exchanges: Exchange[] = current ? [
    ...(current.thread ?? []).map((x, i) => ({ ...x, key: x.id !== undefined ? String(x.id) : `x${i}`, current: false })),
    { id: current.id, question: current.question, answer: current.answer, key: current.id !== undefined ? String(current.id) : `x${current.thread?.length ?? 0}`, current: true },
  ] : [];

  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key !== "Enter" || e.shiftKey || e.nativeEvent.isComposing) return;
    e.preventDefault();
    if (canSend) send(input);
  };
  const opening = (key: string, call: () => Promise<boolean>) => () =>
    void call().then((ok) => ok === true && setOpened(key), (e) => console.warn("Ask page: open failed", e));
  const commandKeys = settings?.bindings?.command?.current_binding ?? "";

  const exchangeView = (x: Exchange, position: number): ReactNode => {
    const u = x.current ? current! : undefined;
    const done = u ? u.done : true;
    const options = u ? shownOptions(u.options) : [];
    const notice = u?.notice;
    const hasText = x.answer.trim() !== "";
    const canSearch = x.id !== undefined && (u ? u.searchable === true : searchable.current.get(x.id) === true);
    const testId = (name: string) => `ask-page-${name}-${position}`;
    let body: ReactNode;
    if (notice?.kind === "screen_permission") body = <ScreenPermissionPanel />;
    else if (notice?.kind === "translation_not_ready") {
      body = (
        <>
          <p>{notice.language ? t("answer.translationNotReady", { language: notice.language }) : t("answer.translationNotReadyPlain")}</p>
          <button type="button" className="answer-button" onClick={opening(x.key, commands.answerTranslateOnline)}>{t("answer.translateOnline")}</button>
          <p className="text-muted">{t("answer.translateOnlineNote")}</p>
        </>
      );
    } else if (notice) body = <p>{t("answer.screenPrivate")}</p>;
    else body = (
      <>
        <AnswerBody text={x.answer} waiting={!done && !hasText && options.length === 0} busy={!done} />
        {options.length > 0 && (
          <div className="answer-options">
            <span className="text-muted">{t("answer.pickOne")}</span>
            <ol>
              {options.map((o, i) => (
                <li key={i}>
                  <span>{o}</span>
                  <button type="button" className="answer-button" disabled={!done}
                    onClick={() => { markCopied(`${x.key}-o${i}`); void writeClipboard(plainText(o)).catch((e) => console.warn("Ask page: copy failed", e)); }}>
                    {copied === `${x.key}-o${i}` ? t("answer.copied") : t("answer.copy")}
                  </button>
                </li>
              ))}
            </ol>
          </div>
        )}
        {u && <HintLines hint={u.hint} />}
        {u?.note && <p className="answer-note">{t(`answer.note.${u.note}`, { defaultValue: "" })}</p>}
        {u?.inline_notice && <p className="answer-status">{t(`answer.inlineNotice.${u.inline_notice}`)}</p>}
      </>
    );
    return (
      <article key={x.key} className="ask-exchange answer-card-frame" data-testid="ask-page-answer">
        <span className="text-muted">{t("answer.youAsked")}</span>
        <p className="ask-question">{x.question.trim() ? x.question : "…"}</p>
        {u?.source && <span className="text-muted">{t(`answer.source.${u.source}`, { defaultValue: "" })}</span>}
        <hr />
        {body}
        {done && hasText && !notice && (
          <div className="answer-actions">
            <button type="button" className="answer-button" data-testid={`ask-page-copy-${position}`}
              onClick={() => { markCopied(x.key); void copyAnswer(x.id, x.answer, "Ask page: copy failed"); }}>
              {copied === x.key ? t("answer.copied") : t("answer.copy")}
            </button>
            {x.id !== undefined && (
              <VoiceControls voice={voice} id={x.id} disabled={false} testId={testId} onListen={() => {
                markFeatureUsed("voice");
                listening.current = { id: x.id!, key: x.key };
                setVoiceError(undefined);
                void pageCalls.voiceSpeak(x.id!).then((ok) => { if (ok === false) setVoiceError({ key: x.key, code: "failed" }); },
                  (e) => { console.warn("Ask page: listen failed", e); setVoiceError({ key: x.key, code: "failed" }); });
              }} />
            )}
            {canSearch && (
              <button type="button" className="answer-button" data-testid={`ask-page-search-${position}`} onClick={opening(x.key, () => pageCalls.answerSearchWeb(x.id!))}>
                {t("answer.searchWeb")}
              </button>
            )}
          </div>
        )}
        {opened === x.key && <p className="answer-status">{t("answer.opened")}</p>}
        {voiceError?.key === x.key && <p className="answer-status">{t(voiceErrorKey(voiceError.code))}</p>}
      </article>
    );
  };

  const inputCard = (
    <div className={`ask-input-card ${conversation ? "docked" : ""}`}>
      <textarea ref={field} className="ask-input" data-testid="ask-page-input" value={input} placeholder={t("ask.placeholder")}
        spellCheck={false} autoCorrect="off" autoCapitalize="off" autoComplete="off" onChange={(e) => setInput(e.target.value)} onKeyDown={onKey} />
      <div className="ask-input-row">
        <span className="text-muted ask-hint">{t("ask.hint")}</span>
        <button type="button" className={`answer-icon ${micOn ? "on" : ""}`} data-testid="ask-page-mic" aria-pressed={micOn}
          aria-label={t(micOn ? "answer.stopListening" : "answer.askByVoice")} title={t(micOn ? "answer.stopListening" : "answer.askByVoice")}
          onClick={() => void commands.askPageMic().catch((e) => console.warn("Ask page: mic failed", e))}><Mic size={16} /></button>
        <button type="button" className="ask-send" data-testid="ask-page-send" disabled={!canSend} aria-label={t("ask.send")} title={t("ask.send")}
          onClick={() => send(input)}><ArrowUp size={16} /></button>
      </div>
    </div>
  );
  const errorLine = error && <p className="ask-error" role="alert">{t(`ask.error.${error}`)}</p>;
  const shortcutLine = commandKeys && <KeycapLine text={t("ask.shortcut", { shortcut: bindingDisplay(commandKeys) })} />;

  return (
    <AnswerCardFrame>
      <section className="section-page ask-page" data-testid="ask-page">
        <header className="ask-header">
          <h1 className="page-title">{t("ask.title")}</h1>
          <span className="badge" data-testid="ask-page-beta" title={t("ask.betaHint")}>{t("ask.beta")}</span>
          {current && (
            <button type="button" className="answer-button ask-new" data-testid="ask-page-new" disabled={answering}
              onClick={() => void commands.askPageNew().catch((e) => console.warn("Ask page: new failed", e))}>
              <Plus size={14} aria-hidden /> {t("ask.newConversation")}
            </button>
          )}
        </header>
        {!conversation ? (
          <>
            <p className="text-muted">{t("ask.subtitle")}</p>
            {inputCard}
            {errorLine}
            <h2 className="ask-subhead">{t("ask.tryThese")}</h2>
            <div className="ask-examples">
              {EXAMPLES.map(({ id, icon: Icon }, i) => (
                <button key={id} type="button" className="ask-example" data-testid={`ask-page-example-${i}`} onClick={() => send(t(`ask.example.${id}.text`))}>
                  <Icon size={16} aria-hidden /><strong>{t(`ask.example.${id}.label`)}</strong>
                  <span className="ask-example-text">{t(`ask.example.${id}.text`)}</span>
                </button>
              ))}
            </div>
            {recent.length > 0 && (
              <>
                <h2 className="ask-subhead">{t("ask.recent")}</h2>
                <div className="ask-recent">
                  {recent.map((entry, i) => {
                    const { title, count } = recentSummary(entry, t("ask.untitled"));
                    return (
                      <button key={entry.id} type="button" className="ask-recent-row" data-testid={`ask-page-recent-${i}`}
                        onClick={() => void commands.askPageContinue(entry.id).then((ok) => { if (ok !== true) setError("continue"); },
                          (e) => { console.warn("Ask page: continue failed", e); setError("continue"); })}>
                        <span className="ask-recent-title">{title}</span>
                        <span className="text-muted">{recentDate(entry.timestamp, i18n.language)}</span>
                        {count > 1 && <span className="text-muted">{t("ask.answers", { count })}</span>}
                      </button>
                    );
                  })}
                </div>
              </>
            )}
            {shortcutLine}
          </>
        ) : (
          <>
            <div className="ask-exchanges">
              {exchanges.map((x, i) => <Fragment key={x.key}>{exchangeView(x, i)}</Fragment>)}
              {pending && (
                <article className="ask-exchange answer-card-frame" data-testid="ask-page-answer">
                  <span className="text-muted">{t("answer.youAsked")}</span>
                  <p className="ask-question">{pending.text}</p>
                  <hr />
                  <AnswerBody text="" waiting busy />
                </article>
              )}
              <div ref={exchangesEnd} />
            </div>
            <div className="ask-dock">
              {inputCard}
              {errorLine}
              {shortcutLine}
            </div>
          </>
        )}
      </section>
    </AnswerCardFrame>
  );
}
