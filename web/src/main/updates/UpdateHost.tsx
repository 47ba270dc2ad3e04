// The update host (in every window mode) and the update dialog: follows the core's automatic
// updater, runs the portable copy's own check once per page load, answers the tray's "check for
// updates" and shows the dialog while an update is known.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, type AutoUpdateStatus } from "../../bindings";
import { Button, ModalDialog, ProgressBars } from "../../controls";
import { shell, useCoreEvent } from "../../foundation";
import { useSettings } from "../../stores/useSettings";
import { isPortableCopy, updateRouteOf, updateStore, useUpdates, type UpdateRouteName } from "../../stores/updateStore";
import { ReleaseNotesMarkdown } from "./ReleaseNotesMarkdown";

export const MAKER_SITE = "https://vireth.app";

export type UpdateRoute = { ready: boolean; enabled: boolean; portable: boolean; route: UpdateRouteName };

export function useUpdateRoute(): UpdateRoute {
  const { settings, isLoading } = useSettings();
  const [portable, setPortable] = useState<boolean>();
  useEffect(() => {
    let live = true;
    void isPortableCopy().then((answer) => live && setPortable(answer));
    return () => {
      live = false;
    };
  }, []);
  const enabled = settings?.update_checks_enabled ?? true;
  return { ready: !isLoading && portable !== undefined, enabled, portable: portable ?? false, route: updateRouteOf(enabled, portable ?? false) };
}

let portableCheckDone = false;

export function UpdateHost() {
  const route = useUpdateRoute();
  useEffect(() => {
    commands.autoUpdateStatus().then((status) => updateStore.getState().setAutoStatus(status), () => undefined);
    commands.afterUpdateWarming().then(
      (warming) => updateStore.getState().setWarmingAfterUpdate(warming),
      () => updateStore.getState().setWarmingAfterUpdate(false),
    );
  }, []);
  useCoreEvent<AutoUpdateStatus>("auto-update-status", ({ payload }) => updateStore.getState().setAutoStatus(payload));
  useCoreEvent("after-update-warm", () => updateStore.getState().setWarmingAfterUpdate(false));
  useCoreEvent("check-for-updates", () => {
    if (route.ready) void updateStore.getState().checkNow(route.route);
  });
  useEffect(() => {
    if (!route.ready || !route.enabled || !route.portable || portableCheckDone) return;
    portableCheckDone = true;
    void updateStore.getState().checkForUpdates(false);
  }, [route.ready, route.enabled, route.portable]);
  return <UpdateDialog />;
}

export function UpdateDialog() {
  const { t } = useTranslation();
  const update = useUpdates((s) => s.update);
  const open = useUpdates((s) => s.noticeOpen);
  const status = useUpdates((s) => s.status);
  const progress = useUpdates((s) => s.progress);
  const installFailed = useUpdates((s) => s.installFailed);
  const byPackageManager = useUpdates((s) => s.installByPackageManager);
  const [notesOpen, setNotesOpen] = useState(false);
  const [portable, setPortable] = useState(false);
  const shown = open && !!update;
  useEffect(() => {
    if (!shown) return;
    setNotesOpen(false);
    void isPortableCopy(true).then(setPortable);
  }, [shown]);
  if (!shown || !update) return null;
  const busy = status === "downloading" || status === "installing";
  const notes = update.body?.trim();
  let line = "";
  if (status === "downloading" && progress < 100) line = t("update.downloading", { progress });
  else if (status === "downloading" || status === "installing") line = t("update.installing");
  else if (installFailed) line = t(byPackageManager ? "update.packageManager" : "update.installFailed");
  return (
    <ModalDialog
      open
      title={t("update.title", { version: update.version })}
      description={t("update.current", { version: update.currentVersion })}
      closeLabel={t("update.later")}
      dismissible={!busy}
      contentFades={false}
      onOpenChange={(next) => !next && updateStore.getState().dismissNotice()}
      footer={
        <>
          <Button variant="secondary" disabled={busy} onClick={() => updateStore.getState().dismissNotice()}>
            {t("update.later")}
          </Button>
          {portable ? (
            <Button
              onClick={() => {
                shell.openUrl(MAKER_SITE).catch((error) => console.error("Failed to open the web site:", error));
                updateStore.getState().dismissNotice();
              }}
            >
              {t("update.portableButton")}
            </Button>
          ) : (
            <Button disabled={busy} onClick={() => void updateStore.getState().installUpdate()}>
              {t("update.updateNow")}
            </Button>
          )}
        </>
      }
    >
      {portable && <p className="update-portable">{t("update.portable")}</p>}
      {notes && (
        <>
          <button type="button" className="link-button" aria-expanded={notesOpen} onClick={() => setNotesOpen(!notesOpen)}>
            {t("update.whatsNew")}
          </button>
          {notesOpen && (
            <div className="notes-box" style={{ maxHeight: 256 }}>
              <ReleaseNotesMarkdown markdown={notes} />
            </div>
          )}
        </>
      )}
      <p className="update-status-line" aria-live="polite">{line}</p>
      {status === "downloading" && progress > 0 && progress < 100 && (
        <ProgressBars items={[{ id: "update", percentage: progress }]} size="large" />
      )}
    </ModalDialog>
  );
}
