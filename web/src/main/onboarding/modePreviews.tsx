// What the modes make of a dictation, shown as chips under the words (the Try step, later Home's
// AI editor card): Raw, Clean and Professional versions, computed once per text for the page's
// life, and the editor's readiness they wait for.
import { Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";
import { bindingDisplay, TaggedText } from "../../helpers";
import { useSettings } from "../../stores/useSettings";
import { captionKey, chipHint, FADE_MS, otherBuiltinModes, PULSE_MS, wordChanges, type Chip, type WordPiece } from "./chipRules";

export const CLEAN_MODE = "default_improve_transcriptions";
export const PROFESSIONAL_MODE = "mode_professional";
export const PREVIEW_TIMEOUT_MS = 15_000;
export const AUTO_SWITCH_MS = 1500;

/** A version: its text, none (null), or still being computed (undefined). */
export type Version = string | null | undefined;
export type Previews = { clean: Version; professional: Version };

const wordCount = (text: string) => text.trim().split(/\s+/).filter(Boolean).length;

// A mode's rewrite, or none on a failure, an error or after the time-out.
async function preview(text: string, modeId: string): Promise<string | null> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<null>((done) => { timer = setTimeout(() => done(null), PREVIEW_TIMEOUT_MS); });
  const asked = commands.previewModeOnText(text, modeId).then((o) => (o.status === "ok" ? o.data : null), () => null);
  try {
    return await Promise.race([asked, late]);
  } finally {
    clearTimeout(timer);
  }
}

const cache = new Map<string, Promise<Previews>>();
export const forgetPreviews = () => cache.clear();

/** The Clean and Professional versions of `raw` (a known Clean text is taken as it is). */
export function previewsFor(raw: string, knownClean?: string): Promise<Previews> {
  const key = `${raw}\u0000${knownClean ?? ""}`;
  let found = cache.get(key);
  if (!found) {
    found = (async () => {
      if (wordCount(raw) < 6) return { clean: null, professional: null };
      const same = (a: string | null, b: string | null) => a !== null && b !== null && a.trim() === b.trim();
      const known = knownClean !== undefined && knownClean.trim() !== raw.trim() ? knownClean : undefined;
      let clean = known ?? (await preview(raw, CLEAN_MODE));
      if (same(clean, raw)) clean = null;
      let professional = await preview(raw, PROFESSIONAL_MODE);
      if (same(professional, raw) || same(professional, clean)) professional = null;
      return { clean, professional };
    })();
    cache.set(key, found);
  }
  return found;
}

/** The previews of `raw` while `on`; pending (undefined) until each is known. */
export function useModePreviews(raw: string, knownClean: string | undefined, on: boolean): Previews {
  const [previews, setPreviews] = useState<Previews>({ clean: undefined, professional: undefined });
  useEffect(() => {
    if (!on) return;
    let live = true;
    setPreviews({ clean: undefined, professional: undefined });
    void previewsFor(raw, knownClean).then((p) => { if (live) setPreviews(p); });
    return () => { live = false; };
  }, [raw, knownClean, on]);
  return previews;
}

/** Whether the AI editor can run: asked at once and every 3000 ms while it cannot, and on "ai-editor-ready". */
export function useEditorReady(): boolean | undefined {
  const [ready, setReady] = useState<boolean>();
  const [asks, setAsks] = useState(0);
  useEffect(() => {
    let live = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const ask = () => void commands.aiEditorReady().catch(() => false).then((ok) => {
      if (!live) return;
      setReady(ok === true);
      if (ok !== true) timer = setTimeout(ask, 3000);
    });
    ask();
    return () => { live = false; clearTimeout(timer); };
  }, [asks]);
  useCoreEvent("ai-editor-ready", () => setAsks((n) => n + 1));
  return ready;
}

// The choice per raw text for the page's life: a screen shown again keeps it.
const choices = new Map<string, { chip: Chip; touched: boolean; switched: boolean }>();
export const forgetChoices = () => choices.clear();

const reducedMotion = () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches;

/** The shown text; on a change the removed words fade out and the inserted ones fade in. */
function FadingWords({ text, className }: { text: string; className: string }) {
  const before = useRef(text);
  const [pieces, setPieces] = useState<WordPiece[]>();
  useEffect(() => {
    if (before.current === text) return;
    const old = before.current;
    before.current = text;
    if (reducedMotion()) { setPieces(undefined); return; }
    setPieces(wordChanges(old, text));
    const timer = setTimeout(() => setPieces(undefined), FADE_MS);
    return () => clearTimeout(timer);
  }, [text]);
  // Leaving words are drawn from an attribute, so the element's text stays the chosen version.
  return (
    <p className={className} data-testid="mode-preview-text">
      {pieces ? pieces.map((w, i) => (w.change === "same" ? w.text
        : w.change === "in" ? <span key={i} className="word-in">{w.text}</span>
          : <span key={i} className="word-out" data-word={w.text} aria-hidden />)) : text}
    </p>
  );
}

export type ChipOptions = {
  /** "Tap a mode to rewrite what you said." over the chips. */
  tapHint?: boolean;
  /** The first choice is already Clean (else Professional). */
  settledStart?: boolean;
  compact?: boolean;
  /** "Three of eight modes…" under the chips. */
  caption?: boolean;
  /** Never switch by itself; hint at Clean instead. */
  staysRaw?: boolean;
  /** The words' size step. */
  size?: number;
  /** Called once a Clean or Professional version is shown. */
  onVersion?: () => void;
};

/**
 * The chips of a raw text: Raw, then Clean and Professional when they have a version (a pending
 * one is disabled and shows "Polishing…"); shown when two or more remain. Unless touched, 1500 ms
 * after they first appear the choice moves to Clean, else Professional, and the next chip pulses.
 */
