// What the recording overlay writes: the timer, the mode badge, the texts of Talk steps, results,
// notices and mode toasts, and how long a result stays readable.
import type { TFunction } from "i18next";
import type { OverlayCommandResult, OverlayCommandStep, OverlayModeToast } from "../bindings";

// The core's payloads as the bridge describes them; the page reads each member as possibly absent
// (it also makes results of its own), so a member the core stops sending fails the type check here.
export type CommandStep = Partial<OverlayCommandStep>;
export type CommandResult = Partial<Omit<OverlayCommandResult, "steps">> & { code: string; steps?: CommandStep[] };
export type ModeToast = Omit<OverlayModeToast, "percent"> & { percent?: OverlayModeToast["percent"] };

export const DONE_CODES = new Set([
  "scratched", "deleted", "undone", "redone", "copied", "bold", "italic", "underlined", "strikethrough", "heading", "bulleted",
  "numbered", "done", "typed_for_you", "written", "inserted", "format_removed", "small_talk", "screen_read", "screen_read_moved",
  "screen_copied", "voice_stopped", "email_written",
]);
// Message codes and their keys under "overlay.command."; the voice ones live with the answer card.
const MESSAGE_KEYS: Record<string, string> = {
  highlight_first: "message.highlightFirst", password_field: "message.passwordField", vireth_window_front: "message.virethWindowFront",
  result_on_clipboard: "message.resultOnClipboard", nothing_to_scratch: "message.nothingToScratch", no_formatting: "message.noFormatting",
  no_underline: "message.noUnderline", cannot_transform: "message.cannotTransform", details_changed: "message.detailsChanged",
  too_long: "message.tooLong", editor_not_set_up: "message.editorNotSetUp", editor_too_slow: "message.editorTooSlow",
  empty: "message.empty", failed: "message.failed", phrase_not_found: "message.phraseNotFound",
  ...Object.fromEntries(["not_heard", "needs_editor_inline", "no_formatting_inline", "format_not_removed", "format_not_applied",
    "write_no_field", "nothing_to_write", "unsafe_change", "translation_not_ready", "screen_needs_permission", "screen_off",
    "screen_private", "screen_nothing", "reading_aloud", "voice_unavailable", "typed_not_applied", "no_answer", "screen_nothing_found",
  ].map((code) => [code, `result.${code}`])),
};
const VOICE_MESSAGES: Record<string, string> = {
  voice_english_only: "answer.voiceEnglishOnly", voice_not_installed: "answer.voiceNotInstalled", voice_failed: "answer.voiceFailed",
};
export const isMessageCode = (code: string) => code in MESSAGE_KEYS || code in VOICE_MESSAGES;
export const isKnownResult = (code: string) => DONE_CODES.has(code) || isMessageCode(code);

/** m:ss, or h:mm:ss from one hour on. */
export function timerText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const two = (n: number) => String(n).padStart(2, "0");
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  return h > 0 ? `${h}:${two(m)}:${two(s % 60)}` : `${m}:${two(s % 60)}`;
}

const BADGES: Record<string, string> = {
  raw: "RAW", clean: "CLEAN", professional: "PROF", message: "MSG", email: "MAIL", code: "CODE", note: "NOTE",
  "brain dump": "DUMP", medical: "MED", legal: "LEGAL",
};
/** The short form of a mode's name on the badge. */
export function modeBadge(name: string): string {
  const trimmed = name.trim();
  return BADGES[trimmed.toLowerCase()] ?? trimmed.slice(0, 5).toUpperCase();
}

/** Pieces separated by white space that hold a letter or a digit. */
export function wordCount(text: string): number {
  return text.split(/\s+/).filter((w) => /[\p{L}\p{N}]/u.test(w)).length;
}
export function readingMs(text: string, kind: "done" | "message"): number {
  return Math.min(8000, Math.max(kind === "message" ? 4000 : 2500, wordCount(text) * 350));
}

const CHECK = "<check/>";
export type ResultText = { text: string; second?: string; kind: "done" | "message" };

function known(t: TFunction, key: string, fallback: string, options: Record<string, unknown> = {}): string {
  return t(key, { defaultValue: fallback, ...options });
}
function formatWord(t: TFunction, form: "title" | "noun" | "lead" | "join", format: string | undefined): string {
  if (!format) return t(form === "noun" || form === "join" ? "overlay.command.format.genericNoun" : "overlay.command.format.generic");
  return known(t, `overlay.command.format.${form}.${format}`, format);
}

/** A step's text, finished ("step") or in progress ("working"). */
export function stepText(t: TFunction, step: CommandStep, phase: "step" | "working", shortcut: string): string {
  const code = step.code ?? "";
  if (phase === "working" && code === "screen_reading" && !step.total) return t("overlay.command.working.screen_reading_plain");
  const values: Record<string, unknown> = {
    language: step.language ?? "", phrase: step.phrase ?? "",
    format: step.format ? known(t, `overlay.command.step.${step.format}`, step.format) : "",
  };
  if (step.count !== undefined) values.count = step.count;
  if (step.total !== undefined) values.total = step.total;
  if (phase === "working") values.shortcut = shortcut;
  const key = phase === "working" && code === "writing" && step.count !== undefined ? "writing_count" : code;
  return known(t, `overlay.command.${phase}.${key}`, code, values);
}

