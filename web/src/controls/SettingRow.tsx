// A setting's row: its title (with an information tooltip or the description inline) and the
// control it holds.
import { Info, Lock } from "lucide-react";
import { useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { placeTooltip, TOOLTIP_WIDTH, type Placement } from "./tooltipPlacement";

export type SettingRowOptions = {
  description?: ReactNode;
  trustLine?: ReactNode;
  descriptionMode?: "tooltip" | "inline";
  grouped?: boolean;
  layout?: "horizontal" | "stacked";
  disabled?: boolean;
  tooltipPosition?: "top" | "bottom";
};

export type SettingRowProps = SettingRowOptions & { title: ReactNode; children?: ReactNode };

function InfoTooltip({ description, trustLine, side }: { description?: ReactNode; trustLine?: ReactNode; side: "top" | "bottom" }) {
  const [open, setOpen] = useState(false);
  const [placement, setPlacement] = useState<Placement>();
  const icon = useRef<HTMLSpanElement>(null);
  const tip = useRef<HTMLDivElement>(null);
  const place = () => {
    if (!icon.current) return;
    const r = icon.current.getBoundingClientRect();
    const height = tip.current?.offsetHeight || undefined;
    setPlacement(placeTooltip({ left: r.left, top: r.top, width: r.width, height: r.height }, side, height, {
      width: window.innerWidth,
      height: window.innerHeight,
    }));
  };
  useLayoutEffect(() => {
    if (open) place();
    else setPlacement(undefined);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- placed when opened, then on scroll and resize
  }, [open]);
  useEffect(() => {
    if (!open) return;
    const press = (e: MouseEvent) => {
      if (!icon.current?.contains(e.target as Node) && !tip.current?.contains(e.target as Node)) setOpen(false);
    };
    window.addEventListener("scroll", place, true);
    window.addEventListener("resize", place);
    document.addEventListener("mousedown", press);
    return () => {
      window.removeEventListener("scroll", place, true);
      window.removeEventListener("resize", place);
      document.removeEventListener("mousedown", press);
    };
  });
  return (
    <>
      <span
        ref={icon}
        className="setting-info"
        role="button"
        tabIndex={0}
        aria-label="More information"
        aria-expanded={open}
        onMouseEnter={() => setOpen(true)}
        onMouseLeave={() => setOpen(false)}
        onClick={() => setOpen(!open)}
        onKeyDown={(e) => {
          if (e.key === "Enter" || e.key === " ") {
            e.preventDefault();
            setOpen(!open);
          }
        }}
      >
        <Info size={14} aria-hidden />
      </span>
      {open && (
        <div
          ref={tip}
          role="tooltip"
          className={`tooltip tooltip-${placement?.side ?? side}`}
          style={{ width: TOOLTIP_WIDTH, left: placement?.left, top: placement?.top, visibility: placement ? "visible" : "hidden" }}
        >
          {description && <div className="tooltip-description">{description}</div>}
          {trustLine && (
            <div className="tooltip-trust">
              <Lock size={11} aria-hidden /> {trustLine}
            </div>
          )}
          <span className="tooltip-arrow" style={{ left: placement?.arrowLeft }} />
        </div>
      )}
    </>
  );
}

export function SettingRow({
  title, description, trustLine, descriptionMode = "tooltip", grouped = false, layout = "horizontal", disabled,
  tooltipPosition = "top", children,
}: SettingRowProps) {
  const tooltip = descriptionMode === "tooltip" && (description || trustLine);
  return (
    <div className={`setting-row setting-row-${layout} ${grouped ? "grouped" : ""} ${disabled ? "disabled" : ""}`.trim()}>
      <div className="setting-row-title-block">
        <div className="setting-row-title">
          {title}
          {tooltip && <InfoTooltip description={description} trustLine={trustLine} side={tooltipPosition} />}
        </div>
        {descriptionMode === "inline" && description && <div className="setting-row-description">{description}</div>}
      </div>
      <div className="setting-row-control">{children}</div>
    </div>
  );
}
