// Home's AI editor card: the editor's one-time ready moment for users who did not have it in the
// first run. It is checked on mount, when the page is shown again and when the window gets the
// focus back; while it shows, in view, in a focused window, the try-it session is active, so a
// dictation lands on the card instead of being pasted.
import { Check, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, type AiModeBlock } from "../../bindings";
import { KeyCaps, TaggedText } from "../../helpers";
import { settingsStore } from "../../stores/settingsStore";
import { wordsSizeStep } from "../onboarding/chipRules";
import { useClickFallback, useTrySession } from "../onboarding/FinishSteps";
import { Marked, readDebugFlags } from "../onboarding/FirstRunFlow";
import { CLEAN_MODE, ModePreviewChips, useEditorReady, useModePreviews } from "../onboarding/modePreviews";

export type AhaCheck = {
  showing: boolean;
  pending: boolean;
  succeeded: boolean;
  fromVisible: boolean;
  recording: boolean;
  block: AiModeBlock | null;
};

/** What a check does with the card: show it when pending, nothing records and the AI modes can run; hide it after its success. */
export function ahaDecision(c: AhaCheck): "show" | "hide" | "keep" {
  if (!c.showing) return c.pending && !c.recording && c.block === null ? "show" : "keep";
  return !c.pending && c.succeeded && c.fromVisible ? "hide" : "keep";
}

type Source = "mount" | "visible" | "focus";

export function useEditorAha() {
  const [showing, setShowing] = useState(false);
  const dismissed = useRef(false);
  const succeeded = useRef(false);
  const shown = useRef(false);
  shown.current = showing;
  const check = useCallback(async (source: Source) => {
    if (dismissed.current) return;
    await settingsStore.getState().refreshSettings();
    if (document.visibilityState !== "visible" || !document.hasFocus()) return;
    const pending = settingsStore.getState().settings?.editor_aha_pending === true;
    let recording = true;
    let block: AiModeBlock | null = { kind: "not_set_up" };
    if (!shown.current && pending) {
      [recording, block] = await Promise.all([
        commands.isRecording().catch(() => true),
        commands.getAiModesStatus().catch((): AiModeBlock => ({ kind: "not_set_up" })),
      ]);
    }
    if (dismissed.current) return;
    const decision = ahaDecision({ showing: shown.current, pending, succeeded: succeeded.current, fromVisible: source === "visible", recording, block });
    if (decision === "show") setShowing(true);
    if (decision === "hide") setShowing(false);
  }, []);
  useEffect(() => {
    void check("mount");
    const onVisible = () => document.visibilityState === "visible" && void check("visible");
    const onFocus = () => void check("focus");
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", onFocus);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", onFocus);
    };
  }, [check]);
  const dismiss = () => {
    dismissed.current = true;
    setShowing(false);
    void commands.dismissEditorAha().catch(() => undefined).finally(() => void settingsStore.getState().refreshSettings());
  };
  const markSucceeded = () => {
    if (succeeded.current) return;
    succeeded.current = true;
    void commands.editorAhaSucceeded().catch(() => undefined).finally(() => void settingsStore.getState().refreshSettings());
  };
  return { showing, dismiss, markSucceeded };
}

/** True while the element is at least half in view, the page visible and the window focused. */
function useHalfInViewAndFocused(element: React.RefObject<HTMLElement | null>): boolean {
  const [inView, setInView] = useState(typeof IntersectionObserver !== "function");
  const [attended, setAttended] = useState(() => document.visibilityState === "visible" && document.hasFocus());
  useEffect(() => {
    const read = () => setAttended(document.visibilityState === "visible" && document.hasFocus());
    document.addEventListener("visibilitychange", read);
    window.addEventListener("focus", read);
    window.addEventListener("blur", read);
    let observer: IntersectionObserver | undefined;
    if (typeof IntersectionObserver === "function" && element.current) {
      observer = new IntersectionObserver(([entry]) => setInView(entry.intersectionRatio >= 0.5), { threshold: [0, 0.5, 1] });
      observer.observe(element.current);
    }
    return () => {
      document.removeEventListener("visibilitychange", read);
      window.removeEventListener("focus", read);
      window.removeEventListener("blur", read);
      observer?.disconnect();
    };
  }, [element]);
  return inView && attended;
}

