// The AI editor's download: its state from the core and its progress events, and the one
// button that starts, pauses, resumes or retries it.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, type ModelDownloadProgress } from "../../bindings";
import { Button, SettingRow } from "../../controls";
import { useCoreEvent } from "../../foundation/events";
import { isNoDownloadSource } from "../../helpers";

const ACTIVE = ["downloading", "retrying", "verifying", "installing"];
const WAITING = ["paused", "resumable"];

export function AiEditorRow() {
  const { t, i18n } = useTranslation();
  const [progress, setProgress] = useState<ModelDownloadProgress>();
  const [error, setError] = useState<string | null>(null);
  const [unsupported, setUnsupported] = useState<string>();

  const fetchStatus = async () => {
    try {
      const outcome = await commands.getEditorModelDownloadStatus();
      if (outcome.status !== "ok") return;
      setProgress(outcome.data.progress);
      setError(outcome.data.error);
    } catch {
      // the row shows what it knew
    }
  };
  useEffect(() => {
    void fetchStatus();
    commands.getAiEditorSupport().then(
      (support) => !support.supported && setUnsupported(support.reason ?? ""),
      () => undefined,
    );
  }, []);
  useCoreEvent("editor-model-download-progress", ({ payload }) => {
    setProgress(payload);
    // The event carries no error: a run that failed says why in the status.
    if (payload.state === "failed") void fetchStatus();
  });

  const run = async (action: () => Promise<unknown>) => {
    try {
      await action();
    } catch {
      // the status read next shows where the download stands
    }
    await fetchStatus();
  };

  const size = progress && progress.bytes_total > 0 ? (progress.bytes_total / 1e9).toFixed(1) : "4.3";
  const grouped = (bytes: number) => Math.floor(bytes / 1e6).toLocaleString(i18n.language);
  const amount = progress
    ? t("settings.advanced.aiEditor.amount", { done: grouped(progress.bytes_done), total: grouped(progress.bytes_total) })
    : "";
  const state = progress?.state;

  let status: string | undefined;
  let button: { label: string; action: () => Promise<unknown> } | undefined;
  if (unsupported !== undefined) {
    status = t("settings.advanced.aiEditor.unsupported");
  } else if (!progress) {
    status = undefined;
  } else if (state === "installed") {
    status = t("settings.advanced.aiEditor.installed");
  } else if (state && ACTIVE.includes(state)) {
    if (state === "retrying") status = t("settings.advanced.aiEditor.retrying");
    else if (state === "downloading") {
      status = `${amount} · ${t("settings.advanced.aiEditor.speed", { speed: (progress.speed_bps / 1e6).toFixed(1) })}`;
    } else status = t("settings.advanced.aiEditor.verifying");
    button = { label: t("settings.advanced.aiEditor.pause"), action: commands.pauseEditorModelDownload };
  } else if (state && WAITING.includes(state)) {
    status = amount;
    button = { label: t("settings.advanced.aiEditor.resume"), action: commands.resumeEditorModelDownload };
  } else if (state === "failed" && isNoDownloadSource(error)) {
    // Nothing to retry: there is nowhere to download it from.
    status = t("settings.advanced.aiEditor.noDownloadSource");
  } else {
    status = state === "failed" && error ? t("settings.advanced.aiEditor.failed") : undefined;
    button = {
      label: state === "failed" ? t("settings.advanced.aiEditor.retry") : t("settings.advanced.aiEditor.download", { size }),
      action: commands.startEditorModelDownload,
    };
  }
  const underway = state !== undefined && unsupported === undefined && [...ACTIVE, ...WAITING].includes(state);
  return (
    <SettingRow title={t("settings.advanced.aiEditor.title")} description={t("settings.advanced.aiEditor.description", { size })} grouped>
      <div className="ai-editor-row" data-testid="ai-editor">
        {status && <span className="text-muted" role="status">{status}</span>}
        {button && (
          <Button variant="secondary" size="sm" onClick={() => void run(button.action)}>{button.label}</Button>
        )}
        {underway && <div className="setting-row-description">{t("settings.advanced.aiEditor.resumes")}</div>}
      </div>
    </SettingRow>
  );
}
