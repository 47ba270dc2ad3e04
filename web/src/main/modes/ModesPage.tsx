// Modes: the built-in AI editing modes as cards, the selected one described, whether AI editing
// can run here, and the mode used most; also where History sends the user to pick a mode for
// re-running one transcript.
import { Brain, Briefcase, Code, ListChecks, Lock, Mail, MessageCircle, Mic, Scale, Shield, Sparkles, Stethoscope, Wand2 } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import type { EditorReminder, HistoryEntry, LLMPrompt } from "../../bindings";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";
import { navigationStore, useNavigation } from "../../helpers";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";
import { AiStatusLineView, aiStatusLine, useAiModesStatus } from "./aiStatus";
import { mostUsedMode } from "./mostUsed";
import "../home/home.css";
import "./modes.css";

const ICONS: Record<string, typeof Mic> = {
  mode_raw: Mic, default_improve_transcriptions: Sparkles, mode_professional: Briefcase, mode_message: MessageCircle, mode_email: Mail,
  mode_code: Code, mode_note: ListChecks, mode_braindump: Brain, mode_medical: Stethoscope, mode_legal: Scale,
};

const usesLlm = (mode: LLMPrompt) => mode.uses_llm !== false;
const KEY = "post_process_selected_prompt_id";

export function ModesPage() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const pending = useNavigation((s) => s.pendingHistoryEntryId);
  const block = useAiModesStatus(2000);
  const [reminder, setReminder] = useState<EditorReminder>();
  const [entries, setEntries] = useState<HistoryEntry[]>([]);
  const [error, setError] = useState(false);
  const askReminder = () => void commands.getEditorReminder().then(setReminder, () => undefined);
  useEffect(() => {
    commands.getHistoryEntries(null, 240, null).then((o) => o.status === "ok" && setEntries(o.data.entries), () => undefined);
    askReminder();
    window.addEventListener("focus", askReminder);
    return () => window.removeEventListener("focus", askReminder);
  }, []);
  useCoreEvent("editor-model-download-progress", askReminder);
  useCoreEvent("ai-editor-ready", askReminder);

  const prompts = settings?.post_process_prompts ?? [];
  const builtins = prompts.filter((p) => p.is_builtin);
  const selectedId = settings?.post_process_selected_prompt_id ?? "";
  const selected = builtins.find((p) => p.id === selectedId);
  const applies = reminder?.applies ?? false;
  const tooSlow = block?.kind === "too_slow" && !applies;
  const writing = isUpdating(KEY);
  const most = mostUsedMode(entries, prompts);

  const choose = async (mode: LLMPrompt) => {
    if (applies && usesLlm(mode)) return navigationStore.getState().openAiEditingSettings();
    setError(false);
    await updateSetting(KEY, mode.id);
    if (navigationStore.getState().pendingHistoryEntryId === undefined) return;
    if (settingsStore.getState().settings?.post_process_selected_prompt_id !== mode.id) return setError(true);
    navigationStore.getState().setSection("history");
  };

  return (
    <section className="section-page modes-page" data-testid="modes-page">
      {pending !== undefined && (
        <div className="home-card rerun-banner" data-testid="rerun-banner">
          <div>
            <p className="welcome-heading">{t("modes.reRunBannerTitle")}</p>
            <p className="text-secondary text-caption">{t("modes.reRunBannerSubtitle")}</p>
          </div>
          <button type="button" className="btn btn-secondary btn-sm" onClick={() => {
            navigationStore.getState().setPendingHistoryEntry(undefined);
            navigationStore.getState().setSection("history");
          }}>{t("modes.cancel")}</button>
        </div>
      )}
      <header>
        <h1 className="page-title">{t("modes.title")}</h1>
        <p className="text-secondary">{t("modes.subtitle")}</p>
      </header>
      {error && <p role="alert" className="history-notice-error" data-testid="modes-error">{t("modes.reRunSelectFailed")}</p>}
      {builtins.length === 0 ? <p className="text-muted">{t("modes.empty")}</p> : (
        <section className="modes-section">
          <h2 className="section-heading">{t("modes.builtinSection")}</h2>
          {tooSlow ? (
            <p className="ai-status-line text-caption">{t("modes.aiStatus.offTooSlow")}{" "}
              <a href="#" className="link" onClick={(e) => {
                e.preventDefault();
                navigationStore.getState().openAiEditingSettings();
              }}>{t("settings.advanced.aiEditingOnSlow.label")}</a>
            </p>
          ) : selected && usesLlm(selected) ? <AiStatusLineView line={aiStatusLine(t, block, selected.name)} /> : null}
          <div className="mode-grid">
            {builtins.map((mode) => {
              const Icon = ICONS[mode.id] ?? Wand2;
              const isSelected = mode.id === selectedId;
              const locked = applies && usesLlm(mode);
              const disabled = writing || (tooSlow && usesLlm(mode));
              const isMost = most?.mode.id === mode.id;
              return (
                <button key={mode.id} type="button" className={`mode-tile${isSelected ? " mode-tile-on" : ""}`} aria-pressed={isSelected} disabled={disabled}
                  data-testid="mode-tile" data-mode={mode.id} onClick={() => void choose(mode)}>
                  <span className="mode-icon"><Icon size={16} aria-hidden /></span>
                  <span className="mode-tile-name" title={mode.name}>{mode.name}</span>
                  {locked && <Lock size={12} aria-hidden className="text-muted" />}
                  {isMost && <span className="pill pill-gold mode-most" title={t("modes.mostUsedTooltip")} data-testid="most-used">{t("modes.mostUsed")}</span>}
                  <span className="mode-tile-line text-secondary text-caption">{t(`modes.descriptions.${mode.id}`, { defaultValue: "" })}</span>
                  <span className={`mode-foot pill${!usesLlm(mode) || (tooSlow && usesLlm(mode)) ? "" : " invisible"}`}>
                    {!usesLlm(mode) ? t("modes.noAiEditing") : t("modes.aiStatus.tooSlow")}
                  </span>
                </button>
              );
            })}
          </div>
        </section>
      )}
      {selected ? (
        <div className="home-card mode-details" data-testid="mode-details">
          <p className="card-title-row welcome-heading">
            <span className="mode-icon mode-icon-on">{(() => { const Icon = ICONS[selected.id] ?? Wand2; return <Icon size={16} aria-hidden />; })()}</span>
            {selected.name}
          </p>
          <p className="text-secondary">{t(`modes.details.${selected.id}`, { defaultValue: "" })}</p>
          <p className="text-muted text-caption"><Shield size={12} aria-hidden /> {t("modes.localAssurance")}</p>
          {most?.mode.id === selected.id && <p className="text-caption" data-testid="most-used-detail">{t("modes.mostUsedDetail", { used: most.count, total: most.total })}</p>}
          {!usesLlm(selected) && <><hr className="divider" /><p className="text-secondary text-caption">{t("modes.noPromptToEdit")}</p></>}
        </div>
      ) : <p className="text-muted">{t("modes.noSelection")}</p>}
    </section>
  );
}
