// What the pages say for a speech model this copy of Vireth cannot download: that there is no
// download source, and the models folder, where a speech model file put there by hand is found.
import { FolderOpen } from "lucide-react";
import { useTranslation } from "react-i18next";
import { commands } from "../bindings";
import { Button } from "../controls";

export function openModelsFolder(): Promise<void> {
  return commands.openModelsFolder().then(
    (o) => { if (o.status !== "ok") console.error("Failed to open models folder:", o.error); },
    (error) => console.error("Failed to open models folder:", error),
  );
}

export function ModelsFolderButton({ size }: { size?: "sm" }) {
  const { t } = useTranslation();
  return (
    <Button variant="secondary" size={size} data-testid="open-models-folder" onClick={() => void openModelsFolder()}>
      <FolderOpen size={13} aria-hidden /> {t("modelSelector.openModelsFolder")}
    </Button>
  );
}

export function NoDownloadSourceNotice() {
  const { t } = useTranslation();
  return (
    <div className="no-download-source" role="alert" data-testid="no-download-source">
      <p>{t("modelSelector.noDownloadSource")}</p>
      <ModelsFolderButton />
    </div>
  );
}
