// History: every dictation and everything Vireth wrote or answered, newest first, in pages of
// 30 with endless scrolling; searched (accents and case folded, matches marked), filtered by
// kind, and kept current by the core's change event.
import { FolderOpen, Loader2, Search, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { HistoryEntry } from "../../bindings";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";
import { navigationStore, pageStorage, showToast, useNavigation } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { entryVersions, highlightWords, initialVersion } from "./entryText";
import { AssistantCard, DictationCard, hasModeBadge, type CardActions, type RerunState } from "./HistoryCards";
import "../home/home.css";
import "./history.css";

export const KINDS = ["all", "dictations", "written", "answers"] as const;
export type Kind = (typeof KINDS)[number];
const PAGE = 30;
const BADGE_USED_KEY = "vireth.historyBadgeUsed";
const BADGE_DISMISSALS_KEY = "vireth.historyBadgeHintDismissals";

// The search to go back to after a visit to Modes from a mode badge.
let queryToRestore: string | undefined;

const isAssistant = (entry: HistoryEntry) => entry.origin === "written" || entry.origin === "answer" || entry.origin === "screen";

/** The message of a refused re-run as the card shows it. */
export function rerunMessage(t: (key: string, options?: Record<string, unknown>) => string, message: string): string {
  const prefix = "ai_editor_unavailable:";
  if (!message.startsWith(prefix)) return message;
  const reason = message.slice(prefix.length).trim();
  return t(`settings.history.rerunEditor.${reason}`, { defaultValue: "" });
}

export function HistoryPage() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const prompts = settings?.post_process_prompts ?? [];
  const pending = useNavigation((s) => s.pendingHistoryEntryId);
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [audio, setAudio] = useState<Record<string, boolean>>({});
  const [lengths, setLengths] = useState<Record<number, number>>({});
  const [loading, setLoading] = useState(true);
  // Why the first page could not be read; none once a page came.
  const [loadError, setLoadError] = useState<string>();
  const [hasMore, setHasMore] = useState(false);
  const [typed, setTyped] = useState("");
  const [query, setQuery] = useState("");
  const [kind, setKind] = useState<Kind>("all");
  const [searching, setSearching] = useState(false);
  const [restore, setRestore] = useState<string>();
  const [ringed, setRinged] = useState<number>();
  const [rerun, setRerun] = useState<RerunState>();
  const [busy, setBusy] = useState<Record<number, number | null>>({});
  const [hint, setHint] = useState<boolean>();
  const generation = useRef(0);
  const inFlight = useRef(false);
  const firstDone = useRef(false);
  const search = useRef<HTMLInputElement>(null);
  const marker = useRef<HTMLDivElement>(null);
  const state = useRef({ entries, hasMore, loading, query, kind });
  state.current = { entries, hasMore, loading, query, kind };

  const loadPage = useCallback(async (cursor: number | null): Promise<HistoryEntry[] | undefined> => {
    if (cursor !== null && inFlight.current) return undefined;
    inFlight.current = true;
    const mine = generation.current;
    if (cursor === null && !firstDone.current) setLoading(true);
    const { query: q, kind: k } = state.current;
    try {
      const outcome = k === "all" ? await commands.getHistoryEntries(cursor, PAGE, q || null)
        : await commands.getHistoryEntriesByKind(cursor, PAGE, q || null, k);
      if (mine !== generation.current) return undefined;
      if (outcome.status !== "ok") throw outcome.error;
      setLoadError(undefined);
      const page = outcome.data.entries;
      setEntries((old) => (cursor === null ? page : [...old, ...page]));
      setHasMore(outcome.data.has_more);
      const names = page.map((e) => e.file_name).filter(Boolean);
      commands.existingAudioFiles(names).then((o) => {
        if (o.status !== "ok") return;
        const found = new Set(o.data);
        setAudio((old) => ({ ...old, ...Object.fromEntries(names.map((n) => [n, found.has(n)])) }));
      }, () => undefined);
      commands.storedRecordingLengths(page.map((e) => e.id)).then((o) => {
        if (o.status === "ok") setLengths((old) => ({ ...old, ...Object.fromEntries(o.data.map((l) => [l.id, l.duration_ms])) }));
      }, () => undefined);
      return page;
    } catch (error) {
      console.error("Failed to load history entries:", error);
      // A page that cannot be read says so instead of showing an empty history.
      if (cursor === null && mine === generation.current) setLoadError(String(error instanceof Error ? error.message : error));
      return undefined;
    } finally {
      if (mine === generation.current) {
        inFlight.current = false;
        firstDone.current = true;
        setLoading(false);
        setSearching(false);
      }
    }
  }, []);

  // Opening History marks the Get started item once per visit.
  useEffect(() => {
    void commands.getStartedMark("opened_history").catch(() => undefined);
  }, []);

  // The typed text is committed 200 ms after the last keystroke.
  useEffect(() => {
    const timer = setTimeout(() => {
      setQuery(typed.trim() ? typed : "");
      if (typed.trim()) setRestore(undefined);
    }, 200);
    return () => clearTimeout(timer);
  }, [typed]);

  const firstLoad = useRef(true);
  useEffect(() => {
    if (!firstLoad.current) {
      generation.current += 1;
      inFlight.current = false;
      setEntries([]);
      setSearching(true);
    }
    firstLoad.current = false;
    void loadPage(null);
  }, [query, kind, loadPage]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "f") {
        e.preventDefault();
        search.current?.focus();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  // Endless scrolling.
  useEffect(() => {
    const target = marker.current;
    if (!target || typeof IntersectionObserver === "undefined") return;
    const observer = new IntersectionObserver((seen) => {
      const s = state.current;
      if (seen.some((e) => e.isIntersecting) && !s.loading && s.hasMore && s.entries.length) void loadPage(s.entries[s.entries.length - 1].id);
    });
    observer.observe(target);
    return () => observer.disconnect();
  }, [loadPage, entries.length]);

  useCoreEvent("history-update-payload", ({ payload }) => {
    if (payload.action === "added" && !state.current.query) {
      setEntries((list) => [payload.entry, ...list.filter((e) => e.id !== payload.entry.id)]);
      setAudio((old) => ({ ...old, [payload.entry.file_name]: true }));
      commands.storedRecordingLengths([payload.entry.id]).then((o) => {
        if (o.status === "ok") setLengths((old) => ({ ...old, ...Object.fromEntries(o.data.map((l) => [l.id, l.duration_ms])) }));
      }, () => undefined);
    } else if (payload.action === "updated") {
      setEntries((list) => list.map((e) => (e.id === payload.entry.id ? payload.entry : e)));
    }
  });
  useCoreEvent<{ key: string; percent: number }>("decode-progress", ({ payload }) => {
    const id = Number(payload?.key?.startsWith("retry:") ? payload.key.slice(6) : NaN);
    if (Number.isFinite(id)) setBusy((old) => (id in old ? { ...old, [id]: Math.round(payload.percent) } : old));
  });

  const clearSearch = () => {
    setTyped("");
    setQuery("");
    setRestore(undefined);
  };

  const runRerun = useCallback(async (entry: HistoryEntry) => {
    setRerun({ id: entry.id, state: "running" });
    try {
      const outcome = await commands.reprocessHistoryEntry(entry.id);
      if (outcome.status !== "ok") return setRerun({ id: entry.id, state: "error", message: rerunMessage(t, outcome.error) });
      const before: HistoryEntry | undefined = entry;
      setEntries((list) => list.map((e) => (e.id === entry.id ? outcome.data : e)));
      const shown = (e: HistoryEntry) => entryVersions(e)[0].text;
      const changed = !before || shown(before) !== shown(outcome.data) || before.post_process_prompt_id !== outcome.data.post_process_prompt_id;
      setRerun(changed ? undefined : { id: entry.id, state: "unchanged" });
    } catch (error) {
      setRerun({ id: entry.id, state: "error", message: String(error instanceof Error ? error.message : error) });
    }
  }, [t]);

  // A pending entry from Modes: find it (loading at most 20 more pages), bring it into view and re-run it.
  const jumping = useRef(false);
  useEffect(() => {
    if (pending === undefined || jumping.current) return;
    if (queryToRestore !== undefined) {
      setRestore(queryToRestore);
      queryToRestore = undefined;
    }
    if (state.current.query) {
      setRestore(state.current.query);
      clearSearch();
      return;
    }
    if (loading || searching) return;
    jumping.current = true;
    navigationStore.getState().setPendingHistoryEntry(undefined);
    void (async () => {
      let list = state.current.entries;
      let more = state.current.hasMore;
      for (let pages = 0; !list.some((e) => e.id === pending) && more && pages < 20; pages++) {
        const last = list[list.length - 1];
        if (!last || last.id < pending) break;
        const page = await loadPage(last.id);
        if (!page || page.length === 0) break;
        list = [...list, ...page];
        more = state.current.hasMore;
        if (page[page.length - 1].id < pending) break;
      }
      jumping.current = false;
      const entry = list.find((e) => e.id === pending);
      if (!entry) {
        showToast("error", t("settings.history.notFound"));
        return;
      }
      requestAnimationFrame(() => requestAnimationFrame(() => {
        document.querySelector(`[data-testid="history-card"][data-id="${entry.id}"]`)?.scrollIntoView?.({ behavior: "smooth", block: "center" });
      }));
      setRinged(entry.id);
      setTimeout(() => setRinged((id) => (id === entry.id ? undefined : id)), 4000);
      void runRerun(entry);
    })();
  }, [pending, loading, searching, loadPage, runRerun, t]);

  const actions: CardActions = {
    toggleSaved: (entry) => {
      const flip = () => setEntries((list) => list.map((e) => (e.id === entry.id ? { ...e, saved: !e.saved } : e)));
      flip();
      commands.toggleHistoryEntrySaved(entry.id).then((o) => o.status !== "ok" && flip(), (error) => {
        console.error("Failed to toggle saved status:", error);
        flip();
      });
    },
    remove: (entry) => {
      setEntries((list) => list.filter((e) => e.id !== entry.id));
      commands.deleteHistoryEntry(entry.id).then((o) => o.status !== "ok" && void loadPage(null), () => void loadPage(null));
    },
    retry: (entry) => {
      setBusy((old) => ({ ...old, [entry.id]: null }));
      const fail = () => showToast("error", t("settings.history.retryFailed"));
      commands.retryHistoryEntryTranscription(entry.id).then((o) => o.status !== "ok" && fail(), fail).finally(() =>
        setBusy((old) => Object.fromEntries(Object.entries(old).filter(([id]) => Number(id) !== entry.id))));
    },
    rerun: (entry) => void runRerun(entry),
    chooseMode: (entry) => {
      pageStorage()?.setItem(BADGE_USED_KEY, "1");
      queryToRestore = state.current.query || undefined;
      navigationStore.getState().setPendingHistoryEntry(entry.id);
      navigationStore.getState().setSection("modes");
    },
  };

  // The badge hint, decided the first time the list holds an entry with a mode badge.
  useEffect(() => {
    if (hint !== undefined || !entries.some(hasModeBadge)) return;
    setHint(pageStorage()?.getItem(BADGE_USED_KEY) !== "1" && Number(pageStorage()?.getItem(BADGE_DISMISSALS_KEY) ?? 0) < 3);
  }, [entries, hint]);

  const words = highlightWords(query);
  const showTools = entries.length > 0 || Boolean(query) || Boolean(typed) || loading || kind !== "all";
  return (
    <section className="section-page history-page" data-testid="history-page">
      <div className="card-title-row">
        <h1 className="page-title">{t("settings.history.title")}</h1>
        <button type="button" className="btn btn-secondary btn-sm push-end" onClick={() => void commands.openRecordingsFolder().then(
          (o) => o.status !== "ok" && console.error("Failed to open recordings folder:", o.error),
          (error) => console.error("Failed to open recordings folder:", error))}>
          <FolderOpen size={13} aria-hidden /> {t("settings.history.openFolder")}
        </button>
      </div>
      <div className="history-panel">
        {showTools && (
          <div className="history-tools">
            <div className="search-field">
              {searching ? <Loader2 size={14} className="spin" aria-hidden /> : <Search size={14} aria-hidden />}
              <input ref={search} type="search" value={typed} placeholder={t("settings.history.searchPlaceholder")} aria-label={t("settings.history.searchLabel")}
                data-testid="history-search" onChange={(e) => setTyped(e.target.value)} onKeyDown={(e) => e.key === "Escape" && clearSearch()} />
              {typed && (
                <button type="button" className="icon-button" aria-label={t("settings.history.searchClear")} onClick={() => {
                  clearSearch();
                  search.current?.focus();
                }}><X size={14} /></button>
              )}
            </div>
            <div role="group" aria-label={t("settings.history.filter.label")} className="kind-chips">
              {KINDS.map((k) => (
                <button key={k} type="button" aria-pressed={k === kind} className={`chip${k === kind ? " chip-on" : ""}`} data-kind={k}
                  onClick={() => setKind(k)}>{t(`settings.history.filter.${k}`)}</button>
              ))}
            </div>
            {restore && !typed && (
              <button type="button" className="link-button text-caption" onClick={() => setTyped(restore)}>{t("settings.history.backToResults")} “{restore}”</button>
            )}
          </div>
        )}
        {query && entries.length > 0 && (
          <p className="text-muted text-caption" data-testid="history-count">
            {t(hasMore ? "settings.history.searchCountMore" : "settings.history.searchCount", { count: entries.length })}
          </p>
        )}
        {loading ? <p className="text-muted">{t("settings.history.loading")}</p>
          : loadError !== undefined && entries.length === 0 ? (
            <div className="history-empty history-error" role="alert" data-testid="history-error">
              <p>{t("settings.history.loadFailed", { error: loadError })}</p>
              <button type="button" className="btn btn-secondary btn-sm" onClick={() => void loadPage(null)}>{t("settings.history.loadRetry")}</button>
            </div>
          ) : entries.length === 0 && query ? (
            <div className="history-empty"><p>{t("settings.history.noMatches")} “{query}”.</p><button type="button" className="btn btn-secondary btn-sm" onClick={clearSearch}>{t("settings.history.searchClear")}</button></div>
          ) : entries.length === 0 ? <p className="text-muted" data-testid="history-empty">{t("settings.history.empty")}</p>
          : (
            <>
              {hint && !query && (
                <div className="home-card tip-row" data-testid="badge-hint">
                  <p>{t("settings.history.badgeHint")}</p>
                  <button type="button" className="btn btn-secondary btn-sm" onClick={() => {
                    pageStorage()?.setItem(BADGE_DISMISSALS_KEY, String(Number(pageStorage()?.getItem(BADGE_DISMISSALS_KEY) ?? 0) + 1));
                    setHint(false);
                  }}>{t("settings.history.badgeHintDismiss")}</button>
                </div>
              )}
              {entries.map((entry) => isAssistant(entry) ? (
                <AssistantCard key={entry.id} entry={entry} words={words} onDelete={() => actions.remove(entry)} />
              ) : (
                <DictationCard key={entry.id} entry={entry} words={words} initial={initialVersion(entryVersions(entry), words)} prompts={prompts}
                  audio={entry.file_name ? audio[entry.file_name] : false} storedMs={lengths[entry.id]} busy={entry.id in busy} percent={busy[entry.id] ?? undefined}
                  rerun={rerun?.id === entry.id ? rerun : undefined} ringed={ringed === entry.id} actions={actions} />
              ))}
            </>
          )}
        <div ref={marker} className="scroll-marker" aria-hidden />
      </div>
    </section>
  );
}
