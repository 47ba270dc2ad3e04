// The Fix panel: a modal dialog over one dictation's delivered text, open while the navigation
// store holds its History entry id. The user picks one to four words (click, drag, or the keys
// on the chips), types the right spelling, and each save becomes a dictionary fix; the proof line
// confirms it with Undo, a word the dictionary changed can be told not to change again, and the
// fixed text can be copied.
import { Check } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type KeyboardEvent, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { commands, type AppliedChange, type FixSaved } from "../../bindings";
import { Button, ModalDialog } from "../../controls";
import { ProvenText, WORD_INPUT_MAX, cleanWordInput, copyToClipboard, useNavigation, navigationStore } from "../../helpers";
import {
  FIX_MAX_WORDS, buildUnits, changedTokens, fixedText, heardText, initialValue, saveContext, selectionRange, tokenize, withFix,
  wordCount, writtenForm, type Range, type SavedFix, type Token,
} from "./fixText";
import "./fix.css";

const INPUT_ID = "fix-word-input";
const COPIED_MS = 2000;

type Fix = SavedFix<FixSaved>;
type Loaded = { text: string; tokens: Token[]; changes: AppliedChange[] };

const sameRange = (a: Range | undefined, b: Range | undefined) => a?.start === b?.start && a?.end === b?.end;


