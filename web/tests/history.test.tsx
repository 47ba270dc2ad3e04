// @vitest-environment happy-dom
// History against the fake bridge: folding and marking matches, the versions of an entry, the
// download's name, and the page's searches, live updates and undone actions.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { toast } from "sonner";
import { fake } from "./fakeBridge";
import { byTestId, click, draw, settle, typeInto, undrawAll } from "./renderPage";
import { entryOf } from "./historyFixtures";
import { i18n } from "../src/foundation/i18n";
import { navigationStore } from "../src/helpers";
import { downloadName, entryVersions, initialVersion, matchRanges, threadLength } from "../src/main/history/entryText";
import { menuOpensUp } from "../src/main/history/HistoryCards";
import { HistoryPage, rerunMessage } from "../src/main/history/HistoryPage";
import { clockText } from "../src/main/history/RecordingPlayer";
import { settingsStore } from "../src/stores/settingsStore";

const t = i18n.t.bind(i18n);
const initialSettings = settingsStore.getState();
const initialNavigation = navigationStore.getState();

beforeEach(() => {
  fake.reset();
  localStorage.clear();
  settingsStore.setState(initialSettings, true);
  navigationStore.setState(initialNavigation, true);
  vi.clearAllMocks();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  fake.answer("get_app_settings", { bindings: {}, post_process_prompts: [] });
  fake.answer("get_started_mark", null);
  fake.answer("existing_audio_files", ({ fileNames }: { fileNames: string[] }) => fileNames);
  fake.answer("stored_recording_lengths", ({ ids }: { ids: number[] }) => ids.map((id) => ({ id, duration_ms: 2000 })));
});
afterEach(() => {
  undrawAll();
  vi.restoreAllMocks();
});

const marked = (text: string, words: string[]) => matchRanges(text, words).map(([a, b]) => text.slice(a, b));

describe("matches", () => {
  it.each([
    ["cafe finds Café and CAFÉ", "Café then CAFÉ", ["cafe"], ["Café", "CAFÉ"]],
    ["a decomposed accent stays inside the mark", "cafe\u0301 au lait", ["CAFE"], ["cafe\u0301"]],
    ["two touching words merge into one mark", "the blackbird sang", ["black", "bird"], ["blackbird"]],
    ["overlapping words merge", "banana", ["ana"], ["anana"]],
    ["empty words are skipped", "hello", ["", "ell"], ["ell"]],
    ["a query with an accent finds the plain word", "resume", ["résumé"], ["resume"]],
  ])("%s", (_, text, words, want) => expect(marked(text, words)).toEqual(want));
});

describe("versions", () => {
  const edited = entryOf(1, { transcription_text: "um so hello", post_processed_text: "Hello, friend.", edited_by_voice: true, before_voice_edit: "Hello." });
  it("offers Edited, Before and Original for an AI-edited entry edited by voice", () => {
    expect(entryVersions(edited).map((v) => [v.id, v.text])).toEqual([["current", "Hello, friend."], ["before", "Hello."], ["spoken", "um so hello"]]);
    expect(entryVersions(entryOf(2)).map((v) => v.id)).toEqual(["current"]);
    expect(entryVersions(entryOf(3, { post_processed_text: "  ", transcription_text: "raw" })).map((v) => v.text)).toEqual(["raw"]);
  });
  it("opens on the version that matches the search best", () => {
    expect(initialVersion(entryVersions(edited), ["um"])).toBe("spoken");
    expect(initialVersion(entryVersions(edited), ["hello"])).toBe("current");
    expect(initialVersion(entryVersions(edited), [])).toBe("current");
  });
  it("counts a thread's exchanges, and none for a thread that is not an array", () => {
    expect([threadLength('[{"q":1},{"q":2}]'), threadLength('{"q":1}'), threadLength("nonsense"), threadLength(null)]).toEqual([2, 0, 0, 0]);
  });
});

describe("small rules", () => {
  const at = new Date(2026, 2, 7, 9, 5).getTime() / 1000;
  it.each([
    ["Hello, World! It's me", "vireth-hello-world-its-me-2026-03-07"],
    ["?!  …  --", "vireth-2026-03-07-0905"],
    ["a".repeat(50) + " next", `vireth-${"a".repeat(40)}-2026-03-07`],
    ["one two three four five six seven", "vireth-one-two-three-four-five-six-2026-03-07"],
    ["--lead double--dash", "vireth-lead-double-dash-2026-03-07"],
  ])("names %j", (text, name) => expect(downloadName(text, at)).toBe(name));

  it("opens the format menu upwards near the bottom, and reads the re-run refusals", () => {
    expect([menuOpensUp(600, 700), menuOpensUp(620, 700)]).toEqual([false, true]);
    expect(rerunMessage(t, "ai_editor_unavailable:too_slow")).toBe(t("settings.history.rerunEditor.too_slow"));
    expect(rerunMessage(t, "ai_editor_unavailable:whatever")).toBe("");
    expect(rerunMessage(t, "database locked")).toBe("database locked");
    expect([clockText(0), clockText(65.9), clockText(Number.NaN)]).toEqual(["0:00", "1:05", "0:00"]);
  });
});

