// The speech engine: the download card of one engine (shared with the Language tab) and the
// Advanced tab's chooser between Automatic, the four engines and the models the user added to the
// models folder.
import { ChevronDown } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { Button, clampPercent, SettingsGroup } from "../../controls";
import { downloadSecondsLeft, isNoDownloadSource, platform, sizeText, sizeTextOfBytes } from "../../helpers";
import { modelStore } from "../../stores/modelStore";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";
import { dictationLanguage } from "../onboarding/languageList";
import { automaticEngine, choiceInUse, ENGINES, engineInUse, hasDownloadSource, isAvailable, MAKE_RUN_MODEL, modelOf, supports } from "../onboarding/engines";
import { ModelsFolderButton } from "../NoDownloadSource";

type T = (key: string, options?: Record<string, unknown>) => string;

/** The time left of a download as text, or undefined when it is not known. */
export function timeLeftText(t: T, seconds: number | undefined): string | undefined {
  if (seconds === undefined) return undefined;
  if (seconds < 60) return t("modelSelector.timeLeftUnderMinute");
  const minutes = Math.ceil(seconds / 60);
  if (minutes < 60) return t("modelSelector.timeLeftMinutes", { minutes });
  return t("modelSelector.timeLeftHours", { hours: Math.floor(minutes / 60), minutes: minutes % 60 });
}

export function EngineDownloadCard({ engine, lead }: { engine: string | undefined; lead?: string }) {
  const { t } = useTranslation();
  const m = useStore(modelStore);
  const model = engine ? modelOf(m.models, engine) : undefined;
  if (!model || model.is_downloaded) return null;
  const id = model.id;
  let body;
  if (m.verifyingModels.has(id)) {
    body = <div className="engine-card-line"><span className="spinner" aria-hidden /> {t("modelSelector.verifyingGeneric")}</div>;
  } else if (m.downloadingModels.has(id)) {
    const p = m.downloadProgress.get(id);
    const speed = m.downloadStats.get(id)?.speed;
    const percent = clampPercent(p?.percentage ?? 0);
    const parts = [
      p && p.total > 0
        ? t("modelSelector.downloadedOf", { downloaded: sizeTextOfBytes(p.downloaded), total: sizeTextOfBytes(p.total) })
        : t("modelSelector.downloading", { percentage: Math.round(percent) }),
      timeLeftText(t, p ? downloadSecondsLeft(p.downloaded, p.total, speed) : undefined),
      speed && speed > 0 ? t("modelSelector.downloadSpeed", { speed: speed.toFixed(1) }) : undefined,
    ].filter(Boolean);
    body = (
      <>
        <div className="progress-track wide" role="progressbar" aria-valuenow={percent} aria-valuemin={0} aria-valuemax={100}>
          <div className="progress-fill" style={{ width: `${percent}%` }} />
        </div>
        <div className="engine-card-line">
          <span className="text-muted">{parts.join(" · ")}</span>
          <Button variant="secondary" size="sm" aria-label={t("modelSelector.cancelDownload")}
            onClick={() => void modelStore.getState().cancelDownload(id)}>
            {t("modelSelector.cancel")}
          </Button>
        </div>
      </>
    );
  } else {
    const failed = m.failedDownloads.has(id);
    const sourceless = failed && isNoDownloadSource(m.failureCodes.get(id));
    body = sourceless ? (
      <div className="engine-card-line">
        <span className="text-muted" data-testid="no-download-source">{t("modelSelector.noDownloadSourceShort")}</span>
        <ModelsFolderButton size="sm" />
      </div>
    ) : (
      <div className="engine-card-line">
        <span className="text-muted">
          {failed ? t("modelSelector.downloadInterruptedShort") : t("engine.downloadSize", { size: sizeText(model.size_mb) })}
        </span>
        <Button size="sm" onClick={() => void modelStore.getState().downloadModel(id)}>
          {failed ? t("modelSelector.tryAgain") : t("engine.download")}
        </Button>
      </div>
    );
  }
  return (
    <div className="engine-card" data-testid={`engine-card-${engine}`}>
      {lead && <div className="engine-card-lead">{lead}</div>}
      {body}
      <div className="engine-card-line text-muted">{t("modelSelector.offlineAfterDownload")}</div>
    </div>
  );
}

