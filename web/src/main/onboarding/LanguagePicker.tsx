// The dictation language list: a search field over the languages the models offer, each row
// with its own name (and the English one), rows no engine serves yet dimmed as coming soon.
import { Check } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import type { ModelInfo } from "../../bindings";
import { platform } from "../../helpers";
import { isChoosable, isListed, listedLanguages, matchesQuery, type DictationLanguage } from "./languageList";

export type LanguagePickerProps = {
  models: readonly ModelInfo[];
  value: string | undefined;
  onPick: (language: DictationLanguage) => void;
  leaveOutEnglish?: boolean;
};

export function LanguagePicker({ models, value, onPick, leaveOutEnglish }: LanguagePickerProps) {
  const { t } = useTranslation();
  const [query, setQuery] = useState("");
  const rows = listedLanguages().filter(
    (l) => (l.code === "en" ? !leaveOutEnglish : isListed(models, l.code)) && matchesQuery(l, query),
  );
  const soon = platform() === "windows" ? t("modelSelector.comingSoonWindows") : t("modelSelector.comingSoon");
  return (
    <div className="language-picker">
      <input
        type="search" className="text-input" value={query} placeholder={t("language.searchPlaceholder")}
        aria-label={t("language.searchPlaceholder")} onChange={(e) => setQuery(e.target.value)}
      />
      <div className="language-list" role="listbox" aria-label={t("language.listLabel")}>
        {rows.length === 0 && <div className="text-muted">{t("language.noMatch")}</div>}
        {rows.map((l) => {
          const choosable = isChoosable(models, l.code);
          const chosen = l.code === value;
          return (
            <button
              type="button" role="option" key={l.code} aria-selected={chosen} disabled={!choosable} data-code={l.code}
              className={`language-row ${chosen ? "selected" : ""} ${choosable ? "" : "dimmed"}`.trim()}
              onClick={() => onPick(l)}
            >
              <span>{l.nativeName}</span>
              {l.name !== l.nativeName && <span className="text-muted">{l.name}</span>}
              {!choosable && <span className="badge">{soon}</span>}
              {chosen && <Check size={16} aria-hidden />}
            </button>
          );
        })}
      </div>
    </div>
  );
}