function emailText(t: TFunction, r: CommandResult): string {
  const subject = r.subject === "copied" || r.subject === "kept" ? r.subject : "added";
  const name = (r.recipient ?? "").trim();
  const key = (r.paste_key ?? "").startsWith("Cmd") ? "⌘V" : (r.paste_key ?? "");
  const base = "overlay.command.done.email_written.";
  if (subject === "copied") return t(`${base}copied`, { key });
  if (r.to === "filled") return t(`${base}filled`);
  const variant = r.to === "focused" ? "focused" : subject;
  return name ? t(`${base}${variant}_named`, { name }) : t(`${base}${variant}`);
}

/** The main text, second line and kind of a result. */
export function resultText(t: TFunction, r: CommandResult, shortcut = ""): ResultText {
  const c = "overlay.command.";
  const kind = DONE_CODES.has(r.code) ? "done" : "message";
  if (r.code === "format_removed" && (r.formats?.length ?? 0) > 1) {
    const [first, ...rest] = r.formats!;
    const formats = [formatWord(t, "lead", first), ...rest.map((f) => formatWord(t, "join", f))].join(t(`${c}format.joiner`));
    return { text: t(`${c}done.formats_removed`, { formats }), kind };
  }
  if (kind === "done" && r.steps && r.steps.length > 0) {
    let text = r.steps.map((s) => stepText(t, s, "step", shortcut)).join(" · ");
    if (r.inline) text = t(`${c}applied`, { steps: text });
    if (r.last_of) text += ` ${t(`${c}lastOf`, { n: r.last_of })}`;
    if (r.check_language) {
      const language = r.steps.find((s) => s.code === "translate" && s.language)?.language;
      text += ` · ${language ? t(`${c}checkLanguage`, { language }) : t(`${c}checkAnything`)}`;
    }
    if (r.undo_hint) text += ` · ${t(`${c}undoHint`)}`;
    return { text, kind };
  }
  switch (r.code) {
    case "not_heard":
      return { text: t(`${c}result.not_heard`), second: r.guess ? t(`${c}result.not_heard_guess`, { guess: r.guess }) : undefined, kind };
    case "translation_not_ready":
      return { text: r.language ? t(`${c}result.translation_not_ready`, { language: r.language }) : t(`${c}result.translation_not_ready_plain`), kind };
    case "screen_copied": {
      const count = r.count ?? 0;
      const what = known(t, `${c}what.${r.what ?? "item"}`, t(`${c}what.item`, { count }), { count });
      return { text: t(`${c}done.screen_copied`, { count, what }), second: r.picture ? t(`${c}result.screen_copied_picture`) : undefined, kind };
    }
    case "screen_nothing_found":
      return { text: known(t, `${c}result.screen_nothing_found.${r.what ?? "item"}`, t(`${c}result.screen_nothing_found.item`)), kind };
    case "email_written":
      return { text: emailText(t, r), kind };
  }
  const format = r.code === "format_removed" ? formatWord(t, "title", r.format ?? r.formats?.[0]) : formatWord(t, "noun", r.format);
  const values = { paste_key: r.paste_key, heard: r.heard ?? "", words: r.words ?? 0, reply: r.reply ?? "", name: r.name ?? "", format };
  const key = kind === "done" ? `${c}done.${r.code}` : VOICE_MESSAGES[r.code] ?? `${c}${MESSAGE_KEYS[r.code]}`;
  return { text: t(key, values), kind };
}

/** How long the core keeps the panel up for a shown result. */
export function holdMs(t: TFunction, r: CommandResult, shortcut = ""): number {
  if (r.code === "email_written") return 8000;
  if (r.code === "inserted") return r.left_name ? 9000 : 6000;
  const { text, second, kind } = resultText(t, r, shortcut);
  return readingMs((second ? `${text} ${second}` : text).replaceAll(CHECK, "✓"), kind);
}

const camel = (s: string) => s.replace(/_([a-z])/g, (_, c: string) => c.toUpperCase());
export const noticeKey = (kind: string) => `overlay.notice.${camel(kind)}`;

export function modeToastText(t: TFunction, toast: ModeToast): string {
  const mode = toast.mode;
  const percent = toast.percent ?? 0;
  switch (toast.status) {
    case "ready": return mode;
    case "too_slow_off": case "downloading": case "not_set_up": case "too_slow": case "engine_downloading": case "engine_not_ready":
    case "only_without_editor":
      return t(`overlay.modeToast.${camel(toast.status)}`, { mode, percent });
    default:
      return known(t, `overlay.modeToast.other.${toast.status}`, mode, { mode });
  }
}

export const CHECK_TAG = CHECK;
