// Settings access for components: the shared settings store's fields and operations, initialised
// by any component shown while the settings are still loading.
import { useEffect } from "react";
import { useStore } from "zustand";
import { settingsStore } from "./settingsStore";

export function useSettings() {
  const state = useStore(settingsStore);
  useEffect(() => {
    if (settingsStore.getState().isLoading) void settingsStore.getState().initialize();
  }, []);
  return {
    settings: state.settings,
    isLoading: state.isLoading,
    isUpdating: state.isUpdatingKey,
    audioDevices: state.audioDevices,
    outputDevices: state.outputDevices,
    audioFeedbackEnabled: state.settings?.audio_feedback ?? false,
    updateSetting: state.updateSetting,
    resetSetting: state.resetSetting,
    refreshSettings: state.refreshSettings,
    refreshAudioDevices: state.refreshAudioDevices,
    refreshOutputDevices: state.refreshOutputDevices,
    updateBinding: state.updateBinding,
    resetBinding: state.resetBinding,
    getSetting: state.getSetting,
  };
}
