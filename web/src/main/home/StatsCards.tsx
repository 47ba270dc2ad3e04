// Home's statistics cards: words today, the last 7 and 30 days, the time given back, the streak,
// the peak hour with its chart, and the card of words learned from the user.
import { Flame, HelpCircle, Lock } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { DictationStats, YourVireth } from "../../bindings";
import { Button } from "../../controls";
import { TaggedText, copyToClipboard, durationText, pageStorage, minutesBand, minutesGivenBack, numberText, timeSaved, navigationStore } from "../../helpers";
import { CHART, barHeights, leaders, newLearnedWords, peakLead, pillsThatFit, rateTile, streakView, tilesStack } from "./stats";

type T = ReturnType<typeof useTranslation>["t"];

/** "3 PM" (or the locale's form) of an hour. */
export function hourText(hour: number, language: string): string {
  try {
    return new Intl.DateTimeFormat(language, { hour: "numeric" }).format(new Date(2000, 0, 1, hour));
  } catch {
    return `${hour}:00`;
  }
}

function Explainer({ title, children, onClose, t }: { title?: string; children: React.ReactNode; onClose: () => void; t: T }) {
  return (
    <div className="stats-explainer" role="note">
      {title && <p className="stats-explainer-title">{title}</p>}
      {children}
      <Button variant="secondary" size="sm" onClick={onClose}>{t("home.stats.gotIt")}</Button>
    </div>
  );
}

export function WordsToday({ stats, shortcut, pushToTalk, replay }: { stats: DictationStats; shortcut: string; pushToTalk: boolean; replay: number }) {
  const { t, i18n } = useTranslation();
  const saved = timeSaved(stats.words_today);
  return (
    <div className="home-card stats-today" data-testid="words-today">
      <p key={replay} className="stats-figure animate-figure">{numberText(stats.words_today, i18n.language)}</p>
      <p className="text-secondary">
        {stats.words_today > 0 ? t("home.stats.todayLabel")
          : <TaggedText t={t} k={`home.stats.todayZero.${pushToTalk ? "pushToTalk" : "toggle"}`} values={{ shortcut }} />}
      </p>
      {saved && (
        <p className="text-muted text-caption">
          {saved.unit === "seconds" ? t("home.stats.savedSeconds", { seconds: saved.value }) : t("home.stats.savedMinutes", { minutes: saved.value })}
        </p>
      )}
    </div>
  );
}

export function PeriodCards({ stats }: { stats: DictationStats }) {
  const { t, i18n } = useTranslation();
  const card = (title: string, words: number, id: string) => (
    <div className="home-card stats-small" data-testid={id}>
      <p className="text-muted text-caption">{title}</p>
      <p className="stats-number">{numberText(words, i18n.language)} <span className="text-muted">{t("home.stats.word", { count: words })}</span></p>
    </div>
  );
  return (
    <div className="stats-pair">
      {card(t("home.stats.week"), stats.words_this_week, "words-week")}
      {card(t("home.stats.month"), stats.words_this_month, "words-month")}
    </div>
  );
}

export function GivenBack({ stats }: { stats: DictationStats }) {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const minutes = minutesGivenBack(stats.lifetime_words_timed, stats.lifetime_spoken_ms);
  if (!minutes) return null;
  const parts = durationText(minutes).split(/(\d+)/).filter(Boolean);
  return (
    <div className="home-card stats-given-back" data-testid="given-back">
      <div className="card-title-row">
        <p className="text-muted text-caption">{t("home.stats.givenBackTitle")}</p>
        <button type="button" className="icon-button" aria-label={t("home.stats.givenBackHelp")} onClick={() => setOpen(!open)}><HelpCircle size={14} /></button>
      </div>
      <p className="stats-duration">{parts.map((p, i) => (/\d/.test(p) ? <b key={i}>{p}</b> : <small key={i}>{p}</small>))}</p>
      <p className="text-secondary text-caption">{t("home.stats.allTime", { count: stats.words_all_time, words: numberText(stats.words_all_time, i18n.language) })}</p>
      <p className="text-muted text-caption">{t(`home.stats.givenBack.${minutesBand(minutes)}`)}</p>
      {open && (
        <Explainer t={t} title={t("home.stats.givenBackHelp")} onClose={() => setOpen(false)}>
          <p>{t("home.stats.givenBackExplain", {
            typingTime: durationText(Math.round(stats.lifetime_words_timed / 40)),
            spokenTime: durationText(Math.round(stats.lifetime_spoken_ms / 60000)),
          })}</p>
          <p>{t("home.stats.givenBackRest")}</p>
        </Explainer>
      )}
    </div>
  );
}