describe("the page", () => {
  const pageOf = (entries: ReturnType<typeof entryOf>[], has_more = false) => ({ entries, has_more });
  const cards = (host: HTMLElement) => [...host.querySelectorAll<HTMLElement>("[data-testid=history-card], [data-testid=assistant-card]")].map((c) => Number(c.dataset.id));

  it("hides new dictations while a query is active, and counts a full page as more", async () => {
    const all = Array.from({ length: 30 }, (_, i) => entryOf(40 - i));
    fake.answer("get_history_entries", ({ query }: { query: string | null }) => (query ? pageOf(all, true) : pageOf(all.slice(0, 2))));
    const host = await draw(<HistoryPage />);
    expect(cards(host)).toEqual([40, 39]);
    expect(fake.callsOf("get_started_mark")).toEqual([{ item: "opened_history" }]);
    await typeInto(byTestId(host, "history-search") as HTMLInputElement, "words");
    await new Promise((r) => setTimeout(r, 250));
    await settle();
    expect(byTestId(host, "history-count")?.textContent).toBe("30+ results");
    fake.deliver("history-update-payload", { action: "added", entry: entryOf(41) });
    await settle();
    expect(cards(host)).not.toContain(41);
    await click(host.querySelector('[aria-label="Clear search"]'));
    await new Promise((r) => setTimeout(r, 250));
    await settle();
    fake.deliver("history-update-payload", { action: "added", entry: entryOf(41) });
    await settle();
    expect(cards(host)[0]).toBe(41);
  });

  it("says so when History cannot be read, instead of an empty history, and reads it again on Try again", async () => {
    const refusal = "the service for argument `history` of command `get_history_entries` was never registered with the application";
    fake.answer("get_history_entries", () => { throw refusal; });
    const host = await draw(<HistoryPage />);
    expect(byTestId(host, "history-empty")).toBeNull();
    expect(byTestId(host, "history-error")?.getAttribute("role")).toBe("alert");
    expect(byTestId(host, "history-error")?.querySelector("p")?.textContent).toBe(`History could not be read: ${refusal}`);
    fake.answer("get_history_entries", pageOf([entryOf(7)]));
    await click(byTestId(host, "history-error")?.querySelector("button"));
    expect(byTestId(host, "history-error")).toBeNull();
    expect(cards(host)).toEqual([7]);
  });

  it("drops a slow first page that a newer search overtook", async () => {
    let release!: () => void;
    fake.answer("get_history_entries", ({ query }: { query: string | null }) =>
      query === "slow" ? new Promise((r) => (release = () => r(pageOf([entryOf(1)])))) : pageOf([entryOf(query ? 2 : 3)]));
    const host = await draw(<HistoryPage />);
    await typeInto(byTestId(host, "history-search") as HTMLInputElement, "slow");
    await new Promise((r) => setTimeout(r, 250));
    await settle();
    await typeInto(byTestId(host, "history-search") as HTMLInputElement, "fast");
    await new Promise((r) => setTimeout(r, 250));
    await settle();
    release();
    await settle();
    expect(cards(host)).toEqual([2]);
  });

  it("undoes a refused save, reloads after a refused delete, and filters by kind", async () => {
    fake.answer("get_history_entries", pageOf([entryOf(2), entryOf(1)]));
    fake.answer("get_history_entries_by_kind", ({ kind }: { kind: string }) => pageOf(kind === "written" ? [entryOf(9, { origin: "written" })] : []));
    fake.answer("toggle_history_entry_saved", () => { throw "database locked"; });
    fake.answer("delete_history_entry", "no such row");
    const host = await draw(<HistoryPage />);
    const save = () => host.querySelector<HTMLElement>('[data-id="2"] [data-testid=save]')!;
    await click(save());
    expect(save().getAttribute("aria-label")).toBe("Save transcription");
    fake.answer("toggle_history_entry_saved", () => Promise.reject(new Error("bridge down")));
    await click(save());
    expect(save().getAttribute("aria-label")).toBe("Save transcription");
    expect(console.error).toHaveBeenCalledWith("Failed to toggle saved status:", expect.any(Error));
    const loads = fake.callsOf("get_history_entries").length;
    fake.answer("delete_history_entry", () => Promise.reject("refused"));
    await click(host.querySelector('[data-id="2"] [data-testid=delete]'));
    expect(fake.callsOf("get_history_entries").length).toBe(loads + 1);
    expect(cards(host)).toEqual([2, 1]);
    await click(host.querySelector('[data-kind="written"]'));
    expect(cards(host)).toEqual([9]);
    expect(fake.callsOf("get_history_entries_by_kind")).toEqual([{ cursor: null, limit: 30, query: null, kind: "written" }]);
    expect(byTestId(host, "continue")).toBeNull();
  });

  it("tells a cleared recording from a lost one, and shows the versions with their labels", async () => {
    fake.answer("existing_audio_files", []);
    fake.answer("get_history_entries", pageOf([
      entryOf(3, { transcription_text: "um hi", post_processed_text: "Hi.", edited_by_voice: true, before_voice_edit: "Hello." }),
      entryOf(2, { audio_cleared_at: 1_760_000_000 }), entryOf(1)]));
    const host = await draw(<HistoryPage />);
    const missing = [...host.querySelectorAll("[data-testid=audio-missing]")].map((e) => e.textContent);
    expect(missing.slice(1)).toEqual([t("settings.history.audioCleared"), t("settings.history.audioGone")]);
    const labels = [...host.querySelectorAll('[data-id="3"] [data-testid=versions] button')].map((b) => b.textContent);
    expect(labels).toEqual(["Edited", "Before", "Original"]);
    await click(host.querySelectorAll('[data-id="3"] [data-testid=versions] button')[2]);
    expect(host.querySelector('[data-id="3"] [data-testid=history-text]')?.textContent).toBe("um hi");
  });

  it("draws an answer in the answer card's light Markdown and a written text with its line breaks", async () => {
    const answer = "**Your day**\nThree things:\n\n- Call **Sam** at noon\n- Send the `report`\n\nThen rest.\nAll done.";
    fake.answer("get_history_entries", pageOf([
      entryOf(3, { origin: "answer", request: "What's on today?", post_processed_text: answer }),
      entryOf(2, { origin: "written", post_processed_text: "Dear Ana,\nSee you **soon**." })]));
    const host = await draw(<HistoryPage />);
    const shown = host.querySelector<HTMLElement>('[data-id="3"] [data-testid=answer-text]')!;
    expect(shown.querySelector(".answer-lead")?.textContent).toBe("Your day");
    expect([...shown.querySelectorAll("li")].map((li) => li.textContent)).toEqual(["Call Sam at noon", "Send the report"]);
    expect(shown.querySelector("li strong")?.textContent).toBe("Sam");
    expect(shown.querySelector("li code")?.textContent).toBe("report");
    expect([...shown.querySelectorAll(":scope > p:not(.answer-lead)")].map((p) => p.textContent)).toEqual(["Three things:", "Then rest. All done."]);
    expect(shown.textContent).not.toContain("**");
    const written = host.querySelector<HTMLElement>('[data-id="2"] .history-text')!;
    expect(written.textContent).toBe("Dear Ana,\nSee you **soon**.");
    expect(written.classList.contains("keep-lines")).toBe(true);
    await typeInto(byTestId(host, "history-search") as HTMLInputElement, "sam");
    await new Promise((r) => setTimeout(r, 250));
    await settle();
    expect([...host.querySelectorAll('[data-id="3"] li strong mark')].map((m) => m.textContent)).toEqual(["Sam"]);
  });

  it("finds a pending entry on a later page and re-runs it, noting an unchanged result", async () => {
    const first = Array.from({ length: 30 }, (_, i) => entryOf(100 - i));
    fake.answer("get_history_entries", ({ cursor }: { cursor: number | null }) => (cursor === null ? pageOf(first, true) : pageOf([entryOf(50), entryOf(49)])));
    fake.answer("reprocess_history_entry", ({ id }: { id: number }) => entryOf(id));
    navigationStore.getState().setPendingHistoryEntry(49);
    const host = await draw(<HistoryPage />);
    await settle();
    expect(fake.callsOf("reprocess_history_entry")).toEqual([{ id: 49 }]);
    expect(byTestId(host, "history-notice")?.textContent).toContain(t("settings.history.rerunUnchanged"));
    expect(navigationStore.getState().pendingHistoryEntryId).toBeUndefined();
    navigationStore.getState().setPendingHistoryEntry(7);
    await settle();
    expect(toast.error).toHaveBeenCalledWith(t("settings.history.notFound"), expect.anything());
  });
});
