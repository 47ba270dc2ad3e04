// Key combinations as text: the display form of a stored binding ("option+space" is
// "Option + Space") and key names read from keyboard events in the stored bindings' vocabulary.
import { platform, type Platform } from "./platform";

function showPart(part: string): string {
  if (part.endsWith("_left")) return `Left ${showPart(part.slice(0, -5))}`;
  if (part.endsWith("_right")) return `Right ${showPart(part.slice(0, -6))}`;
  if (part === "fn") return part;
  if (/^f\d+$/.test(part) || [...part].length === 1) return part.toUpperCase();
  return part.replace(/\b\p{L}/gu, (letter) => letter.toUpperCase());
}

/** The display form of a binding; on Linux the option key shows as the Alt its keyboard labels it. */
export function bindingDisplay(binding: string, on: Platform = platform()): string {
  if (!binding) return "";
  const named = (part: string) => (on === "linux" ? part.replace(/^option(?=$|_left$|_right$)/, "alt") : part);
  return binding.split("+").map((part) => showPart(named(part.trim()))).join(" + ");
}

/** "left shift" and "right ctrl" without their side; any other name as it is. */
export function sideFreeKeyName(name: string): string {
  const words = name.split(" ");
  return words.length === 2 && (words[0] === "left" || words[0] === "right") ? words[1] : name;
}

const namedCodes: Readonly<Record<string, string>> = {
  ShiftLeft: "shift", ShiftRight: "shift", ControlLeft: "ctrl", ControlRight: "ctrl",
  CapsLock: "caps lock", Tab: "tab", Enter: "enter", Space: "space", Backspace: "backspace", Delete: "delete", Escape: "esc",
  ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left", ArrowRight: "right",
  Home: "home", End: "end", PageUp: "page up", PageDown: "page down", Insert: "insert",
  PrintScreen: "print screen", ScrollLock: "scroll lock", Pause: "pause", ContextMenu: "menu", NumLock: "num lock",
  NumpadMultiply: "numpad *", NumpadAdd: "numpad +", NumpadSubtract: "numpad -", NumpadDecimal: "numpad .", NumpadDivide: "numpad /",
  Semicolon: ";", Equal: "=", Comma: ",", Minus: "-", Period: ".", Slash: "/", Backquote: "`",
  BracketLeft: "[", Backslash: "\\", BracketRight: "]", Quote: "'",
};

const namedKeys: Readonly<Record<string, string>> = {
  Control: "ctrl", Shift: "shift", CapsLock: "caps lock", ArrowUp: "up", ArrowDown: "down", ArrowLeft: "left",
  ArrowRight: "right", Escape: "esc", " ": "space",
};

export type KeyEventLike = { code?: string; key?: string; keyCode?: number };

export function keyName(event: KeyEventLike, platform: Platform): string {
  const { code, key } = event;
  if (code) {
    if (/^F\d+$/.test(code)) return code.toLowerCase();
    if (/^Key[A-Z]$/.test(code)) return code.slice(3).toLowerCase();
    if (/^Digit\d$/.test(code)) return code.slice(5);
    if (/^Numpad\d$/.test(code)) return `numpad ${code.slice(6)}`;
    if (code === "AltLeft" || code === "AltRight") return platform === "macos" ? "option" : "alt";
    if (["MetaLeft", "MetaRight", "OSLeft", "OSRight"].includes(code)) return platform === "macos" ? "command" : "super";
    return namedCodes[code] ?? code.toLowerCase();
  }
  if (key) {
    if (key === "Alt") return platform === "macos" ? "option" : "alt";
    if (key === "Meta" || key === "OS") return platform === "macos" ? "command" : platform === "windows" ? "win" : "super";
    return namedKeys[key] ?? key.toLowerCase();
  }
  return `unknown-${event.keyCode ?? 0}`;
}