const STREAK_TOOLTIP_KEY = "vireth.streakTooltipDismissed";
const burstShown = new Set<number>();

export function StreakCard({ stats }: { stats: DictationStats }) {
  const { t } = useTranslation();
  const view = streakView(stats);
  const d = stats.current_streak_days;
  const [help, setHelp] = useState(() => d >= 1 && pageStorage()?.getItem(STREAK_TOOLTIP_KEY) !== "1");
  const [copied, setCopied] = useState(false);
  const [burst, setBurst] = useState(false);
  useEffect(() => {
    if (!view.milestoneDay || burstShown.has(d)) return;
    burstShown.add(d);
    setBurst(true);
    const timer = setTimeout(() => setBurst(false), 950);
    return () => clearTimeout(timer);
  }, [view.milestoneDay, d]);
  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 1500);
    return () => clearTimeout(timer);
  }, [copied]);
  const target = view.countdown && (view.countdown.targetKey === "day"
    ? t("home.streak.target.day", { n: view.countdown.target }) : t(`home.streak.target.${view.countdown.targetKey}`));
  return (
    <div className={`home-card streak-card${view.milestoneDay ? " streak-milestone" : ""}`} data-testid="streak-card">
      <div className="card-title-row">
        <span className={`streak-flame flame-${view.flame} glow-${view.glow}${d >= 60 ? " flame-roaring" : ""}${burst ? " flame-burst" : ""}`}><Flame size={22} aria-hidden /></span>
        <p className="stats-figure-sm"><span data-testid="streak-figure">{view.figure}</span> <span className="text-muted text-caption">{t("home.streak.unit")}</span></p>
        {view.milestoneDay && <span className="pill pill-gold" data-testid="streak-pill">{t("home.streak.milestone")}</span>}
        <button type="button" className="icon-button" aria-label={t("home.streak.helpLabel")} onClick={() => setHelp(!help)}><HelpCircle size={14} /></button>
      </div>
      {view.countdown && target && (
        <p className="text-secondary text-caption" data-testid="streak-countdown">
          {t("home.streak.countdown", { count: view.countdown.count, current: view.countdown.current, target })}
        </p>
      )}
      <p className="text-muted text-caption" data-testid="streak-rule">
        {view.longest !== undefined ? t("home.streak.ruleLongest", { longest: view.longest }) : t("home.streak.rule")}
      </p>
      <p className={view.context.milestone ? "streak-context-milestone" : "text-secondary"} data-testid="streak-context">
        {t(view.context.key, { current: view.context.days, n: view.context.days })}
      </p>
      {view.milestoneDay && (
        <Button variant="secondary" size="sm" onClick={() => void copyToClipboard(t("home.streak.shareText", { days: d })).then((ok) => ok && setCopied(true))}>
          {copied ? t("home.streak.copied") : t("home.streak.share")}
        </Button>
      )}
      {help && (
        <Explainer t={t} onClose={() => { pageStorage()?.setItem(STREAK_TOOLTIP_KEY, "1"); setHelp(false); }}>
          <p>{t("home.streak.explain")}</p>
        </Explainer>
      )}
    </div>
  );
}

export function HourChart({ stats, hovered, onHover, language }: { stats: DictationStats; hovered?: number; onHover: (h?: number) => void; language: string }) {
  const { t } = useTranslation();
  const hours = stats.hourly_word_distribution;
  const heights = barHeights(hours);
  const { leader, runnerUp } = leaders(hours);
  const peak = stats.most_productive_hour ?? undefined;
  const days = stats.stats_window_days;
  const label = leader === undefined ? t("home.stats.chart.empty", { days })
    : peak !== undefined ? t("home.stats.chart.peak", { days, hour: hourText(peak, language) })
    : runnerUp !== undefined ? t("home.stats.chart.leader", { days, leader: hourText(leader, language), runnerUp: hourText(runnerUp, language) })
    : t("home.stats.chart.plain", { days });
  const lit = peak ?? leader;
  return (
    <svg viewBox="-10 0 488 62" className="hour-chart" role="img" aria-label={label} onMouseLeave={() => onHover(undefined)} data-testid="hour-chart">
      <line x1={0} x2={468} y1={CHART.plot} y2={CHART.plot} className="chart-baseline" />
      {heights.map((h, hour) => {
        const cls = hour === hovered ? "bar-hover" : hour === lit ? "bar-live" : peak === undefined && hour === runnerUp ? "bar-runner" : "bar-dim";
        return <rect key={hour} x={hour * CHART.step} y={CHART.plot - h} width={CHART.barWidth} height={h} rx={2} className={cls} data-hour={hour} />;
      })}
      {heights.map((_, hour) => (
        <rect key={`hit${hour}`} x={hour * CHART.step - 4} y={0} width={CHART.step} height={CHART.plot} fill="transparent" onMouseEnter={() => onHover(hour)} />
      ))}
      {[[0, "12a"], [6, "6a"], [12, "12p"], [18, "6p"]].map(([hour, text]) => (
        <text key={text} x={(hour as number) * CHART.step + CHART.barWidth / 2} y={58} textAnchor="middle" fontSize={10} className="chart-axis font-mono">{text}</text>
      ))}
    </svg>
  );
}