/**
 * The models the user put into the models folder, each a choice of its own. The folder is looked
 * at again when the chooser opens, so that a file added while Vireth runs is offered too.
 */
function AddedEngines({ choice, selected, busy }: { choice: string; selected: string | undefined; busy: boolean }) {
  const { t } = useTranslation();
  const models = useStore(modelStore, (s) => s.models);
  const [switching, setSwitching] = useState<string | undefined>();
  const [refused, setRefused] = useState<string | undefined>();
  useEffect(() => {
    void modelStore.getState().rescanLocalModels();
  }, []);
  const added = models.filter((m) => m.is_custom && m.is_downloaded);
  if (added.length === 0) return null;
  const choose = async (id: string) => {
    if (choice === "custom" && id === selected) return;
    setSwitching(id);
    setRefused(undefined);
    if (await modelStore.getState().selectModel(id)) await settingsStore.getState().refreshSettings();
    else setRefused(modelStore.getState().error);
    setSwitching(undefined);
  };
  return (
    <div className="engine-added" data-testid="engine-custom">
      <span className="engine-choice-label">{t("engine.added.title")}</span>
      {added.map((model) => {
        const checked = switching ? switching === model.id : choice === "custom" && selected === model.id;
        return (
          <label key={model.id} className={`engine-choice ${checked ? "selected" : ""}`.trim()}>
            <input type="radio" name="speech-engine" value={model.id} checked={checked} disabled={busy || switching !== undefined}
              onChange={() => void choose(model.id)} />
            <span className="engine-choice-text">
              <span className="engine-choice-label">{model.name}</span>
              <span className="text-muted">{t(model.filename === MAKE_RUN_MODEL ? "engine.added.descriptionMakeRun" : "engine.added.description", { file: model.filename })}</span>
            </span>
          </label>
        );
      })}
      {refused && <span className="engine-warning" role="alert">{refused}</span>}
    </div>
  );
}

/**
 * What the core said when it refused a choice: for an engine this build cannot download, that it
 * is not in this build and where a model file goes instead; any other refusal in its own words.
 */
function RefusedChoice({ engine, text }: { engine: string; text: string }) {
  const { t } = useTranslation();
  const missing = isNoDownloadSource(text);
  return (
    <div className="engine-card" data-testid="engine-refused">
      <p className="engine-warning" role="alert">{missing ? t("engine.notInThisBuild", { engine: t(`engine.${engine}.label`) }) : text}</p>
      {missing && <div className="engine-card-line"><ModelsFolderButton size="sm" /></div>}
    </div>
  );
}

/**
 * What choosing Automatic did while a model the user added is in use and the engine Automatic
 * picks is not on disk: the choice is saved and the model in use stays. Said where it was clicked,
 * with the way to the engine: its download, or the models folder when this copy has none.
 */
function AutomaticKeeps({ engine, language, model }: { engine: string; language: string; model: string }) {
  const { t } = useTranslation();
  const pick = modelOf(useStore(modelStore, (s) => s.models), engine);
  return (
    <div className="engine-card" data-testid="engine-automatic-keeps">
      <p className="engine-card-line" role="status">
        {t("engine.automatic.keeps", { engine: t(`engine.${engine}.label`), language, model })}
      </p>
      {pick && hasDownloadSource(pick) ? <EngineDownloadCard engine={engine} /> : <div className="engine-card-line"><ModelsFolderButton size="sm" /></div>}
    </div>
  );
}

