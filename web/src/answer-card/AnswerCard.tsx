// The floating answer card: one conversation as the core sends it, its actions, the pill it
// shrinks to, and the follow-up field.
import { Mic, Minus } from "lucide-react";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import mark from "../assets/vireth-mark.png";
import { commands } from "../bindings";
import { listenUntilRemoved, pageCalls, syncUiLanguage, textDirection } from "../foundation";
import { shell } from "../foundation/plugins";
import {
  AnswerBody, copyAnswer, HintLines, isEmptyUpdate, markAnswerFeatures, markFeatureUsed, ScreenPermissionPanel, shownOptions,
  useTimedMarker, VOICE_FAILURES, VOICE_STATES, VoiceControls, writeClipboard, type AnswerCardUpdatePayload, type VoiceState,
} from "./shared";

export type CardState = "closed" | "open" | "minimised" | "discarded";
const CHIPS = ["another", "shorter", "more_formal", "warmer", "simpler", "example", "five_more", "translate"];
export const languageSlug = (name: string) => name.trim().toLowerCase().replace(/\s+/g, "-");

/** The chips offered for an update, in the order sent. */
export function chipsOf(u: AnswerCardUpdatePayload): string[] {
  const languages = (u.translate_to ?? []).filter((l) => l.trim() !== "");
  return (u.chips ?? []).filter((c) => CHIPS.includes(c) && (c !== "translate" || languages.length > 0));
}

const log = (text: string) => (error: unknown) => console.warn(text, error);

