// The footer's update control: the note of an update just installed, else the update status
// (a button when it offers something or says nothing), with the download's progress.
import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import type { AutoUpdateStatus } from "../../bindings";
import { ModalDialog, ProgressBars } from "../../controls";
import { updatedNoteText } from "../../stores/releaseNotes";
import { updateStore, useUpdates, type UpdateRouteName, type UpdateStatus } from "../../stores/updateStore";
import { ReleaseNotesMarkdown } from "./ReleaseNotesMarkdown";
import { useUpdateRoute } from "./UpdateHost";

export type StatusText = { text: string; busy: boolean; offer: boolean };

/** The footer's status text; none when there is nothing to say. */
export function updateStatusText(
  t: TFunction,
  route: UpdateRouteName,
  status: UpdateStatus,
  auto: AutoUpdateStatus | undefined,
  progress: number,
): StatusText | undefined {
  if (route === "auto" && status === "idle") {
    const version = auto?.version ?? "";
    switch (auto?.state) {
      case "checking": return { text: t("footer.checkingUpdates"), busy: true, offer: false };
      case "upToDate": return { text: t("footer.upToDate"), busy: false, offer: false };
      case "downloading": return { text: t("update.autoDownloading", { version }), busy: true, offer: false };
      case "ready": return { text: t("update.autoReady", { version }), busy: false, offer: false };
      case "available": return { text: t("footer.updateAvailableShort"), busy: false, offer: true };
      case "installing": return { text: t("footer.installing"), busy: true, offer: false };
      default: return undefined;
    }
  }
  switch (status) {
    case "checking": return { text: t("footer.checkingUpdates"), busy: true, offer: false };
    case "upToDate": return { text: t("footer.upToDate"), busy: false, offer: false };
    case "available": return { text: t("footer.updateAvailableShort"), busy: false, offer: true };
    case "downloading":
      return progress > 0 && progress < 100
        ? { text: t("footer.downloading", { progress: String(progress).padStart(3, " ") }), busy: true, offer: false }
        : { text: t("footer.preparing"), busy: true, offer: false };
    case "installing": return { text: t("footer.installing"), busy: true, offer: false };
    case "failed": return { text: t("footer.updateCheckFailed"), busy: false, offer: false };
    default: return undefined;
  }
}

/** What the control shows when no updated note is present, and whether it is a button. */
export function footerUpdateText(
  t: TFunction,
  route: { ready: boolean; route: UpdateRouteName },
  status: UpdateStatus,
  auto: AutoUpdateStatus | undefined,
  progress: number,
): { shown: StatusText | undefined; text: string; clickable: boolean } {
  const shown = updateStatusText(t, route.route, status, auto, progress);
  // A check that could not be made is tried again by a click on what it says.
  const clickable = route.ready && !(shown?.busy ?? false) && (!shown || shown.offer || status === "failed");
  return { shown, text: shown?.text ?? t("footer.checkForUpdates"), clickable };
}

export function UpdateControl() {
  const { t } = useTranslation();
  const route = useUpdateRoute();
  const status = useUpdates((s) => s.status);
  const auto = useUpdates((s) => s.autoStatus);
  const progress = useUpdates((s) => s.progress);
  const note = useUpdates((s) => s.updatedNote);
  const [notesOpen, setNotesOpen] = useState(false);
  useEffect(() => {
    void updateStore.getState().loadUpdatedNote();
  }, []);

  if (note) {
    const notes = updatedNoteText(note.version, note.notes);
    const dismiss = () => {
      setNotesOpen(false);
      updateStore.getState().dismissUpdatedNote();
    };
    return (
      <span className="update-control" data-testid="update-control">
        {t("update.updated", { version: note.version })}
        {notes && (
          <>
            {" — "}
            <button type="button" className="link-button" onClick={() => setNotesOpen(true)}>{t("update.whatsNew")}</button>
          </>
        )}
        <button type="button" className="icon-button" aria-label={t("update.later")} onClick={dismiss}>
          <X size={12} aria-hidden />
        </button>
        <ModalDialog open={notesOpen} title={t("update.updated", { version: note.version })} closeLabel={t("update.later")} onOpenChange={(o) => !o && dismiss()}>
          <div className="notes-box" style={{ maxHeight: 320 }}>
            <ReleaseNotesMarkdown markdown={notes} />
          </div>
        </ModalDialog>
      </span>
    );
  }

  const { shown, text, clickable } = footerUpdateText(t, route, status, auto, progress);
  const click = () => {
    const store = updateStore.getState();
    if (shown?.offer && route.route === "manual" && status === "available") store.openNotice();
    else void store.checkNow(route.route);
  };
  return (
    <span className="update-control" data-testid="update-control">
      {clickable ? (
        <button type="button" className={`link-button ${shown?.offer ? "text-logo-primary" : ""}`.trim()} onClick={click}>
          {text}
        </button>
      ) : (
        <span className={shown?.offer ? "text-logo-primary" : undefined}>{text}</span>
      )}
      {status === "downloading" && progress > 0 && progress < 100 && (
        <ProgressBars items={[{ id: "update", percentage: progress }]} size="large" />
      )}
    </span>
  );
}
