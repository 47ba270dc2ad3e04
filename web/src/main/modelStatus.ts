// The speech engine's status as the footer and the Home page show it, from the model store, the
// update store's warming flag and an engine state each user of the status keeps.
import { useEffect, useState } from "react";
import { useStore } from "zustand";
import type { TFunction } from "i18next";
import { commands } from "../bindings";
import { useCoreEvent } from "../foundation";
import { modelStore, type ModelState } from "../stores/modelStore";
import { useUpdates } from "../stores/updateStore";

export type EngineState = "ready" | "loading" | "downloading" | "verifying" | "checking" | "error" | "unloaded" | "none";
export type StatusTone = "success" | "active" | "error" | "neutral";
export type ModelStatusSummary = { status: EngineState; displayText: string; tone: StatusTone; isActive: boolean; retrying: boolean };

type ModelView = Pick<ModelState, "models" | "currentModel" | "verifyingModels" | "downloadProgress" | "retryingDownloads">;

const EVENT_STATES: Readonly<Record<string, EngineState>> = {
  loading_started: "loading", loading_completed: "ready", loading_failed: "error", unloaded: "unloaded",
};

export function summarizeModelStatus(t: TFunction, models: ModelView, engine: EngineState, warming: boolean): ModelStatusSummary {
  const downloaded = (id: string) => models.models.find((m) => m.id === id)?.is_downloaded ?? false;
  const current = models.models.find((m) => m.id === models.currentModel);
  let state = engine;
  if (current && !current.is_downloaded && (state === "ready" || state === "unloaded")) state = "none";
  if (warming && (state === "ready" || state === "unloaded")) state = "loading";
  const active = [...models.downloadProgress.values()].filter((p) => !downloaded(p.model_id));
  const verifying = models.verifyingModels.size > 0;
  const retrying = [...models.retryingDownloads].some((id) => models.downloadProgress.has(id) && !downloaded(id));
  const status: EngineState = verifying ? "verifying" : active.length > 0 ? "downloading" : state;
  let displayText: string;
  if (verifying) displayText = t("modelSelector.verifyingGeneric");
  else if (active.length > 0)
    displayText = retrying
      ? t("onboarding.aiEditor.connectionLost")
      : t("modelSelector.downloading", { percentage: Math.min(99, Math.max(0, Math.floor(active[0].percentage))) });
  else if (state === "checking") displayText = t("modelSelector.checking");
  else if (state === "loading") displayText = t("modelSelector.loadingGeneric");
  else if (state === "error") displayText = t("modelSelector.modelError");
  else if (state === "none") displayText = t("modelSelector.noModelDownloadRequired");
  else displayText = t("modelSelector.ready");
  const tone: StatusTone =
    status === "ready" ? "success"
      : status === "loading" || status === "downloading" || status === "verifying" || status === "checking" ? "active"
      : status === "error" ? "error" : "neutral";
  return { status, displayText, tone, isActive: tone === "active", retrying };
}

/** The engine state a user of the status keeps: asked when the current model changes, moved by the core's events. */
export function useEngineState(initial: EngineState): EngineState {
  const current = useStore(modelStore, (s) => s.currentModel);
  const [state, setState] = useState<EngineState>(initial);
  useEffect(() => {
    if (!current) {
      setState("none");
      return;
    }
    let live = true;
    commands.getTranscriptionModelStatus().then(
      (outcome) => live && setState(outcome.status === "ok" && outcome.data === current ? "ready" : "unloaded"),
      () => live && setState("error"),
    );
    return () => {
      live = false;
    };
  }, [current]);
  useCoreEvent<{ event_type: string }>("model-state-changed", ({ payload }) => {
    const next = EVENT_STATES[payload?.event_type];
    if (next) setState(next);
  });
  return state;
}

export function useModelStatus(t: TFunction, initial: EngineState): ModelStatusSummary {
  const engine = useEngineState(initial);
  const models = useStore(modelStore);
  const warming = useUpdates((s) => s.warmingAfterUpdate);
  return summarizeModelStatus(t, models, engine, warming);
}
