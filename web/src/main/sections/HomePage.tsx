// Home: the greeting, the first-use cards (Get started, the AI editor reminder, the talk tip, the
// language hint), the speech engine and mode cards, the dictation statistics and the latest
// three dictations, each kept current by the core's events.
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { DictationStats, HistoryEntry, YourVireth } from "../../bindings";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";
import { TaggedText, bindingDisplay, numberText, pageStorage } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { dayPeriod, greetingKey, greetingLine, msUntilNextPeriod, type DayPeriod } from "../home/greeting";
import {
  EditorReminderCard, EngineCard, FirstUseEmpty, GetStartedCard, LanguageHint, ModeCard, RecentList, ShortcutHintCard, TalkTipRow,
  getStartedView,
} from "../home/HomeCards";
import { EditorAhaCard, useEditorAha } from "../home/EditorAhaCard";
import { GivenBack, LearnedWordsCard, PeakHourCard, PeriodCards, StreakCard, WordsToday } from "../home/StatsCards";
import { chooseTip, isTipCode, localDay, tipFacts, type TipCode } from "../home/talkTip";
import "../home/home.css";

const LANGUAGE_HINT_KEY = "vireth.languageHintShown";
const TIP_DISMISSED_KEY = "vireth.talkTip.dismissed";

/** The period of the day, re-read half a second after each boundary and when the page is shown again. */
function usePeriod(): { period: DayPeriod; date: string } {
  const read = () => {
    const now = new Date();
    return { period: dayPeriod(now.getHours()), date: now.toDateString() };
  };
  const [value, setValue] = useState(read);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const arm = () => {
      timer = setTimeout(() => {
        setValue(read);
        arm();
      }, msUntilNextPeriod(new Date()));
    };
    arm();
    const onVisible = () => {
      if (document.visibilityState === "visible") setValue(read);
    };
    document.addEventListener("visibilitychange", onVisible);
    return () => {
      clearTimeout(timer);
      document.removeEventListener("visibilitychange", onVisible);
    };
  }, []);
  return value;
}

function useVisibleAndFocus(callback: () => void) {
  const latest = useRef(callback);
  latest.current = callback;
  useEffect(() => {
    const onVisible = () => document.visibilityState === "visible" && latest.current();
    const onFocus = () => latest.current();
    document.addEventListener("visibilitychange", onVisible);
    window.addEventListener("focus", onFocus);
    return () => {
      document.removeEventListener("visibilitychange", onVisible);
      window.removeEventListener("focus", onFocus);
    };
  }, []);
}

