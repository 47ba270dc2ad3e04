// @vitest-environment happy-dom
// The Fix panel: its token and chip rules as a table, then the dialog drawn against the fake
// bridge — selecting by click, drag and keys, saving (with the sentence-start capital), the proof
// line's Undo, "Don't change it again", copying the fixed text and closing with a pending change.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
import { act } from "react";
import { fake } from "./fakeBridge";
import "../src/foundation/i18n";
import type { AppliedChange, FixSaved } from "../src/bindings";
import { FixPanel } from "../src/main/fix/FixPanel";
import {
  buildUnits, changedTokens, fixedText, heardText, saveContext, selectionRange, tokenize, writtenForm, type SavedFix,
} from "../src/main/fix/fixText";
import { navigationStore } from "../src/stores/navigationStore";
import { click, draw, settle, typeInto, undrawAll } from "./renderPage";

const fixOf = (start: number, end: number, written: string): SavedFix => ({ start, end, written, saved: null });

describe("tokens and chips", () => {
  it.each([
    ["Hello, world.", ["Hello,", "world."], ["", ""], ""],
    ["one - two", ["one", "two"], ["", "-"], ""],
    ["wait … go !", ["wait", "go"], ["", "…"], "!"],
    ["(x) -- -- y", ["(x)", "y"], ["", "-- --"], ""],
  ])("%j gives the chips %j with gaps %j and trailing gap %j", (text, chips, gaps, trailing) => {
    const tokens = tokenize(text);
    const { units, trailingGap } = buildUnits(tokens, []);
    expect(units.map((u) => tokens[u.start].raw)).toEqual(chips);
    expect(units.map((u) => u.gap)).toEqual(gaps);
    expect(trailingGap).toBe(trailing);
  });

  it.each([
    ["today's", "", "today", "'s"],
    ["TODAY’S,", "", "TODAY", "’S,"],
    ["'s", "'", "s", ""],
    ["«Café»", "«", "Café", "»"],
    ["—", "—", "", ""],
  ])("%j splits into lead %j, core %j, tail %j", (raw, lead, core, tail) => {
    expect(tokenize(raw)[0]).toEqual({ raw, start: 0, lead, core, tail });
  });

  it("positions count from the text's start", () => {
    expect(tokenize("  a  bc").map((t) => t.start)).toEqual([2, 5]);
  });

  it.each([
    ["dragging across six words keeps the first four", 0, 5, [], { start: 0, end: 3 }],
    ["backwards is the same range", 3, 1, [], { start: 1, end: 3 }],
    ["a word inside a saved fix takes the whole fix", 3, 3, [fixOf(2, 3, "New York")], { start: 2, end: 3 }],
    ["a range reaching into a fix widens over it", 0, 2, [fixOf(2, 3, "New York")], { start: 0, end: 3 }],
    ["widening is cut to four tokens", 1, 2, [fixOf(2, 5, "a b c d")], { start: 1, end: 4 }],
  ])("%s", (_name, a, b, fixes, range) => {
    expect(selectionRange(a, b, fixes)).toEqual(range);
  });

  it("a saved fix makes one chip over its range", () => {
    const tokens = tokenize("I live in new york now.");
    const { units } = buildUnits(tokens, [fixOf(3, 4, "New York")]);
    expect(units.map((u) => [u.start, u.end])).toEqual([[0, 0], [1, 1], [2, 2], [3, 4], [5, 5]]);
  });

  const change = (wrote: string, heard = "x"): AppliedChange => ({ entry_id: 1, heard, wrote, fuzzy: false });
  it("marks the words a change wrote, with one extra s allowed, composed and in any case; a later change wins", () => {
    const tokens = tokenize("Blarf cat, blarfs. Cafe\u0301 it’s Blarf cat");
    const marks = changedTokens(tokens, [change("blarf cat"), change("Café"), change("it's"), change("BLARF")]);
    expect(marks).toEqual([3, 0, 3, 1, 2, 3, 0]);
  });
});

