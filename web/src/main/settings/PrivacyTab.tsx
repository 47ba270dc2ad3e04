// The Privacy tab: whether the assistant may read and scroll the front window when asked, and
// whether its answers stay in History. Each switch calls its command itself, then the settings
// are read again so it shows what the core stored.
import { Eye } from "lucide-react";
import { useTranslation } from "react-i18next";
import { commands, type CommandOutcome } from "../../bindings";
import { SettingsGroup, ToggleSwitch } from "../../controls";
import { useSettings } from "../../stores/useSettings";
import { shownSwitch, useDirectWrite } from "./directWrite";

function PrivacySwitch({ settingKey, base, write, disabled }: {
  settingKey: "screen_reading_enabled" | "screen_auto_scroll" | "keep_answers_in_history";
  base: string;
  write: (enabled: boolean) => Promise<CommandOutcome<null>>;
  disabled?: boolean;
}) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const direct = useDirectWrite<boolean>(settingKey, write);
  return (
    <ToggleSwitch
      label={t(`${base}.label`)} description={t(`${base}.description`)} descriptionMode="inline" grouped disabled={disabled}
      checked={shownSwitch(direct.pending, settings?.[settingKey], true)} isUpdating={direct.busy}
      onChange={(on) => void direct.run(on)}
    />
  );
}

export function PrivacyTab() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  return (
    <div className="settings-tab">
      <SettingsGroup title={t("settings.privacy.title")} description={t("settings.privacy.line")} icon={<Eye size={16} aria-hidden />}>
        <PrivacySwitch settingKey="screen_reading_enabled" base="settings.privacy.screenReading" write={commands.changeScreenReadingEnabledSetting} />
        <PrivacySwitch settingKey="screen_auto_scroll" base="settings.privacy.autoScroll" write={commands.changeScreenAutoScrollSetting}
          disabled={settings?.screen_reading_enabled === false} />
        <PrivacySwitch settingKey="keep_answers_in_history" base="settings.privacy.keepAnswers"
          write={commands.changeKeepAnswersInHistorySetting} />
      </SettingsGroup>
    </div>
  );
}