/** The peak hour card's caption, by the first rule that holds. */
export function peakCaption(t: T, stats: DictationStats, language: string, hovered?: number): string {
  const hours = stats.hourly_word_distribution;
  if (hovered !== undefined) {
    const words = Math.max(0, hours[hovered] ?? 0);
    return t("home.stats.peak.hover", { hour: hourText(hovered, language), count: words, words: numberText(words, language) });
  }
  const peak = stats.most_productive_hour;
  if (peak != null) {
    const lead = peakLead(stats);
    return lead !== undefined ? t("home.stats.peak.lead", { hour: hourText(peak, language), percent: lead }) : t("home.stats.peak.named", { hour: hourText(peak, language) });
  }
  const { leader, runnerUp } = leaders(hours);
  if (stats.has_enough_data_for_peak_hour && leader !== undefined && runnerUp !== undefined) {
    return t("home.stats.peak.close", { leader: hourText(leader, language), runnerUp: hourText(runnerUp, language) });
  }
  const needed = Math.max(0, stats.peak_hour_min_words - stats.words_this_month);
  return t("home.stats.peak.learning", { count: needed, words: numberText(needed, language) });
}

export function PeakHourCard({ stats }: { stats: DictationStats }) {
  const { t, i18n } = useTranslation();
  const [hovered, setHovered] = useState<number>();
  const [help, setHelp] = useState(false);
  const peak = stats.most_productive_hour;
  return (
    <div className="home-card peak-card" data-testid="peak-card">
      <div className="card-title-row">
        <p className="text-muted text-caption">{t("home.stats.peak.title")}</p>
        <button type="button" className="icon-button" aria-label={t("home.stats.peak.help")} onClick={() => setHelp(!help)}><HelpCircle size={14} /></button>
      </div>
      <p className="stats-figure-sm">{peak != null ? hourText(peak, i18n.language) : ""}</p>
      <p className="text-muted text-caption">{t("home.stats.peak.window", { days: stats.stats_window_days })}</p>
      <HourChart stats={stats} hovered={hovered} onHover={setHovered} language={i18n.language} />
      <p className="text-secondary text-caption" data-testid="peak-caption">{peakCaption(t, stats, i18n.language, hovered)}</p>
      {help && (
        <Explainer t={t} onClose={() => setHelp(false)}>
          <p>{t("home.stats.peakHourExplainer")}</p>
          <p className="text-muted"><Lock size={12} aria-hidden /> {t("home.stats.peakHourTrustLine")}</p>
        </Explainer>
      )}
    </div>
  );
}

const SEEN_KEY = "vireth.yourVireth.seen";
let barAnimated = false;

function readSeen(): { words: number; latest: string[] } | undefined {
  try {
    const value = JSON.parse(pageStorage()?.getItem(SEEN_KEY) ?? "null");
    return value && typeof value.words === "number" && Array.isArray(value.latest) ? value : undefined;
  } catch {
    return undefined;
  }
}

/**
 * How many of the pills fit on one line of the words tile, and whether the tiles stack, measured
 * from an unseen copy of the pills and labels, again on a resize and when the fonts are ready.
 */
function useLearnedFit(pills: readonly string[], labels: readonly string[]) {
  const card = useRef<HTMLDivElement>(null);
  const line = useRef<HTMLParagraphElement>(null);
  const measure = useRef<HTMLSpanElement>(null);
  const [fit, setFit] = useState({ pills: pills.length, stacked: false });
  const key = [...pills, "\u0000", ...labels].join("\u0001");
  useEffect(() => {
    const run = () => {
      const parts = [...(measure.current?.children ?? [])] as HTMLElement[];
      const widths = parts.map((p) => p.getBoundingClientRect().width);
      const cardWidth = card.current?.getBoundingClientRect().width ?? 0;
      const stacked = cardWidth > 0 && tilesStack(widths.slice(pills.length), cardWidth);
      const available = line.current?.parentElement?.getBoundingClientRect().width ?? 0;
      const shown = available > 0 ? pillsThatFit(widths.slice(0, pills.length), available) : pills.length;
      setFit((f) => (f.pills === shown && f.stacked === stacked ? f : { pills: shown, stacked }));
    };
    run();
    let live = true;
    void document.fonts?.ready.then(() => live && run());
    const observer = typeof ResizeObserver === "function" ? new ResizeObserver(run) : undefined;
    if (card.current) observer?.observe(card.current);
    return () => {
      live = false;
      observer?.disconnect();
    };
  }, [key]); // eslint-disable-line react-hooks/exhaustive-deps -- the measured texts are in the key
  return { card, line, measure, ...fit };
}

