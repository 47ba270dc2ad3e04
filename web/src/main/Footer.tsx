// The main window's footer: the speech engine's status on the left; the update control and the
// application's version on the right. Each side is an element of its own that carries its text
// (a footer's loose text reaches no assistive technology: the footer landmark has no text of its
// own to offer).
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { commands } from "../bindings";
import { ProgressBars } from "../controls";
import { shell, useCoreEvent } from "../foundation";
import { modelStore } from "../stores/modelStore";
import { settingsStore } from "../stores/settingsStore";
import { useModelStatus } from "./modelStatus";
import { UpdateControl } from "./updates/UpdateControl";

/** The version shown when the shell cannot tell it: the one these pages were built with. */
export const FALLBACK_VERSION = __VIRETH_VERSION__;

// After a download: unless a recording runs, switch to the engine the settings choose.
async function followFinishedDownload(): Promise<void> {
  try {
    if (await commands.isRecording()) return;
    const engine = (settingsStore.getState().getSetting("speech_engine") as string | undefined) ?? "automatic";
    if (engine === "custom") return;
    await commands.setActiveModel(engine);
    await settingsStore.getState().refreshSettings();
  } catch {
    // The next start picks the engine again.
  }
}

function EngineStatus() {
  const { t } = useTranslation();
  const status = useModelStatus(t, "unloaded");
  const progress = useStore(modelStore, (s) => s.downloadProgress);
  const stats = useStore(modelStore, (s) => s.downloadStats);
  const models = useStore(modelStore, (s) => s.models);
  useCoreEvent("model-download-complete", () => {
    setTimeout(() => void followFinishedDownload(), 500);
  });
  const text = status.retrying ? t("modelSelector.reconnecting") : status.displayText;
  const items = [...progress.values()]
    .filter((p) => !models.find((m) => m.id === p.model_id)?.is_downloaded)
    .map((p) => ({ id: p.model_id, percentage: p.percentage, speed: stats.get(p.model_id)?.speed }));
  return (
    <div className="footer-engine" title={text} data-testid="footer-engine">
      <span className={`status-dot dot-${status.status}`} aria-hidden />
      <span>{text}</span>
      {!status.retrying && <ProgressBars items={items} size="small" showSpeed={items.length === 1} />}
    </div>
  );
}

export function Footer() {
  const [version, setVersion] = useState<string>();
  useEffect(() => {
    shell.appVersion().then(setVersion, (error) => {
      console.error("Failed to get app version:", error);
      setVersion(FALLBACK_VERSION);
    });
  }, []);
  return (
    <footer className="footer">
      <EngineStatus />
      <p className="footer-right">
        <UpdateControl />
        <span aria-hidden>•</span>
        <span data-testid="version">v{version ?? ""}</span>
      </p>
    </footer>
  );
}
