// One shortcut of the General tab: its combination in a box that records a new one when
// clicked, and a button that puts the original back. The page captures the keys itself, or the
// core's own key listener names them when the keyboard back end is Vireth Keys.
import { RotateCcw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings";
import { SettingRow } from "../../controls";
import { listenUntilRemoved } from "../../foundation/events";
import { bindingDisplay, keyName, platform, showToast, sideFreeKeyName } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { emptyCapture, keyDown, keyUp, type Capture } from "./shortcutCapture";

type KeysEvent = { hotkey_string: string; is_key_down: boolean };

const printed = (error: unknown) => String(error);

export function ShortcutRow({ id, grouped = true }: { id: string; grouped?: boolean }) {
  const { t } = useTranslation();
  const { settings, isLoading, isUpdating, updateBinding, resetBinding } = useSettings();
  const binding = settings?.bindings[id];
  const [capture, setCapture] = useState<Capture>();
  const [heard, setHeard] = useState<string>();
  const [recording, setRecording] = useState(false);
  const box = useRef<HTMLButtonElement>(null);
  const previous = useRef<string | undefined>(undefined);
  const captureRef = useRef<Capture | undefined>(undefined);
  const heardRef = useRef<string | undefined>(undefined);
  const stopListening = useRef<(() => void) | undefined>(undefined);
  const listener = settings?.keyboard_implementation === "vireth_keys";

  const setCaptureBoth = (next: Capture | undefined) => {
    captureRef.current = next;
    setCapture(next);
  };

  // Writes the new combination; on failure says so and writes the previous one back.
  const commit = async (combination: string) => {
    try {
      await updateBinding(id, combination);
    } catch (error) {
      showToast("error", t("settings.general.shortcut.errors.set", { error: printed(error) }), { duration: 10000 });
      if (previous.current !== undefined) {
        try {
          await updateBinding(id, previous.current);
        } catch {
          showToast("error", t("settings.general.shortcut.errors.reset"));
        }
      }
    }
  };

  const restore = async () => {
    if (previous.current === undefined) return false;
    try {
      await updateBinding(id, previous.current);
    } catch {
      showToast("error", t("settings.general.shortcut.errors.restore"));
    }
    return true;
  };

  const endListening = () => {
    stopListening.current?.();
    stopListening.current = undefined;
    heardRef.current = undefined;
    setHeard(undefined);
    setRecording(false);
    void commands.stopVirethKeysRecording().catch(() => undefined);
  };

  // Page capture: keys from the window while capturing, a press outside the box cancels.
  useEffect(() => {
    if (!capture) return;
    const os = platform();
    const name = (e: KeyboardEvent) => sideFreeKeyName(keyName(e, os));
    const down = (e: KeyboardEvent) => {
      if (e.repeat) return;
      e.preventDefault();
      if (captureRef.current) setCaptureBoth(keyDown(captureRef.current, name(e)));
    };
    const up = (e: KeyboardEvent) => {
      e.preventDefault();
      if (!captureRef.current) return;
      const { capture: next, combination } = keyUp(captureRef.current, name(e));
      if (combination === undefined) {
        setCaptureBoth(next);
        return;
      }
      setCaptureBoth(undefined);
      void commit(combination);
    };
    const press = (e: MouseEvent) => {
      if (box.current?.contains(e.target as Node)) return;
      setCaptureBoth(undefined);
      void restore().then((restored) => {
        if (!restored) void commands.resumeBinding(id).catch(() => undefined);
      });
    };
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    document.addEventListener("mousedown", press);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      document.removeEventListener("mousedown", press);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps -- registered once per capture
  }, [capture !== undefined]);

  // Listener recording: a press outside the box cancels it.
  useEffect(() => {
    if (!recording) return;
    const press = (e: MouseEvent) => {
      if (box.current?.contains(e.target as Node)) return;
      endListening();
      void restore();
    };
    document.addEventListener("mousedown", press);
    return () => document.removeEventListener("mousedown", press);
    // eslint-disable-next-line react-hooks/exhaustive-deps -- registered once per recording
  }, [recording]);

  // Leaving the page while the core's listener records stops it.
  useEffect(() => () => {
    if (stopListening.current) endListening();
  }, []);

  const startListener = async () => {
    previous.current = binding?.current_binding;
    try {
      const outcome = await commands.startVirethKeysRecording(id);
      if (outcome.status === "error") throw outcome.error;
    } catch (error) {
      showToast("error", t("settings.general.shortcut.errors.set", { error: printed(error) }), { duration: 10000 });
      return;
    }
    setRecording(true);
    stopListening.current = listenUntilRemoved<KeysEvent>("vireth-keys-event", ({ payload }) => {
      if (payload.is_key_down) {
        if (payload.hotkey_string) {
          heardRef.current = payload.hotkey_string;
          setHeard(payload.hotkey_string);
        }
        return;
      }
      const combination = heardRef.current;
      if (combination === undefined) return;
      endListening();
      void commit(combination);
    });
  };

  const click = () => {
    if (listener) {
      if (!recording) void startListener();
      return;
    }
    if (captureRef.current) return;
    void commands.suspendBinding(id).catch(() => undefined);
    previous.current = binding?.current_binding;
    setCaptureBoth(emptyCapture());
  };

  const title = t(`settings.general.shortcut.bindings.${id}.name`, { defaultValue: binding?.name ?? id });
  const description = binding
    ? t(`settings.general.shortcut.bindings.${id}.description`, { defaultValue: binding.description })
    : t("settings.general.shortcut.notFound");

  let body;
  if (isLoading) body = <span className="text-muted">{t("settings.general.shortcut.loading")}</span>;
  else if (!settings || Object.keys(settings.bindings).length === 0 || !binding) {
    body = <span className="text-muted">{t("settings.general.shortcut.none")}</span>;
  } else {
    const shown = capture
      ? capture.recorded.length ? bindingDisplay(capture.recorded.join("+")) : t("settings.general.shortcut.pressKeys")
      : recording
        ? heard ? bindingDisplay(heard) : t("settings.general.shortcut.pressKeys")
        : bindingDisplay(binding.current_binding);
    body = (
      <div className="shortcut">
        <button
          type="button" ref={box} data-testid={`shortcut-${id}`}
          className={`shortcut-box font-mono ${capture || recording ? "recording" : ""}`.trim()} onClick={click}
        >
          {shown}
        </button>
        <button
          type="button" className="icon-button" aria-label={t("common.reset")}
          disabled={isUpdating(`binding_${id}`)} onClick={() => void resetBinding(id)}
        >
          <RotateCcw size={14} aria-hidden />
        </button>
      </div>
    );
  }
  return (
    <SettingRow title={title} description={description} grouped={grouped}>
      {body}
    </SettingRow>
  );
}