export function LearnedWordsCard({ learned }: { learned: YourVireth | undefined }) {
  const { t, i18n } = useTranslation();
  const [fresh, setFresh] = useState<string[]>([]);
  const [grown, setGrown] = useState(barAnimated);
  const frame = useRef(0);
  useEffect(() => {
    if (!learned) return;
    setFresh(newLearnedWords(learned, readSeen()));
    pageStorage()?.setItem(SEEN_KEY, JSON.stringify({ words: learned.words, latest: learned.latest }));
    if (barAnimated) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = requestAnimationFrame(() => {
        barAnimated = true;
        setGrown(true);
      });
    });
    return () => cancelAnimationFrame(frame.current);
  }, [learned]);
  const rate = learned ? rateTile(learned) : undefined;
  const latest = learned?.latest.slice(0, 3) ?? [];
  const wordsLabel = learned ? t("home.yourVireth.learned", { count: learned.words }) : "";
  const rateLabel = rate?.kind === "rate" ? t("home.yourVireth.rateLabel") : t("home.yourVireth.toGo", { count: rate?.left ?? 0 });
  const fit = useLearnedFit(latest, [wordsLabel, rateLabel]);
  if (!learned || !rate) return null;
  return (
    <div ref={fit.card} className={`home-card learned-card${fit.stacked ? " learned-stacked" : ""}`} data-testid="learned-card">
      <span ref={fit.measure} className="learned-measure" aria-hidden>
        {latest.map((w) => <span key={w} className="pill">{w}</span>)}
        {[wordsLabel, rateLabel].map((label, i) => <span key={`l${i}`} className="text-caption">{label}</span>)}
      </span>
      <p className="text-muted text-caption">{t("home.yourVireth.title")}</p>
      <div className="learned-tiles">
        <div className="learned-tile">
          {learned.words >= 1 ? (
            <>
              <p className="stats-figure-sm">{numberText(learned.words, i18n.language)} <span className="text-muted text-caption">{wordsLabel}</span></p>
              <p ref={fit.line} className="pills" data-testid="learned-pills">{latest.slice(0, fit.pills).map((w) => <span key={w} className={`pill${fresh.includes(w) ? " pill-new" : ""}`}>{w}</span>)}</p>
              <p className="text-muted text-caption">{t("home.yourVireth.wordsLine")}</p>
            </>
          ) : (
            <>
              <p className="stats-number">{t("home.yourVireth.teachTitle")}</p>
              <p className="text-muted text-caption">{t("home.yourVireth.teachLine")}</p>
            </>
          )}
          <Button variant="secondary" size="sm" onClick={() => navigationStore.getState().openDictionarySettings()}>{t("home.yourVireth.seeWords")}</Button>
        </div>
        <div className="learned-tile" data-testid="rate-tile">
          {rate.kind === "rate" ? (
            <>
              <p className="stats-figure-sm">{t("home.yourVireth.percent", { percent: numberText(rate.percent, i18n.language) })} <span className="text-muted text-caption">{t("home.yourVireth.rateLabel")}</span></p>
              <div className="rate-bar"><div style={{ width: `${(grown ? rate.fill : 0) * 100}%` }} /></div>
              <p className="text-muted text-caption">{t("home.yourVireth.rateLine", { n: rate.clean, m: rate.checked })}</p>
              {rate.before !== undefined && <p className="text-muted text-caption">{t("home.yourVireth.before", { percent: rate.before })}</p>}
            </>
          ) : (
            <>
              <p className="stats-figure-sm">{rate.left} <span className="text-muted text-caption">{t("home.yourVireth.toGo", { count: rate.left })}</span></p>
              <div className="rate-bar"><div style={{ width: `${(grown ? rate.fill : 0) * 100}%` }} /></div>
              <p className="text-muted text-caption">{t("home.yourVireth.toGoCaption", { m: rate.counted, total: rate.total })}</p>
              <p className="text-muted text-caption">{t("home.yourVireth.toGoLine")}</p>
            </>
          )}
        </div>
      </div>
    </div>
  );
}