describe("what a save sends", () => {
  it.each([
    ["Paris is nice.", 0, 0, { sentenceStart: true, before: null, after: "is" }],
    ["We met. paris is nice", 2, 2, { sentenceStart: true, before: null, after: "is" }],
    ["in paris, now", 1, 1, { sentenceStart: false, before: "in", after: null }],
    ["in (paris) now", 1, 1, { sentenceStart: false, before: null, after: null }],
    ["in paris now…", 1, 1, { sentenceStart: false, before: "in", after: "now" }],
    ["really? yes", 1, 1, { sentenceStart: true, before: null, after: null }],
  ])("%j at %d..%d", (text, start, end, context) => {
    expect(saveContext(tokenize(text), { start, end })).toEqual(context);
  });

  it.each([
    ["paris", true, "Paris", "Paris"],
    ["iPhone", true, "Iphone", "iPhone"],
    ["paris", false, "Paris", "paris"],
    ["paris", true, "paris", "paris"],
    ["new york", true, "New", "New york"],
    ["élan", true, "Élan", "Élan"],
  ])("typed %j (sentence start %s, heard %j) shows %j", (value, start, core, shown) => {
    expect(writtenForm(value, start, core)).toBe(shown);
  });

  it("the fixed text replaces each fix's cores, keeping the punctuation around them, and skips an overlapping fix", () => {
    const text = "Hi veer it, and “grafanna”.";
    const tokens = tokenize(text);
    expect(heardText(tokens, { start: 1, end: 2 })).toBe("veer it");
    expect(fixedText(text, tokens, [fixOf(4, 4, "Grafana"), fixOf(1, 2, "Vireth")])).toBe("Hi Vireth, and “Grafana”.");
    expect(fixedText(text, tokens, [fixOf(1, 2, "Vireth"), { ...fixOf(2, 2, "x"), start: 2 }])).toBe("Hi Vireth, and “grafanna”.");
  });
});

const saved = (word: string, extra: Partial<FixSaved> = {}): FixSaved =>
  ({ dictionary_id: 11, word, editor_only: false, created: true, previous_word: null, ...extra });

let panelText: string;
let changes: AppliedChange[];
beforeEach(() => {
  fake.reset();
  panelText = "Hello, world.";
  changes = [];
  fake.answer("get_fix_panel", () => ({ entry_id: 5, text: panelText, changes }));
  fake.answer("save_word_fix", ({ right }: Record<string, unknown>) => saved(right as string));
  fake.answer("undo_word_fix", null);
  fake.answer("dont_change_word", null);
  navigationStore.setState({ fixEntryId: undefined });
  document.documentElement.dir = "ltr";
});
afterEach(() => {
  undrawAll();
  navigationStore.setState({ fixEntryId: undefined });
  vi.restoreAllMocks();
});

async function open(text = panelText) {
  panelText = text;
  await draw(<FixPanel />);
  await act(async () => navigationStore.getState().openFix(5));
  await settle();
  await frame();
}
const frame = () => act(async () => await new Promise((resolve) => requestAnimationFrame(() => resolve())));
const chips = () => [...document.querySelectorAll<HTMLButtonElement>('[data-testid="fix-chip"]')];
const chipTexts = () => chips().map((c) => c.textContent);
const pressedTexts = () => chips().filter((c) => c.getAttribute("aria-pressed") === "true").map((c) => c.textContent);
const field = () => document.getElementById("fix-word-input") as HTMLInputElement | null;
const button = (label: string) => [...document.querySelectorAll("button")].find((b) => b.textContent === label) as HTMLButtonElement | undefined;
const pointer = (type: string, target: Element) => act(async () => void target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true })));
const key = (target: Element, k: string, shiftKey = false) =>
  act(async () => void target.dispatchEvent(new KeyboardEvent("keydown", { key: k, shiftKey, bubbles: true, cancelable: true })));

