// A drop-down list of options below a full-width button; a press outside closes it.
import { ChevronDown } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";

export type DropdownOption = { value: string; label: string; disabled?: boolean };

export type DropdownProps = {
  options: DropdownOption[];
  selectedValue: string | null;
  onSelect: (value: string) => void;
  placeholder?: string;
  disabled?: boolean;
  onRefresh?: () => void;
};

export function Dropdown({ options, selectedValue, onSelect, placeholder = "Select an option...", disabled, onRefresh }: DropdownProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const press = (event: MouseEvent) => {
      if (root.current && !root.current.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
  }, [open]);
  const selected = options.find((o) => o.value === selectedValue);
  const toggle = () => {
    if (disabled) return;
    if (!open) onRefresh?.();
    setOpen(!open);
  };
  return (
    <div className="dropdown" ref={root}>
      <button type="button" className="dropdown-button" disabled={disabled} aria-expanded={open} onClick={toggle}>
        <span className={selected ? "" : "text-muted"}>{selected?.label ?? placeholder}</span>
        <ChevronDown size={16} className={open ? "dropdown-chevron open" : "dropdown-chevron"} aria-hidden />
      </button>
      {open && (
        <div className="dropdown-list" role="listbox">
          {options.length === 0 ? (
            <div className="dropdown-empty">{t("common.noOptionsFound")}</div>
          ) : (
            options.map((o) => (
              <button
                type="button"
                role="option"
                key={o.value}
                aria-selected={o.value === selectedValue}
                disabled={o.disabled}
                className={o.value === selectedValue ? "dropdown-option selected" : "dropdown-option"}
                onClick={() => {
                  onSelect(o.value);
                  setOpen(false);
                }}
              >
                {o.label}
              </button>
            ))
          )}
        </div>
      )}
    </div>
  );
}
