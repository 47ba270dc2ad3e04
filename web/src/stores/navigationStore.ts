// Where the main window is and what a section is asked to open on; one instance in the main
// window's page.
import { createStore } from "zustand/vanilla";

export type NavigationState = {
  currentSection: string;
  setSection: (section: string) => void;
  openAiEditing: boolean;
  openAiEditingSettings: () => void;
  clearOpenAiEditing: () => void;
  openDictionary: boolean;
  openDictionarySettings: () => void;
  clearOpenDictionary: () => void;
};

export const navigationStore = createStore<NavigationState>()((set) => ({
  currentSection: "home",
  setSection: (section) => set({ currentSection: section }),
  openAiEditing: false,
  openAiEditingSettings: () => set({ currentSection: "settings", openAiEditing: true }),
  clearOpenAiEditing: () => set({ openAiEditing: false }),
  openDictionary: false,
  openDictionarySettings: () => set({ currentSection: "settings", openDictionary: true }),
  clearOpenDictionary: () => set({ openDictionary: false }),
}));
