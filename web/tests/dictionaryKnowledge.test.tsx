// @vitest-environment happy-dom
// Settings > Dictionary and Settings > Knowledge drawn against the fake bridge: what the fields
// let through, what each action sends, the toasts of export and import, Undo of a delete, and the
// knowledge packs' rows, progress and failure paths.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { act } from "react";
import { toast } from "sonner";
import { fake } from "./fakeBridge";
import "../src/foundation/i18n";
import type { DeletedEntry, DictionaryRow, KnowledgeStatus } from "../src/bindings";
import { DictionaryTab } from "../src/main/settings/DictionaryTab";
import { KnowledgeTab } from "../src/main/settings/KnowledgeTab";
import { knowledgeDate, megabytes, progressPercent } from "../src/main/settings/knowledgeStatus";
import { importSentences, matchingRows, wordsFileName } from "../src/main/settings/dictionaryList";
import { settingsStore } from "../src/stores/settingsStore";
import { byTestId, click, draw, settle, typeInto, undrawAll } from "./renderPage";

const row = (id: number, right: string, wrong: string | null = null, extra: Partial<DictionaryRow["entry"]> = {}): DictionaryRow => ({
  entry: { id, wrong, right, language: null, source: "added", created_at: 1_700_000_000 + id, times_applied: 0, last_applied_at: null, ...extra },
  editor_only: false,
});

let rows: DictionaryRow[];
beforeEach(() => {
  fake.reset();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  rows = [row(3, "Vireth", "veer it", { times_applied: 4, source: "learned" }), row(2, "Nikova"), row(1, "grafana", "graph ABC ana", { times_applied: 1 })];
  fake.answer("get_app_settings", { bindings: {}, push_to_talk: false, audio_feedback: false, learn_from_edits: true });
  fake.answer("get_dictionary", () => structuredClone(rows));
  fake.answer("learn_available", true);
  fake.answer("change_learn_from_edits_setting", null);
  settingsStore.setState({ settings: undefined, isLoading: true, isUpdating: {} });
  for (const f of [toast, toast.error, toast.success]) vi.mocked(f).mockClear();
});
afterEach(() => {
  undrawAll();
  vi.restoreAllMocks();
});

const names = (host: HTMLElement) => [...host.querySelectorAll('[data-testid="dictionary-row"] strong')].map((e) => e.textContent);
const buttonNamed = (host: HTMLElement, label: string) =>
  [...host.querySelectorAll("button")].find((b) => b.getAttribute("aria-label") === label || b.textContent === label) as HTMLButtonElement;

describe("dictionary fields and list", () => {
  it.each([
    ["Acme, Inc.", "Acme Inc."],
    ["a, b", "a b"],
    ['say "hi": (now) [x] {y} <z> `q` “r”;', "say hi now x y z q r"],
    ["two\nlines\tand tab", "twolinesand tab"],
    ["x".repeat(41), "x".repeat(40)],
  ])("typing %j into the add field leaves %j", async (typed, kept) => {
    const host = await draw(<DictionaryTab />);
    const field = byTestId(host, "add-word") as HTMLInputElement;
    await typeInto(field, typed);
    expect(field.value).toBe(kept);
  });

  it("shows each entry's heard form, uses and origin, and the search also looks at the heard form in any case", async () => {
    const host = await draw(<DictionaryTab />);
    expect(names(host)).toEqual(["Vireth", "Nikova", "grafana"]);
    const notes = [...host.querySelectorAll(".dictionary-row-notes")].map((e) => e.textContent);
    expect(notes).toEqual(["Heard as: veer it · Used 4 times · Learned from your edits", "Heard as: graph ABC ana · Used once"]);
    await typeInto(byTestId(host, "dictionary-search") as HTMLInputElement, "abc");
    expect(names(host)).toEqual(["grafana"]);
    await typeInto(byTestId(host, "dictionary-search") as HTMLInputElement, "  ");
    expect(names(host)).toHaveLength(3);
    expect(matchingRows(rows, "VIR").map((r) => r.entry.right)).toEqual(["Vireth"]);
  });

  it("an empty dictionary shows the empty line, no search, and export is off", async () => {
    rows = [];
    const host = await draw(<DictionaryTab />);
    expect(byTestId(host, "dictionary-empty")?.textContent).toBe("Words Vireth learns appear here. Add names and brands you use.");
    expect(byTestId(host, "dictionary-search")).toBeNull();
    expect(buttonNamed(host, "Export words").disabled).toBe(true);
    expect(buttonNamed(host, "Import words").disabled).toBe(false);
  });

  it("the learn switch shows only when learning is available, and writes the setting", async () => {
    fake.answer("learn_available", false);
    let host = await draw(<DictionaryTab />);
    expect(host.querySelector('input[role="switch"]')).toBeNull();
    undrawAll();
    fake.answer("learn_available", true);
    host = await draw(<DictionaryTab />);
    const toggle = host.querySelector<HTMLInputElement>('input[role="switch"][aria-label="Learn from my edits"]')!;
    expect(toggle.checked).toBe(true);
    await click(toggle);
    expect(fake.callsOf("change_learn_from_edits_setting")).toEqual([{ enabled: false }]);
  });
});