export function ModePreviewChips({ raw, previews, tapHint = true, settledStart = false, compact = false, caption = true, staysRaw = false, size = 0, onVersion }:
  { raw: string; previews: Previews } & ChipOptions) {
  const { t } = useTranslation();
  const { settings } = useSettings();
  const [, redraw] = useState(0);
  const [pulsing, setPulsing] = useState<Chip>();
  const [moreOpen, setMoreOpen] = useState(false);
  const moreList = useRef<HTMLUListElement>(null);
  const shownAt = useRef<number>(undefined);
  const chips: { id: Chip; label: string; text: Version }[] = [
    { id: "raw", label: t("onboarding.modes.raw"), text: raw },
    { id: "clean", label: t("onboarding.modes.clean"), text: previews.clean },
    { id: "professional", label: t("onboarding.modes.professional"), text: previews.professional },
  ];
  const kept = chips.filter((c) => c.text !== null);
  const withVersion = kept.filter((c) => typeof c.text === "string").map((c) => c.id);
  const visible = kept.length >= 2;
  const settled = previews.clean !== undefined && previews.professional !== undefined;
  const firstChoice: Chip = settledStart ? (previews.clean ? "clean" : previews.professional ? "professional" : "raw") : "raw";
  const choice = choices.get(raw) ?? { chip: firstChoice, touched: false, switched: false };
  const startHint = (switchedTo?: Chip) => {
    if (reducedMotion()) return undefined;
    const hint = chipHint(withVersion, staysRaw, switchedTo);
    if (!hint) return undefined;
    let end: ReturnType<typeof setTimeout> | undefined;
    const start = setTimeout(() => {
      if (choices.get(raw)?.touched) return;
      setPulsing(hint.chip);
      end = setTimeout(() => setPulsing(undefined), PULSE_MS);
    }, hint.delay);
    return () => { clearTimeout(start); clearTimeout(end); setPulsing(undefined); };
  };
  useEffect(() => {
    if (!visible) return;
    shownAt.current ??= Date.now();
    const current = choices.get(raw);
    if (current?.touched || current?.switched) return;
    if (staysRaw) return startHint();
    const target: Chip | undefined = previews.clean ? "clean" : previews.professional ? "professional" : undefined;
    if (!target) return;
    let stopHint: (() => void) | undefined;
    const timer = setTimeout(() => {
      const now = choices.get(raw);
      if (now?.touched || now?.switched) return;
      choices.set(raw, { chip: target, touched: false, switched: true });
      redraw((n) => n + 1);
      stopHint = startHint(target);
    }, Math.max(0, shownAt.current + AUTO_SWITCH_MS - Date.now()));
    return () => { clearTimeout(timer); stopHint?.(); };
  }, [visible, raw, previews.clean, previews.professional, staysRaw]); // eslint-disable-line react-hooks/exhaustive-deps
  const versionShown = typeof previews.clean === "string" || typeof previews.professional === "string";
  useEffect(() => { if (versionShown) onVersion?.(); }, [versionShown]); // eslint-disable-line react-hooks/exhaustive-deps
  useEffect(() => { if (moreOpen) moreList.current?.scrollIntoView?.({ block: "nearest", behavior: "smooth" }); }, [moreOpen]);

  const chosen = kept.find((c) => c.id === choice.chip && typeof c.text === "string") ?? kept[0];
  const pick = (chip: Chip) => {
    choices.set(raw, { chip, touched: true, switched: choice.switched });
    setPulsing(undefined);
    redraw((n) => n + 1);
  };
  const others = otherBuiltinModes(settings?.post_process_prompts);
  const cycle = bindingDisplay(settings?.bindings?.cycle_mode?.current_binding ?? "");
  return (
    <div className={compact ? "mode-previews compact" : "mode-previews"} data-testid="mode-previews">
      <FadingWords text={typeof chosen?.text === "string" ? chosen.text : raw} className={`try-words size-${size}`} />
      {visible && (
        <>
          {tapHint && <p className="text-muted">{t("onboarding.modes.tapHint")}</p>}
          <div role="radiogroup" aria-label={t("onboarding.modes.group")} className="mode-chips">
            {kept.map((c) => (
              <button key={c.id} type="button" role="radio" aria-checked={chosen?.id === c.id} disabled={c.text === undefined}
                data-testid={`mode-chip-${c.id}`} onClick={() => pick(c.id)}
                className={["chip", chosen?.id === c.id && "selected", pulsing === c.id && "pulse"].filter(Boolean).join(" ")}>
                {c.id !== "raw" && <Sparkles size={12} aria-hidden />} {c.text === undefined ? t("onboarding.modes.polishing") : c.label}
              </button>
            ))}
          </div>
          {settled && others.length > 0 && (
            <button type="button" className="text-link mode-more" aria-expanded={moreOpen} data-testid="mode-more" onClick={() => setMoreOpen((o) => !o)}>
              {t("onboarding.modes.more", { n: others.length })}
            </button>
          )}
          {settled && moreOpen && others.length > 0 && (
            <ul ref={moreList} className="mode-more-list" data-testid="mode-more-list">
              {others.map((m) => <li key={m.id}><strong>{m.name}</strong> <span className="text-muted">{t(`modes.descriptions.${m.id}`)}</span></li>)}
            </ul>
          )}
          {settled && caption && (
            <p className="text-muted text-caption" data-testid="mode-caption">
              <TaggedText t={t} k={captionKey(kept.length)} values={{ shortcut: cycle }} />
            </p>
          )}
        </>
      )}
    </div>
  );
}
