// What the modes make of a dictation, shown as chips under the words (the Try step, later Home's
// AI editor card): Raw, Clean and Professional versions, computed once per text for the page's
// life, and the editor's readiness they wait for.
import { Sparkles } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { commands } from "../../bindings";
import { useCoreEvent } from "../../foundation";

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

type Chip = "raw" | "clean" | "professional";
// The choice per raw text for the page's life: a screen shown again keeps it.
const choices = new Map<string, { chip: Chip; touched: boolean; switched: boolean }>();
export const forgetChoices = () => choices.clear();

/**
 * The chips of a raw text: Raw, then Clean and Professional when they have a version (a pending
 * one is disabled and shows "Polishing…"); shown when two or more remain. Unless touched, 1500 ms
 * after they first appear the choice moves to Clean, else Professional.
 */
export function ModePreviewChips({ raw, previews }: { raw: string; previews: Previews }) {
  const { t } = useTranslation();
  const [, redraw] = useState(0);
  const choice = choices.get(raw) ?? { chip: "raw" as Chip, touched: false, switched: false };
  const shownAt = useRef<number>(undefined);
  const chips: { id: Chip; label: string; text: Version }[] = [
    { id: "raw", label: t("onboarding.modes.raw"), text: raw },
    { id: "clean", label: t("onboarding.modes.clean"), text: previews.clean },
    { id: "professional", label: t("onboarding.modes.professional"), text: previews.professional },
  ];
  const kept = chips.filter((c) => c.text !== null);
  const visible = kept.length >= 2;
  useEffect(() => {
    if (!visible) return;
    shownAt.current ??= Date.now();
    const current = choices.get(raw);
    if (current?.touched || current?.switched) return;
    const target: Chip | undefined = previews.clean ? "clean" : previews.professional ? "professional" : undefined;
    if (!target) return;
    const timer = setTimeout(() => {
      const now = choices.get(raw);
      if (now?.touched || now?.switched) return;
      choices.set(raw, { chip: target, touched: false, switched: true });
      redraw((n) => n + 1);
    }, Math.max(0, shownAt.current + AUTO_SWITCH_MS - Date.now()));
    return () => clearTimeout(timer);
  }, [visible, raw, previews.clean, previews.professional]);

  const chosen = kept.find((c) => c.id === choice.chip && typeof c.text === "string") ?? kept[0];
  const pick = (chip: Chip) => {
    choices.set(raw, { chip, touched: true, switched: choice.switched });
    redraw((n) => n + 1);
  };
  return (
    <div className="mode-previews" data-testid="mode-previews">
      <p className="try-words" data-testid="mode-preview-text">{typeof chosen?.text === "string" ? chosen.text : raw}</p>
      {visible && (
        <>
          <p className="text-muted">{t("onboarding.modes.tapHint")}</p>
          <div role="radiogroup" aria-label={t("onboarding.modes.group")} className="mode-chips">
            {kept.map((c) => (
              <button key={c.id} type="button" role="radio" aria-checked={chosen?.id === c.id} disabled={c.text === undefined}
                data-testid={`mode-chip-${c.id}`} className={chosen?.id === c.id ? "chip selected" : "chip"} onClick={() => pick(c.id)}>
                {c.id !== "raw" && <Sparkles size={12} aria-hidden />} {c.text === undefined ? t("onboarding.modes.polishing") : c.label}
              </button>
            ))}
          </div>
        </>
      )}
    </div>
  );
}
