// The speech models and their downloads, shared by the main window's pages and kept up to date
// from the core's events: progress and speed, verification, retries, failures and their codes.
import { createStore, type StoreApi } from "zustand/vanilla";
import { commands, type ModelInfo, type SpeechDownloadProgress } from "../bindings";
import { listenUntilRemoved } from "../foundation/events";
import { i18n } from "../foundation/i18n";
import { isNoDownloadSource } from "../helpers/downloadSource";
import { showToast } from "../helpers/toast";

const BYTES_PER_MB = 1048576;
// Progress events closer together than this leave the speed as it was.
const SPEED_INTERVAL_MS = 500;

export type DownloadProgress = SpeechDownloadProgress;
export type DownloadStats = { startTime: number; lastUpdate: number; totalDownloaded: number; speed: number };

export type ModelState = {
  models: ModelInfo[];
  currentModel: string;
  downloadingModels: Set<string>;
  verifyingModels: Set<string>;
  downloadProgress: Map<string, DownloadProgress>;
  downloadStats: Map<string, DownloadStats>;
  retryingDownloads: Set<string>;
  failedDownloads: Set<string>;
  failureCodes: Map<string, string>;
  quietDownloadFailures: boolean;
  loading: boolean;
  error: string | undefined;
  initialized: boolean;
  isRescanning: boolean;

  loadModels: () => Promise<void>;
  loadCurrentModel: () => Promise<void>;
  rescanLocalModels: () => Promise<void>;
  selectModel: (id: string) => Promise<boolean>;
  downloadModel: (id: string) => Promise<boolean>;
  cancelDownload: (id: string) => Promise<boolean>;
  deleteModel: (id: string) => Promise<boolean>;
  getModelInfo: (id: string) => ModelInfo | undefined;
  isModelDownloading: (id: string) => boolean;
  isModelVerifying: (id: string) => boolean;
  getDownloadProgress: (id: string) => DownloadProgress | undefined;
  setQuietDownloadFailures: (quiet: boolean) => void;
  setModels: (models: ModelInfo[]) => void;
  setCurrentModel: (id: string) => void;
  setError: (error: string | undefined) => void;
  setLoading: (loading: boolean) => void;
  initialize: () => Promise<void>;
};

