// The first name: typed freely while focused, written trimmed on leaving the field or on Enter
// when it differs from the stored name; Escape puts the stored name back without writing.
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { SettingRow } from "../../controls";
import { useSettings } from "../../stores/useSettings";

export function FirstNameField() {
  const { t } = useTranslation();
  const { settings, updateSetting } = useSettings();
  const stored = (settings?.updates_first_name ?? "").trim();
  const [text, setText] = useState(stored);
  const focused = useRef(false);
  const escaping = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(stored);
  }, [stored]);
  const save = () => {
    const name = text.trim();
    setText(name);
    if (name !== stored) void updateSetting("updates_first_name", name === "" ? null : name);
  };
  return (
    <SettingRow title={t("settings.general.firstName.label")} grouped>
      <input
        type="text" className="text-input" aria-label={t("settings.general.firstName.label")} value={text}
        autoComplete="given-name" autoCapitalize="words" spellCheck={false}
        onFocus={() => (focused.current = true)}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => {
          focused.current = false;
          if (escaping.current) escaping.current = false;
          else save();
        }}
        onKeyDown={(e) => {
          if (e.key === "Enter") e.currentTarget.blur();
          if (e.key === "Escape") {
            escaping.current = true;
            setText(stored);
            e.currentTarget.blur();
          }
        }}
      />
    </SettingRow>
  );
}
