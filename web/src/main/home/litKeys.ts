// The keys the Get started card draws lit: the page's own key presses and the core's
// "welcome-shortcut-keys" reports for the dictation and mode shortcuts, all in one vocabulary.
import { useEffect, useRef, useState } from "react";
import { useCoreEvent } from "../../foundation";
import { keyName, platform } from "../../helpers";

const ALIASES: Readonly<Record<string, string>> = {
  alt: "option", opt: "option", control: "ctrl", cmd: "command", meta: "command", super: "command", win: "command",
  windows: "command", esc: "escape", spacebar: "space",
};
const MODIFIERS = new Set(["option", "ctrl", "command", "shift", "fn"]);

/** A key name in the lit set's vocabulary: lower case, without its side, aliases folded. */
export function litKeyName(name: string): string {
  let key = name.trim().toLowerCase();
  key = key.replace(/^(left|right) +/, "").replace(/_(left|right)$/, "");
  return ALIASES[key] ?? key;
}

/** The keys of a stored binding ("ctrl+space"). */
export function bindingKeys(binding: string | undefined): string[] {
  return (binding ?? "").split("+").map((part) => part.trim()).filter(Boolean).map(litKeyName);
}

/** The set after the core reports a shortcut pressed or released: a release keeps the modifiers. */
export function afterShortcutReport(held: ReadonlySet<string>, keys: readonly string[], pressed: boolean): Set<string> {
  const next = new Set(held);
  for (const key of keys) {
    if (pressed) next.add(key);
    else if (!MODIFIERS.has(key)) next.delete(key);
  }
  return next;
}

type Bindings = { transcribe?: string; cycle_mode?: string };

/** While `active`, the set of keys held; `lit(displayKey)` says whether a keycap is drawn lit. */
export function useLitKeys(active: boolean, bindings: Bindings): (displayKey: string) => boolean {
  const [held, setHeld] = useState<Set<string>>(() => new Set());
  const latest = useRef(bindings);
  latest.current = bindings;
  useEffect(() => {
    if (!active) return setHeld(new Set());
    const name = (e: KeyboardEvent) => litKeyName(keyName(e, platform()));
    const down = (e: KeyboardEvent) => setHeld((h) => new Set(h).add(name(e)));
    const up = (e: KeyboardEvent) => setHeld((h) => {
      const next = new Set(h);
      next.delete(name(e));
      return next;
    });
    const blur = () => setHeld(new Set());
    window.addEventListener("keydown", down);
    window.addEventListener("keyup", up);
    window.addEventListener("blur", blur);
    return () => {
      window.removeEventListener("keydown", down);
      window.removeEventListener("keyup", up);
      window.removeEventListener("blur", blur);
    };
  }, [active]);
  useCoreEvent<{ binding?: string; pressed?: boolean }>("welcome-shortcut-keys", ({ payload }) => {
    if (!active || !document.hasFocus()) return;
    const binding = payload?.binding;
    if (binding !== "transcribe" && binding !== "cycle_mode") return;
    setHeld((h) => afterShortcutReport(h, bindingKeys(latest.current[binding]), payload?.pressed === true));
  });
  return (displayKey) => held.has(litKeyName(displayKey));
}