describe("dictionary changes", () => {
  it("adding trims the word and empties the field on success; a refused word stays in the field", async () => {
    fake.answer("add_dictionary_word", ({ word }: Record<string, unknown>) => {
      if (word === "x y z w q") throw "too_many_words";
      return 9;
    });
    const host = await draw(<DictionaryTab />);
    const field = byTestId(host, "add-word") as HTMLInputElement;
    expect(buttonNamed(host, "Add").disabled).toBe(true);
    await typeInto(field, "  Blarf ");
    const reads = fake.callsOf("get_dictionary").length;
    await click(buttonNamed(host, "Add"));
    expect(fake.callsOf("add_dictionary_word")).toEqual([{ word: "Blarf" }]);
    expect(field.value).toBe("");
    expect(fake.callsOf("get_dictionary").length).toBe(reads + 1);
    await typeInto(field, "x y z w q");
    await act(async () => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await settle();
    expect(fake.callsOf("add_dictionary_word")).toHaveLength(2);
    expect(field.value).toBe("x y z w q");
  });

  it("editing sends the trimmed word, a blank heard form as none, and Escape ends without a call", async () => {
    fake.answer("update_dictionary_entry", null);
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Edit Vireth"));
    await typeInto(byTestId(host, "edit-heard") as HTMLInputElement, "   ");
    await typeInto(byTestId(host, "edit-word") as HTMLInputElement, " Vireth2 ");
    await click(buttonNamed(host, "Save"));
    expect(fake.callsOf("update_dictionary_entry")).toEqual([{ id: 3, heard: null, word: "Vireth2" }]);
    expect(byTestId(host, "dictionary-edit")).toBeNull();
    await click(buttonNamed(host, "Edit Nikova"));
    expect(byTestId(host, "edit-heard")).toBeNull();
    await act(async () => byTestId(host, "edit-word")!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true })));
    expect(byTestId(host, "dictionary-edit")).toBeNull();
    expect(fake.callsOf("update_dictionary_entry")).toHaveLength(1);
  });

  it("a delete hides the row at once, and the toast's Undo hands the record back unchanged, then reloads", async () => {
    const deleted: DeletedEntry = { entry: rows[1].entry, never: ["nick over"] };
    let answerDelete!: () => void;
    fake.answer("delete_dictionary_entry", () => new Promise((resolve) => (answerDelete = () => resolve(deleted))));
    fake.answer("restore_dictionary_entry", null);
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Delete Nikova"));
    expect(names(host)).toEqual(["Vireth", "grafana"]);
    rows.splice(1, 1);
    await act(async () => answerDelete());
    await settle();
    expect(fake.callsOf("delete_dictionary_entry")).toEqual([{ id: 2 }]);
    // The deleted word's place holds a line without buttons, so that the rows below stay put.
    const lines = () => [...host.querySelectorAll(".dictionary-list > li")].map((li) => `${(li.querySelector("strong") ?? li).textContent}, ${li.querySelectorAll("button:not([disabled])").length} buttons`);
    expect(lines()).toEqual(["Vireth, 2 buttons", "Removed Nikova, 0 buttons", "grafana, 2 buttons"]);
    const [title, options] = vi.mocked(toast).mock.calls[0] as [string, { duration: number; action: { label: string; onClick: () => void }; actionButtonStyle: object }];
    expect(title).toBe("Removed Nikova");
    expect(options.duration).toBe(5000);
    expect(options.action.label).toBe("Undo");
    expect(options.actionButtonStyle).toEqual({ background: "#F5F0EA", color: "#0D0B0A" });
    const reads = fake.callsOf("get_dictionary").length;
    rows.splice(1, 0, { entry: deleted.entry, editor_only: false });
    await act(async () => options.action.onClick());
    await settle();
    expect(fake.callsOf("restore_dictionary_entry")).toEqual([{ deleted }]);
    expect(fake.callsOf("get_dictionary").length).toBe(reads + 1);
    expect(names(host)).toEqual(["Vireth", "Nikova", "grafana"]);
    expect(byTestId(host, "dictionary-removed")).toBeNull();
  });

  it("a word typed here and saved again from a fix is one row: one delete and one Undo take both, an edit renames both", async () => {
    rows = [row(5, "Nikova", "becover", { source: "fix", times_applied: 2 }), row(4, "Nikova", null, { times_applied: 1 }), row(1, "grafana")];
    const host = await draw(<DictionaryTab />);
    expect(names(host)).toEqual(["Nikova", "grafana"]);
    expect(host.querySelector(".dictionary-row-notes")?.textContent).toBe("Heard as: becover · Used 3 times");

    fake.answer("update_dictionary_entry", null);
    await click(buttonNamed(host, "Edit Nikova"));
    expect(byTestId(host, "edit-heard")).toBeNull();
    await typeInto(byTestId(host, "edit-word") as HTMLInputElement, "Nicova");
    await click(buttonNamed(host, "Save"));
    expect(fake.callsOf("update_dictionary_entry")).toEqual([{ id: 5, heard: "becover", word: "Nicova" }, { id: 4, heard: null, word: "Nicova" }]);

    const records = new Map(rows.map((r) => [r.entry.id, { entry: r.entry, never: [] } as DeletedEntry]));
    fake.answer("delete_dictionary_entry", ({ id }: { id: number }) => records.get(id) ?? null);
    fake.answer("restore_dictionary_entry", null);
    await click(buttonNamed(host, "Delete Nikova"));
    expect(fake.callsOf("delete_dictionary_entry")).toEqual([{ id: 5 }, { id: 4 }]);
    expect(vi.mocked(toast).mock.calls.map((c) => c[0])).toEqual(["Removed Nikova"]);
    const options = vi.mocked(toast).mock.calls[0][1] as unknown as { action: { onClick: () => void }; position: string };
    expect(options.position).toBe("bottom-left");
    await act(async () => options.action.onClick());
    await settle();
    expect(fake.callsOf("restore_dictionary_entry")).toEqual([{ deleted: records.get(5) }, { deleted: records.get(4) }]);
  });

  it("a failed delete shows no toast and the reload brings the row back", async () => {
    fake.answer("delete_dictionary_entry", () => { throw "database is locked"; });
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Delete Nikova"));
    expect(toast).not.toHaveBeenCalled();
    expect(names(host)).toEqual(["Vireth", "Nikova", "grafana"]);
    expect(byTestId(host, "dictionary-removed")).toBeNull();
  });

  it("reloads on dictionary-changed", async () => {
    const host = await draw(<DictionaryTab />);
    rows = [row(7, "Zed")];
    await act(async () => fake.deliver("dictionary-changed", null));
    await settle();
    expect(names(host)).toEqual(["Zed"]);
  });
});

