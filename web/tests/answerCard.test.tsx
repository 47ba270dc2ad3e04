// @vitest-environment happy-dom
// The answer card against the fake bridge: its light Markdown and copy form, and what the card
// shows and sends for the core's updates and states.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { fake } from "./fakeBridge";
import "../src/foundation/i18n";
import { AnswerCardPage, chipsOf, parseBlocks, parseHint, plainText, renderInline } from "../src/answer-card";
import type { AnswerCardUpdatePayload } from "../src/bindings";
import goldenUpdates from "./fixtures/answer-card-updates.json";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
const writeText = vi.fn(async (_: string) => undefined);
Object.defineProperty(globalThis.navigator, "clipboard", { value: { writeText }, configurable: true });

describe("answer text", () => {
  it("splits an answer into blocks", () => {
    const text = "**Short answer:**\r\nLeap years keep  \nthe calendar\n\n## **Why**\n- one\n* two\n3) three\n4. four\n**Details**\nplain";
    expect(parseBlocks(text)).toEqual([
      { kind: "lead", text: "Short answer:" },
      { kind: "paragraph", lines: ["Leap years keep", "the calendar"] },
      { kind: "heading", text: "Why" },
      { kind: "bullets", items: ["one", "two"] },
      { kind: "numbered", start: 3, items: ["three", "four"] },
      { kind: "heading", text: "Details" },
      { kind: "paragraph", lines: ["plain"] },
    ]);
  });

  it("renders bold and code only when long enough, and copies plain text", async () => {
    const parts = renderInline("a **b** c `d` e ****");
    expect(parts.filter((p) => typeof p !== "string")).toHaveLength(2);
    expect(parts.at(-1)).toBe(" e ****");
    expect(plainText("# Title\r\n**bold** and `code`\n  ### deep")).toBe("Title\nbold and code\ndeep");
    // The same copy form as the core's reader, on the table both are held to.
    const { readFileSync } = await import("node:fs");
    const rows = readFileSync(`${import.meta.dirname}/../../libs/text/tests/answer_plain_text.tsv`, "utf8").split("\n")
      .filter((line) => line.includes("\t")).map((line) => line.split("\t").map((cell) => cell.replaceAll("\\n", "\n")));
    expect(rows.length).toBeGreaterThanOrEqual(10);
    for (const [input, plain] of rows) expect(plainText(input), input).toBe(plain);
  });

  it.each([
    ["also_asked", { code: "also_asked", then: undefined, args: {} }],
    ['{"code":"also_asked","name":"Ana","question":"When?","n":3}', { code: "also_asked", then: undefined, args: { name: "Ana", question: "When?" } }],
    ['{"code":"not_inserted","then":"left_name"}', { code: "not_inserted_win", then: "left_name", args: {} }],
    ["{not json", undefined],
    ['{"then":"x"}', undefined],
  ])("hint %s", (hint, parsed) => {
    expect(parseHint(hint, false)).toEqual(parsed);
  });

  it("offers Translate only with a language to translate to", () => {
    expect(chipsOf({ chips: ["translate"], translate_to: [" "] } as never)).toEqual([]);
    expect(chipsOf({ chips: ["shorter", "bogus", "translate"], translate_to: ["French"] } as never)).toEqual(["shorter", "translate"]);
  });
});

