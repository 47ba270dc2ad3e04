// A translated text with a few inline marks: <strong>, <keycap> and <k> (a shortcut as key caps,
// one per key of the display form split at " + "), <say> and <lead> (emphasis). Values are put in
// after the marks are read, as plain text, so a value can never add a mark of its own.
import type { ReactNode } from "react";

const TOKEN = /<(\/?)(strong|keycap|k|say|lead)>|\u0001(\d+)\u0001/g;
type Mark = "strong" | "keycap" | "k" | "say" | "lead";

/** The caps of a shortcut's display form. */
export function KeyCaps({ shortcut, lit }: { shortcut: string; lit?: (key: string) => boolean }) {
  const keys = shortcut.split(" + ").filter(Boolean);
  return (
    <span className="keycaps">
      {keys.map((key, i) => (
        <kbd key={i} className={`keycap${lit?.(key) ? " keycap-lit" : ""}`}>{key}</kbd>
      ))}
    </span>
  );
}

function wrap(mark: Mark, children: ReactNode[], key: number): ReactNode {
  switch (mark) {
    case "strong":
      return <strong key={key}>{children}</strong>;
    case "say":
    case "lead":
      return <em key={key} className={`mark-${mark}`}>{children}</em>;
    default: {
      const text = children.map((c) => (typeof c === "string" ? c : "")).join("");
      return <KeyCaps key={key} shortcut={text} />;
    }
  }
}

/** Reads the marks of `template`, in which `\u0001N\u0001` stands for `values[N]`. */
export function parseTagged(template: string, values: readonly (string | number)[] = []): ReactNode[] {
  const stack: { mark?: Mark; children: ReactNode[] }[] = [{ children: [] }];
  let at = 0;
  let key = 0;
  const top = () => stack[stack.length - 1];
  for (const match of template.matchAll(TOKEN)) {
    if (match.index > at) top().children.push(template.slice(at, match.index));
    at = match.index + match[0].length;
    if (match[3] !== undefined) {
      top().children.push(String(values[Number(match[3])] ?? ""));
    } else if (match[1]) {
      if (stack.length > 1 && top().mark === match[2]) {
        const done = stack.pop()!;
        top().children.push(wrap(done.mark!, done.children, key++));
      }
    } else {
      stack.push({ mark: match[2] as Mark, children: [] });
    }
  }
  if (at < template.length) top().children.push(template.slice(at));
  while (stack.length > 1) {
    const open = stack.pop()!;
    top().children.push(...open.children);
  }
  return stack[0].children;
}

type Translate = (key: string, options?: Record<string, unknown>) => string;

/** The text of `key` with its marks drawn and `values` filled in (a `count` also picks the plural form). */
export function TaggedText({ t, k, values = {}, count }: { t: Translate; k: string; values?: Record<string, string | number>; count?: number }) {
  const names = Object.keys(values);
  const options: Record<string, unknown> = Object.fromEntries(names.map((name, i) => [name, `\u0001${i}\u0001`]));
  if (count !== undefined) options.count = count;
  return <>{parseTagged(t(k, options), names.map((name) => values[name]))}</>;
}
