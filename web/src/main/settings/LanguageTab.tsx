// The Language tab: the dictation language, whether the chosen speech engine understands it,
// and the download of the engine Automatic picks for it.
import { Languages } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { Button, SettingsGroup } from "../../controls";
import { modelStore } from "../../stores/modelStore";
import { useSettings } from "../../stores/useSettings";
import { ENGINES, engineInUse, supports } from "../onboarding/engines";
import { LanguagePicker } from "../onboarding/LanguagePicker";
import { dictationLanguage } from "../onboarding/languageList";
import { EngineDownloadCard } from "./EngineChooser";

export function LanguageTab() {
  const { t } = useTranslation();
  const { settings, updateSetting } = useSettings();
  const models = useStore(modelStore, (s) => s.models);
  const choice = settings?.speech_engine ?? "automatic";
  const stored = settings?.selected_language ?? "en";
  const inUse = engineInUse(models, choice, stored);
  const shown = stored === "auto" && (inUse === "english" || inUse === "english_light") ? "en" : stored;
  const entry = dictationLanguage(shown);
  const named = (ENGINES as readonly string[]).includes(choice);
  return (
    <div className="settings-tab">
      <SettingsGroup title={t("language.title")} description={t("language.description")} icon={<Languages size={16} aria-hidden />}>
        <div className="language-tab">
          {entry && shown !== "en" && shown !== "auto" && (
            <p className="text-muted" data-testid="still-improving">{t("language.stillImproving", { language: entry.name })}</p>
          )}
          {entry && named && !supports(models, choice, shown) && (
            <div className="notice" data-testid="engine-misses">
              <span>{t("language.engineMisses", { language: entry.name })}</span>
              <Button size="sm" variant="secondary" onClick={() => void updateSetting("speech_engine", "automatic")}>
                {t("language.useAutomatic")}
              </Button>
            </div>
          )}
          {choice === "automatic" && inUse && entry && (
            <EngineDownloadCard
              engine={inUse}
              lead={shown === "en" || shown === "auto" ? t("language.englishEngine") : t("language.engineFor", { language: entry.name })}
            />
          )}
          <LanguagePicker
            models={models}
            value={entry ? shown : undefined}
            onPick={(language) => language.code !== shown && void updateSetting("selected_language", language.code)}
          />
        </div>
      </SettingsGroup>
    </div>
  );
}