describe("words file", () => {
  it("names the file after today's local date", () => {
    expect(wordsFileName(new Date(2026, 0, 5, 23, 59))).toBe("vireth-words-2026-01-05.json");
  });

  it.each([
    [{ added: 3, skipped: 2 }, "Added 3 words. 2 were already in your dictionary."],
    [{ added: 1, skipped: 0 }, "Added 1 word."],
    [{ added: 0, skipped: 4 }, "Nothing new to add. All 4 words are already in your dictionary."],
    [{ added: 0, skipped: 1 }, "Nothing new to add. That word is already in your dictionary."],
    [{ added: 0, skipped: 0 }, "That file has no words in it."],
  ])("an import answering %o gives one toast: %s", async (counts, text) => {
    fake.answer("plugin:dialog|open", "/tmp/words.json");
    fake.answer("plugin:fs|read_text_file", "{\"words\":[]}");
    fake.answer("import_dictionary_words", counts);
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Import words"));
    expect(fake.callsOf("import_dictionary_words")).toEqual([{ text: "{\"words\":[]}" }]);
    expect(vi.mocked(toast.success).mock.calls.map((c) => c[0])).toEqual([text]);
    expect(importSentences(counts).length).toBe(counts.added > 0 && counts.skipped > 0 ? 2 : 1);
  });

  it.each([
    ["not_words_file", "That file isn't a Vireth words file. Nothing was changed."],
    ["newer_version", "That file is from a newer version of Vireth. Update Vireth, then import it again."],
    ["database is locked", "Vireth couldn't import those words. Nothing was changed."],
  ])("an import refused with %s says %s", async (code, text) => {
    fake.answer("plugin:dialog|open", "/tmp/words.json");
    fake.answer("plugin:fs|read_text_file", "x");
    fake.answer("import_dictionary_words", () => { throw code; });
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Import words"));
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual([text]);
  });

  it("cancelling the open dialog imports nothing and says nothing; an unreadable file says the import failed", async () => {
    fake.answer("plugin:dialog|open", null);
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Import words"));
    expect(fake.callsOf("import_dictionary_words")).toEqual([]);
    expect(toast.error).not.toHaveBeenCalled();
    fake.answer("plugin:dialog|open", "/tmp/gone.json");
    fake.answer("plugin:fs|read_text_file", () => { throw new Error("no such file"); });
    await click(buttonNamed(host, "Import words"));
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual(["Vireth couldn't import those words. Nothing was changed."]);
  });

  it("export proposes the dated name with the words filter, writes the text and counts the words; a write failure says so", async () => {
    fake.answer("export_dictionary_words", { text: "{\"v\":1}", count: 3 });
    fake.answer("plugin:dialog|save", "/tmp/out.json");
    fake.answer("plugin:fs|write_text_file", null);
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Export words"));
    expect(fake.callsOf("plugin:dialog|save")).toEqual([{ options: { defaultPath: wordsFileName(new Date()), filters: [{ name: "Vireth words", extensions: ["json"] }] } }]);
    expect(fake.callsOf("plugin:fs|write_text_file")).toEqual([{ path: "/tmp/out.json", data: "{\"v\":1}" }]);
    expect(vi.mocked(toast.success).mock.calls.map((c) => c[0])).toEqual(["Exported 3 words."]);
    fake.answer("plugin:fs|write_text_file", () => { throw new Error("read-only"); });
    await click(buttonNamed(host, "Export words"));
    expect(vi.mocked(toast.error).mock.calls.map((c) => c[0])).toEqual(["Vireth couldn't save your words. Please try again."]);
  });

  it("a second press while an export waits for its dialog is ignored", async () => {
    fake.answer("export_dictionary_words", { text: "t", count: 1 });
    let pick!: (path: string | null) => void;
    fake.answer("plugin:dialog|save", () => new Promise((resolve) => (pick = resolve)));
    const host = await draw(<DictionaryTab />);
    await click(buttonNamed(host, "Export words"));
    expect(buttonNamed(host, "Import words").disabled).toBe(true);
    await click(buttonNamed(host, "Import words"));
    expect(fake.callsOf("plugin:dialog|open")).toEqual([]);
    await act(async () => pick(null));
    await settle();
    expect(buttonNamed(host, "Import words").disabled).toBe(false);
    expect(toast.success).not.toHaveBeenCalled();
  });
});