export function AnswerCardPage() {
  const { t, i18n } = useTranslation();
  const [cardState, setCardState] = useState<CardState>("closed");
  const [pillTitle, setPillTitle] = useState("");
  const [firstMinimise, setFirstMinimise] = useState(false);
  const [keysHint, setKeysHint] = useState(false);
  const [update, setUpdate] = useState<AnswerCardUpdatePayload>();
  const [opened, setOpened] = useState(false);
  const [insertFailed, setInsertFailed] = useState(false);
  const [replaceFailed, setReplaceFailed] = useState(false);
  const [voiceError, setVoiceError] = useState<string>();
  const [voice, setVoice] = useState<VoiceState>({ state: "idle" });
  const [languagesOpen, setLanguagesOpen] = useState(false);
  const [pendingChips, setPendingChips] = useState<string[]>();
  const [followUp, setFollowUp] = useState("");
  const [typing, setTyping] = useState(false);
  const [micOn, setMicOn] = useState(false);
  const [copied, markCopied] = useTimedMarker<string>();
  const body = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const savedScroll = useRef<{ id: number; offset: number }>(undefined);
  const lastId = useRef<number>(undefined);

  useEffect(() => {
    void syncUiLanguage();
    const removers = [
      listenUntilRemoved("answer-card-update", ({ payload }) => { if (!isEmptyUpdate(payload)) setUpdate(payload); }),
      listenUntilRemoved("answer-card-state", ({ payload }) => {
        const raw = payload?.state === "pill" ? "minimised" : payload?.state;
        if (raw !== "open" && raw !== "minimised" && raw !== "discarded" && raw !== "closed") return;
        setCardState(raw);
        if (payload?.title) setPillTitle(payload.title);
        if (raw === "minimised") setFirstMinimise(payload?.hint === "first_minimise");
        if (raw !== "open") setKeysHint(false);
      }),
      listenUntilRemoved<boolean>("answer-card-keys", ({ payload }) => setKeysHint(payload === true)),
      listenUntilRemoved<[string, boolean]>("answer-card-key-result", ({ payload }) => {
        if (payload?.[0] === "copy" && payload[1] === true) markCopied("main");
        if (payload?.[0] === "insert" && payload[1] === false) setInsertFailed(true);
      }),
      listenUntilRemoved<number>("answer-card-test-rects", ({ payload }) => {
        const rects = [...document.querySelectorAll<HTMLElement>("[data-testid]")].map((el) => {
          const r = el.getBoundingClientRect();
          return { name: el.dataset.testid!, x: r.x, y: r.y, w: r.width, h: r.height };
        });
        void commands.answerCardReportRects(Number(payload), rects).catch(() => undefined);
      }),
      listenUntilRemoved<{ state?: string; id?: number; source?: string }>("voice-state", ({ payload }) => {
        const state = payload?.state ?? "";
        if (VOICE_STATES.includes(state)) setVoice({ state, id: payload?.id ?? undefined });
        else if (VOICE_FAILURES.includes(state) && payload?.source === "card") setVoiceError(state);
      }),
      listenUntilRemoved<boolean>("answer-card-typing", ({ payload }) => { if (payload !== true) { setTyping(false); field.current?.blur(); } }),
      listenUntilRemoved<boolean>("answer-card-mic", ({ payload }) => setMicOn(payload === true)),
    ];
    return () => removers.forEach((remove) => remove());
  }, []); // eslint-disable-line react-hooks/exhaustive-deps

  // A new answer starts at the top with fresh marks; a done answer clears the pending chips.
  useEffect(() => {
    if (!update) return;
    if (update.id !== lastId.current) {
      lastId.current = update.id;
      body.current?.scrollTo?.({ top: 0 });
      setVoiceError(undefined); setInsertFailed(false); setReplaceFailed(false); setOpened(false); setLanguagesOpen(false);
      savedScroll.current = undefined;
    }
    if (update.done) setPendingChips(undefined);
    markAnswerFeatures(update);
  }, [update]);

  useEffect(() => {
    if (cardState === "open" && update && savedScroll.current?.id === update.id && body.current) body.current.scrollTop = savedScroll.current.offset;
  }, [cardState]); // eslint-disable-line react-hooks/exhaustive-deps

  const saveScroll = () => { if (update && body.current) savedScroll.current = { id: update.id, offset: body.current.scrollTop }; };
  const dir = textDirection(i18n.language);

  if (cardState === "closed" || !update) return <div className="answer-stage" dir={dir} />;

  if (cardState === "minimised" || cardState === "discarded") {
    const title = pillTitle || update.title || t("answer.showAnswer");
    return (
      <div className="answer-stage" dir={dir}>
        <div className="answer-pill" data-testid="pill">
          <span className="answer-grip" title={t("answer.dragToMove")} onMouseDown={() => void shell.startDragging().catch(() => undefined)}>
            <img src={mark} width={10} height={16} alt="" />
          </span>
          {cardState === "discarded" ? (
            <>
              <span>{t("answer.discarded")}</span> ·{" "}
              <button type="button" className="answer-link" data-testid="undo"
                onClick={() => void commands.answerUndoDiscard().catch(log("Answer card: undo failed"))}>{t("answer.undo")}</button>
            </>
          ) : (
            <button type="button" className="answer-link ac-pill" title={t("answer.bringBackHint")} aria-label={t("answer.bringBackLabel", { title })}
              onClick={() => void commands.answerBringBack().catch(log("Answer card: bring back failed"))}>
              {update.done ? title : t("answer.answering")}
            </button>
          )}
        </div>
        {cardState === "minimised" && firstMinimise && <p className="answer-pill-note">{t("answer.firstMinimise")}</p>}
      </div>
    );
  }

  const u = update;
  const hasText = u.answer.trim() !== "";
  const options = shownOptions(u.options);
  const chips = chipsOf(u);
  const discard = () => { saveScroll(); setCardState("discarded"); void pageCalls.answerDiscard().catch(log("Answer card: discard failed")); };
  const pointer = (inside: boolean, clicked: boolean) => void commands.answerCardPointer(inside, clicked).catch(() => undefined);
  const opening = (call: () => Promise<boolean>) => () => void call().then((ok) => ok === true && setOpened(true), log("Answer card: open failed"));
  const copy = (marker: string, id: number | undefined, text: string) => { markCopied(marker); void copyAnswer(id, text, "Answer card: copy failed"); };
  const insert = (call: () => Promise<boolean>, text: string) => () =>
    void call().then((ok) => ok === false && setInsertFailed(true), (e) => { setInsertFailed(true); console.warn(text, e); });
  const chip = (code: string, language: string | null) => {
    setLanguagesOpen(false);
    setPendingChips(chips);
    void pageCalls.answerChip(code, language).catch(log("Answer card: chip failed")).finally(() => { if (!language) setPendingChips(undefined); });
  };
  const enterTyping = () => {
    setTyping(true);
    void pageCalls.answerCardTyping(true).then((ok) => { if (ok !== true) setTyping(false); }, () => setTyping(false));
  };
  const leaveTyping = () => { setTyping(false); void pageCalls.answerCardTyping(false).catch(() => undefined); };
  const sendFollowUp = () => {
    const text = followUp.trim();
    if (!text || !u.done) return;
    setFollowUp(""); setTyping(false); field.current?.blur();
    void pageCalls.answerFollowUp(text).catch(log("Answer card: follow-up failed"));
  };
  const onKey = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.nativeEvent.isComposing) return;
    if (e.key === "Enter" && !e.shiftKey) { e.preventDefault(); sendFollowUp(); }
    if (e.key === "Escape") { field.current?.blur(); leaveTyping(); }
  };
  const shownChips = pendingChips ?? chips;
  const onMac = navigator.userAgent.includes("Mac");

  return (
    <div className="answer-stage" dir={dir}>
      <div className="answer-card answer-card-frame" data-testid="answer-card" onMouseEnter={() => pointer(true, false)} onMouseLeave={() => pointer(false, false)}
        onMouseDown={() => pointer(true, true)}>
        {u.notice?.kind !== "screen_permission" && (
          <header className="answer-header">
            <img src={mark} width={14} height={22} alt="" />
            <span className="answer-title">{t("answer.askVireth")}</span>
            <span className="badge" data-testid="card-beta" title={t("answer.betaHint")}>{t("answer.beta")}</span>
            {!u.notice && (
              <button type="button" className="answer-icon" data-testid="minimise" aria-label={t("answer.minimise")} title={t("answer.minimiseHint")}
                onClick={() => { saveScroll(); void commands.answerMinimise().catch(log("Answer card: minimise failed")); }}>
                <Minus size={14} />
              </button>
            )}
          </header>
        )}
        {u.notice ? (
          <div className="answer-scroll" ref={body}>
            {u.notice.kind === "screen_permission" ? <ScreenPermissionPanel /> : u.notice.kind === "translation_not_ready" ? (
              <>
                <p>{u.notice.language ? t("answer.translationNotReady", { language: u.notice.language }) : t("answer.translationNotReadyPlain")}</p>
                <button type="button" className="answer-button" data-testid="translate-online" onClick={opening(commands.answerTranslateOnline)}>{t("answer.translateOnline")}</button>
                <p className="text-muted">{t("answer.translateOnlineNote")}</p>
                {opened && <p className="answer-status">{t("answer.opened")}</p>}
                <HintLines hint={u.hint} />
              </>
            ) : <p>{t("answer.screenPrivate")}</p>}
            <footer className="answer-actions">
              <button type="button" className="answer-button end" data-testid="discard" onClick={discard}>{t("answer.discard")}</button>
              {u.inline_notice && <p data-testid="inline-notice">{t(`answer.inlineNotice.${u.inline_notice}`)}</p>}
            </footer>
          </div>
        ) : (
          <>
            <div className="answer-question ac-question">
              <span className="text-muted">{t("answer.youAsked")}</span>
              <p>{u.question.trim() || "…"}</p>
              {u.source && <span className="text-muted">{t(`answer.source.${u.source}`, { defaultValue: "" })}</span>}
            </div>
            <div className="answer-scroll" ref={body}>
              {u.subject?.trim() && (
                <div className="answer-subject" data-testid="subject">
                  <span className="text-muted">{t("answer.subject")}</span> {u.subject}
                  <button type="button" className="answer-button" data-testid="copy-subject"
                    onClick={() => { markCopied("subject"); void commands.answerCopySubject(u.id).then(async (ok) => { if (ok !== true) await writeClipboard(u.subject!); }).catch(log("Answer card: copy subject failed")); }}>
                    {copied === "subject" ? t("answer.copied") : t("answer.copy")}
                  </button>
                </div>
              )}
              <AnswerBody text={u.answer} waiting={!u.done && !hasText && options.length === 0} busy={!u.done} />
              {options.length > 0 && (
                <div className="answer-options">
                  <span className="text-muted">{t("answer.pickOne")}</span>
                  <ol>
                    {options.map((o, i) => (
                      <li key={i} className="ac-option" data-testid="answer-option">
                        <span>{o}</span>
                        <button type="button" className="answer-button" disabled={!u.done} data-testid={`option-insert-${i + 1}`}
                          aria-label={t("answer.insertOption", { n: i + 1 })}
                          onClick={insert(() => pageCalls.answerInsertOption(i), "Answer card: insert option failed")}>{t("answer.insert")}</button>
                      </li>
                    ))}
                  </ol>
                </div>
              )}
              <HintLines hint={u.hint} />
              {u.note && <p className="answer-note">{t(`answer.note.${u.note}`, { defaultValue: "" })}</p>}
              {(u.thread ?? []).length > 0 && (
                <div className="answer-earlier">
                  <span className="text-muted">{t("answer.earlier")}</span>
                  {u.thread!.map((x, i) => (
                    <div key={i} className="answer-exchange ac-thread-item">
                      <p className="answer-earlier-question">{x.question}</p>
                      <AnswerBody text={x.answer} waiting={false} busy={false} small />
                      <button type="button" className="answer-button" data-testid={`thread-copy-${i + 1}`} onClick={() => copy(`thread-${i}`, x.id, x.answer)}>
                        {copied === `thread-${i}` ? t("answer.copied") : t("answer.copy")}
                      </button>
                      {x.id !== undefined && (
                        <button type="button" className="answer-button" data-testid={`thread-insert-${i + 1}`}
                          onClick={insert(() => pageCalls.answerInsert(x.id!), "Answer card: insert failed")}>{t("answer.insert")}</button>
                      )}
                    </div>
                  ))}
                </div>
              )}
            </div>
            <footer className="answer-footer">
              <div className="answer-actions">
                {hasText && (u.replace ? (
                  <button type="button" className="answer-button primary" disabled={!u.done} data-testid="replace"
                    onClick={() => void pageCalls.answerReplace(u.id).then((ok) => ok === false && setReplaceFailed(true), (e) => { setReplaceFailed(true); console.warn("Answer card: replace failed", e); })}>
                    {t("answer.replace")}
                  </button>
                ) : (
                  <button type="button" className="answer-button primary" disabled={!u.done} data-testid="insert"
                    onClick={insert(() => pageCalls.answerInsert(u.id), "Answer card: insert failed")}>{t("answer.insert")}</button>
                ))}
                <button type="button" className="answer-button" disabled={!hasText} data-testid="copy" onClick={() => copy("main", u.id, u.answer)}>
                  {copied === "main" ? t("answer.copied") : t("answer.copy")}
                </button>
                <VoiceControls voice={voice} id={u.id} disabled={!u.done || !hasText} testId={(name) => name}
                  onListen={() => {
                    markFeatureUsed("voice");
                    setVoiceError(undefined);
                    // A refusal names its reason in a voice-state before the call returns (or just
                    // after it): a plain "no" never hides it.
                    void pageCalls.voiceSpeak(u.id).then((ok) => ok === false && setVoiceError((reason) => reason ?? "failed"),
                      (e) => { setVoiceError((reason) => reason ?? "failed"); console.warn("Answer card: listen failed", e); });
                  }} />
                <button type="button" className="answer-button end" data-testid="discard" onClick={discard}>{t("answer.discard")}</button>
              </div>
              {u.done && hasText && shownChips.length > 0 && (
                <div className="answer-chips" role="group" aria-label={t("answer.chip.label")}>
                  {shownChips.map((c) => (
                    <button key={c} type="button" className="answer-chip" disabled={pendingChips !== undefined} data-testid={`chip-${c}`}
                      onClick={() => (c === "translate" ? setLanguagesOpen((open) => !open) : chip(c, null))}>{t(`answer.chip.${c}`)}</button>
                  ))}
                </div>
              )}
              {languagesOpen && (
                <div className="answer-chips">
                  <span className="text-muted">{t("answer.chip.translateTo")}</span>
                  {(u.translate_to ?? []).filter((l) => l.trim()).map((l) => (
                    <button key={l} type="button" className="answer-chip" data-testid={`chip-translate-${languageSlug(l)}`} onClick={() => chip("translate", l)}>
                      {t(`answer.chip.lang.${languageSlug(l)}`, { defaultValue: l })}
                    </button>
                  ))}
                </div>
              )}
              <div className="answer-actions">
                <button type="button" className="answer-button" disabled={!u.done} data-testid="more" onClick={() => void pageCalls.answerMore().catch(() => undefined)}>{t("answer.more")}</button>
                {u.searchable !== false && (
                  <button type="button" className="answer-button" disabled={!u.done} data-testid="search-web" title={t("answer.searchWebHint")}
                    onClick={opening(() => pageCalls.answerSearchWeb(u.id))}>{t("answer.searchWeb")}</button>
                )}
                {u.lookup && (
                  <button type="button" className="answer-button" disabled={!u.done} data-testid="lookup-online" title={t("answer.lookupOnlineHint")}
                    onClick={opening(commands.answerLookupOnline)}>{t("answer.lookupOnline")}</button>
                )}
              </div>
              <div className="answer-ask-row" data-testid="ask-row">
                <textarea ref={field} rows={1} className="answer-follow-up" data-testid="ask-input" value={followUp} placeholder={t("answer.followUp")}
                  spellCheck={false} autoCorrect="off" autoCapitalize="off" autoComplete="off"
                  onChange={(e) => setFollowUp(e.target.value)} onFocus={enterTyping} onBlur={leaveTyping} onKeyDown={onKey}
                  onMouseDown={(e) => { e.stopPropagation(); enterTyping(); }} />
                <button type="button" className={`answer-icon ${micOn ? "on" : ""}`} data-testid="ask-mic" aria-pressed={micOn}
                  aria-label={t(micOn ? "answer.stopListening" : "answer.askByVoice")} title={t(micOn ? "answer.stopListening" : "answer.askByVoice")}
                  onClick={() => { setTyping(false); field.current?.blur(); void pageCalls.answerCardMic().catch(log("Answer card: mic failed")); }}>
                  <Mic size={14} />
                </button>
              </div>
              {opened && <p className="answer-status">{t("answer.opened")}</p>}
              {u.inline_notice && <p className="answer-status" data-testid="inline-notice">{t(`answer.inlineNotice.${u.inline_notice}`)}</p>}
              {insertFailed && <p className="answer-status">{t("answer.insertFailed")}</p>}
              {replaceFailed && <p className="answer-status">{t("answer.replaceFailed")}</p>}
              {voiceError && <p className="answer-status">{t(voiceErrorKey(voiceError))}</p>}
              <p className="answer-hint-line" data-testid={keysHint && u.done && hasText ? "keys-hint" : undefined}>
                {keysHint && u.done && hasText ? t(onMac ? "answer.keysHintMac" : "answer.keysHint") : t(typing ? "answer.typingHint" : "answer.followUpHint")}
              </p>
              <p className="answer-fine">{t("answer.footer")}</p>
            </footer>
          </>
        )}
      </div>
    </div>
  );
}

export const voiceErrorKey = (state: string) =>
  state === "english_only" ? "answer.voiceEnglishOnly" : state === "not_installed" ? "answer.voiceNotInstalled" : "answer.voiceFailed";