export function EditorAhaCard({ shortcut, onDismiss, onSucceeded }: { shortcut: string; onDismiss: () => void; onSucceeded: () => void }) {
  const { t } = useTranslation();
  const card = useRef<HTMLDivElement>(null);
  const active = useHalfInViewAndFocused(card);
  const { phase } = useTrySession(active, undefined, () => undefined);
  // The modes' versions of a result, computed only while the editor can run.
  const editorReady = useEditorReady() === true;
  const result = phase.kind === "result" ? phase.result : undefined;
  const knownClean = result?.editedMode === CLEAN_MODE ? result.edited : undefined;
  const previews = useModePreviews(result?.raw ?? "", knownClean, editorReady && result !== undefined);
  const withChips = result !== undefined && editorReady && !(previews.clean === null && previews.professional === null);
  // The keys count as shown while the session is idle or empty, or its result got no previews.
  const [flags, setFlags] = useState<Set<string>>();
  useEffect(() => void readDebugFlags().then(setFlags), []);
  const shownKeys = phase.kind === "idle" || phase.kind === "empty" || (phase.kind === "result" && !withChips);
  const { secure } = useClickFallback(shownKeys, result !== undefined, phase.kind === "recording", flags);
  const toggle = () => void commands.firstRunToggleRecording().catch(() => undefined);
  const clickLink = phase.kind !== "recording" && (
    <button type="button" className="text-link" data-testid="aha-click" onClick={toggle}>
      {t("onboarding.try.clickLink")}
    </button>
  );
  return (
    <div ref={card} className="home-card aha-card" data-testid="editor-aha" data-phase={phase.kind}>
      <button type="button" className="icon-button card-dismiss" aria-label={t("common.dismiss")} onClick={onDismiss}><X size={14} /></button>
      <p className="welcome-heading">{t("onboarding.aiEditor.ready")}</p>
      {withChips ? (
        <>
          <p className="thats-you"><Check size={16} aria-hidden /> {t("onboarding.try.thatsYou")}</p>
          <ModePreviewChips raw={result.raw} previews={previews} size={wordsSizeStep(result.raw)} onVersion={onSucceeded} />
          <p className="text-muted"><TaggedText t={t} k="onboarding.try.again" values={{ shortcut }} /></p>
          {clickLink}
        </>
      ) : (
        <>
          {result ? <>
            <p className="thats-you"><Check size={16} aria-hidden /> {t("onboarding.try.thatsYou")}</p>
            <p className="aha-words" data-testid="aha-words">{result.raw}</p>
          </> : <p className="text-secondary">{t("home.editorAha.sayItMessy")}</p>}
          <div className="aha-session" data-testid="aha-session">
            {phase.kind === "recording" ? <p>{t("onboarding.try.listening")}</p>
              : phase.kind === "transcribing" ? <p>{t("onboarding.try.working")}</p>
              : <KeyCaps shortcut={shortcut} />}
            {phase.kind === "empty" && <p className="text-muted">{t("onboarding.try.empty")}</p>}
            {secure && phase.kind !== "recording" && phase.kind !== "transcribing" && <p data-testid="aha-secure-input">
              <Marked text={t("onboarding.try.secureInput")} tag="action" render={(s) => <button type="button" className="text-link" onClick={toggle}>{s}</button>} />
            </p>}
          </div>
          <p className="text-muted">{t("onboarding.try.suggestMessyLine")}</p>
          {clickLink}
        </>
      )}
      <p className="text-muted text-caption">{t("onboarding.aiEditor.readyPrivate")}</p>
    </div>
  );
}
