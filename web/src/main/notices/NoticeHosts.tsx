// The two notices the main window may open with: the recovery of recordings an interrupted
// session left (first), then the weekly recap, once the recovery is resolved. Neither shows on a
// load that owes the user a release note.
import { Lock, Mic } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { RecoverySession } from "../../bindings";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";
import { Button, ModalDialog } from "../../controls";
import { TaggedText, bindingDisplay, durationText, numberText, showToast } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { planRecap, relativeTime, releaseNoteBlocks, type RecapPlan } from "./recap";
import "./notices.css";

const TOAST_MS = 7000;

function RecoveryRow({ session, onFinished }: { session: RecoverySession; onFinished: () => void }) {
  const { t, i18n } = useTranslation();
  const [transcribing, setTranscribing] = useState(false);
  const [deleting, setDeleting] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const [noSpeech, setNoSpeech] = useState(false);
  const [percent, setPercent] = useState<number>();
  useCoreEvent<{ key: string; percent: number }>("decode-progress", ({ payload }) => {
    if (transcribing && payload?.key === `recovery:${session.session_id}`) setPercent(Math.round(payload.percent));
  });
  const transcribe = async () => {
    setTranscribing(true);
    try {
      const outcome = await commands.transcribeRecoveredSession(session.session_id);
      if (outcome.status !== "ok") throw new Error(outcome.error);
      showToast("success", t("recovery.successToast"), { duration: TOAST_MS });
      onFinished();
    } catch (error) {
      console.error("Failed to transcribe recovered session:", error);
      const text = String(error instanceof Error ? error.message : error).toLowerCase();
      if (text.includes("no speech")) {
        showToast("error", t("recovery.noSpeechToast"), { duration: TOAST_MS });
        setNoSpeech(true);
      } else {
        showToast("error", t("recovery.errorToast"), { duration: TOAST_MS });
      }
    } finally {
      setTranscribing(false);
    }
  };
  const remove = async () => {
    setDeleting(true);
    try {
      const outcome = await commands.dismissRecoveredSession(session.session_id);
      if (outcome.status !== "ok") throw new Error(outcome.error);
      onFinished();
    } catch (error) {
      console.error("Failed to dismiss recovered session:", error);
      showToast("error", t("recovery.dismissError"), { duration: TOAST_MS });
      setDeleting(false);
    }
  };
  const busy = transcribing || deleting;
  return (
    <li className="recovery-row" data-testid="recovery-row">
      {confirming ? (
        <>
          <span>{t("recovery.dismissConfirm.title")}</span>
          <span className="button-row">
            <Button variant="ghost" size="sm" disabled={deleting} onClick={() => setConfirming(false)}>{t("recovery.dismissConfirm.cancel")}</Button>
            <Button variant="danger" size="sm" disabled={deleting} onClick={() => void remove()}>{deleting ? "…" : t("recovery.dismissConfirm.delete")}</Button>
          </span>
        </>
      ) : (
        <>
          <span className="recovery-when"><Mic size={14} aria-hidden /> {relativeTime(session.modified_at, Date.now() / 1000, i18n.language)}</span>
          <span className="button-row">
            <Button variant="primary-soft" size="sm" disabled={busy || noSpeech} onClick={() => void transcribe()}>
              {transcribing ? (percent !== undefined ? t("recovery.transcribingPercent", { percent }) : "…") : t("recovery.transcribe")}
            </Button>
            <Button variant="ghost" size="sm" disabled={busy} onClick={() => setConfirming(true)}>{t("recovery.dismiss")}</Button>
          </span>
        </>
      )}
    </li>
  );
}

