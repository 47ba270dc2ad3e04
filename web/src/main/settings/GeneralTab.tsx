// The General tab: the shortcuts and push-to-talk, number formatting, first name and English
// style; the Sound group (microphone, muting, feedback sounds, output device); the Voice group.
import { Mic, Play, RotateCcw, Volume2 } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useStore } from "zustand";
import { commands, type EnglishStyle, type VoiceInfoPayload } from "../../bindings";
import { Button, Dropdown, SettingRow, SettingSlider, SettingsGroup, ToggleSwitch } from "../../controls";
import { i18n } from "../../foundation/i18n";
import { platform } from "../../helpers";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";
import { useDirectWrite } from "./directWrite";
import { FirstNameField } from "./FirstNameField";
import { ShortcutRow } from "./ShortcutRow";

const STYLES: EnglishStyle[] = ["auto", "british", "american"];

function DeviceRow({ kind }: { kind: "microphone" | "outputDevice" }) {
  const { t } = useTranslation();
  const { settings, isLoading, isUpdating, audioDevices, outputDevices, updateSetting, resetSetting, refreshAudioDevices,
    refreshOutputDevices, audioFeedbackEnabled } = useSettings();
  const key = kind === "microphone" ? "selected_microphone" : "selected_output_device";
  const devices = kind === "microphone" ? audioDevices : outputDevices;
  const stored = settings?.[key];
  const value = !stored || stored === "default" ? "Default" : stored;
  const off = kind === "outputDevice" && !audioFeedbackEnabled;
  const empty = isLoading || devices.length === 0;
  const base = `settings.sound.${kind}`;
  return (
    <SettingRow title={t(`${base}.title`)} description={t(`${base}.description`)} grouped disabled={off}>
      <div className="device-row">
        <Dropdown
          options={devices.map((d) => ({ value: d.name, label: d.name }))}
          selectedValue={value}
          placeholder={empty ? t(`${base}.loading`) : t(`${base}.placeholder`)}
          disabled={empty || off || isUpdating(key)}
          onRefresh={() => void (kind === "microphone" ? refreshAudioDevices() : refreshOutputDevices())}
          onSelect={(name) => void updateSetting(key, name)}
        />
        <button
          type="button" className="icon-button" aria-label={t("common.reset")} disabled={off || isLoading || isUpdating(key)}
          onClick={() => void resetSetting(key)}
        >
          <RotateCcw size={14} aria-hidden />
        </button>
      </div>
    </SettingRow>
  );
}

function SoundGroup() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting, audioFeedbackEnabled } = useSettings();
  const customSounds = useStore(settingsStore, (s) => s.customSounds);
  const themes = [
    { value: "vireth", label: "Vireth" }, { value: "marimba", label: "Marimba" }, { value: "pop", label: "Pop" },
    ...(customSounds.start && customSounds.stop ? [{ value: "custom", label: "Custom" }] : []),
  ];
  const preview = async () => {
    await settingsStore.getState().playTestSound("start");
    await settingsStore.getState().playTestSound("stop");
  };
  const volume = settings?.audio_feedback_volume ?? 0.5;
  return (
    <SettingsGroup title={t("settings.sound.title")} icon={<Volume2 size={16} aria-hidden />}>
      <DeviceRow kind="microphone" />
      <ToggleSwitch
        label={t("settings.debug.muteWhileRecording.label")} description={t("settings.debug.muteWhileRecording.description")} grouped
        checked={settings?.mute_while_recording ?? false} isUpdating={isUpdating("mute_while_recording")}
        onChange={(on) => void updateSetting("mute_while_recording", on)}
      />
      <ToggleSwitch
        label={t("settings.sound.audioFeedback.label")} description={t("settings.sound.audioFeedback.description")} grouped
        checked={audioFeedbackEnabled} isUpdating={isUpdating("audio_feedback")}
        onChange={(on) => void updateSetting("audio_feedback", on)}
      />
      {audioFeedbackEnabled && (
        <>
          <SettingRow title={t("settings.debug.soundTheme.label")} description={t("settings.debug.soundTheme.description")} grouped>
            <div className="device-row">
              <Dropdown
                options={themes} selectedValue={settings?.sound_theme ?? "vireth"} disabled={isUpdating("sound_theme")}
                onSelect={(theme) => void updateSetting("sound_theme", theme)}
              />
              <button type="button" className="icon-button" title="Preview sound theme (plays start then stop)"
                aria-label="Preview sound theme (plays start then stop)" onClick={() => void preview()}>
                <Play size={14} aria-hidden />
              </button>
            </div>
          </SettingRow>
          <SettingSlider
            label={t("settings.sound.volume.title")} description={t("settings.sound.volume.description")} grouped
            min={0} max={1} step={0.01} value={volume} formatValue={(v) => `${Math.round(v * 100)}%`}
            onChange={(v) => void updateSetting("audio_feedback_volume", v)}
          />
        </>
      )}
      <DeviceRow kind="outputDevice" />
    </SettingsGroup>
  );
}

