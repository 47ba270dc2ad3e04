// Download progress: one bar with its label and speed for one item, short bars and a count for several.
import { useTranslation } from "react-i18next";
import type { DownloadProgress, DownloadStats } from "../stores/modelStore";

export type ProgressItem = { id: string; percentage: number; label?: string; speed?: number };
export type ProgressBarsProps = { items: ProgressItem[]; size?: "small" | "medium" | "large"; showSpeed?: boolean; showLabel?: boolean };

const LENGTH = { small: 64, medium: 80, large: 96 } as const;

export const clampPercent = (value: number) => Math.min(100, Math.max(0, Number.isFinite(value) ? value : 0));

function Bar({ percentage, width, title }: { percentage: number; width: number; title?: string }) {
  return (
    <div className="progress-track" style={{ width }} title={title} role="progressbar" aria-valuenow={clampPercent(percentage)} aria-valuemin={0} aria-valuemax={100}>
      <div className="progress-fill" style={{ width: `${clampPercent(percentage)}%` }} />
    </div>
  );
}

export function ProgressBars({ items, size = "medium", showSpeed, showLabel }: ProgressBarsProps) {
  const { t } = useTranslation();
  if (items.length === 0) return null;
  if (items.length === 1) {
    const [item] = items;
    return (
      <div className="progress-bars">
        <Bar percentage={item.percentage} width={LENGTH[size]} />
        {showLabel && item.label && <span className="progress-label">{item.label}</span>}
        {showSpeed && (
          <span className="progress-speed font-mono">
            {item.speed && item.speed > 0 ? `${item.speed.toFixed(1)} MB/s` : t("modelSelector.downloadingShort")}
          </span>
        )}
      </div>
    );
  }
  return (
    <div className="progress-bars">
      {items.map((item) => (
        <Bar key={item.id} percentage={item.percentage} width={LENGTH.small / 2} title={item.label ?? `${Math.round(item.percentage)}%`} />
      ))}
      <span className="progress-label">{t("modelSelector.downloadingCount", { count: items.length })}</span>
    </div>
  );
}

export type DownloadProgressBarsProps = Omit<ProgressBarsProps, "items" | "showSpeed"> & {
  progress: Map<string, DownloadProgress>;
  stats: Map<string, DownloadStats>;
};

export function downloadItems(progress: Map<string, DownloadProgress>, stats: Map<string, DownloadStats>): ProgressItem[] {
  return [...progress.values()].map((p) => ({ id: p.model_id, percentage: p.percentage, speed: stats.get(p.model_id)?.speed }));
}

export function DownloadProgressBars({ progress, stats, ...rest }: DownloadProgressBarsProps) {
  const items = downloadItems(progress, stats);
  return <ProgressBars items={items} showSpeed={items.length === 1} {...rest} />;
}
