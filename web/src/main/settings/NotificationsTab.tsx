// The Notifications tab: the weekly recap and the release notes after an update.
import { useTranslation } from "react-i18next";
import { SettingsGroup, ToggleSwitch } from "../../controls";
import { useSettings } from "../../stores/useSettings";

export function NotificationsTab() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  return (
    <div className="settings-tab">
      <SettingsGroup title={t("settings.notifications.title")}>
        <ToggleSwitch
          label={t("settings.notifications.weeklyRecap.label")} description={t("settings.notifications.weeklyRecap.description")}
          trustLine={t("weeklyRecap.trustLine")} grouped checked={settings?.weekly_recap_enabled ?? true}
          isUpdating={isUpdating("weekly_recap_enabled")} onChange={(on) => void updateSetting("weekly_recap_enabled", on)}
        />
        <ToggleSwitch
          label={t("settings.about.whatsNewUpdates.label")} description={t("settings.about.whatsNewUpdates.description")} grouped
          checked={settings?.show_whats_new_on_update ?? true} isUpdating={isUpdating("show_whats_new_on_update")}
          onChange={(on) => void updateSetting("show_whats_new_on_update", on)}
        />
      </SettingsGroup>
    </div>
  );
}
