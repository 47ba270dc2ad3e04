// The main window's navigation: the section shown, and what the next Settings, History or fix
// panel is to open on. One instance for the main window's page.
import { createStore } from "zustand/vanilla";
import { useStore } from "zustand";

export type SectionId = "home" | "ask" | "history" | "modes" | "settings" | "about" | "support";
export type EntryId = number;

export type NavigationState = {
  currentSection: SectionId;
  setSection: (section: SectionId) => void;
  pendingHistoryEntryId: EntryId | undefined;
  setPendingHistoryEntry: (id: EntryId | undefined) => void;
  openAiEditing: boolean;
  openAiEditingSettings: () => void;
  clearOpenAiEditing: () => void;
  fixEntryId: EntryId | undefined;
  openFix: (id: EntryId) => void;
  closeFix: () => void;
  openDictionary: boolean;
  openDictionarySettings: () => void;
  clearOpenDictionary: () => void;
};

export function createNavigationStore() {
  return createStore<NavigationState>()((set) => ({
    currentSection: "home",
    setSection: (currentSection) => set({ currentSection }),
    pendingHistoryEntryId: undefined,
    setPendingHistoryEntry: (pendingHistoryEntryId) => set({ pendingHistoryEntryId }),
    openAiEditing: false,
    openAiEditingSettings: () => set({ currentSection: "settings", openAiEditing: true }),
    clearOpenAiEditing: () => set({ openAiEditing: false }),
    fixEntryId: undefined,
    openFix: (fixEntryId) => set({ fixEntryId }),
    closeFix: () => set({ fixEntryId: undefined }),
    openDictionary: false,
    openDictionarySettings: () => set({ currentSection: "settings", openDictionary: true }),
    clearOpenDictionary: () => set({ openDictionary: false }),
  }));
}

export const navigationStore = createNavigationStore();

export function useNavigation<T>(select: (state: NavigationState) => T): T {
  return useStore(navigationStore, select);
}