describe("answer card", () => {
  let root: Root;
  let host: HTMLElement;
  const q = (id: string) => host.querySelector<HTMLButtonElement>(`[data-testid="${id}"]`);
  const deliver = (event: string, payload: unknown) => act(async () => fake.deliver(event, payload));
  const update = (extra: Partial<AnswerCardUpdatePayload> = {}): AnswerCardUpdatePayload =>
    ({ id: 7, question: "Why?", answer: "**Because** of `orbits`.", done: true, thread: [], searchable: true, ...extra });
  const settle = () => act(async () => { for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0)); });

  beforeEach(async () => {
    fake.reset();
    writeText.mockClear();
    fake.answer("get_app_settings", {});
    fake.answer("plugin:os|locale", "en");
    for (const name of ["answer_discard", "answer_undo_discard", "answer_minimise", "answer_card_pointer", "voice_speak"]) fake.answer(name, true);
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<AnswerCardPage />));
    await settle();
    await deliver("answer-card-state", { state: "open" });
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  it("shows the first three non-blank options", async () => {
    await deliver("answer-card-update", update({ options: ["one", " ", "two", "three", "four"] }));
    expect([...host.querySelectorAll('[data-testid="answer-option"] span')].map((e) => e.textContent)).toEqual(["one", "two", "three"]);
    expect(q("option-insert-3")).not.toBeNull();
    expect(q("option-insert-4")).toBeNull();
  });

  // The updates the core's own builder wrote (a C++ test holds it to the file): every member the
  // card shows is shown, so a member either side drops fails a test.
  it("shows every member of the core's golden updates", async () => {
    const [answer, notice] = goldenUpdates;
    await deliver("answer-card-update", answer);
    const text = host.textContent ?? "";
    for (const shown of [answer.question, "Serendipity is finding something good by chance.", "a happy accident", answer.thread[0].question,
      ...answer.options!, "About the text you highlighted", "Subject", answer.subject!, "Worth a quick double-check.",
      "Click Reply, then press Insert under the reply you want.", "Didn't catch that — try again.", "Shorter", "Give an example"]) {
      expect(text).toContain(shown);
    }
    expect(q("replace")).not.toBeNull();
    expect(q("lookup-online")).not.toBeNull();
    expect(q("search-web")).not.toBeNull();
    await act(async () => q("chip-translate")!.click());
    expect(q(`chip-translate-${answer.translate_to![1].toLowerCase()}`)).not.toBeNull();
    await deliver("answer-card-update", notice);
    expect(host.textContent).toContain("Japanese translation isn't ready in Vireth yet");
    expect(q("search-web")).toBeNull();
  });

  it("keeps the answer out of Earlier while a follow-up is typed and sent, until the core's update moves it", async () => {
    fake.answer("answer_card_typing", true);
    fake.answer("answer_follow_up", true);
    fake.answer("answer_copy", true);
    const earlier = () => [...host.querySelectorAll(".answer-earlier-question")].map((e) => e.textContent);
    await deliver("answer-card-update", update({ thread: [{ id: 3, question: "When?", answer: "Soon." }] }));
    const field = host.querySelector<HTMLTextAreaElement>('[data-testid="ask-input"]')!;
    await act(async () => field.focus());
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!.call(field, "and why not?");
      field.dispatchEvent(new Event("input", { bubbles: true }));
    });
    expect(fake.callsOf("answer_card_typing")).toEqual([{ on: true }]);
    expect(earlier()).toEqual(["When?"]);
    expect(host.querySelector(".answer-question p")!.textContent).toBe("Why?");
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(fake.callsOf("answer_follow_up")).toEqual([{ text: "and why not?" }]);
    expect(earlier()).toEqual(["When?"]);
    expect(q("thread-copy-2")).toBeNull();
    // The core's update for the follow-up carries the answer before it as the newest turn.
    await deliver("answer-card-update", update({ id: 8, question: "and why not?", answer: "", done: false,
      thread: [{ id: 3, question: "When?", answer: "Soon." }, { id: 7, question: "Why?", answer: "**Because** of `orbits`." }] }));
    expect(earlier()).toEqual(["When?", "Why?"]);
    expect(host.querySelector(".answer-question p")!.textContent).toBe("and why not?");
    await act(async () => q("thread-copy-2")!.click());
    await settle();
    expect(fake.callsOf("answer_copy")).toEqual([{ id: 7 }]);
  });

  it.each([[false], [true]])("copies plain text itself when the core answers %s only for false", async (coreCopies) => {
    fake.answer("answer_copy", coreCopies);
    await deliver("answer-card-update", update());
    await act(async () => q("copy")!.click());
    await settle();
    expect(fake.callsOf("answer_copy")).toEqual([{ id: 7 }]);
    expect(writeText.mock.calls).toEqual(coreCopies ? [] : [["Because of orbits."]]);
    expect(q("copy")!.textContent).toBe("Copied");
  });

  it("shows the discarded pill before the core answers, and Undo asks for the card back", async () => {
    let answer!: (v: boolean) => void;
    fake.answer("answer_discard", () => new Promise<boolean>((r) => (answer = r)));
    await deliver("answer-card-update", update());
    await act(async () => q("discard")!.click());
    expect(q("pill")?.textContent).toContain("Discarded");
    await act(async () => q("undo")!.click());
    expect(fake.callsOf("answer_undo_discard")).toHaveLength(1);
    answer(true);
  });

  it("treats pill as minimised and shows the first-minimise note only with its hint; the keys hint goes", async () => {
    await deliver("answer-card-update", update({ title: "Leap years" }));
    await deliver("answer-card-keys", true);
    expect(q("keys-hint")?.textContent).toBe("Enter to insert · Ctrl+C to copy");
    await deliver("answer-card-state", { state: "pill", hint: "first_minimise" });
    expect(q("pill")?.textContent).toContain("Leap years");
    expect(host.textContent).toContain("Your answer is right here");
    await deliver("answer-card-state", { state: "minimised" });
    expect(host.textContent).not.toContain("Your answer is right here");
    await deliver("answer-card-state", { state: "bogus" });
    await deliver("answer-card-state", { state: "open" });
    expect(q("keys-hint")).toBeNull();
  });

  it("shows Listen while the voice speaks another answer, and a failed Listen's text", async () => {
    await deliver("answer-card-update", update());
    await deliver("voice-state", { state: "speaking", id: 8, source: "card" });
    expect(q("listen")).not.toBeNull();
    await deliver("voice-state", { state: "speaking", id: 7, source: "card" });
    expect(q("pause")?.getAttribute("aria-pressed")).toBe("true");
    await deliver("voice-state", { state: "idle", source: "card" });
    fake.answer("voice_speak", false);
    await act(async () => q("listen")!.click());
    await settle();
    expect(host.textContent).toContain("Vireth couldn't read this aloud");
    expect(localStorage.getItem("vireth.used.voice")).toBe("1");
  });

  it("a Listen refused for a missing voice says so, whether its reason comes before or after the answer", async () => {
    await deliver("answer-card-update", update());
    for (const reasonFirst of [true, false]) {
      const reason = () => fake.deliver("voice-state", { state: "not_installed", id: 7, source: "card" });
      fake.answer("voice_speak", () => { if (reasonFirst) reason(); return false; });
      await act(async () => q("listen")!.click());
      await settle();
      if (!reasonFirst) await deliver("voice-state", { state: "not_installed", id: 7, source: "card" });
      expect(host.textContent).toContain("No voice is installed for reading aloud");
      expect(host.textContent).toContain("Adding a voice");
      expect(host.textContent).not.toContain("check your speakers");
    }
  });
});