function VoiceGroup() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [info, setInfo] = useState<VoiceInfoPayload>();
  const choice = useDirectWrite<string>("voice choice", commands.changeVoiceChoiceSetting);
  useEffect(() => {
    commands.voiceNaturalInfo().then(setInfo, (error) => console.error("Failed to read the voice engine:", error));
  }, []);
  if (!info) return null;
  const stored = settings?.voice_choice;
  const value = choice.pending?.value ?? (stored && info.voices.includes(stored) ? stored : info.default_voice);
  const options = info.voices.map((voice) => {
    const label = t(`settings.voice.choice.${voice}`, { defaultValue: voice });
    return { value: voice, label: voice === info.default_voice ? t("settings.voice.choice.default", { voice: label }) : label };
  });
  const ready = info.status === "ready";
  const preview = () =>
    void commands.voicePreview(i18n.t("settings.voice.preview.sample")).catch((error) => console.error("Voice preview failed:", error));
  return (
    <SettingsGroup title={t("settings.voice.title")} description={t("settings.voice.description")} icon={<Mic size={16} aria-hidden />}>
      <SettingRow title={t("settings.voice.choice.label")} description={t("settings.voice.choice.description")} grouped>
        <Dropdown options={options} selectedValue={value} disabled={choice.busy} onSelect={(v) => void choice.run(v)} />
      </SettingRow>
      <SettingRow
        title={t("settings.voice.preview.label")} descriptionMode="inline" grouped
        description={ready ? t("settings.voice.status.ready")
          : info.problem ? t("settings.voice.status.unusable", { problem: info.problem }) : t("settings.voice.status.notInstalled")}
      >
        <Button variant="secondary" size="sm" disabled={!ready} onClick={preview}>{t("settings.voice.preview.button")}</Button>
      </SettingRow>
    </SettingsGroup>
  );
}

export function GeneralTab() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting, refreshAudioDevices, refreshOutputDevices } = useSettings();
  const style = useDirectWrite<EnglishStyle>("English style", commands.changeEnglishStyleSetting);
  const linux = platform() === "linux";
  const pushToTalk = settings?.push_to_talk ?? false;
  // The device lists start empty, and an empty list keeps its drop-down closed: read them once here.
  useEffect(() => {
    void refreshAudioDevices();
    void refreshOutputDevices();
  }, [refreshAudioDevices, refreshOutputDevices]);
  const storedStyle = settings?.english_style;
  const shownStyle = style.pending?.value ?? (storedStyle && STYLES.includes(storedStyle) ? storedStyle : "auto");
  return (
    <div className="settings-tab">
      <SettingsGroup title={t("settings.general.title")}>
        <ShortcutRow id="transcribe" />
        <ShortcutRow id="command" />
        <ToggleSwitch
          label={t("settings.general.pushToTalk.label")} description={t("settings.general.pushToTalk.description")} grouped
          checked={pushToTalk} isUpdating={isUpdating("push_to_talk")} onChange={(on) => void updateSetting("push_to_talk", on)}
        />
        {!pushToTalk && !linux && <ShortcutRow id="cancel" />}
        {!linux && <ShortcutRow id="pause" />}
        <ShortcutRow id="cycle_mode" />
        <ToggleSwitch
          label={t("settings.general.formatNumbers.label")} description={t("settings.general.formatNumbers.description")} grouped
          checked={settings?.format_numbers_as_digits ?? true} isUpdating={isUpdating("format_numbers_as_digits")}
          onChange={(on) => void updateSetting("format_numbers_as_digits", on)}
        />
        <FirstNameField />
        <SettingRow title={t("settings.general.englishStyle.title")} description={t("settings.general.englishStyle.description")} grouped>
          <Dropdown
            options={STYLES.map((s) => ({ value: s, label: t(`settings.general.englishStyle.options.${s}`) }))}
            selectedValue={shownStyle} disabled={style.busy} onSelect={(s) => void style.run(s as EnglishStyle)}
          />
        </SettingRow>
      </SettingsGroup>
      <SoundGroup />
      <VoiceGroup />
    </div>
  );
}
