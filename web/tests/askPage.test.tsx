// @vitest-environment happy-dom
// The Ask section against the fake bridge: sending, the answers the core sends back, failures,
// and the recent conversations.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { fake } from "./fakeBridge";
import "../src/foundation/i18n";
import { AskPage, recentDate, recentSummary } from "../src/main/sections/AskPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("recent conversations", () => {
  it.each([
    [{ thread: '[{"question":" Why? ","answer":"a"},{"question":"And?","answer":"b"}]', request: "r" }, "Why?", 2],
    [{ thread: '[{"question":"Only","answer":"a"}]', request: null }, "Only", 1],
    [{ thread: "not json", request: " typed " }, "typed", 0],
    [{ thread: '[{"question":"","answer":"a"}]', request: null }, "A conversation", 1],
    [{ thread: null, request: null }, "A conversation", 0],
  ])("%j", (entry, title, count) => {
    expect(recentSummary(entry, "A conversation")).toEqual({ title, count });
  });

  it("shows an unreadable timestamp as it is", () => {
    expect(recentDate(Number.NaN, "en")).toBe("NaN");
    expect(recentDate(1e20, "en")).toBe("100000000000000000000");
    expect(recentDate(0, "en")).toMatch(/1970|1969/);
  });
});

describe("ask page", () => {
  let root: Root;
  let host: HTMLElement;
  let sendAnswer: (args: Record<string, unknown>) => unknown;
  const q = (id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const field = () => q("ask-page-input") as HTMLTextAreaElement;
  const settle = () => act(async () => { for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0)); });
  const deliver = async (event: string, payload: unknown) => { await act(async () => fake.deliver(event, payload)); await settle(); };
  const type = async (text: string) => {
    await act(async () => {
      const setter = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, "value")!.set!;
      setter.call(field(), text);
      field().dispatchEvent(new Event("input", { bubbles: true }));
    });
  };
  const enter = () => act(async () => { field().dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })); });

  beforeEach(async () => {
    fake.reset();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    sendAnswer = () => true;
    fake.answer("ask_page_open", null);
    fake.answer("ask_page_send", (args: Record<string, unknown>) => sendAnswer(args));
    fake.answer("get_app_settings", { bindings: { command: { current_binding: "ctrl+shift+space" } } });
    fake.answer("get_history_entries_by_kind", { entries: [{ id: 4, timestamp: 1_700_000_000, thread: '[{"question":"Old","answer":"x"}]', request: null }], has_more: false });
    host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root.render(<AskPage />));
    await settle();
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
    vi.restoreAllMocks();
  });

  it("tells the core it is open, lists recent conversations and tells the core again on focus and when left", async () => {
    expect(fake.callsOf("ask_page_open")).toEqual([{ on: true }]);
    expect(fake.callsOf("get_history_entries_by_kind")).toEqual([{ cursor: null, limit: 8, query: null, kind: "answers" }]);
    expect(q("ask-page-recent-0")?.textContent).toContain("Old");
    expect(q("ask-page-recent-0")?.textContent).not.toContain("answers in this conversation");
    await act(async () => window.dispatchEvent(new Event("focus")));
    expect(fake.callsOf("ask_page_open")).toHaveLength(2);
    act(() => root.unmount());
    expect(fake.callsOf("ask_page_open").at(-1)).toEqual({ on: false });
    root = createRoot(host);
  });

  it("sends nothing for a blank field, and shows the question at once while it waits", async () => {
    await type("   ");
    await enter();
    expect(fake.callsOf("ask_page_send")).toHaveLength(0);
    await type(" Why leap years? ");
    await enter();
    await settle();
    expect(fake.callsOf("ask_page_send")).toEqual([{ text: "Why leap years?" }]);
    expect(field().value).toBe("");
    expect(q("ask-page-answer")?.textContent).toContain("Thinking…");
    await deliver("answer-card-update", { id: 3, question: "Why leap years?", answer: "Orbits.", done: false });
    await type("next");
    await enter();
    expect(fake.callsOf("ask_page_send")).toHaveLength(1);
    await deliver("ask-page-heard", " spoken ");
    expect(field().value).toBe("spoken");
    expect(fake.callsOf("ask_page_send")).toHaveLength(1);
  });

  it.each([
    ["false", () => false],
    ["a failure", () => { throw "down"; }],
  ])("a send answered with %s puts the question back into the empty field", async (_, answer) => {
    sendAnswer = answer;
    await type("Why?");
    await enter();
    await settle();
    expect(field().value).toBe("Why?");
    expect(host.textContent).toContain("Vireth couldn't answer that — try asking another way.");
    expect(q("ask-page-answer")).toBeNull();
  });

  it("keeps what the user typed meanwhile when the send fails", async () => {
    let fail!: (v: boolean) => void;
    sendAnswer = () => new Promise<boolean>((r) => (fail = r));
    await type("first");
    await enter();
    await type("second");
    await act(async () => fail(false));
    await settle();
    expect(field().value).toBe("second");
  });

  it("goes back to the examples when the card is discarded, and offers search only for searchable answers", async () => {
    await deliver("answer-card-update", { id: 3, question: "Q", answer: "A", done: true, searchable: true, thread: [{ id: 2, question: "P", answer: "B" }] });
    expect(q("ask-page-search-1")).not.toBeNull();
    expect(q("ask-page-search-0")).toBeNull();
    expect(q("ask-page-new")).not.toBeNull();
    await deliver("answer-card-state", { state: "discarded" });
    expect(q("ask-page-example-0")).not.toBeNull();
    expect(fake.callsOf("get_history_entries_by_kind")).toHaveLength(2);
  });
});