export function HomePage() {
  const { t, i18n } = useTranslation();
  const { settings, refreshSettings } = useSettings();
  const [stats, setStats] = useState<DictationStats | null>();
  const [learned, setLearned] = useState<YourVireth | null>();
  const [recent, setRecent] = useState<HistoryEntry[]>([]);
  // Why the statistics or the latest dictations could not be read; none once they were.
  const [readError, setReadError] = useState<string>();
  const [hintFlag, setHintFlag] = useState(false);
  const [replay, setReplay] = useState(0);
  const [reminder, setReminder] = useState(false);
  const [tip, setTip] = useState<TipCode>();
  const [languageHint, setLanguageHint] = useState(false);
  const [getStartedHidden, setGetStartedHidden] = useState(false);
  const { period, date } = usePeriod();
  const aha = useEditorAha();

  const loadStats = useCallback(() => {
    commands.getDictationStats().then((o) => {
      if (o.status !== "ok") {
        setReadError(o.error);
        return setStats((s) => s ?? null);
      }
      setReadError(undefined);
      setStats(o.data);
      setHintFlag(o.data.total_sessions < 5);
    }, (error) => {
      setReadError(String(error instanceof Error ? error.message : error));
      setStats((s) => s ?? null);
    });
  }, []);
  const loadLearned = useCallback(() => {
    commands.getYourVireth().then((o) => setLearned(o.status === "ok" ? o.data : (l) => l ?? null), () => setLearned((l) => l ?? null));
  }, []);
  const askReminder = useCallback(() => {
    commands.getEditorReminder().then((r) => setReminder(r.show), () => undefined);
  }, []);

  useEffect(() => {
    loadStats();
    loadLearned();
  }, [date, period, loadStats, loadLearned]);
  useEffect(() => {
    commands.getHistoryEntries(null, 3, null).then((o) => {
      if (o.status === "ok") setRecent(o.data.entries);
      else setReadError(o.error);
    }, (error) => setReadError(String(error instanceof Error ? error.message : error)));
    askReminder();
  }, [askReminder]);
  useVisibleAndFocus(() => {
    askReminder();
    void refreshSettings();
  });

  useCoreEvent("history-update-payload", ({ payload }) => {
    if (payload.action === "added") {
      setRecent((list) => [payload.entry, ...list.filter((e) => e.id !== payload.entry.id)].slice(0, 3));
      setReplay((n) => n + 1);
      loadStats();
    } else if (payload.action === "updated") {
      setRecent((list) => list.map((e) => (e.id === payload.entry.id ? payload.entry : e)));
    }
    loadLearned();
  });
  useCoreEvent("dictionary-changed", loadLearned);
  useCoreEvent("get-started-changed", () => void refreshSettings());
  useCoreEvent("editor-model-download-progress", askReminder);

  const getStarted = settings?.get_started;
  const view = getStartedHidden ? "hidden" : getStartedView(getStarted);
  const showingGetStarted = view !== "hidden";
  useEffect(() => {
    if (view === "allSet") void commands.getStartedMark("all_set_shown").catch(() => undefined);
  }, [view]);

  // The talk tip: once the settings are in, today's tip again, or the next one that applies.
  const tipChosen = useRef(false);
  useEffect(() => {
    if (!settings || tipChosen.current) return;
    tipChosen.current = true;
    const today = localDay(new Date());
    const shown = settings.talk_tips_shown ?? [];
    if (settings.talk_tip_last_day === today) {
      const last = shown[shown.length - 1];
      if (isTipCode(last) && pageStorage()?.getItem(TIP_DISMISSED_KEY) !== `${today}:${last}`) setTip(last);
      return;
    }
    commands.getHistoryEntries(null, 100, null).then((o) => {
      if (o.status !== "ok") throw new Error(o.error);
      const code = chooseTip(tipFacts(o.data.entries, (key) => pageStorage()?.getItem(key) ?? null), shown);
      if (!code) return;
      setTip(code);
      void commands.markTalkTipShown(code, today).catch(() => undefined);
    }).catch(() => console.warn("Talk tip: could not read History"));
  }, [settings]);

  const total = stats?.total_sessions ?? 0;
  useEffect(() => {
    if (total > 0 && !showingGetStarted && pageStorage()?.getItem(LANGUAGE_HINT_KEY) !== "1") {
      pageStorage()?.setItem(LANGUAGE_HINT_KEY, "1");
      setLanguageHint(true);
    }
  }, [total, showingGetStarted]);

  const shortcut = bindingDisplay(settings?.bindings["transcribe"]?.current_binding ?? "");
  const cycle = bindingDisplay(settings?.bindings["cycle_mode"]?.current_binding ?? "");
  const pushToTalk = settings?.push_to_talk ?? false;
  const greeting = greetingKey(period, settings?.updates_first_name);
  const line = stats !== undefined && learned !== undefined ? greetingLine(stats, learned) : undefined;
  const number = (n: number) => numberText(n, i18n.language);
  const showHint = hintFlag && !showingGetStarted;

  return (
    <section className="section-page home-page" data-testid="home-page">
      <header className="home-greeting">
        <h1 className="page-title" data-testid="greeting">{t(greeting.key, { name: greeting.name })}</h1>
        <p className="text-secondary" data-testid="greeting-line">
          {line?.kind === "wordsToday" && (
            <>
              {t("home.greeting.line.wordsToday", { count: line.words, words: number(line.words) })}
              {line.minutes !== undefined && ` ${t("home.greeting.line.typingSkipped", { count: line.minutes, minutes: number(line.minutes) })}`}
            </>
          )}
          {line?.kind === "streak" && t("home.greeting.line.streak", { count: line.days, days: number(line.days) })}
          {line?.kind === "noFixes" && t("home.greeting.line.noFixes", { percent: number(line.percent) })}
          {line?.kind === "knownWords" && t("home.greeting.line.knownWords", { count: line.words, words: number(line.words) })}
          {line?.kind === "ready" && (
            <span data-testid="shortcut-line"><TaggedText t={t} k="home.greeting.line.ready" values={{ shortcut }} /></span>
          )}
        </p>
      </header>
      {aha.showing && <EditorAhaCard shortcut={shortcut} onDismiss={aha.dismiss} onSucceeded={aha.markSucceeded} />}
      {showingGetStarted && getStarted && (
        <GetStartedCard state={getStarted} view={view} transcribe={shortcut} cycle={cycle} pushToTalk={pushToTalk}
          bindings={{ transcribe: settings?.bindings["transcribe"]?.current_binding, cycle_mode: settings?.bindings["cycle_mode"]?.current_binding }} onDismiss={() => {
          setGetStartedHidden(true);
          void commands.getStartedMark("dismissed").catch(() => undefined).finally(() => void refreshSettings());
        }} />
      )}
      <LearnedWordsCard learned={learned ?? undefined} />
      {reminder && <EditorReminderCard onSnooze={() => void commands.snoozeEditorReminder().catch(() => undefined).finally(askReminder)} />}
      {tip && <TalkTipRow code={tip} onDismiss={() => {
        pageStorage()?.setItem(TIP_DISMISSED_KEY, `${localDay(new Date())}:${tip}`);
        setTip(undefined);
      }} />}
      {languageHint && <LanguageHint onDismiss={() => setLanguageHint(false)} />}
      <div className={`home-row${showHint ? " home-row-3" : ""}`}>
        <EngineCard />
        <ModeCard />
        {showHint && <ShortcutHintCard shortcut={shortcut} pushToTalk={pushToTalk} />}
      </div>
      {readError !== undefined && (
        <p className="home-card home-error" role="alert" data-testid="home-error">{t("home.stats.loadFailed", { error: readError })}</p>
      )}
      {stats && total > 0 && (
        <>
          <div className="stats-grid">
            <WordsToday stats={stats} shortcut={shortcut} pushToTalk={pushToTalk} replay={replay} />
            <PeriodCards stats={stats} />
            <GivenBack stats={stats} />
            <StreakCard stats={stats} />
            {total >= 5 && <PeakHourCard stats={stats} />}
          </div>
          <RecentList entries={recent} prompts={settings?.post_process_prompts ?? []} shortcut={shortcut} pushToTalk={pushToTalk} />
        </>
      )}
      {stats && total === 0 && <StreakCard stats={stats} />}
      {stats && total === 0 && !showingGetStarted && readError === undefined && <FirstUseEmpty shortcut={shortcut} pushToTalk={pushToTalk} />}
    </section>
  );
}