export function EngineChooser() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const models = useStore(modelStore, (s) => s.models);
  const choice = choiceInUse(models, settings?.speech_engine, settings?.selected_model);
  const stored = settings?.selected_language ?? "en";
  const automatic = choice === "automatic";
  const servedLanguage = stored === "auto" && automaticEngine(models, stored) === "english" ? "en" : stored;
  const named = dictationLanguage(servedLanguage)?.name ?? t("language.yourLanguage");
  const inUse = engineInUse(models, choice, stored);
  // A model the user added is in use, and the engine Automatic picks is not on disk: Automatic
  // would keep that model, and says so.
  const pick = automaticEngine(models, stored);
  const added = choice === "custom" ? models.find((m) => m.id === settings?.selected_model) : undefined;
  const fallsBackTo = added && !modelOf(models, pick)?.is_downloaded ? added.name : undefined;
  const [kept, setKept] = useState(false);
  const [open, setOpen] = useState(!automatic);
  useEffect(() => {
    if (choice !== "automatic") setOpen(true);
  }, [choice]);
  const busy = isUpdating("speech_engine");
  const [refused, setRefused] = useState<{ engine: string; text: string } | undefined>();
  const choose = async (value: string) => {
    if (value === choice) return;
    setRefused(undefined);
    setKept(false);
    const keeps = value === "automatic" && fallsBackTo !== undefined;
    const refusal = await updateSetting("speech_engine", value);
    if (refusal !== undefined) setRefused({ engine: value, text: refusal });
    else setKept(keeps);
  };
  const soon = platform() === "windows" ? t("modelSelector.comingSoonWindows") : t("modelSelector.comingSoon");
  return (
    <SettingsGroup title={t("engine.title")}>
      <div role="radiogroup" aria-label={t("engine.title")} className="engine-chooser">
        <label className={`engine-choice highlighted ${automatic ? "selected" : ""}`.trim()}>
          <input type="radio" name="speech-engine" value="automatic" checked={automatic} disabled={busy} onChange={() => void choose("automatic")} />
          <span className="engine-choice-text">
            <span className="engine-choice-label">
              {t("engine.automatic.label")} <span className="badge">{t("engine.recommended")}</span>
            </span>
            <span className="text-muted">
              {automatic
                ? t("engine.automatic.nowUsing", { language: named })
                : fallsBackTo
                  ? t("engine.automatic.fallsBack", { engine: t(`engine.${pick}.label`), language: named, model: fallsBackTo })
                  : t("engine.automatic.description")}
            </span>
          </span>
        </label>
        {automatic && <EngineDownloadCard engine={inUse} />}
        {kept && fallsBackTo && <AutomaticKeeps engine={pick} language={named} model={fallsBackTo} />}
        {refused?.engine === "automatic" && <RefusedChoice {...refused} />}
        <button type="button" className="engine-expander" aria-expanded={open} onClick={() => setOpen(!open)}>
          <span>
            <span className="engine-choice-label">{t("engine.chooseYourself")}</span>
            <span className="text-muted">{t("engine.chooseYourselfHint")}</span>
          </span>
          <ChevronDown size={16} className={open ? "dropdown-chevron open" : "dropdown-chevron"} aria-hidden />
        </button>
        {open && (
          <div className="engine-list">
            {ENGINES.map((engine) => {
              const available = isAvailable(models, engine);
              const selected = choice === engine;
              return (
                <div key={engine}>
                  <label className={`engine-choice ${selected ? "selected" : ""} ${available ? "" : "disabled"}`.trim()}>
                    <input type="radio" name="speech-engine" value={engine} checked={selected} disabled={busy || !available}
                      onChange={() => void choose(engine)} />
                    <span className="engine-choice-text">
                      <span className="engine-choice-label">
                        {t(`engine.${engine}.label`)} {!available && <span className="badge">{soon}</span>}
                      </span>
                      <span className="text-muted">{t(`engine.${engine}.description`)}</span>
                      {selected && !supports(models, engine, stored) && (
                        <span className="engine-warning">{t("engine.doesNotUnderstand", { language: named })}</span>
                      )}
                    </span>
                  </label>
                  {selected && <EngineDownloadCard engine={engine} />}
                  {refused?.engine === engine && <RefusedChoice {...refused} />}
                </div>
              );
            })}
            <AddedEngines choice={choice} selected={settings?.selected_model} busy={busy} />
            <p className="text-muted">{t("settings.models.moreComing")}</p>
          </div>
        )}
      </div>
    </SettingsGroup>
  );
}
