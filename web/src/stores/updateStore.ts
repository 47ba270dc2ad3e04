// Updates as the main window follows them: the core's automatic updater as last reported, and the
// page's own path (the shell's updater check, installing through the core) for copies that the
// automatic updater does not serve, when the core reports an update it cannot install itself, or
// when its check fails.
import { createStore, type StoreApi } from "zustand/vanilla";
import { useStore } from "zustand";
import { commands, type AutoUpdateStatus, type UpdatedNote } from "../bindings";
import { listen } from "../foundation/events";
import { shell, type UpdateDescription } from "../foundation/plugins";

/** "failed": a check the user asked for could not be made; said until the next check. */
export type UpdateStatus = "idle" | "checking" | "upToDate" | "available" | "downloading" | "installing" | "failed";
export type UpdateRouteName = "auto" | "manual";

/** What the core's install answers for a copy it cannot replace (a package install). */
export const PACKAGE_MANAGER_FAILURE = "update through the package manager";

/** How long "Up to date" stays after a manual check found nothing. */
export const UP_TO_DATE_MS = 3000;

export type UpdateState = {
  status: UpdateStatus;
  update: UpdateDescription | undefined;
  noticeOpen: boolean;
  progress: number;
  installFailed: boolean;
  /** The failed install was of a copy the system's package manager installed: it updates it. */
  installByPackageManager: boolean;
  autoStatus: AutoUpdateStatus | undefined;
  updatedNote: UpdatedNote | undefined;
  warmingAfterUpdate: boolean;
  setAutoStatus: (status: AutoUpdateStatus | undefined) => void;
  setWarmingAfterUpdate: (warming: boolean) => void;
  loadUpdatedNote: () => Promise<void>;
  dismissUpdatedNote: () => void;
  checkForUpdates: (manual: boolean) => Promise<void>;
  checkNow: (route: UpdateRouteName) => Promise<void>;
  openNotice: () => void;
  dismissNotice: () => void;
  installUpdate: () => Promise<void>;
};

const busy = (status: UpdateStatus) => status === "checking" || status === "downloading" || status === "installing";

export function createUpdateStore(): StoreApi<UpdateState> {
  let backToIdle: ReturnType<typeof setTimeout> | undefined;
  let noteTaken = false;
  // A check asked of the core's updater, until it answers: false, then true once it is checking.
  let askedCore: boolean | undefined;
  return createStore<UpdateState>()((set, get) => {
  // Says "upToDate" for a moment, then "idle" again; "failed" stays until the next check.
  const sayForAMoment = (status: "upToDate" | "failed") => {
    set({ status });
    clearTimeout(backToIdle);
    if (status === "failed") return;
    backToIdle = setTimeout(() => {
      if (get().status === status) set({ status: "idle" });
    }, UP_TO_DATE_MS);
  };
  return {
    status: "idle",
    update: undefined,
    noticeOpen: false,
    progress: 0,
    installFailed: false,
    installByPackageManager: false,
    autoStatus: undefined,
    updatedNote: undefined,
    warmingAfterUpdate: false,

    setAutoStatus: (autoStatus) => {
      set({ autoStatus });
      // A check the user asked for that ends idle (neither up to date nor with an update) failed.
      if (askedCore === undefined || !autoStatus) return;
      if (autoStatus.state === "checking") askedCore = true;
      else if (askedCore || autoStatus.state !== "idle") {
        const failed = autoStatus.state === "idle";
        askedCore = undefined;
        if (failed) sayForAMoment("failed");
      }
    },
    setWarmingAfterUpdate: (warmingAfterUpdate) => set({ warmingAfterUpdate }),

    loadUpdatedNote: async () => {
      // The core drops the note once it was taken: one page load takes it once.
      if (noteTaken) return;
      noteTaken = true;
      try {
        const note = await commands.takeUpdatedNote();
        if (note) set({ updatedNote: note });
      } catch (error) {
        console.warn("Updated note unavailable:", error);
      }
    },
    dismissUpdatedNote: () => set({ updatedNote: undefined }),

    checkForUpdates: async (manual) => {
      const { status, update } = get();
      if (busy(status)) return;
      if (status === "available" && update) {
        if (manual) set({ noticeOpen: true });
        return;
      }
      clearTimeout(backToIdle);
      set({ status: "checking" });
      try {
        const found = await shell.checkForUpdate();
        if (found) {
          set({ status: "available", update: found, noticeOpen: true });
        } else if (manual) {
          sayForAMoment("upToDate");
        } else {
          set({ status: "idle" });
        }
      } catch (error) {
        console.warn("Update check failed:", error);
        if (manual) sayForAMoment("failed");
        else set({ status: "idle" });
      }
    },

    checkNow: async (route) => {
      if (get().status === "failed") set({ status: "idle" });
      if (route === "manual" || get().autoStatus?.state === "available") return get().checkForUpdates(true);
      askedCore = false;
      const outcome = await commands.autoUpdateCheckNow();
      // The answer is the state before the check; the check's own states follow as events.
      if (outcome.status === "ok") {
        set({ autoStatus: outcome.data });
        if (outcome.data.state === "checking") askedCore = true;
      } else {
        askedCore = undefined;
        await get().checkForUpdates(true);
      }
    },

    openNotice: () => {
      if (get().update) set({ noticeOpen: true });
    },
    dismissNotice: () => {
      const { status } = get();
      if (status !== "downloading" && status !== "installing") set({ noticeOpen: false });
    },

    installUpdate: async () => {
      const { update, status } = get();
      if (!update || status === "downloading" || status === "installing") return;
      set({ status: "downloading", progress: 0, installFailed: false, installByPackageManager: false });
      const following = listen<number>("manual-update-progress", ({ payload }) => {
        if (get().status === "downloading") set({ progress: Math.min(99, Math.max(0, Number(payload) || 0)) });
      });
      try {
        const outcome = await commands.installUpdateNow();
        if (outcome.status === "error") throw outcome.error;
        set({ status: "installing", progress: 100 });
        await shell.restart().catch((error: unknown) => console.error("Failed to restart after the update:", error));
      } catch (error) {
        console.error("Failed to install update:", error);
        const byPackageManager = typeof error === "string" && error.includes(PACKAGE_MANAGER_FAILURE);
        set({ status: "available", progress: 0, installFailed: true, installByPackageManager: byPackageManager });
      } finally {
        following.then((unlisten) => unlisten(), () => undefined);
      }
    },
  };
  });
}

export const updateStore = createUpdateStore();

export function useUpdates<T>(select: (state: UpdateState) => T): T {
  return useStore(updateStore, select);
}

// Whether this copy is portable: asked once per page, false when the question fails.
let portableAnswer: Promise<boolean> | undefined;
export function isPortableCopy(again = false): Promise<boolean> {
  if (again || !portableAnswer) portableAnswer = commands.isPortable().catch(() => false);
  return portableAnswer;
}

/** The route of update checks: the core's updater when checks are on and the copy is not portable. */
export function updateRouteOf(enabled: boolean | undefined, portable: boolean): UpdateRouteName {
  return (enabled ?? true) && !portable ? "auto" : "manual";
}
