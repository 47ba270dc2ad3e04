// The accessibility prompt at the top of the content (macOS only): hidden once the permission is
// granted; a request first, then a check again.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../controls";
import { shell } from "../foundation";
import { platform } from "../helpers";

export function AccessibilityPrompt() {
  const { t } = useTranslation();
  const [state, setState] = useState<"hidden" | "request" | "verify">("hidden");
  const macos = platform() === "macos";
  useEffect(() => {
    if (!macos) return;
    shell.checkAccessibilityPermission().then(
      (granted) => setState(granted ? "hidden" : "request"),
      () => setState("request"),
    );
  }, [macos]);
  if (!macos || state === "hidden") return null;
  const click = async () => {
    if (state === "request") {
      try {
        await shell.requestAccessibilityPermission();
      } catch (error) {
        console.error("Error requesting permissions:", error);
      }
      setState("verify");
      return;
    }
    const granted = await shell.checkAccessibilityPermission().catch(() => false);
    if (granted) setState("hidden");
  };
  return (
    <div className="accessibility-prompt" data-testid="accessibility-prompt">
      <p>{t("accessibility.permissionsDescription")}</p>
      <Button variant={state === "request" ? "secondary" : "ghost"} className={`prompt-${state}`} onClick={() => void click()}>
        {t("accessibility.openSettings")}
      </Button>
    </div>
  );
}
