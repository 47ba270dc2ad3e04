// The what's-new dialog: once after an update, the due release note for the running version.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { ModalDialog } from "../../controls";
import { shell } from "../../foundation";
import { dueReleaseNote, type ReleaseNote } from "../../stores/releaseNotes";
import { useSettings } from "../../stores/useSettings";
import { ReleaseNotesMarkdown } from "./ReleaseNotesMarkdown";

// The version the user dismissed in this page load.
let dismissedVersion: string | undefined;

export function WhatsNewHost() {
  const { t } = useTranslation();
  const { settings, isLoading, updateSetting } = useSettings();
  const [note, setNote] = useState<ReleaseNote>();
  const wanted = !isLoading && settings?.show_whats_new_on_update !== false;
  const lastSeen = settings?.whats_new_last_seen_version ?? "";
  useEffect(() => {
    if (!wanted) return;
    let live = true;
    shell.appVersion().then(
      (version) => {
        const due = dueReleaseNote(version, lastSeen);
        if (live) setNote(due && due.version !== dismissedVersion ? due : undefined);
      },
      (error) => console.error("Failed to load release notes:", error),
    );
    return () => {
      live = false;
    };
  }, [wanted, lastSeen]);
  if (!note) return null;
  return (
    <ModalDialog
      open
      title={t("whatsNew.title", { version: note.version })}
      closeLabel={t("common.close")}
      onOpenChange={(open) => {
        if (open) return;
        dismissedVersion = note.version;
        setNote(undefined);
        void updateSetting("whats_new_last_seen_version", note.version);
      }}
    >
      <ReleaseNotesMarkdown markdown={note.markdown} />
    </ModalDialog>
  );
}
