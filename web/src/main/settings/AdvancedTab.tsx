// The Advanced tab: the speech engine, then the App, Output, Transcription, AI editing and
// History groups, and the Experimental group while experimental features are on.
import { AppWindow, Clipboard, Mic, Sparkles, WandSparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands, type AvailableAccelerators, type ModelUnloadTimeout } from "../../bindings";
import { Dropdown, SettingRow, SettingsGroup, ToggleSwitch } from "../../controls";
import { AI_EDITING_SETTINGS_ID, platform, showToast } from "../../helpers";
import { settingsStore } from "../../stores/settingsStore";
import { useSettings } from "../../stores/useSettings";
import { AiEditorRow } from "./AiEditorRow";
import { useDirectWrite } from "./directWrite";
import { EngineChooser } from "./EngineChooser";
import { HistoryGroup } from "./HistoryGroup";

function Choice({ title, description, options, value, busy, onSelect }: {
  title: string; description?: string; options: { value: string; label: string }[]; value: string; busy?: boolean;
  onSelect: (value: string) => void;
}) {
  return (
    <SettingRow title={title} description={description} grouped>
      <Dropdown options={options} selectedValue={value} disabled={busy} onSelect={onSelect} />
    </SettingRow>
  );
}

const UNLOAD: ModelUnloadTimeout[] = ["never", "immediately", "min2", "min5", "min10", "min15", "hour1"];

function AppGroup() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const toggle = useToggle();
  const os = platform();
  const style = settings?.overlay_style ?? "minimal";
  const unload = async (timeout: string) => {
    try {
      await commands.setModelUnloadTimeout(timeout as ModelUnloadTimeout);
      settingsStore.setState((s) => (s.settings ? { settings: { ...s.settings, model_unload_timeout: timeout as ModelUnloadTimeout } } : {}));
    } catch (error) {
      console.error("Failed to change the unload timeout:", error);
    }
  };
  return (
    <SettingsGroup title={t("settings.advanced.groups.app")} icon={<AppWindow size={16} aria-hidden />}>
      {toggle("start_hidden", "settings.advanced.startHidden")}
      {os === "macos" && toggle("always_show_dock_icon", "settings.advanced.alwaysShowDockIcon")}
      {toggle("autostart_enabled", "settings.advanced.autostart")}
      <Choice
        title={t("settings.advanced.overlay.style.title")} description={t("settings.advanced.overlay.style.description")}
        options={["none", "minimal", "live"].map((v) => ({ value: v, label: t(`settings.advanced.overlay.style.options.${v}`) }))}
        value={style} busy={isUpdating("overlay_style")} onSelect={(v) => void updateSetting("overlay_style", v)}
      />
      {style !== "none" && (
        <Choice
          title={t("settings.advanced.overlay.position.title")} description={t("settings.advanced.overlay.position.description")}
          options={["bottom", "top"].map((v) => ({ value: v, label: t(`settings.advanced.overlay.position.options.${v}`) }))}
          value={settings?.overlay_position === "top" ? "top" : "bottom"} busy={isUpdating("overlay_position")}
          onSelect={(v) => void updateSetting("overlay_position", v)}
        />
      )}
      <Choice
        title={t("settings.advanced.modelUnload.title")} description={t("settings.advanced.modelUnload.description")}
        options={UNLOAD.map((v) => ({ value: v, label: t(`settings.advanced.modelUnload.options.${v}`) }))}
        value={settings?.model_unload_timeout ?? "never"} onSelect={(v) => void unload(v)}
      />
      {toggle("experimental_enabled", "settings.advanced.experimentalToggle")}
    </SettingsGroup>
  );
}

/** A switch of the settings store with its texts under `base` (label and description). */
function useToggle() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  return (key: string, base: string) => (
    <ToggleSwitch
      key={key} label={t(`${base}.label`)} description={t(`${base}.description`)} grouped
      checked={(settings?.[key] as boolean | undefined) ?? false} isUpdating={isUpdating(key)}
      onChange={(on) => void updateSetting(key, on)}
    />
  );
}

