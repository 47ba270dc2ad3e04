// The settings every page of the main window shares: read once, changed locally at once and sent
// to the core through each key's command, with the previous value put back when sending fails.
import { createStore, type StoreApi } from "zustand/vanilla";
import { commands, type AppSettings, type AudioDevice, type CommandOutcome, type CustomSounds } from "../bindings";
import { listenUntilRemoved } from "../foundation/events";
import { showToast } from "../helpers/toast";

type Settings = AppSettings & Record<string, unknown>;
// eslint-disable-next-line @typescript-eslint/no-explicit-any -- each key's value has its own type
type Sender = (value: any) => Promise<CommandOutcome<unknown>>;

const c = commands;
const defaultOrName = (value: string | null | undefined) => (value === "Default" || value == null ? "default" : value);

// The command of each key that is not sent as change_<key>_setting.
const senders: Readonly<Record<string, Sender>> = {
  audio_feedback: c.changeAudioFeedbackSetting, audio_feedback_volume: c.changeAudioFeedbackVolumeSetting,
  sound_theme: c.changeSoundThemeSetting, start_hidden: c.changeStartHiddenSetting,
  always_show_dock_icon: c.changeAlwaysShowDockIconSetting, show_whats_new_on_update: c.changeShowWhatsNewOnUpdateSetting,
  whats_new_last_seen_version: c.changeWhatsNewLastSeenVersionSetting, weekly_recap_enabled: c.changeWeeklyRecapEnabledSetting,
  learn_from_edits: c.changeLearnFromEditsSetting, format_numbers_as_digits: c.changeFormatNumbersAsDigitsSetting,
  last_weekly_recap_shown: c.changeLastWeeklyRecapShownSetting, translate_to_english: c.changeTranslateToEnglishSetting,
  selected_language: c.changeSelectedLanguageSetting, overlay_position: c.changeOverlayPositionSetting,
  debug_mode: c.changeDebugModeSetting, word_correction_threshold: c.changeWordCorrectionThresholdSetting,
  paste_delay_ms: c.changePasteDelayMsSetting, paste_method: c.changePasteMethodSetting, typing_tool: c.changeTypingToolSetting,
  external_script_path: c.changeExternalScriptPathSetting, clipboard_handling: c.changeClipboardHandlingSetting,
  auto_submit: c.changeAutoSubmitSetting, auto_submit_key: c.changeAutoSubmitKeySetting,
  post_process_enabled: c.changePostProcessEnabledSetting, ai_editing_on_slow_computers: c.changeAiEditingOnSlowComputersSetting,
  mute_while_recording: c.changeMuteWhileRecordingSetting, append_trailing_space: c.changeAppendTrailingSpaceSetting,
  app_language: c.changeAppLanguageSetting, experimental_enabled: c.changeExperimentalEnabledSetting,
  lazy_stream_close: c.changeLazyStreamCloseSetting, overlay_style: c.changeOverlayStyleSetting,
  vad_enabled: c.changeVadEnabledSetting, transcribe_accelerator: c.changeTranscribeAcceleratorSetting,
  ort_accelerator: c.changeOrtAcceleratorSetting,
  always_on_microphone: c.updateMicrophoneMode, autostart_enabled: c.changeAutostartSetting,
  update_checks_enabled: c.changeUpdateChecksSetting, push_to_talk: c.changePttSetting,
  extra_recording_buffer_ms: c.changeExtraRecordingBufferSetting, transcribe_gpu_device: c.changeTranscribeGpuDevice,
  selected_microphone: (v) => c.setSelectedMicrophone(defaultOrName(v)),
  clamshell_microphone: (v) => c.setClamshellMicrophone(v === "Default" ? "default" : v),
  selected_output_device: (v) => c.setSelectedOutputDevice(defaultOrName(v)),
  recording_retention_period: c.updateRecordingRetentionPeriod, history_limit: c.updateHistoryLimit,
  speech_engine: c.setActiveModel, updates_first_name: (v) => c.setFirstName(v ?? ""),
  post_process_selected_prompt_id: c.setPostProcessSelectedPrompt, log_level: c.setLogLevel,
};