const status = (extra: Partial<KnowledgeStatus> = {}): KnowledgeStatus => ({
  factsBuilt: "2026-03-01T10:00:00Z", packs: [], available: [], downloading: null, lastError: null, ...extra,
});

describe("knowledge tab", () => {
  it.each([
    ["a failed status call", () => { throw "knowledge_status: not available in this build"; }, "Knowledge isn't available in this version of Vireth yet."],
    ["no status", null, "Knowledge isn't available in this version of Vireth yet."],
    ["a status with nothing listed", status(),
      "No knowledge pack is installed, and this copy of Vireth lists none to download. Ask still works out sums, units, times and dates, and answers questions about Vireth, on its own."],
  ])("%s with nothing listed says so", async (_name, answer, text) => {
    fake.answer("knowledge_status", answer);
    const host = await draw(<KnowledgeTab />);
    expect(byTestId(host, "knowledge-empty")?.textContent).toBe(text);
  });

  it("lists installed and available packs, marks a newer build, and runs one action at a time", async () => {
    let current = status({
      packs: [{ lang: "de", built: "2026-01-02", sizeBytes: 1_234_567_890, articles: 1 }, { lang: "xx-unknown", built: "2026-05-01", sizeBytes: 400_000, articles: 12345 }],
      available: [{ lang: "de", built: "2026-02-10", sizeBytes: 9e8 }, { lang: "fr", built: "2026-02-11", sizeBytes: 2_600_000 }],
    });
    fake.answer("knowledge_status", () => current);
    let finish!: () => void;
    fake.answer("knowledge_download", () => new Promise((resolve) => (finish = () => resolve(null))));
    const host = await draw(<KnowledgeTab />);
    expect(byTestId(host, "knowledge-facts")?.textContent).toBe("Updated March 1, 2026");
    const packs = [...host.querySelectorAll('[data-testid="knowledge-pack"]')].map((e) => e.textContent);
    expect(packs[0]).toBe("GermanUpdated January 2, 2026 · 1,235 MB · 1 article");
    expect(packs[1]).toBe("xx-unknownUpdated May 1, 2026 · 0 MB · 12,345 articles");
    expect(host.textContent).toContain("A newer version is ready");
    expect(host.textContent?.match(/A newer version is ready/g)).toHaveLength(1);
    expect([...host.querySelectorAll('[data-testid="knowledge-available"]')].map((e) => e.textContent)).toEqual(["FrenchUpdated February 11, 2026 · 3 MB"]);
    await click(buttonNamed(host, "Download (3 MB)"));
    expect(fake.callsOf("knowledge_download")).toEqual([{ lang: "fr" }]);
    expect([...host.querySelectorAll("button")].filter((b) => /Update|Remove|Download/.test(b.textContent ?? "")).every((b) => b.disabled)).toBe(true);
    current = status({ ...current, downloading: null });
    await act(async () => finish());
    await settle();
    expect(buttonNamed(host, "Download (3 MB)").disabled).toBe(false);
    expect(fake.callsOf("knowledge_status")).toHaveLength(2);
  });

  it("progress events replace the running download, and its end fetches the status again", async () => {
    fake.answer("knowledge_status", status({ available: [{ lang: "fr", built: "2026-02-11", sizeBytes: 2e7 }] }));
    const host = await draw(<KnowledgeTab />);
    await act(async () => fake.deliver("knowledge-progress", { lang: "fr", done: 5e6, total: 2e7 }));
    expect(byTestId(host, "knowledge-progress")?.textContent).toBe("5 MB of 20 MB");
    expect(host.querySelector('[role="progressbar"]')?.getAttribute("aria-valuenow")).toBe("25");
    expect(buttonNamed(host, "Download (20 MB)")).toBeUndefined();
    await act(async () => fake.deliver("knowledge-progress", { lang: "fr", done: 2e7, total: 2e7 }));
    await settle();
    expect(fake.callsOf("knowledge_status")).toHaveLength(2);
    expect(byTestId(host, "knowledge-progress")).toBeNull();
  });

  it("a refused action and a status carrying an error both show the failure line", async () => {
    fake.answer("knowledge_status", status({ packs: [{ lang: "en", built: "2026-01-02", sizeBytes: 1e6, articles: 2 }] }));
    fake.answer("knowledge_remove", () => { throw "busy"; });
    let host = await draw(<KnowledgeTab />);
    expect(byTestId(host, "knowledge-error")).toBeNull();
    await click(buttonNamed(host, "Remove"));
    expect(fake.callsOf("knowledge_remove")).toEqual([{ lang: "en" }]);
    expect(byTestId(host, "knowledge-error")?.textContent).toBe("That didn't finish. Check your connection and try again.");
    undrawAll();
    fake.answer("knowledge_status", status({ lastError: "timeout" }));
    host = await draw(<KnowledgeTab />);
    expect(byTestId(host, "knowledge-error")?.textContent).toBe("That didn't finish. Check your connection and try again.");
  });

  it.each([
    [[0, 0], 0], [[5, 0], 0], [[50, 200], 25], [[300, 200], 100],
  ])("progress %j is %d %%", ([done, total], percent) => expect(progressPercent(done, total)).toBe(percent));

  it.each([
    ["2026-12-31T23:30:00-05:00", "31 December 2026"], ["2026-01-01", "1 January 2026"], ["last spring", "last spring"], ["2026-13-45", "2026-13-45"], ["2026-02-30", "2026-02-30"],
  ])("the date %s reads %s", (text, shown) => expect(knowledgeDate(text, "en-GB")).toBe(shown));

  it("megabytes round and never go below 0", () => {
    expect([megabytes(499_999), megabytes(500_000), megabytes(-3e6)]).toEqual([0, 1, 0]);
  });
});