export function RecoveryHost({ onResolved }: { onResolved: (resolved: boolean) => void }) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [sessions, setSessions] = useState<RecoverySession[]>([]);
  const [open, setOpen] = useState(false);
  const ran = useRef(false);
  useEffect(() => {
    if (!settings || ran.current) return;
    ran.current = true;
    void (async () => {
      if (await releaseNoteBlocks(settings)) return onResolved(true);
      try {
        const listed = await commands.listRecoverySessions();
        if (listed.status !== "ok" || listed.data.length === 0) return onResolved(true);
        setSessions(listed.data);
        setOpen(true);
        onResolved(false);
      } catch {
        onResolved(true);
      }
    })();
  }, [settings, onResolved]);
  if (sessions.length === 0) return null;
  const count = sessions.length;
  const finished = (id: string) => setSessions((list) => {
    const left = list.filter((s) => s.session_id !== id);
    if (left.length === 0 && open) {
      setOpen(false);
      onResolved(true);
    }
    return left;
  });
  if (!open) {
    return (
      <button type="button" className="recovery-pill" data-testid="recovery-pill" onClick={() => setOpen(true)}>
        <Mic size={14} aria-hidden /> {t("recovery.pill", { count })}
      </button>
    );
  }
  return (
    <ModalDialog open title={t("recovery.title", { count })} closeLabel={t("common.close")} prominentClose closeOnBackdrop={false} closeOnEscape={false}
      onOpenChange={(o) => {
        if (!o) {
          setOpen(false);
          onResolved(true);
        }
      }}>
      <p className="text-secondary">{t("recovery.body", { count })}</p>
      <ul className="recovery-rows">{sessions.map((s) => <RecoveryRow key={s.session_id} session={s} onFinished={() => finished(s.session_id)} />)}</ul>
      <p className="notice-trust text-muted text-caption"><Lock size={12} aria-hidden /> {t("recovery.trustLine")}</p>
    </ModalDialog>
  );
}

export function RecapHost({ recoveryResolved }: { recoveryResolved: boolean | undefined }) {
  const { t, i18n } = useTranslation();
  const { settings, updateSetting } = useSettings();
  const [plan, setPlan] = useState<RecapPlan>();
  const ran = useRef(false);
  useEffect(() => {
    if (!settings || recoveryResolved !== true || ran.current) return;
    ran.current = true;
    void planRecap(settings, Math.floor(Date.now() / 1000)).then(setPlan);
  }, [settings, recoveryResolved]);
  if (!plan) return null;
  const s = plan.stats;
  const minutes = (m: number | null) => durationText(Math.round(m ?? 0));
  const words = numberText(s.words_dictated, i18n.language);
  const multiplier = s.multiplier != null ? s.multiplier.toFixed(1) : undefined;
  const close = () => {
    setPlan(undefined);
    void updateSetting("last_weekly_recap_shown", Math.floor(Date.now() / 1000));
  };
  const pushToTalk = settings?.push_to_talk ?? false;
  const title = plan.kind === "quietWeek" ? t("weeklyRecap.zero.headline")
    : multiplier ? t("weeklyRecap.full.headline", { multiplier }) : t("weeklyRecap.suppressed.headline", { words });
  return (
    <ModalDialog open title={<span data-testid="recap-title">{title}</span>} closeLabel={t("common.close")} onOpenChange={(o) => !o && close()}>
      {plan.kind === "quietWeek" ? (
        <p><TaggedText t={t} k={`weeklyRecap.zero.body.${pushToTalk ? "pushToTalk" : "toggle"}`} values={{ shortcut: bindingDisplay(settings?.bindings["transcribe"]?.current_binding ?? "") }} /></p>
      ) : (
        <>
          {multiplier && (
            <div className="recap-body">
              <p>{t("weeklyRecap.full.words", { words, spoken: minutes(s.minutes_spoken), typing: minutes(s.minutes_typing_estimate), multiplier })}</p>
              <p>{t("weeklyRecap.full.givenBack", { givenBack: minutes(s.minutes_given_back) })}</p>
              <p className="text-secondary text-caption">{t("weeklyRecap.full.bottleneck")}</p>
              <p className="recap-emphasis">{t("weeklyRecap.full.closing")}</p>
              <p className="recap-emphasis">{t("weeklyRecap.full.keepSpeaking")}</p>
            </div>
          )}
          <div className="notice-trust text-muted text-caption">
            <p><Lock size={12} aria-hidden /> {t("weeklyRecap.trustLine")}</p>
            {s.all_sessions_speech_measured && <p>{t("weeklyRecap.spokenTimeNote")}</p>}
          </div>
        </>
      )}
    </ModalDialog>
  );
}

/** Both notices, coordinated: the recap waits for the recovery to be resolved. */
export function NoticeHosts() {
  const [resolved, setResolved] = useState<boolean>();
  return (
    <>
      <RecoveryHost onResolved={setResolved} />
      <RecapHost recoveryResolved={resolved} />
    </>
  );
}