// Keys whose refusal by the core counts as a failure that puts the old value back.
const refusalFails = new Set(["speech_engine", "updates_first_name"]);
// How every settings command answers a record the store could not write.
const unstored = /^Setting \S+ not stored: /;
// Keys changed through their own operations, never through updateSetting's commands.
const sentElsewhere = new Set(["bindings", "selected_model"]);

export const DEFAULT_DEVICE: AudioDevice = { index: "default", name: "Default", is_default: true };

export type SettingsState = {
  settings: Settings | undefined;
  defaultSettings: AppSettings | undefined;
  isLoading: boolean;
  isUpdating: Record<string, boolean>;
  audioDevices: AudioDevice[];
  outputDevices: AudioDevice[];
  customSounds: CustomSounds;
  getSetting: (key: string) => unknown;
  isUpdatingKey: (key: string) => boolean;
  refreshSettings: () => Promise<void>;
  refreshAudioDevices: () => Promise<void>;
  refreshOutputDevices: () => Promise<void>;
  playTestSound: (soundType: string) => Promise<void>;
  checkCustomSounds: () => Promise<void>;
  /** Resolves to the core's refusal text when a key whose refusal counts as failure was refused. */
  updateSetting: (key: string, value: unknown) => Promise<string | undefined>;
  resetSetting: (key: string) => Promise<void>;
  updateBinding: (id: string, binding: string) => Promise<void>;
  resetBinding: (id: string) => Promise<void>;
  loadDefaultSettings: () => Promise<void>;
  initialize: () => Promise<void>;
};

function deviceList(outcome: CommandOutcome<AudioDevice[]>): AudioDevice[] {
  if (outcome.status !== "ok") return [DEFAULT_DEVICE];
  return [DEFAULT_DEVICE, ...outcome.data.filter((d) => d.name !== "Default" && d.name !== "default")];
}