const without = <T>(set: Set<T>, item: T) => {
  const next = new Set(set);
  next.delete(item);
  return next;
};
const withItem = <T>(set: Set<T>, item: T) => new Set(set).add(item);
const mapWithout = <K, V>(map: Map<K, V>, key: K) => {
  const next = new Map(map);
  next.delete(key);
  return next;
};

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export function createModelStore(): StoreApi<ModelState> {
  return createStore<ModelState>()((set, get) => {
    // The marks of a download that has ended, whichever way.
    const endDownload = (id: string) =>
      set((s) => ({
        downloadingModels: without(s.downloadingModels, id),
        verifyingModels: without(s.verifyingModels, id),
        downloadProgress: mapWithout(s.downloadProgress, id),
        downloadStats: mapWithout(s.downloadStats, id),
        retryingDownloads: without(s.retryingDownloads, id),
      }));

    const progress = (p: DownloadProgress) => {
      const now = Date.now();
      set((s) => {
        const before = s.downloadProgress.get(p.model_id);
        const retrying = before && p.downloaded > before.downloaded ? without(s.retryingDownloads, p.model_id) : s.retryingDownloads;
        const stats = s.downloadStats.get(p.model_id);
        let next = stats;
        if (!stats) {
          next = { startTime: now, lastUpdate: now, totalDownloaded: p.downloaded, speed: 0 };
        } else if (now - stats.lastUpdate > SPEED_INTERVAL_MS) {
          const seconds = (now - stats.lastUpdate) / 1000;
          const momentary = Math.max(0, (p.downloaded - stats.totalDownloaded) / BYTES_PER_MB / seconds);
          const speed = stats.speed > 0 ? stats.speed * 0.8 + momentary * 0.2 : momentary;
          next = { ...stats, lastUpdate: now, totalDownloaded: p.downloaded, speed };
        }
        return {
          retryingDownloads: retrying,
          downloadProgress: new Map(s.downloadProgress).set(p.model_id, p),
          downloadStats: next === stats ? s.downloadStats : new Map(s.downloadStats).set(p.model_id, next!),
        };
      });
    };

    const failed = ({ model_id: id, error }: { model_id: string; error: string }) => {
      if (error !== "download_interrupted") console.warn(`Download of ${id} failed:`, error);
      endDownload(id);
      // A model this copy cannot download is not an interrupted download: say which it is.
      const text = i18n.t(isNoDownloadSource(error) ? "modelSelector.noDownloadSource" : "modelSelector.downloadInterrupted");
      set((s) => ({
        failedDownloads: withItem(s.failedDownloads, id),
        failureCodes: new Map(s.failureCodes).set(id, error),
        error: text,
      }));
      if (!get().quietDownloadFailures) showToast("error", text);
    };

    const reloadBoth = () => void Promise.all([get().loadModels(), get().loadCurrentModel()]);

    return {
      models: [],
      currentModel: "",
      downloadingModels: new Set(),
      verifyingModels: new Set(),
      downloadProgress: new Map(),
      downloadStats: new Map(),
      retryingDownloads: new Set(),
      failedDownloads: new Set(),
      failureCodes: new Map(),
      quietDownloadFailures: false,
      loading: true,
      error: undefined,
      initialized: false,
      isRescanning: false,

      loadModels: async () => {
        try {
          const outcome = await commands.getAvailableModels();
          if (outcome.status !== "ok") throw outcome.error;
          const models = outcome.data;
          set((s) => {
            const downloading = new Set<string>();
            for (const id of s.downloadingModels) {
              if (models.some((m) => m.id === id && m.is_downloading) || s.downloadProgress.has(id)) downloading.add(id);
            }
            for (const m of models) if (m.is_downloading) downloading.add(m.id);
            return { models, error: undefined, downloadingModels: downloading };
          });
        } catch (error) {
          set({ error: `Failed to load models: ${message(error)}` });
        }
        set({ loading: false });
      },

      loadCurrentModel: async () => {
        try {
          const outcome = await commands.getCurrentModel();
          if (outcome.status !== "ok") throw outcome.error;
          set({ currentModel: outcome.data });
        } catch (error) {
          console.error("Failed to load current model:", error);
        }
      },

      rescanLocalModels: async () => {
        set({ isRescanning: true });
        try {
          const outcome = await commands.rescanLocalModels();
          if (outcome.status !== "ok") throw outcome.error;
        } catch (error) {
          set({ error: `Failed to rescan models: ${message(error)}` });
        }
        set({ isRescanning: false });
      },

      selectModel: async (id) => {
        set({ error: undefined });
        try {
          const outcome = await commands.setActiveModel(id);
          if (outcome.status !== "ok") throw outcome.error;
          set({ currentModel: id });
          return true;
        } catch (error) {
          set({ error: `Failed to switch to model: ${message(error)}` });
          return false;
        }
      },

      downloadModel: async (id) => {
        set((s) => ({
          error: undefined,
          downloadingModels: withItem(s.downloadingModels, id),
          failedDownloads: without(s.failedDownloads, id),
          failureCodes: mapWithout(s.failureCodes, id),
          downloadProgress: new Map(s.downloadProgress).set(id, { model_id: id, downloaded: 0, total: 0, percentage: 0 }),
        }));
        try {
          const outcome = await commands.downloadModel(id);
          endDownload(id);
          if (outcome.status === "ok") {
            await get().loadModels();
            return true;
          }
          set((s) => ({ failedDownloads: withItem(s.failedDownloads, id), failureCodes: new Map(s.failureCodes).set(id, outcome.error) }));
          return false;
        } catch {
          endDownload(id);
          return false;
        }
      },

      cancelDownload: async (id) => {
        set({ error: undefined });
        try {
          const outcome = await commands.cancelDownload(id);
          if (outcome.status !== "ok") throw outcome.error;
          endDownload(id);
          await get().loadModels();
          return true;
        } catch (error) {
          set({ error: `Failed to cancel download: ${message(error)}` });
          return false;
        }
      },

      deleteModel: async (id) => {
        set({ error: undefined });
        try {
          const outcome = await commands.deleteModel(id);
          if (outcome.status !== "ok") throw outcome.error;
          await Promise.all([get().loadModels(), get().loadCurrentModel()]);
          return true;
        } catch (error) {
          set({ error: `Failed to delete model: ${message(error)}` });
          return false;
        }
      },

      getModelInfo: (id) => get().models.find((m) => m.id === id),
      isModelDownloading: (id) => get().downloadingModels.has(id),
      isModelVerifying: (id) => get().verifyingModels.has(id),
      getDownloadProgress: (id) => get().downloadProgress.get(id),
      setQuietDownloadFailures: (quiet) => set({ quietDownloadFailures: quiet }),
      setModels: (models) => set({ models }),
      setCurrentModel: (id) => set({ currentModel: id }),
      setError: (error) => set({ error }),
      setLoading: (loading) => set({ loading }),

      initialize: async () => {
        if (get().initialized) return;
        await Promise.all([get().loadModels(), get().loadCurrentModel()]);
        listenUntilRemoved("model-download-progress", ({ payload }) => progress(payload));
        listenUntilRemoved<string>("model-download-complete", ({ payload: id }) => {
          endDownload(id);
          set((s) => ({ failedDownloads: without(s.failedDownloads, id) }));
          void get().loadModels();
        });
        listenUntilRemoved("model-download-failed", ({ payload }) => failed(payload));
        listenUntilRemoved<string>("model-download-retrying", ({ payload: id }) =>
          set((s) => ({ retryingDownloads: withItem(s.retryingDownloads, id) })),
        );
        listenUntilRemoved<string>("model-verification-started", ({ payload: id }) =>
          set((s) => ({ verifyingModels: withItem(s.verifyingModels, id) })),
        );
        listenUntilRemoved<string>("model-verification-completed", ({ payload: id }) =>
          set((s) => ({ verifyingModels: without(s.verifyingModels, id) })),
        );
        listenUntilRemoved<string>("model-download-cancelled", ({ payload: id }) => endDownload(id));
        listenUntilRemoved("model-deleted", reloadBoth);
        listenUntilRemoved("model-state-changed", reloadBoth);
        listenUntilRemoved("models-updated", () => void get().loadModels());
        set({ initialized: true });
      },
    };
  });
}

export const modelStore = createModelStore();
