// The permissions step (and the stand-alone permission screen): the microphone and, on macOS,
// Accessibility, each checked, asked for and watched until granted; the move offer before it.
import { Check } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import mark from "../../assets/vireth-mark.png";
import { commands, type FirstRunStep } from "../../bindings";
import { Button } from "../../controls";
import { shell } from "../../foundation";
import { bindingDisplay, platform, showToast } from "../../helpers";
import { asksForPermissions } from "./flow";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";

export type MicState = "checking" | "needed" | "waiting" | "denied" | "allSet" | "granted";
export type AxState = "checking" | "needed" | "waiting" | "granted";
type Kind = "macos" | "windows" | "other";
const POLL_MS = 1000;

async function checkMicrophone(flags: Set<string>): Promise<string> {
  if (flags.has("mic_denied")) return "denied";
  if (flags.has("mic_waiting")) return "not_determined";
  return commands.getMicrophoneAccess().catch(() => "unknown");
}
const checkAccessibility = (flags: Set<string>) =>
  flags.has("ax_waiting") ? Promise.resolve(false) : shell.checkAccessibilityPermission().catch(() => false);

let inputStartedHere = false;
function startInput() {
  if (inputStartedHere) return;
  inputStartedHere = true;
  void Promise.all([commands.initializeEnigo(), commands.initializeShortcuts()]).catch((e) => console.warn("Failed to initialize input:", e));
}
const permissionFailed = (t: (k: string) => string) => showToast("error", t("onboarding.permissions.failed"));

/** Opens the Accessibility pane (or lets the system's own prompt do it). */
async function openAccessibility(flags: Set<string>): Promise<void> {
  if (flags.has("ax_waiting")) return;
  const listing = await commands.askAccessibilityListing();
  if (listing.prompted) return;
  const outcome = await commands.openPrivacySettings("accessibility");
  if (outcome.status === "error") throw outcome.error;
}

async function restart(step: FirstRunStep | undefined) {
  if (step) await commands.setFirstRunStep(step).catch(() => undefined);
  await shell.restart();
}