export function FixPanel() {
  const { t } = useTranslation();
  const entryId = useNavigation((s) => s.fixEntryId);
  const [data, setData] = useState<Loaded>();
  const [selection, setSelection] = useState<Range>();
  const [input, setInput] = useState("");
  const [initial, setInitial] = useState("");
  const [fixes, setFixes] = useState<Fix[]>([]);
  const [proof, setProof] = useState<Fix>();
  const [sentenceNote, setSentenceNote] = useState(false);
  const [saving, setSaving] = useState(false);
  const [copied, setCopied] = useState(false);
  const [tabChip, setTabChip] = useState(0);
  // Bumped by a selection that moves the focus to the input: the input is focused and its text
  // selected on the frame after the render that holds the new text.
  const [focusInput, setFocusInput] = useState(0);
  const anchor = useRef<number>(undefined);
  const pressed = useRef(false);
  const chips = useRef<(HTMLButtonElement | null)[]>([]);
  // Every opening has its own generation; answers for an earlier one are dropped.
  const generation = useRef(0);
  // The latest state, for handlers that run after a render they did not see.
  const now = useRef({ data, selection, input, initial, fixes, entryId });
  now.current = { data, selection, input, initial, fixes, entryId };

  useEffect(() => {
    const opening = ++generation.current;
    setData(undefined);
    setSelection(undefined);
    setInput("");
    setInitial("");
    setFixes([]);
    setProof(undefined);
    setSentenceNote(false);
    setSaving(false);
    setCopied(false);
    setTabChip(0);
    anchor.current = undefined;
    pressed.current = false;
    if (entryId === undefined) return;
    commands.getFixPanel(entryId).then((reply) => {
      if (opening !== generation.current || reply.status !== "ok" || !reply.data) return;
      setData({ text: reply.data.text, tokens: tokenize(reply.data.text), changes: reply.data.changes });
    }, () => undefined);
  }, [entryId]);

  useEffect(() => {
    if (!focusInput) return;
    const frame = requestAnimationFrame(() => {
      const field = document.getElementById(INPUT_ID) as HTMLInputElement | null;
      field?.focus();
      field?.select();
    });
    return () => cancelAnimationFrame(frame);
  }, [focusInput]);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  useEffect(() => {
    const up = () => {
      anchor.current = undefined;
      setTimeout(() => (pressed.current = false), 0);
    };
    const refocus = () => {
      const field = document.getElementById(INPUT_ID) as HTMLInputElement | null;
      if (field && document.activeElement === field && field.value === now.current.initial) field.select();
    };
    document.addEventListener("pointerup", up);
    window.addEventListener("focus", refocus);
    return () => {
      document.removeEventListener("pointerup", up);
      window.removeEventListener("focus", refocus);
    };
  }, []);

  const save = useCallback(async (range: Range, typed: string, advance: boolean) => {
    const { data: loaded, entryId: id } = now.current;
    if (!loaded || id === undefined) return;
    const value = typed.trim();
    const heard = heardText(loaded.tokens, range);
    if (!value || !heard || wordCount(value) > FIX_MAX_WORDS) return;
    const opening = generation.current;
    setSaving(true);
    const context = saveContext(loaded.tokens, range);
    let reply;
    try {
      reply = await commands.saveWordFix(id, heard, value, context.sentenceStart, context.before, context.after);
    } catch {
      reply = undefined;
    }
    if (opening !== generation.current) return;
    setSaving(false);
    if (!reply) return;
    if (reply.status !== "ok") {
      if (reply.error === "sentence_dependent") setSentenceNote(true);
      return;
    }
    const fix: Fix = { ...range, written: writtenForm(value, context.sentenceStart, loaded.tokens[range.start].core), saved: reply.data };
    const next = withFix(now.current.fixes, fix);
    setFixes(next);
    setProof(fix);
    if (!advance) return;
    setSelection(undefined);
    setInput("");
    setSentenceNote(false);
    requestAnimationFrame(() => {
      const { units } = buildUnits(loaded.tokens, next);
      const index = Math.max(0, units.findIndex((u) => u.start === fix.start));
      setTabChip(index);
      chips.current[index]?.focus();
    });
  }, []);

  const unsavedChange = () => {
    const { selection: open, input: typed, initial: start } = now.current;
    return open && typed.trim() !== "" && typed.trim() !== start ? open : undefined;
  };

  const select = (a: number, b: number, byKeyboard = false) => {
    const loaded = now.current.data;
    if (!loaded) return;
    const range = selectionRange(a, b, now.current.fixes);
    const open = unsavedChange();
    if (open && !sameRange(open, range)) void save(open, now.current.input, false);
    const value = initialValue(loaded.tokens, range, now.current.fixes);
    now.current = { ...now.current, selection: range, input: value, initial: value };
    setSelection(range);
    setInitial(value);
    setInput(value);
    setSentenceNote(false);
    if (!byKeyboard) setFocusInput((n) => n + 1);
  };

  const close = () => {
    const open = unsavedChange();
    if (open) void save(open, now.current.input, false);
    navigationStore.getState().closeFix();
  };

  const tokens = data?.tokens ?? [];
  const { units, trailingGap } = buildUnits(tokens, fixes);
  const marks = changedTokens(tokens, data?.changes ?? []);

  const chipKeys = (event: KeyboardEvent, index: number) => {
    const rtl = document.documentElement.dir === "rtl";
    const next = event.key === (rtl ? "ArrowLeft" : "ArrowRight") || event.key === "ArrowDown";
    const previous = event.key === (rtl ? "ArrowRight" : "ArrowLeft") || event.key === "ArrowUp";
    let target: number;
    if (next) target = index + 1;
    else if (previous) target = index - 1;
    else if (event.key === "Home") target = 0;
    else if (event.key === "End") target = units.length - 1;
    else return;
    event.preventDefault();
    target = Math.max(0, Math.min(units.length - 1, target));
    setTabChip(target);
    chips.current[target]?.focus();
    const open = now.current.selection;
    if (event.shiftKey && open) {
      const unit = units[target];
      if (unit.start < open.start) select(unit.start, open.end, true);
      else select(open.start, unit.end, true);
    }
  };

  const press = (event: PointerEvent, index: number) => {
    event.preventDefault();
    pressed.current = true;
    anchor.current = units[index].start;
    setTabChip(index);
    select(units[index].start, units[index].end);
  };
  const enter = (index: number) => {
    if (anchor.current !== undefined) select(anchor.current, units[index].end);
  };
  const activate = (event: React.MouseEvent, index: number) => {
    if (pressed.current) return;
    const open = now.current.selection;
    if (event.shiftKey && open) select(open.start, units[index].end);
    else select(units[index].start, units[index].end);
  };

  const dontChange = async (changeIndex: number) => {
    const change = data?.changes[changeIndex];
    if (!change) return;
    try {
      const reply = await commands.dontChangeWord(change);
      if (reply.status !== "ok") return;
    } catch {
      return;
    }
    setData((d) => (d ? { ...d, changes: d.changes.filter((_, i) => i !== changeIndex) } : d));
    setSelection(undefined);
  };

  const undo = async () => {
    if (!proof) return;
    const undone = proof;
    try {
      await commands.undoWordFix(undone.saved);
    } catch { /* the fix leaves the panel all the same */ }
    setFixes((list) => list.filter((f) => f !== undone));
    setProof((p) => (p === undone ? undefined : p));
  };

  const copy = async () => {
    if (!data) return;
    if (await copyToClipboard(fixedText(data.text, data.tokens, fixes))) setCopied(true);
  };

  const selectedChange = selection && selection.start === selection.end ? marks[selection.start] : undefined;
  const inputWords = wordCount(input);
  const canSave = input.trim() !== "" && inputWords <= FIX_MAX_WORDS && !saving;
  const heardLabel = selection ? heardText(tokens, selection) : "";
  const showFooter = fixes.length > 0 || unsavedChange() !== undefined;

  return (
    <ModalDialog open={entryId !== undefined} title={t("fix.title")} description={t("fix.hint")} closeLabel={t("common.close")}
      onOpenChange={(open) => !open && close()} className="fix-panel">
      {data && (
        <>
          <div className="fix-chips" role="group" aria-label={t("fix.title")} data-testid="fix-chips">
            {units.map((unit, index) => {
              const inSelection = selection !== undefined && unit.start >= selection.start && unit.end <= selection.end;
              const change = unit.fix ? undefined : marks[unit.start];
              const first = tokens[unit.start];
              const last = tokens[unit.end];
              const describe = `fix-chip-note-${index}`;
              const classes = ["fix-chip", inSelection && "selected", unit.fix && "saved", change !== undefined && !inSelection && "changed"];
              return (
                <span key={`${unit.start}-${unit.end}`} className="fix-unit">
                  {unit.gap && <span className="fix-gap text-secondary">{unit.gap}</span>}
                  <button
                    ref={(el) => void (chips.current[index] = el)} type="button" data-testid="fix-chip"
                    className={classes.filter(Boolean).join(" ")} aria-pressed={inSelection} tabIndex={index === tabChip ? 0 : -1}
                    aria-describedby={unit.fix || change !== undefined ? describe : undefined}
                    onPointerDown={(e) => press(e, index)} onMouseDown={(e) => e.preventDefault()} onPointerOver={() => enter(index)} onClick={(e) => activate(e, index)}
                    onKeyDown={(e) => chipKeys(e, index)} onFocus={() => setTabChip(index)}
                  >
                    {unit.fix ? (
                      <><Check size={12} aria-hidden />{first.lead}{unit.fix.written}{last.tail}</>
                    ) : (
                      first.raw
                    )}
                  </button>
                  {unit.fix && (
                    <span id={describe} className="sr-only"><ProvenText words={[unit.fix.saved.word]} editorOnly={unit.fix.saved.editor_only} /></span>
                  )}
                  {change !== undefined && (
                    <span id={describe} className="sr-only">{t("fix.changedWord", { heard: data.changes[change].heard })}</span>
                  )}
                </span>
              );
            })}
            {trailingGap && <span className="fix-gap text-secondary">{trailingGap}</span>}
          </div>
          {selectedChange !== undefined && (
            <div className="fix-changed" data-testid="fix-changed">
              <span>{t("fix.changedWord", { heard: data.changes[selectedChange].heard })}</span>
              <Button size="sm" variant="secondary" onClick={() => void dontChange(selectedChange)}>{t("fix.dontChange")}</Button>
            </div>
          )}
          {selection && (
            <div className="fix-input-row">
              <input
                id={INPUT_ID} className="text-input" value={input} maxLength={WORD_INPUT_MAX} spellCheck={false} autoCorrect="off"
                autoCapitalize="off" autoComplete="off" aria-label={t("fix.inputLabel", { heard: heardLabel })}
                onFocus={(e) => e.currentTarget.select()}
                onChange={(e) => setInput(cleanWordInput(e.target.value).slice(0, WORD_INPUT_MAX))}
                onKeyDown={(e) => {
                  if (e.key !== "Enter") return;
                  e.preventDefault();
                  if (wordCount(input) <= FIX_MAX_WORDS) void save(selection, input, true);
                }}
              />
              <Button size="sm" disabled={!canSave} onClick={() => void save(selection, input, true)}>{t("settings.dictionary.save")}</Button>
            </div>
          )}
          {sentenceNote && <p role="status" className="fix-note text-secondary" data-testid="fix-sentence">{t("fix.sentenceDependent")}</p>}
          {proof && (
            <div className="fix-proof" aria-live="polite" data-testid="fix-proof">
              <span><ProvenText words={[proof.saved.word]} editorOnly={proof.saved.editor_only} /></span>
              <Button size="sm" variant="ghost" onClick={() => void undo()}>{t("fix.undo")}</Button>
            </div>
          )}
          {showFooter && (
            <div className="fix-footer">
              {fixes.length > 0 && (
                <Button size="sm" variant="secondary" onClick={() => void copy()}>
                  {copied ? t("home.history.copied") : t("fix.copyFixed")}
                </Button>
              )}
              <Button size="sm" onClick={close}>{t("home.getStarted.done")}</Button>
            </div>
          )}
        </>
      )}
    </ModalDialog>
  );
}
