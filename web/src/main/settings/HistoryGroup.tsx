// The History group: how many recordings are kept (a whole number from 1 to 10000), how long,
// and how much room they take.
import { History } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, type RecordingsFootprint } from "../../bindings";
import { Dropdown, SettingRow, SettingsGroup } from "../../controls";
import { sizeTextOfBytes } from "../../helpers";
import { useSettings } from "../../stores/useSettings";

export const LIMIT_MIN = 1;
export const LIMIT_MAX = 10000;
const STEP = 50;
const DEFAULT_LIMIT = 500;
const PHOTO_BYTES = 4194304;

export const clampLimit = (n: number) => Math.min(LIMIT_MAX, Math.max(LIMIT_MIN, n));

/** The limit a typed text stands for, or undefined when it is not a whole number. */
export function typedLimit(text: string): number | undefined {
  const trimmed = text.trim();
  if (!/^[-+]?\d+$/.test(trimmed)) return undefined;
  return clampLimit(Number(trimmed));
}

const PERIODS = [
  ["never", "never"], ["preserve_limit", "preserveLimit"], ["days3", "days3"], ["weeks2", "weeks2"], ["months3", "months3"],
] as const;

function HistoryLimit() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const stored = settings?.history_limit ?? DEFAULT_LIMIT;
  const [text, setText] = useState(String(stored));
  const [focused, setFocused] = useState(false);
  useEffect(() => {
    if (!focused) setText(String(stored));
  }, [stored, focused]);
  const busy = isUpdating("history_limit");
  const write = (limit: number) => {
    if (limit !== stored) void updateSetting("history_limit", limit);
  };
  const commit = () => {
    const limit = typedLimit(text);
    if (limit === undefined) {
      setText(String(stored));
      return;
    }
    setText(String(limit));
    write(limit);
  };
  return (
    <SettingRow title={t("settings.debug.historyLimit.title")} description={t("settings.debug.historyLimit.description")}
      descriptionMode="inline" grouped>
      <div className="number-stepper">
        <button type="button" className="icon-button" aria-label={`Decrease by ${STEP}`} disabled={busy || stored <= LIMIT_MIN}
          onClick={() => write(clampLimit(stored - STEP))}>−</button>
        <input
          type="text" inputMode="numeric" className="text-input number-input font-mono" aria-label={t("settings.debug.historyLimit.title")}
          value={text} onChange={(e) => setText(e.target.value)} onFocus={() => setFocused(true)}
          onBlur={() => {
            setFocused(false);
            commit();
          }}
          onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
        />
        <button type="button" className="icon-button" aria-label={`Increase by ${STEP}`} disabled={busy || stored >= LIMIT_MAX}
          onClick={() => write(clampLimit(stored + STEP))}>+</button>
        <span className="text-muted">{t("settings.debug.historyLimit.entries")}</span>
      </div>
    </SettingRow>
  );
}

export function HistoryGroup() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const [footprint, setFootprint] = useState<RecordingsFootprint>();
  useEffect(() => {
    commands.recordingsFootprint().then((o) => o.status === "ok" && setFootprint(o.data), () => undefined);
  }, []);
  const count = settings?.history_limit ?? DEFAULT_LIMIT;
  return (
    <SettingsGroup title={t("settings.advanced.groups.history")} icon={<History size={16} aria-hidden />}>
      <HistoryLimit />
      <SettingRow title={t("settings.debug.recordingRetention.title")} description={t("settings.debug.recordingRetention.description")}
        descriptionMode="inline" grouped>
        <Dropdown
          options={PERIODS.map(([value, key]) => ({ value, label: t(`settings.debug.recordingRetention.${key}`, { count }) }))}
          selectedValue={settings?.recording_retention_period ?? "never"}
          placeholder={t("settings.debug.recordingRetention.placeholder")}
          disabled={isUpdating("recording_retention_period")}
          onSelect={(period) => void updateSetting("recording_retention_period", period)}
        />
      </SettingRow>
      {footprint && footprint.file_count > 0 && (
        <p className="settings-footnote text-muted" data-testid="recordings-footprint">
          {t("settings.debug.recordingsFootprint.summary", {
            size: sizeTextOfBytes(footprint.total_bytes),
            count: Math.round(footprint.total_bytes / PHOTO_BYTES),
            monthly: sizeTextOfBytes(footprint.bytes_last_30_days),
          })}
        </p>
      )}
    </SettingsGroup>
  );
}
