// A setting whose command a control calls itself rather than through the settings store: the
// value being written shows while the command runs, then the whole settings record is read again
// so the control shows what the core stored. Failures are logged only.
import { useState } from "react";
import { settingsStore } from "../../stores/settingsStore";

type Reply = { status: "ok"; data: unknown } | { status: "error"; error: string } | unknown;

export function useDirectWrite<T>(name: string, write: (value: T) => Promise<Reply>) {
  const [pending, setPending] = useState<{ value: T }>();
  const run = async (value: T) => {
    setPending({ value });
    try {
      const reply = await write(value);
      if (reply && typeof reply === "object" && (reply as { status?: string }).status === "error") {
        throw (reply as { error: string }).error;
      }
    } catch (error) {
      console.error(`Failed to change ${name}:`, error);
    }
    await settingsStore.getState().refreshSettings();
    setPending(undefined);
  };
  return { pending, busy: pending !== undefined, run };
}

/** The shown value of a switch written directly: the value being written, else a stored boolean, else the default. */
export function shownSwitch(pending: { value: boolean } | undefined, stored: unknown, fallback: boolean): boolean {
  if (pending) return pending.value;
  return typeof stored === "boolean" ? stored : fallback;
}
