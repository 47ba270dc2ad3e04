// The main window's root: decides between the first-run flow, the permission screen and the
// normal window, keeps the document's language and direction, registers the application-level
// listeners, and lays out the normal window (sidebar, content, footer, hosts).
import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { FirstRunStep } from "../bindings";
import { commands } from "../bindings";
import { announceDrawn, applyDocumentLanguage, releaseEvents, textDirection } from "../foundation";
import { ToastHost, bindingDisplay, platform, showToast, useNavigation } from "../helpers";
import { settingsStore } from "../stores/settingsStore";
import { useSettings } from "../stores/useSettings";
import { AccessibilityPrompt } from "./AccessibilityPrompt";
import { registerAppListeners, showRetiredNotice, ATTENTION_CLASS } from "./appListeners";
import { FixPanel } from "./fix/FixPanel";
import { FirstRunFlow, readDebugFlags } from "./onboarding/FirstRunFlow";
import { PermissionsStep } from "./onboarding/PermissionsStep";
import { Footer } from "./Footer";
import { NoticeHosts } from "./notices/NoticeHosts";
import { sectionOf } from "./sections/sections";
import { Sidebar } from "./Sidebar";
import { UpdateHost } from "./updates/UpdateHost";
import { WhatsNewHost } from "./updates/WhatsNewHost";
import { decideWindowMode, type WindowMode } from "./windowMode";

// The shortcut and device set-up runs once per page load, on the first normal window.
let inputsInitialized = false;
async function initializeInputs(t: (key: string) => string): Promise<void> {
  if (inputsInitialized) return;
  inputsInitialized = true;
  void settingsStore.getState().refreshAudioDevices();
  void settingsStore.getState().refreshOutputDevices();
  try {
    const [, shortcuts] = await Promise.all([commands.initializeEnigo(), commands.initializeShortcuts()]);
    if (shortcuts.status === "error") {
      console.warn("Failed to initialize shortcuts:", shortcuts.error);
      showToast("error", t("errors.shortcutInitFailedTitle"), {
        id: "shortcut-init-failed-toast",
        description: t("errors.shortcutInitFailedDescription"),
        duration: "infinite",
        closeButton: true,
        className: ATTENTION_CLASS,
      });
    }
  } catch (error) {
    console.warn("Failed to initialize:", error);
  }
}

export function Content() {
  const current = useNavigation((s) => s.currentSection);
  const Page = sectionOf(current).component;
  // The sections share one scrolling area: each opens at its top, not where the one before it was.
  const area = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    if (area.current) area.current.scrollTop = 0;
  }, [current]);
  return (
    <div className="content" ref={area} data-testid="section-content">
      <div className="content-column">
        <AccessibilityPrompt />
        <Page />
      </div>
    </div>
  );
}

function MainLayout({ dir }: { dir: "ltr" | "rtl" }) {
  return (
    <div className="main-window" dir={dir}>
      <ToastHost />
      <WhatsNewHost />
      <UpdateHost />
      <NoticeHosts />
      <FixPanel />
      <div className="main-row">
        <Sidebar />
        <Content />
      </div>
      <Footer />
    </div>
  );
}

function StandalonePermissions({ onDone }: { onDone: () => void }) {
  const [flags, setFlags] = useState<Set<string>>();
  useEffect(() => void readDebugFlags().then(setFlags), []);
  return (
    <main className="first-run-frame" data-step="permissions">
      <div className="first-run-top" />
      <div className="first-run-content"><div className="first-run-screen">
        <PermissionsStep standalone revisit={false} flags={flags} onComplete={onDone} />
      </div></div>
      <div className="first-run-bottom" />
    </main>
  );
}

export function App() {
  const { t, i18n } = useTranslation();
  const { settings } = useSettings();
  const [mode, setMode] = useState<WindowMode>();
  const [step, setStep] = useState<FirstRunStep>("welcome");
  const decided = useRef(false);
  const on = platform();

  useEffect(() => {
    if (decided.current) return;
    decided.current = true;
    void decideWindowMode(on).then((start) => {
      setStep(start.step);
      setMode(start.mode);
    });
  }, [on]);

  // The window waits for the first screen: nothing shows until the mode is decided.
  useEffect(() => {
    if (mode) announceDrawn();
  }, [mode]);

  useEffect(() => applyDocumentLanguage(i18n.language), [i18n.language]);

  const shortcut = bindingDisplay(settings?.bindings["transcribe"]?.current_binding ?? "", on);
  useEffect(() => registerAppListeners({ t, shortcut, platform: on }), [t, shortcut, on, i18n.language]);
  // After the listeners above: the events kept for this window (a notice from the start) reach them.
  useEffect(() => releaseEvents(), []);

  useEffect(() => {
    if (mode === "done") void initializeInputs(t);
  }, [mode, t]);

  const retired = settings?.model_retired_notice;
  useEffect(() => {
    let storage: Storage | undefined;
    try {
      storage = globalThis.localStorage;
    } catch {
      storage = undefined;
    }
    showRetiredNotice(t, retired, storage);
  }, [retired, t]);

  if (!mode) return null;
  if (mode !== "done") {
    return (
      <>
        <ToastHost />
        <UpdateHost />
        {mode === "first_run" ? <FirstRunFlow start={step} onDone={() => setMode("done")} /> : <StandalonePermissions onDone={() => setMode("done")} />}
      </>
    );
  }
  return <MainLayout dir={textDirection(i18n.language)} />;
}