async function pick(index: number) {
  const chip = chips()[index];
  await pointer("pointerdown", chip);
  await pointer("pointerup", chip);
  await click(chip);
  await frame();
}

describe("the dialog", () => {
  it("asks for the entry it opens on and shows one chip per word", async () => {
    await open();
    expect(fake.callsOf("get_fix_panel")).toEqual([{ entryId: 5 }]);
    expect(document.querySelector('[role="dialog"] h2')?.textContent).toBe("Fix a word");
    expect(chipTexts()).toEqual(["Hello,", "world."]);
    expect(chips().map((c) => c.tabIndex)).toEqual([0, -1]);
  });

  it("a failed load leaves the heading only", async () => {
    fake.answer("get_fix_panel", () => { throw "database is locked"; });
    await open();
    expect(document.querySelector('[role="dialog"]')).not.toBeNull();
    expect(chips()).toHaveLength(0);
  });

  it("dragging across six words selects the first four and offers their heard words", async () => {
    await open("one two three four five six");
    await pointer("pointerdown", chips()[0]);
    for (const chip of chips().slice(1)) await pointer("pointerover", chip);
    await pointer("pointerup", document.body);
    await frame();
    expect(pressedTexts()).toEqual(["one", "two", "three", "four"]);
    expect(field()?.value).toBe("one two three four");
    expect(field()?.getAttribute("aria-label")).toBe("Right spelling for one two three four");
    expect(document.activeElement).toBe(field());
  });

  it("a sentence-start save sends what was typed, shows the capital on the chip, and Undo hands the record back", async () => {
    // The proof line names the word as the core stored it.
    fake.answer("save_word_fix", saved("PARIS"));
    await open("Paris is nice.");
    await pick(0);
    await typeInto(field()!, "paris");
    await click(button("Save"));
    expect(fake.callsOf("save_word_fix")).toEqual([{ entryId: 5, heard: "Paris", right: "paris", sentenceStart: true, before: null, after: "is" }]);
    await frame();
    expect(chipTexts()[0]).toBe("Paris");
    expect(chips()[0].className).toContain("saved");
    expect(field()).toBeNull();
    expect(document.querySelector('[data-testid="fix-proof"]')?.textContent).toBe("Got it — Vireth will write PARIS from now on.Undo");
    expect(document.activeElement).toBe(chips()[0]);
    await click(button("Undo"));
    expect(fake.callsOf("undo_word_fix")).toEqual([{ saved: saved("PARIS") }]);
    expect(document.querySelector('[data-testid="fix-proof"]')).toBeNull();
    expect(chips()[0].className).not.toContain("saved");
  });

  it("a fix only the AI editor uses gets the AI-editing proof line", async () => {
    fake.answer("save_word_fix", saved("their", { editor_only: true }));
    await open("over there now");
    await pick(1);
    await typeInto(field()!, "their");
    await click(button("Save"));
    expect(document.querySelector('[data-testid="fix-proof"]')?.textContent).toContain("with AI editing on, Vireth will write their when you mean it.");
  });

  it("five typed words disable Save and Enter sends nothing; a pasted comma is dropped", async () => {
    await open();
    await pick(1);
    await typeInto(field()!, "a b c d e");
    expect(button("Save")?.disabled).toBe(true);
    await key(field()!, "Enter");
    await settle();
    expect(fake.callsOf("save_word_fix")).toEqual([]);
    await typeInto(field()!, "a, b");
    expect(field()!.value).toBe("a b");
    expect(button("Save")?.disabled).toBe(false);
  });

  it("a word that depends on the sentence keeps the selection and shows the note", async () => {
    fake.answer("save_word_fix", () => { throw "sentence_dependent"; });
    await open();
    await pick(0);
    await typeInto(field()!, "Hi");
    await key(field()!, "Enter");
    await settle();
    expect(document.querySelector('[data-testid="fix-sentence"]')?.textContent).toBe("That word depends on the sentence, so Vireth won't change it everywhere.");
    expect(field()?.value).toBe("Hi");
  });

  it("selecting a word of an earlier two-word fix selects the whole fix with its written form", async () => {
    await open("I live in new york now");
    await pointer("pointerdown", chips()[3]);
    await pointer("pointerover", chips()[4]);
    await pointer("pointerup", document.body);
    await typeInto(field()!, "New York");
    await click(button("Save"));
    await frame();
    expect(chipTexts()).toEqual(["I", "live", "in", "New York", "now"]);
    await pick(3);
    expect(pressedTexts()).toEqual(["New York"]);
    expect(field()?.value).toBe("New York");
  });

  it("moving to another word saves a pending change for the old one first", async () => {
    await open("veer it works");
    await pick(0);
    await typeInto(field()!, "Vireth");
    await pick(2);
    expect(fake.callsOf("save_word_fix").map((a) => [a.heard, a.right])).toEqual([["veer", "Vireth"]]);
    expect(pressedTexts()).toEqual(["works"]);
  });

  it("the arrow keys follow the reading direction, and Shift extends the selection without leaving the chips", async () => {
    await open("a b c d");
    await act(async () => chips()[0].focus());
    await key(chips()[0], "ArrowRight");
    expect(document.activeElement).toBe(chips()[1]);
    await key(chips()[1], "End");
    expect(document.activeElement).toBe(chips()[3]);
    document.documentElement.dir = "rtl";
    await key(chips()[3], "ArrowLeft");
    expect(document.activeElement).toBe(chips()[3]);
    await key(chips()[3], "ArrowRight");
    expect(document.activeElement).toBe(chips()[2]);
    expect(chips().map((c) => c.tabIndex)).toEqual([-1, -1, 0, -1]);
    document.documentElement.dir = "ltr";
    await click(chips()[0]);
    await key(chips()[0], "ArrowRight", true);
    await key(chips()[1], "ArrowRight", true);
    expect(pressedTexts()).toEqual(["a", "b", "c"]);
    expect(document.activeElement).toBe(chips()[2]);
  });

  it("a changed word is marked, and \"Don't change it again\" sends its change and drops the mark", async () => {
    changes = [{ entry_id: 4, heard: "blorf", wrote: "Blarf", fuzzy: true }];
    await open("Blarf cat");
    expect(chips()[0].className).toContain("changed");
    await pick(0);
    expect(document.querySelector('[data-testid="fix-changed"]')?.textContent).toBe("Vireth changed this word. It heard: blorfDon't change it again");
    await click(button("Don't change it again"));
    expect(fake.callsOf("dont_change_word")).toEqual([{ change: changes[0] }]);
    expect(chips()[0].className).not.toContain("changed");
    expect(pressedTexts()).toEqual([]);
  });

  it("copies the text with the fixes applied, and Done closes after saving a pending change", async () => {
    const written: string[] = [];
    Object.defineProperty(navigator, "clipboard", { configurable: true, value: { writeText: async (t: string) => void written.push(t) } });
    await open("Hi veer it, bye.");
    await pick(1);
    await pointer("pointerdown", chips()[1]);
    await pointer("pointerover", chips()[2]);
    await pointer("pointerup", document.body);
    await typeInto(field()!, "Vireth");
    await click(button("Save"));
    await click(button("Copy fixed text"));
    expect(written).toEqual(["Hi Vireth, bye."]);
    expect(button("Copied")).toBeDefined();
    await pick(2);
    await typeInto(field()!, "ciao");
    await click(button("Done"));
    expect(fake.callsOf("save_word_fix").map((a) => a.right)).toEqual(["Vireth", "ciao"]);
    expect(navigationStore.getState().fixEntryId).toBeUndefined();
  });
});
