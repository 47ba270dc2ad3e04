// The Home page until its own parts land: the dictation shortcut, the push-to-talk switch and the
// speech engine's status, read and changed through the shared settings store.
import { useTranslation } from "react-i18next";
import { SettingRow, SettingsGroup, ToggleSwitch } from "../../controls";
import { bindingDisplay } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { useModelStatus } from "../modelStatus";

export function HomePage() {
  const { t } = useTranslation();
  const { settings, isLoading, isUpdating, updateSetting } = useSettings();
  const engine = useModelStatus(t, "checking");
  const shortcut = settings?.bindings["transcribe"]?.current_binding ?? "";
  return (
    <section className="section-page" data-testid="home-page">
      <h1 className="page-title">{t("sidebar.home")}</h1>
      {isLoading ? (
        <p className="text-muted">{t("common.loading")}</p>
      ) : (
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
          <SettingRow title={t("home.start.engine")} grouped>
            <span className={`engine-status tone-${engine.tone}`} data-testid="home-engine">
              <span className={`status-dot dot-${engine.status}`} aria-hidden /> {engine.displayText}
            </span>
          </SettingRow>
        </SettingsGroup>
      )}
    </section>
  );
}