function OutputGroup() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const os = platform();
  const method = settings?.paste_method ?? "ctrl_v";
  const [tools, setTools] = useState<string[]>(["auto"]);
  const linuxDirect = os === "linux" && method === "direct";
  useEffect(() => {
    if (!linuxDirect) return;
    commands.getAvailableTypingTools().then(setTools, () => setTools(["auto"]));
  }, [linuxDirect]);
  const methods = [
    { value: "ctrl_v", label: t("settings.advanced.pasteMethod.options.clipboard", { modifier: os === "macos" ? "Cmd" : "Ctrl" }) },
    { value: "direct", label: t("settings.advanced.pasteMethod.options.direct") },
    { value: "none", label: t("settings.advanced.pasteMethod.options.none") },
    ...(os === "windows" || os === "linux"
      ? [
          { value: "ctrl_shift_v", label: t("settings.advanced.pasteMethod.options.clipboardCtrlShiftV") },
          { value: "shift_insert", label: t("settings.advanced.pasteMethod.options.clipboardShiftInsert") },
        ]
      : []),
    ...(os === "linux" ? [{ value: "external_script", label: t("settings.advanced.pasteMethod.options.externalScript") }] : []),
  ];
  const autoSubmit = settings?.auto_submit ?? false;
  const submitValue = autoSubmit ? settings?.auto_submit_key ?? "enter" : "off";
  const submitBusy = isUpdating("auto_submit") || isUpdating("auto_submit_key");
  const submit = async (value: string) => {
    if (value === "off") {
      await updateSetting("auto_submit", false);
      return;
    }
    await updateSetting("auto_submit_key", value);
    if (!autoSubmit) await updateSetting("auto_submit", true);
  };
  return (
    <SettingsGroup title={t("settings.advanced.groups.output")} icon={<Clipboard size={16} aria-hidden />}>
      <SettingRow title={t("settings.advanced.pasteMethod.title")} description={t("settings.advanced.pasteMethod.description")} grouped>
        <div className="stacked-control">
          <Dropdown options={methods} selectedValue={method} disabled={isUpdating("paste_method")}
            onSelect={(v) => void updateSetting("paste_method", v)} />
          {os === "linux" && method === "external_script" && (
            <input
              type="text" className="text-input font-mono" aria-label={t("settings.advanced.pasteMethod.options.externalScript")}
              placeholder={t("settings.advanced.pasteMethod.externalScriptPlaceholder")} value={settings?.external_script_path ?? ""}
              onChange={(e) => void updateSetting("external_script_path", e.target.value)}
            />
          )}
        </div>
      </SettingRow>
      {linuxDirect && (
        <Choice
          title={t("settings.advanced.typingTool.title")} description={t("settings.advanced.typingTool.description")}
          options={tools.map((v) => ({ value: v, label: v === "auto" ? t("settings.advanced.typingTool.options.auto") : v }))}
          value={settings?.typing_tool ?? "auto"} busy={isUpdating("typing_tool")} onSelect={(v) => void updateSetting("typing_tool", v)}
        />
      )}
      <Choice
        title={t("settings.advanced.clipboardHandling.title")} description={t("settings.advanced.clipboardHandling.description")}
        options={[
          { value: "dont_modify", label: t("settings.advanced.clipboardHandling.options.dontModify") },
          { value: "copy_to_clipboard", label: t("settings.advanced.clipboardHandling.options.copyToClipboard") },
        ]}
        value={settings?.clipboard_handling ?? "dont_modify"} busy={isUpdating("clipboard_handling")}
        onSelect={(v) => void updateSetting("clipboard_handling", v)}
      />
      <Choice
        title={t("settings.advanced.autoSubmit.title")} description={t("settings.advanced.autoSubmit.description")}
        options={[
          { value: "off", label: t("settings.advanced.autoSubmit.options.off") },
          { value: "enter", label: t("settings.advanced.autoSubmit.options.enter") },
          { value: "ctrl_enter", label: t("settings.advanced.autoSubmit.options.ctrlEnter") },
          { value: "cmd_enter", label: t(`settings.advanced.autoSubmit.options.${os === "macos" ? "cmdEnter" : "superEnter"}`) },
        ]}
        value={submitValue} busy={submitBusy} onSelect={(v) => void submit(v)}
      />
    </SettingsGroup>
  );
}

const ORT_LABELS: Readonly<Record<string, string>> = { auto: "Auto", cpu: "CPU", cuda: "CUDA", directml: "DirectML", rocm: "ROCm" };

const memoryText = (mb: number) => (mb >= 1024 ? `${(mb / 1024).toFixed(1)} GB` : `${Math.round(mb)} MB`);

