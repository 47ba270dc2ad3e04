// An on/off switch inside a setting row; it cannot change while disabled or while its change is sent.
import { SettingRow, type SettingRowOptions } from "./SettingRow";

export type ToggleSwitchProps = SettingRowOptions & {
  checked: boolean;
  onChange: (checked: boolean) => void;
  isUpdating?: boolean;
  label: string;
};

export function ToggleSwitch({ checked, onChange, disabled, isUpdating, label, ...row }: ToggleSwitchProps) {
  const locked = disabled || isUpdating;
  return (
    <SettingRow title={label} disabled={disabled} {...row}>
      <label className={`toggle ${checked ? "on" : ""} ${locked ? "locked" : ""}`.trim()}>
        <input type="checkbox" role="switch" aria-label={label} checked={checked} disabled={locked} onChange={(e) => onChange(e.target.checked)} />
        <span className="toggle-knob" />
        {isUpdating && <span className="spinner toggle-spinner" aria-hidden />}
      </label>
    </SettingRow>
  );
}
