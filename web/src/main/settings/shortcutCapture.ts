// Building a key combination from the keys pressed while a shortcut is recorded: each key
// counts once, in the order first pressed, modifiers before the other keys.

const MODIFIERS = new Set(["ctrl", "control", "shift", "alt", "option", "meta", "command", "cmd", "super", "win", "windows"]);

export const isModifier = (key: string) => MODIFIERS.has(key.toLowerCase());

export type Capture = { held: string[]; recorded: string[] };

export const emptyCapture = (): Capture => ({ held: [], recorded: [] });

export function keyDown(capture: Capture, key: string): Capture {
  if (capture.held.includes(key)) return capture;
  return {
    held: [...capture.held, key],
    recorded: capture.recorded.includes(key) ? capture.recorded : [...capture.recorded, key],
  };
}

/** The capture after a key release, and the finished combination once no key is held. */
export function keyUp(capture: Capture, key: string): { capture: Capture; combination?: string } {
  const held = capture.held.filter((k) => k !== key);
  const next = { held, recorded: capture.recorded };
  if (held.length > 0 || capture.recorded.length === 0) return { capture: next };
  return { capture: next, combination: combinationOf(capture.recorded) };
}

export function combinationOf(keys: readonly string[]): string {
  return [...keys.filter(isModifier), ...keys.filter((k) => !isModifier(k))].join("+");
}
