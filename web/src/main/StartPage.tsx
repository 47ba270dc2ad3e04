// The main window's page until its sections land: the product's marks and version, the dictation
// shortcut and the push-to-talk switch, read and changed through the shared settings store.
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import mark from "../assets/vireth-mark.png";
import wordMark from "../assets/vireth-wordmark.png";
import { AnswerCardFrame } from "../answer-card";
import { SettingRow, SettingsGroup, ToggleSwitch } from "../controls";
import { shell } from "../foundation";
import { bindingDisplay } from "../helpers";
import { useSettings } from "../stores/useSettings";

export function StartPage() {
  const { t } = useTranslation();
  const { settings, isLoading, isUpdating, updateSetting } = useSettings();
  const [version, setVersion] = useState<string>();
  useEffect(() => {
    shell.appVersion().then(setVersion, (error) => console.error("Failed to read the version:", error));
  }, []);
  const shortcut = settings?.bindings["transcribe"]?.current_binding ?? "";
  return (
    <main className="start">
      <div className="start-brand">
        <img src={mark} width={44} height={72} alt="" />
        <div>
          <img src={wordMark} width={297} height={30} alt="Vireth" />
          <div className="start-version" data-testid="version">{version}</div>
        </div>
      </div>
      {isLoading ? (
        <p className="text-muted">{t("common.loading")}</p>
      ) : (
        <AnswerCardFrame>
          <SettingsGroup>
            <SettingRow title={t("home.start.shortcut")} grouped>
              <kbd className="font-mono text-secondary" data-testid="shortcut">{bindingDisplay(shortcut)}</kbd>
            </SettingRow>
            <ToggleSwitch
              label={t("home.start.pushToTalk")}
              description={t("home.start.pushToTalkDescription")}
              grouped
              checked={settings?.push_to_talk ?? false}
              isUpdating={isUpdating("push_to_talk")}
              onChange={(on) => void updateSetting("push_to_talk", on)}
            />
          </SettingsGroup>
        </AnswerCardFrame>
      )}
    </main>
  );
}
