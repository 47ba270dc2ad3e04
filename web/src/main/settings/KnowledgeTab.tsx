// Settings > Knowledge: the verified facts that come with the application and the knowledge packs
// for offline answers, per language (installed: update, remove; available: download), following
// the download's progress events. One action runs at a time.
import { Library } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { commands, type CommandOutcome, type KnowledgeProgress, type KnowledgeStatus } from "../../bindings";
import { Button, SettingRow, SettingsGroup } from "../../controls";
import { useCoreEvent } from "../../foundation";
import { numberText } from "../../helpers";
import { knowledgeDate, languageName, megabytes, newerAvailable, progressPercent } from "./knowledgeStatus";

function Progress({ progress }: { progress: KnowledgeProgress }) {
  const { t, i18n } = useTranslation();
  const mb = (bytes: number) => numberText(megabytes(bytes), i18n.language);
  const percent = progressPercent(progress.done, progress.total);
  return (
    <div className="knowledge-progress" data-testid="knowledge-progress">
      <div className="progress-track" role="progressbar" aria-label={t("settings.knowledge.downloading")}
        aria-valuemin={0} aria-valuemax={100} aria-valuenow={Math.round(percent)}>
        <div className="progress-fill" style={{ width: `${percent}%` }} />
      </div>
      <span className="text-secondary">{t("settings.knowledge.amount", { done: mb(progress.done), total: mb(progress.total) })}</span>
    </div>
  );
}

export function KnowledgeTab() {
  const { t, i18n } = useTranslation();
  const [status, setStatus] = useState<KnowledgeStatus | null>(null);
  const [loaded, setLoaded] = useState(false);
  const [action, setAction] = useState<string>();
  const [error, setError] = useState<string>();
  const live = useRef(true);
  useEffect(() => () => void (live.current = false), []);

  const fetchStatus = useCallback(async () => {
    try {
      const next = await commands.knowledgeStatus();
      if (live.current) setStatus(next ?? null);
    } catch {
      if (live.current) setStatus(null);
    }
    if (live.current) setLoaded(true);
  }, []);
  useEffect(() => void fetchStatus(), [fetchStatus]);
  useCoreEvent("knowledge-progress", ({ payload }) => {
    setStatus((s) => (s ? { ...s, downloading: payload } : s));
    if (payload.total > 0 && payload.done >= payload.total) void fetchStatus();
  });

  const run = async (key: string, call: () => Promise<CommandOutcome<null>>) => {
    setAction(key);
    setError(undefined);
    try {
      const reply = await call();
      if (reply.status !== "ok") setError(t("settings.knowledge.failed"));
    } catch {
      setError(t("settings.knowledge.failed"));
    }
    if (!live.current) return;
    setAction(undefined);
    await fetchStatus();
  };

  const language = i18n.language;
  const date = (s: string) => knowledgeDate(s, language);
  const mb = (bytes: number) => numberText(megabytes(bytes), language);
  const packs = status?.packs ?? [];
  const installed = new Set(packs.map((p) => p.lang));
  const offered = (status?.available ?? []).filter((a) => !installed.has(a.lang));
  const downloading = status?.downloading ?? null;
  const locked = action !== undefined || downloading !== null;
  const progressOf = (lang: string) => (downloading && downloading.lang === lang ? <Progress progress={downloading} /> : undefined);
  const alert = error ?? (status?.lastError ? t("settings.knowledge.failed") : undefined);

  let facts: ReactNode = null;
  if (status?.factsBuilt) facts = t("settings.knowledge.facts.updated", { date: date(status.factsBuilt) });
  else if (loaded) facts = t("settings.knowledge.facts.none");

  return (
    <div className="settings-tab">
      <SettingsGroup title={t("settings.knowledge.title")} description={t("settings.knowledge.line")} icon={<Library size={16} aria-hidden />}>
        <SettingRow title={t("settings.knowledge.facts.title")} description={t("settings.knowledge.facts.description")} grouped>
          <span className="text-secondary" data-testid="knowledge-facts">{facts}</span>
        </SettingRow>
        {packs.map((pack) => (
          <SettingRow key={pack.lang} grouped title={
            <span data-testid="knowledge-pack">
              {t("settings.knowledge.pack.title", { language: languageName(pack.lang, language) })}
              <span className="setting-row-description">
                {t("settings.knowledge.pack.details", {
                  count: pack.articles, date: date(pack.built), size: mb(pack.sizeBytes), articles: numberText(pack.articles, language),
                })}
              </span>
            </span>
          }>
            {progressOf(pack.lang) ?? (
              <>
                {newerAvailable(pack, status?.available ?? []) && <span className="text-secondary">{t("settings.knowledge.pack.newer")}</span>}
                <Button size="sm" variant="secondary" disabled={locked} onClick={() => void run(`update-${pack.lang}`, commands.knowledgeUpdate)}>
                  {action === `update-${pack.lang}` ? t("settings.knowledge.pack.updating") : t("settings.knowledge.pack.update")}
                </Button>
                <Button size="sm" variant="danger-ghost" disabled={locked}
                  onClick={() => void run(`remove-${pack.lang}`, () => commands.knowledgeRemove(pack.lang))}>
                  {t("settings.knowledge.pack.remove")}
                </Button>
              </>
            )}
          </SettingRow>
        ))}
        {offered.map((pack) => (
          <SettingRow key={pack.lang} grouped title={
            <span data-testid="knowledge-available">
              {t("settings.knowledge.pack.title", { language: languageName(pack.lang, language) })}
              <span className="setting-row-description">
                {t("settings.knowledge.available.details", { date: date(pack.built), size: mb(pack.sizeBytes) })}
              </span>
            </span>
          }>
            {progressOf(pack.lang) ?? (
              <Button size="sm" disabled={locked} onClick={() => void run(`download-${pack.lang}`, () => commands.knowledgeDownload(pack.lang))}>
                {t("settings.knowledge.available.download", { size: mb(pack.sizeBytes) })}
              </Button>
            )}
          </SettingRow>
        ))}
        {loaded && packs.length === 0 && offered.length === 0 && (
          <p className="knowledge-empty text-secondary" data-testid="knowledge-empty">
            {status ? t("settings.knowledge.none") : t("settings.knowledge.notAvailable")}
          </p>
        )}
        {alert && <p role="alert" className="knowledge-error" data-testid="knowledge-error">{alert}</p>}
      </SettingsGroup>
    </div>
  );
}
