// The main window's application-level events and the toasts and navigation they cause.
import type { TFunction } from "i18next";
import { listenUntilRemoved, shell } from "../foundation";
import { navigationStore, showToast, dismissToast, type EntryId, type Platform } from "../helpers";
import { requestSupportGuide } from "./support/guideRequest";

export const ACCESSIBILITY_TOAST_ID = "accessibility-status-toast";
export const HISTORY_NOTICE_TOAST_ID = "history-notice-toast";

/** What "history-notice" carries: how History started, the core's message, and the kept file's name. */
export type HistoryNotice = { kind: "kept_aside" | "read_only" | "disk_full"; message: string; keptAs: string | null };
export const ATTENTION_CLASS = "vireth-attention-pulse";

// Flags the whole page shares: the first-run flow reads whether the AI editor is ready, and the
// Support page takes a waiting request to scroll to its guide.
export const pageFlags = { editorReady: false };

export type AppListenerContext = { t: TFunction; shortcut: string; platform: Platform };

/** The microphone text for a platform: its own, else the generic one. */
export function microphoneDeniedText(t: TFunction, platform: Platform): string {
  return t(`errors.micPermissionDenied.${platform}`, { defaultValue: t("errors.micPermissionDenied.generic") });
}

/** Registers every application-level listener; answers the function that removes them all. */
export function registerAppListeners({ t, shortcut, platform }: AppListenerContext): () => void {
  const lasting = { duration: "infinite" as const, closeButton: true, className: ATTENTION_CLASS };
  const removers = [
    listenUntilRemoved<{ error_type?: string; detail?: string | null }>("recording-error", ({ payload }) => {
      if (payload?.error_type === "microphone_permission_denied") {
        showToast("error", t("errors.micPermissionDeniedTitle"), { description: microphoneDeniedText(t, platform) });
      } else if (payload?.error_type === "no_input_device") {
        showToast("error", t("errors.noInputDeviceTitle"), { description: t("errors.noInputDevice") });
      } else {
        showToast("error", t("errors.recordingFailed", { error: payload?.detail || "Unknown error" }));
      }
    }),
    listenUntilRemoved("paste-error", () =>
      showToast("error", t("errors.pasteFailedTitle"), { description: t("errors.pasteFailed") }),
    ),
    listenUntilRemoved("post-process-rejected", () => showToast("warning", t("errors.postProcessRejected"))),
    listenUntilRemoved("post-process-echoed", () => showToast("warning", t("errors.postProcessEchoed"))),
    listenUntilRemoved<number>("ai-editor-too-slow", ({ payload }) =>
      showToast("warning", t("errors.aiEditorTooSlowTitle"), {
        description: t("errors.aiEditorTooSlow", { secs: payload }),
        duration: "infinite",
        closeButton: true,
      }),
    ),
    listenUntilRemoved("open-ai-editor-setup", () => navigationStore.getState().openAiEditingSettings()),
    listenUntilRemoved("open-settings", () => navigationStore.getState().setSection("settings")),
    listenUntilRemoved("open-support-guide", () => requestSupportGuide()),
    listenUntilRemoved<EntryId | null>("open-fix-panel", ({ payload }) => {
      if (payload != null) navigationStore.getState().openFix(payload);
      else navigationStore.getState().setSection("history");
    }),
    listenUntilRemoved("ai-editor-ready", () => {
      pageFlags.editorReady = true;
    }),
    listenUntilRemoved<{ saved_in_history?: boolean }>("transcription-error", ({ payload }) =>
      showToast("error", t("errors.transcriptionFailedTitle"), {
        description: payload?.saved_in_history ? t("errors.transcriptionSavedInHistory") : undefined,
      }),
    ),
    listenUntilRemoved("accessibility-revoked", () =>
      showToast("error", t("errors.accessibilityRevokedTitle", { shortcut }), {
        ...lasting,
        id: ACCESSIBILITY_TOAST_ID,
        description: t("errors.accessibilityRevokedDescription"),
        action: {
          label: t("errors.accessibilityRevokedAction"),
          onClick: () =>
            void shell.requestAccessibilityPermission().catch((error) => console.error("Error requesting permissions:", error)),
        },
        actionButtonStyle: { background: "#F5F0EA", color: "#0D0B0A" },
      }),
    ),
    listenUntilRemoved("accessibility-restored", () => {
      dismissToast(ACCESSIBILITY_TOAST_ID);
      showToast("success", t("notifications.accessibilityRestoredTitle", { shortcut }), {
        id: "accessibility-restored-toast",
        description: t("notifications.accessibilityRestoredDescription"),
      });
    }),
    listenUntilRemoved("listener-restart-required", () =>
      showToast("error", t("errors.listenerRestartRequiredTitle"), {
        ...lasting,
        id: "listener-restart-required-toast",
        description: t("errors.listenerRestartRequiredDescription"),
      }),
    ),
    // History started on something other than a sound database (the core's message says what and
    // where the old file is kept); it stays until the user closes it.
    listenUntilRemoved<HistoryNotice>("history-notice", ({ payload }) => {
      if (!payload) return;
      showToast(payload.kind === "read_only" ? "warning" : "error", t(`errors.historyNotice.${payload.kind}`), {
        ...lasting,
        id: HISTORY_NOTICE_TOAST_ID,
        description: payload.message,
      });
    }),
    listenUntilRemoved<{ event_type?: string }>("model-state-changed", ({ payload }) => {
      if (payload?.event_type === "loading_failed") {
        showToast("error", t("errors.modelLoadFailed"), { description: t("errors.modelLoadFailedHint") });
      }
    }),
  ];
  return () => removers.forEach((remove) => remove());
}

export const RETIRED_NOTICE_KEY = "vireth.modelRetiredNoticeShown";

/** Shows the retired-engine notice once per value; shown anyway when the local storage fails. */
export function showRetiredNotice(t: TFunction, value: string | null | undefined, storage: Storage | undefined): void {
  if (!value) return;
  try {
    if (storage?.getItem(RETIRED_NOTICE_KEY) === value) return;
    storage?.setItem(RETIRED_NOTICE_KEY, value);
  } catch {
    // Shown anyway.
  }
  showToast("info", t("settings.models.retiredNotice"), { duration: 15000 });
}