export function createSettingsStore(): StoreApi<SettingsState> {
  return createStore<SettingsState>()((set, get) => {
    let listening = false;
    const mark = (key: string, on: boolean) => set((s) => ({ isUpdating: { ...s.isUpdating, [key]: on } }));
    const setLocal = (key: string, value: unknown) =>
      set((s) => (s.settings ? { settings: { ...s.settings, [key]: value } } : {}));
    const setBindingLocal = (id: string, combination: string) =>
      set((s) => {
        const binding = s.settings?.bindings[id];
        if (!s.settings || !binding) return {};
        return { settings: { ...s.settings, bindings: { ...s.settings.bindings, [id]: { ...binding, current_binding: combination } } } };
      });
    const devices = async (
      read: () => Promise<CommandOutcome<AudioDevice[]>>,
      field: "audioDevices" | "outputDevices",
      message: string,
    ) => {
      try {
        set({ [field]: deviceList(await read()) } as Partial<SettingsState>);
      } catch (error) {
        console.error(message, error);
        set({ [field]: [DEFAULT_DEVICE] } as Partial<SettingsState>);
      }
    };

    return {
      settings: undefined,
      defaultSettings: undefined,
      isLoading: true,
      isUpdating: {},
      audioDevices: [],
      outputDevices: [],
      customSounds: { start: false, stop: false },

      getSetting: (key) => get().settings?.[key],
      isUpdatingKey: (key) => get().isUpdating[key] === true,

      refreshSettings: async () => {
        try {
          const outcome = await commands.getAppSettings();
          if (outcome.status !== "ok") throw outcome.error;
          const data = outcome.data;
          set({
            settings: {
              ...data,
              always_on_microphone: data.always_on_microphone ?? false,
              selected_microphone: data.selected_microphone ?? "Default",
              clamshell_microphone: data.clamshell_microphone ?? "Default",
              selected_output_device: data.selected_output_device ?? "Default",
            },
            isLoading: false,
          });
        } catch (error) {
          console.error("Failed to load settings:", error);
          set({ isLoading: false });
        }
      },

      refreshAudioDevices: () => devices(commands.getAvailableMicrophones, "audioDevices", "Failed to load audio devices:"),
      refreshOutputDevices: () =>
        devices(commands.getAvailableOutputDevices, "outputDevices", "Failed to load output devices:"),

      playTestSound: async (soundType) => {
        try {
          await commands.playTestSound(soundType);
        } catch (error) {
          console.error(`Failed to play test sound (${soundType}):`, error);
        }
      },

      checkCustomSounds: async () => {
        try {
          set({ customSounds: await commands.checkCustomSounds() });
        } catch (error) {
          console.error("Failed to check custom sounds:", error);
        }
      },

      updateSetting: async (key, value) => {
        const previous = get().settings?.[key];
        let refusal: string | undefined;
        mark(key, true);
        setLocal(key, value);
        const send = senders[key];
        if (!send) {
          if (!sentElsewhere.has(key)) console.warn("No handler for setting:", key);
        } else {
          try {
            const outcome = await send(value);
            if (outcome.status === "error" && refusalFails.has(key)) {
              refusal = String(outcome.error);
              throw outcome.error;
            }
            // The store could not write the record: the change did not happen, so say so and
            // show what the store still holds.
            if (outcome.status === "error" && unstored.test(String(outcome.error))) {
              showToast("error", "Your change was not saved", { description: String(outcome.error) });
              setLocal(key, previous);
            }
          } catch (error) {
            console.error(`Failed to update setting ${key}:`, error);
            setLocal(key, previous);
          }
        }
        mark(key, false);
        return refusal;
      },

      resetSetting: async (key) => {
        const defaults = get().defaultSettings as Record<string, unknown> | undefined;
        if (defaults && key in defaults && defaults[key] !== undefined) await get().updateSetting(key, defaults[key]);
      },

      updateBinding: async (id, combination) => {
        const key = `binding_${id}`;
        const previous = get().settings?.bindings[id]?.current_binding;
        mark(key, true);
        setBindingLocal(id, combination);
        try {
          const outcome = await commands.changeBinding(id, combination);
          if (outcome.status === "error") throw new Error(outcome.error);
          if (!outcome.data.success) throw new Error(outcome.data.error ?? "Failed to update binding");
        } catch (error) {
          console.error(`Failed to update binding ${id}:`, error);
          if (previous !== undefined) setBindingLocal(id, previous);
          throw error;
        } finally {
          mark(key, false);
        }
      },

      resetBinding: async (id) => {
        const key = `binding_${id}`;
        mark(key, true);
        try {
          const outcome = await commands.resetBinding(id);
          if (outcome.status === "error") throw outcome.error;
          await get().refreshSettings();
        } catch (error) {
          console.error(`Failed to reset binding ${id}:`, error);
        }
        mark(key, false);
      },

      loadDefaultSettings: async () => {
        try {
          const outcome = await commands.getDefaultSettings();
          if (outcome.status !== "ok") throw outcome.error;
          set({ defaultSettings: outcome.data });
        } catch (error) {
          console.error("Failed to load default settings:", error);
        }
      },

      initialize: async () => {
        await Promise.all([get().loadDefaultSettings(), get().refreshSettings(), get().checkCustomSounds()]);
        // Every component that shows while loading initialises; the listeners are registered once.
        if (listening) return;
        listening = true;
        listenUntilRemoved("model-state-changed", () => void get().refreshSettings());
        listenUntilRemoved<string>("mode-selection-changed", ({ payload }) => {
          const key = "post_process_selected_prompt_id";
          if (get().isUpdatingKey(key) || get().settings?.[key] === payload) return;
          setLocal(key, payload);
        });
      },
    };
  });
}

export const settingsStore = createSettingsStore();