/** The card that asks for Accessibility and watches for it; also used by the try step. */
export function AccessibilityCard({ onGranted, forceOff, restartStep }: { onGranted: () => void; forceOff?: boolean; restartStep?: FirstRunStep }) {
  const { t } = useTranslation();
  const [pressedAt, setPressedAt] = useState<number>();
  const [now, setNow] = useState(Date.now());
  const [learn, setLearn] = useState(false);
  const granted = useRef(false);
  useEffect(() => { void commands.learnAvailable().then((v) => setLearn(v === true), () => undefined); }, []);
  useEffect(() => {
    if (pressedAt === undefined) return;
    const timer = setInterval(() => {
      setNow(Date.now());
      void (forceOff ? Promise.resolve(false) : shell.checkAccessibilityPermission().catch(() => false)).then((ok) => {
        if (ok && !granted.current) { granted.current = true; onGranted(); }
      });
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [pressedAt, forceOff, onGranted]);
  const press = async () => {
    try {
      if (!forceOff) await openAccessibility(new Set());
    } catch {
      permissionFailed(t);
    }
    setPressedAt((at) => at ?? Date.now());
  };
  const since = pressedAt === undefined ? 0 : now - pressedAt;
  return (
    <div className="permission-card" data-testid="accessibility-card">
      <h2>{t("onboarding.permissions.accessibility.title")}</h2>
      <p className="text-muted">{t("onboarding.permissions.accessibility.description")}</p>
      {pressedAt === undefined ? (
        <Button className="primary-wide" onClick={() => void press()}>{t("onboarding.permissions.accessibility.open")}</Button>
      ) : since < 10_000 ? <p>{t("onboarding.permissions.accessibility.waiting")}</p> : (
        <>
          <p>{t(since < 20_000 ? "onboarding.permissions.accessibility.stillWaiting" : "onboarding.permissions.accessibility.longHint")}</p>
          <div className="row-buttons">
            <Button variant="secondary" onClick={() => void press()}>{t("onboarding.permissions.openSettings")}</Button>
            {since >= 20_000 && <Button variant="secondary" onClick={() => void restart(restartStep).catch(() => permissionFailed(t))}>{t("onboarding.permissions.accessibility.restart")}</Button>}
          </div>
        </>
      )}
      <p className="text-muted small">{t(learn ? "onboarding.permissions.accessibility.trustLearn" : "onboarding.permissions.accessibility.trust")}</p>
    </div>
  );
}

function CompactRow({ title, done, text }: { title: string; done?: boolean; text?: string }) {
  const { t } = useTranslation();
  return (
    <div className="permission-row">
      <span>{text ?? title}</span>
      {done ? <span className="allowed"><Check size={14} aria-hidden /> {t("onboarding.permissions.granted")}</span> : !text && <span className="text-muted">{t("onboarding.permissions.next")}</span>}
    </div>
  );
}

export type PermissionsProps = { onComplete: (skipped: boolean) => void; standalone: boolean; revisit: boolean; flags: Set<string> | undefined };

export function PermissionsStep(props: PermissionsProps) {
  const [offer, setOffer] = useState<"unknown" | "show" | "settled">("unknown");
  const [replaces, setReplaces] = useState(false);
  const [moving, setMoving] = useState(false);
  const { t } = useTranslation();
  useEffect(() => {
    void commands.appLocation().then((l) => { setReplaces(l.replaces_existing); setOffer(l.offer_move ? "show" : "settled"); }, () => setOffer("settled"));
  }, []);
  if (offer === "unknown") return null;
  if (offer === "settled") return <PermissionsScreen {...props} />;
  const decline = () => { void commands.declineMoveToApplications().catch(() => undefined); setOffer("settled"); };
  const move = async () => {
    setMoving(true);
    if (!props.standalone) void commands.setFirstRunStep("permissions").catch(() => undefined);
    const outcome = await commands.moveToApplications().catch(() => ({ status: "error" as const, error: "failed" }));
    if (outcome.status === "error") {
      showToast("error", t("moveToApplications.failed"));
      decline();
    }
  };
  return (
    <div className="title-block" data-testid="move-offer">
      <h1 className="first-run-title">{t("moveToApplications.title")}</h1>
      <p>{t("moveToApplications.body")}</p>
      {replaces && <p className="text-muted">{t("moveToApplications.replaces")}</p>}
      <Button className="primary-wide" disabled={moving} onClick={() => void move()}>{moving ? t("moveToApplications.moving") : t("moveToApplications.move")}</Button>
      <Button variant="secondary" disabled={moving} onClick={decline}>{t("moveToApplications.notNow")}</Button>
    </div>
  );
}

function PermissionsScreen({ onComplete, standalone, revisit, flags }: PermissionsProps) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [kind, setKind] = useState<Kind>();
  const [mic, setMic] = useState<MicState>("checking");
  const [ax, setAx] = useState<AxState>("checking");
  const [micAskedAt, setMicAskedAt] = useState<number>();
  const [now, setNow] = useState(Date.now());
  const [helpPressed, setHelpPressed] = useState(false);
  const everPending = useRef(false);
  const completed = useRef(false);
  const on = platform();

  const complete = (skipped: boolean) => {
    if (completed.current) return;
    completed.current = true;
    onComplete(skipped);
  };

  useEffect(() => {
    if (!flags) return;
    const k: Kind = !asksForPermissions(on) ? "other" : on === "macos" ? "macos" : "windows";
    setKind(k);
    if (k === "other") { complete(true); return; }
    void (async () => {
      const access = await checkMicrophone(flags);
      if (access === "denied") setMic("denied");
      else if (access === "not_determined" && k === "macos") {
        if (flags.has("mic_waiting")) setMic("waiting");
        else await shell.requestMicrophonePermission().then(() => setMic("waiting"), () => setMic("needed"));
        setMicAskedAt(Date.now());
      } else if (access === "not_determined") setMic("needed");
      else setMic("granted");
      if (k === "macos") {
        const granted = await checkAccessibility(flags);
        setAx(granted ? "granted" : "needed");
        if (granted) startInput();
      } else setAx("granted");
    })();
  }, [flags]); // eslint-disable-line react-hooks/exhaustive-deps

  if ((mic !== "checking" && mic !== "granted" && mic !== "allSet") || (ax !== "checking" && ax !== "granted")) everPending.current = true;
  const pending = mic === "needed" || mic === "waiting" || mic === "denied" || ax === "needed" || ax === "waiting";

  useEffect(() => {
    if (!pending || !flags) return;
    const timer = setInterval(() => {
      setNow(Date.now());
      if (mic === "needed" || mic === "waiting" || mic === "denied") {
        void checkMicrophone(flags).then((access) => {
          if (access === "granted" || access === "unknown") setMic((m) => (m === "denied" ? "allSet" : "granted"));
          else if (access === "denied") setMic("denied");
        });
      }
      if (ax === "needed" || ax === "waiting") {
        void checkAccessibility(flags).then((ok) => { if (ok) { setAx("granted"); startInput(); } });
      }
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [pending, mic, ax, flags]);

  useEffect(() => {
    if (mic !== "allSet") return;
    const timer = setTimeout(() => setMic("granted"), 1200);
    return () => clearTimeout(timer);
  }, [mic]);

  useEffect(() => {
    if (!kind || kind === "other" || mic !== "granted" || ax !== "granted" || revisit || completed.current) return;
    void Promise.allSettled([settingsStore.getState().refreshAudioDevices(), settingsStore.getState().refreshOutputDevices()])
      .then(() => complete(!everPending.current));
  }, [kind, mic, ax, revisit]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!kind || kind === "other" || mic === "checking" || ax === "checking") return standalone ? <div data-testid="permissions-step" /> : null;

  const allowMic = async () => {
    try {
      const access = await checkMicrophone(flags!);
      if (access === "denied") { setMic("denied"); return; }
      if (kind === "windows") {
        const outcome = await commands.openPrivacySettings("microphone");
        if (outcome.status === "error") throw outcome.error;
      } else if (!flags!.has("mic_waiting")) await shell.requestMicrophonePermission();
      setMic("waiting");
      setMicAskedAt(Date.now());
    } catch {
      permissionFailed(t);
    }
  };
  const openMicSettings = () => void commands.openPrivacySettings("microphone").then((o) => { if (o.status === "error") permissionFailed(t); setHelpPressed(true); }, () => permissionFailed(t));
  const shortcut = bindingDisplay(settings?.bindings?.transcribe?.current_binding ?? "");
  const micTitle = t("onboarding.permissions.microphone.title");
  const axTitle = t("onboarding.permissions.accessibility.title");
  const axGranted = ax === "granted";
  const axCard = axGranted ? <CompactRow title={axTitle} done /> : (
    <AccessibilityCard forceOff={flags!.has("ax_waiting")} restartStep={standalone ? undefined : "permissions"}
      onGranted={() => { setAx("granted"); startInput(); }} />
  );

  let body;
  if (mic === "denied" || mic === "allSet") {
    body = (
      <>
        <div className="permission-card" data-testid="mic-help">
          {mic === "allSet" ? <p className="all-set"><Check size={16} aria-hidden /> {t("onboarding.permissions.micHelp.allSet")}</p> : (
            <>
              <h2>{t("onboarding.permissions.micHelp.title")}</h2>
              <p className="text-muted">{shortcut ? t("onboarding.permissions.micHelp.description", { shortcut }) : t("onboarding.permissions.micHelp.descriptionNoShortcut")}</p>
              <ol><li>{t("onboarding.permissions.micHelp.step1")}</li><li>{t("onboarding.permissions.micHelp.step2")}</li></ol>
              <div className="switch-picture" role="img" aria-label={t("onboarding.permissions.micHelp.switchLabel", { label: "Vireth" })}>
                <img src={mark} width={10} height={16} alt="" /> Vireth <span className="switch on" />
              </div>
              <Button className="primary-wide" onClick={openMicSettings}>{t("onboarding.permissions.openSettings")}</Button>
              {helpPressed && <p className="text-muted">{t("onboarding.permissions.micHelp.notices")}</p>}
            </>
          )}
        </div>
        {kind === "macos" && !axGranted && <CompactRow title={axTitle} />}
      </>
    );
  } else if (mic === "waiting" && kind === "macos") {
    body = <><CompactRow title={micTitle} text={t("onboarding.permissions.microphone.waitingRow")} />{axCard}</>;
  } else if (mic === "granted") {
    body = <><CompactRow title={micTitle} done />{kind === "macos" && axCard}</>;
  } else {
    const since = micAskedAt === undefined ? 0 : now - micAskedAt;
    body = (
      <>
        <div className="permission-card" data-testid="mic-card">
          <h2>{micTitle}</h2>
          <p className="text-muted">{t("onboarding.permissions.microphone.description")}</p>
          {mic === "waiting" ? (since < 10_000 ? <p>{t("onboarding.permissions.waiting")}</p> : (
            <><p>{t("onboarding.permissions.accessibility.stillWaiting")}</p><Button variant="secondary" onClick={openMicSettings}>{t("onboarding.permissions.openSettings")}</Button></>
          )) : <Button className="primary-wide" onClick={() => void allowMic()}>{t("onboarding.permissions.microphone.allow")}</Button>}
        </div>
        {kind === "macos" && <CompactRow title={axTitle} />}
      </>
    );
  }
  return (
    <div className="title-block" data-testid={standalone ? "permissions-step" : "permissions-screen"}>
      {standalone && <img src="/vireth-lockup.png" width={132} alt="Vireth" />}
      <h1 className="first-run-title" tabIndex={-1}>{t(kind === "macos" ? "onboarding.permissions.title" : "onboarding.permissions.titleOne")}</h1>
      {body}
      {revisit && mic === "granted" && axGranted && <Button className="primary-wide" onClick={() => complete(false)}>{t("onboarding.permissions.continue")}</Button>}
    </div>
  );
}