/** What the speech engine acceleration drop-down shows for the stored accelerator and device. */
export function acceleratorValue(accelerator: string | undefined, device: number | undefined): string {
  if (accelerator === "cpu") return "cpu";
  if (accelerator === "gpu" && device !== undefined && device >= 0) return `gpu:${device}`;
  return "auto";
}

function ExperimentalGroup() {
  const { t } = useTranslation();
  const { settings, isUpdating, updateSetting } = useSettings();
  const toggle = useToggle();
  const [accelerators, setAccelerators] = useState<AvailableAccelerators>();
  const keyboard = useDirectWrite<string>("keyboard implementation", async (implementation) => {
    const outcome = await commands.changeKeyboardImplementationSetting(implementation);
    if (outcome.status === "error") showToast("error", outcome.error);
    else if (outcome.data.reset_bindings.length > 0) showToast("warning", t("settings.debug.keyboardImplementation.bindingsReset"));
    return outcome;
  });
  useEffect(() => {
    commands.getAvailableAccelerators().then(setAccelerators, () => undefined);
  }, []);
  const implementation = keyboard.pending?.value ?? settings?.keyboard_implementation ?? "shell_shortcuts";
  const transcribeOptions = [
    { value: "auto", label: t("settings.advanced.acceleration.gpuDevice.auto") },
    ...(accelerators?.gpu_devices ?? []).map((d) => ({ value: `gpu:${d.id}`, label: `${d.name} (${memoryText(d.total_vram_mb)})` })),
    { value: "cpu", label: "CPU" },
  ];
  const chooseTranscribe = async (value: string) => {
    const [accelerator, device] = value.startsWith("gpu:") ? ["gpu", Number(value.slice(4))] : [value, -1];
    await updateSetting("transcribe_accelerator", accelerator);
    await updateSetting("transcribe_gpu_device", device);
  };
  const ort = accelerators ? (accelerators.ort.includes("auto") ? accelerators.ort : ["auto", ...accelerators.ort]) : [];
  return (
    <SettingsGroup title={t("settings.advanced.groups.experimental")} icon={<WandSparkles size={16} aria-hidden />}>
      <Choice
        title={t("settings.debug.keyboardImplementation.title")} description={t("settings.debug.keyboardImplementation.description")}
        options={[{ value: "shell_shortcuts", label: "Shell global shortcuts" }, { value: "vireth_keys", label: "Vireth Keys" }]}
        value={implementation} busy={keyboard.busy}
        onSelect={(v) => v !== implementation && void keyboard.run(v)}
      />
      <Choice
        title={t("settings.advanced.acceleration.transcribe.title")} description={t("settings.advanced.acceleration.transcribe.description")}
        options={transcribeOptions} value={acceleratorValue(settings?.transcribe_accelerator, settings?.transcribe_gpu_device)}
        busy={isUpdating("transcribe_accelerator") || isUpdating("transcribe_gpu_device")} onSelect={(v) => void chooseTranscribe(v)}
      />
      {ort.length > 2 && (
        <Choice
          title={t("settings.advanced.acceleration.ort.title")} description={t("settings.advanced.acceleration.ort.description")}
          options={ort.map((v) => ({ value: v, label: ORT_LABELS[v] ?? v }))} value={settings?.ort_accelerator ?? "auto"}
          busy={isUpdating("ort_accelerator")} onSelect={(v) => void updateSetting("ort_accelerator", v)}
        />
      )}
      {toggle("lazy_stream_close", "settings.advanced.lazyStreamClose")}
    </SettingsGroup>
  );
}

export function AdvancedTab() {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const toggle = useToggle();
  return (
    <div className="settings-tab">
      <EngineChooser />
      <AppGroup />
      <OutputGroup />
      <SettingsGroup title={t("settings.advanced.groups.transcription")} icon={<Mic size={16} aria-hidden />}>
        {toggle("append_trailing_space", "settings.debug.appendTrailingSpace")}
      </SettingsGroup>
      <SettingsGroup id={AI_EDITING_SETTINGS_ID} title={t("settings.advanced.groups.aiEditing")} icon={<Sparkles size={16} aria-hidden />}>
        {toggle("post_process_enabled", "settings.debug.postProcessingToggle")}
        <AiEditorRow />
        {toggle("ai_editing_on_slow_computers", "settings.advanced.aiEditingOnSlow")}
      </SettingsGroup>
      <HistoryGroup />
      {settings?.experimental_enabled && <ExperimentalGroup />}
    </div>
  );
}
