// A range input inside a setting row, its track filled up to the value, the value shown beside it.
import { SettingRow, type SettingRowOptions } from "./SettingRow";

export type SettingSliderProps = SettingRowOptions & {
  value: number;
  onChange: (value: number) => void;
  min: number;
  max: number;
  step?: number;
  label: string;
  showValue?: boolean;
  formatValue?: (value: number) => string;
};

export function SettingSlider({
  value, onChange, min, max, step = 0.01, disabled, label, showValue = true, formatValue = (v) => v.toFixed(2), ...row
}: SettingSliderProps) {
  const filled = max > min ? ((value - min) / (max - min)) * 100 : 0;
  return (
    <SettingRow title={label} disabled={disabled} {...row}>
      <div className="slider">
        <input
          type="range" aria-label={label} min={min} max={max} step={step} value={value} disabled={disabled}
          style={{ "--filled": `${filled}%` } as React.CSSProperties}
          onChange={(e) => onChange(Number(e.target.value))}
        />
        {showValue && <span className="slider-value font-mono">{formatValue(value)}</span>}
      </div>
    </SettingRow>
  );
}
