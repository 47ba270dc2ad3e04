// The main window's page in Chromium against the real core on the simulated platform: the first
// run or the main window, navigation by the core's events, and the toasts they raise.
import assert from "node:assert/strict";
import { createServer } from "node:http";
import { after, before, describe, it } from "node:test";
import { emit, startBrowser, startSim } from "./pageSim.mjs";

let browser;
before(async () => {
  browser = await startBrowser();
});
after(async () => {
  await browser?.close();
});

// The main page of a fresh core started from `settings`, with the page's errors collected.
async function open(t, options, withSim, viewport = { width: 1000, height: 700 }) {
  const sim = await startSim(options);
  t.after(() => sim.stop());
  const context = await browser.newContext({ viewport, timezoneId: options.tz });
  t.after(() => context.close());
  const page = await context.newPage();
  const faults = [];
  page.on("pageerror", (error) => faults.push(error.message));
  t.after(() => assert.deepEqual(faults, [], "the page threw"));
  await page.goto(sim.urls.main);
  withSim?.(sim);
  return page;
}

const toastTitled = (page, title) => page.locator("[data-sonner-toast]", { hasText: title });

describe("main window", () => {
  it("starts the first run when onboarding was never completed", async (t) => {
    const page = await open(t, { settings: { onboarding_completed: false, first_run_step: null } });
    const firstRun = page.getByTestId("first-run");
    await firstRun.waitFor();
    assert.equal(await firstRun.getAttribute("data-step"), "welcome");
    assert.equal(await page.getByTestId("sidebar-home").count(), 0);
  });

  it("shows the main window on Linux, and follows the core's events", async (t) => {
    const page = await open(t, { settings: { onboarding_completed: true, first_run_step: null } });
    await page.getByTestId("home-page").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.platform), "linux");
    assert.match(await page.getByTestId("shortcut-line").innerText(), /^Ready when you are\. Press (Ctrl \+ )?Alt \+ Space and start talking\.$/);
    assert.equal(await page.getByTestId("first-run").count(), 0);
    assert.equal(await page.getByTestId("accessibility-prompt").count(), 0);

    await page.getByTestId("sidebar-settings").click();
    await page.getByRole("tablist", { name: "Settings" }).waitFor();

    await emit(page, "open-fix-panel", null);
    await page.getByTestId("history-page").waitFor();
    assert.equal(await page.getByTestId("sidebar-history").getAttribute("aria-current"), "page");

    const revoked = "won't work right now";
    await emit(page, "accessibility-revoked");
    await emit(page, "accessibility-revoked");
    await toastTitled(page, revoked).first().waitFor();
    // Both deliveries are in before the count: a later event's toast comes after them.
    await emit(page, "paste-error");
    await toastTitled(page, "Failed to Paste Text").waitFor();
    assert.equal(await toastTitled(page, revoked).count(), 1);

    await emit(page, "recording-error", { error_type: "microphone_permission_denied", detail: null });
    await toastTitled(page, "Grant microphone access in your system's sound or privacy settings.").waitFor();
  });

  it("shows a notice the core sent before the page listened", async (t) => {
    // The answer card's page sends it to the main window, which has no page yet: the host keeps it.
    const sim = await startSim({ settings: { onboarding_completed: true, first_run_step: null } });
    t.after(() => sim.stop());
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    t.after(() => context.close());
    const card = await context.newPage();
    await card.goto(sim.urls.answer_card);
    const message = "History could not be opened: history.db is not a database. It is kept as history.db.damaged-1, and History and the personal dictionary start afresh.";
    await card.evaluate(async (payload) => {
      const token = new URLSearchParams(location.search).get("token");
      const res = await fetch("/test/emit", {
        method: "POST",
        headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
        body: JSON.stringify({ window: "main", event: "history-notice", payload }),
      });
      if (res.status !== 200) throw new Error(`emit: ${res.status} ${await res.text()}`);
    }, { kind: "kept_aside", message, keptAs: "history.db.damaged-1" });
    const page = await context.newPage();
    const faults = [];
    page.on("pageerror", (error) => faults.push(error.message));
    await page.goto(sim.urls.main);
    const notice = toastTitled(page, "History couldn't be opened and starts afresh");
    await notice.waitFor();
    assert.ok((await notice.innerText()).includes(message), await notice.innerText());
    assert.deepEqual(faults, [], "the page threw");
  });

  it("takes the macOS branches when the simulated computer is a Mac", async (t) => {
    const page = await open(t, { os: "macos", settings: { onboarding_completed: true, first_run_step: null } });
    await page.getByTestId("home-page").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.platform), "macos");
    // This build carries no macOS permission commands: the check fails and the prompt stays.
    await page.getByTestId("accessibility-prompt").waitFor();
    await emit(page, "recording-error", { error_type: "microphone_permission_denied", detail: null });
    await toastTitled(page, "System Settings → Privacy & Security → Microphone").waitFor();
  });

  // Dictations saved through the core's history manager: an AI-edited one with its recording, a
  // closed one, accented spellings, one without a measured duration, and one more saved while the
  // pages are open.
  const history = [
    { text: "um lunch at the cafe on friday", edited: "Lunch at the café on Friday.", recording: true, duration_ms: 1500 },
    { text: "CAFÉ NOIR is the name", recording: true, duration_ms: 800 },
    { text: "I closed this one", closed: true, recording: true, duration_ms: 600 },
    { text: "plain words without the word" },
  ];
  const past = { onboarding_completed: true, first_run_step: null };

  for (const tz of ["Pacific/Kiritimati", "America/Los_Angeles"]) {
    it(`shows Home and History over the core's history (${tz})`, async (t) => {
      let sim;
      const page = await open(t, { settings: past, history, tz }, (s) => (sim = s));
      await page.getByTestId("home-page").waitFor();
      const recent = page.getByTestId("recent-entry");
      await recent.first().waitFor();
      assert.deepEqual(await recent.locator(".recent-text").allInnerTexts(),
        ["plain words without the word", "I closed this one", "CAFÉ NOIR is the name"]);
      // The dates are today's in the page's zone, which is the core's.
      const today = await page.evaluate(() => new Intl.DateTimeFormat("en", { year: "numeric", month: "long", day: "numeric" }).format(new Date()));
      assert.ok((await recent.first().locator(".font-mono").innerText()).startsWith(today), "today's date");
      assert.equal(await page.getByTestId("words-today").locator(".stats-figure").innerText(), "20");
      // The week's words open the weekly recap (never shown before); closing it dismisses it.
      const recap = page.getByTestId("recap-title");
      await recap.waitFor();
      // Words today count every dictation (20); the recap counts only those with a measured
      // duration, so the row saved without one (5 words) is left out. It names no multiplier for so little.
      assert.equal(await recap.innerText(), "15 words dictated this week.");
      await page.getByRole("dialog").getByRole("button", { name: "Close" }).click();
      await recap.waitFor({ state: "detached" });
      sim.dictate("a brand new dictation");
      await page.getByTestId("recent-entry").first().locator(".recent-text", { hasText: "a brand new dictation" }).waitFor();
      assert.equal(await recent.count(), 3);

      await page.getByTestId("sidebar-history").click();
      const cards = page.getByTestId("history-card");
      await cards.first().waitFor();
      assert.equal(await cards.count(), 5);
      await page.getByTestId("history-search").fill("cafe");
      await page.getByTestId("history-count").waitFor();
      assert.equal(await page.getByTestId("history-count").innerText(), "2 results");
      assert.deepEqual(await page.locator("[data-testid=history-card] mark").allInnerTexts(), ["CAFÉ", "café"]);
      // A dictation saved while a search is active stays out of the list.
      sim.dictate("cafe latte later");
      await page.waitForTimeout(500);
      assert.equal(await cards.count(), 2);

      const edited = cards.filter({ hasText: "Lunch at the café" });
      assert.deepEqual(await edited.locator("[data-testid=versions] button").allInnerTexts(), ["Polished", "Original"]);
      await edited.getByTestId("player-toggle").click();
      // The recording's bytes came through the file plugin and played (a short one may be over already).
      await page.waitForFunction(() => {
        const card = [...document.querySelectorAll("[data-testid=history-card]")].find((c) => c.textContent.includes("Lunch at the café"));
        return card.querySelector("[data-testid=player-failed]") || card.querySelector("audio").played.length > 0;
      }, null, { timeout: 60_000 });
      assert.match(await edited.locator("audio").getAttribute("src"), /^blob:/);
      assert.equal(await edited.getByTestId("player-failed").count(), 0);
      assert.match(await edited.getByTestId("player-time").innerText(), /\/ 0:01$/);
    });
  }
});

// An answer kept in History through the core's history manager, in the answer card's light
// Markdown: a lead line, a paragraph broken where the answer breaks it, and a list with bold text.
const MARKDOWN_ANSWER = {
  request: "What do I have on Friday?",
  answer: "**Friday looks busy**\nThree things are booked:\n\n- Lunch with **Sam** at noon\n- The `weekly report` by three\n- Call the bank\n\nThe evening is free.",
};

describe("history: answers", () => {
  it("draws an answer's light Markdown with its lines and list", async (t) => {
    const page = await open(t, { settings: { onboarding_completed: true, first_run_step: null }, history: [MARKDOWN_ANSWER] });
    await page.getByTestId("home-page").waitFor();
    await page.getByTestId("sidebar-history").click();
    const answer = page.getByTestId("assistant-card").getByTestId("answer-text");
    await answer.waitFor();
    assert.equal(await answer.locator(".answer-lead").innerText(), "Friday looks busy");
    assert.deepEqual(await answer.locator("li").allInnerTexts(), ["Lunch with Sam at noon", "The weekly report by three", "Call the bank"]);
    assert.equal(await answer.locator("li strong").innerText(), "Sam");
    assert.deepEqual(await answer.locator("p:not(.answer-lead)").allInnerTexts(), ["Three things are booked:", "The evening is free."]);
    assert.ok(!(await answer.innerText()).includes("**"));
  });
});

// A shell call the page sim has no dialog for, answered in the browser: `reply` gives the body.
async function answerShell(page, name, reply) {
  await page.route((url) => decodeURIComponent(url.pathname) === `/invoke/${name}`, async (route) => {
    const body = await reply(route.request().postDataJSON());
    await route.fulfill({ status: 200, contentType: "application/json", body: JSON.stringify(body) });
  });
}

// The main window's smallest size (680 × 570, the size it opens at): Home with its three cards
// in a row (the shortcut hint with Linux's Ctrl + Alt + Space) has nothing wider than its box.
describe("the smallest window", () => {
  it("shows Home without anything wider than its box", async (t) => {
    const settings = { onboarding_completed: true, first_run_step: null, bindings: { transcribe: { current_binding: "ctrl+option+space" } } };
    const page = await open(t, { settings }, undefined, { width: 680, height: 570 });
    await page.getByTestId("shortcut-hint").waitFor();
    await page.evaluate(() => document.fonts.ready);
    const wider = await page.evaluate(() => [...document.querySelectorAll(".content, .content *")]
      .filter((e) => {
        const overflow = getComputedStyle(e).overflowX;
        return e.clientWidth > 0 && e.scrollWidth > e.clientWidth + 1 && overflow !== "hidden" && overflow !== "clip";
      })
      .map((e) => `${e.tagName.toLowerCase()}.${e.className} ${e.scrollWidth} > ${e.clientWidth}`));
    assert.deepEqual(wider, []);
  });
});

describe("settings: dictionary", () => {
  it("adds, deletes with Undo, exports and imports words over the core's dictionary", async (t) => {
    const page = await open(t, { settings: { onboarding_completed: true, first_run_step: null } });
    let exported;
    await answerShell(page, "plugin:dialog|save", () => "/tmp/vireth-words.json");
    await answerShell(page, "plugin:fs|write_text_file", (args) => ((exported = args.data), null));
    await answerShell(page, "plugin:dialog|open", () => "/tmp/vireth-words.json");
    await answerShell(page, "plugin:fs|read_text_file", () => exported);

    await page.getByTestId("sidebar-settings").click();
    await page.locator('[data-tab="dictionary"]').click();
    await page.getByTestId("dictionary-empty").waitFor();
    const rows = page.getByTestId("dictionary-row");
    const field = page.getByTestId("add-word");
    for (const word of ["Blarf", "Nikova", "Quorvex", "Zintara", "Yelmo"]) {
      await field.fill(word);
      await field.press("Enter");
      await rows.filter({ hasText: word }).waitFor();
    }
    assert.equal(await rows.count(), 5);

    // Delete, then Undo from the toast: the core puts the entry back.
    await page.getByRole("button", { name: "Delete Blarf" }).click();
    const removed = toastTitled(page, "Removed Blarf");
    await removed.waitFor();
    await removed.getByRole("button", { name: "Undo" }).click();
    await rows.filter({ hasText: "Blarf" }).waitFor();

    await page.getByRole("button", { name: "Export words" }).click();
    await toastTitled(page, "Exported 5 words.").waitFor();
    for (const word of ["Quorvex", "Zintara", "Yelmo"]) {
      await page.getByRole("button", { name: `Delete ${word}` }).click();
      await rows.filter({ hasText: word }).waitFor({ state: "detached" });
    }
    await page.getByRole("button", { name: "Import words" }).click();
    await toastTitled(page, "Added 3 words. 2 were already in your dictionary.").waitFor();
    assert.equal(await toastTitled(page, "Added 3 words.").count(), 1);
    await rows.filter({ hasText: "Yelmo" }).waitFor();
    assert.equal(await rows.count(), 5);
    await page.getByTestId("dictionary-search").fill("nik");
    assert.deepEqual(await rows.locator("strong").allInnerTexts(), ["Nikova"]);

    // The knowledge packs are not part of this build: the tab says so.
    await page.locator('[data-tab="knowledge"]').click();
    assert.equal(await page.getByTestId("knowledge-empty").innerText(), "Knowledge isn't available in this version of Vireth yet.");
  });
});

describe("settings: dictionary in the default window", () => {
  it("keeps the Undo toast off the rows' buttons, so a late click on it deletes nothing", async (t) => {
    const sim = await startSim({ settings: { onboarding_completed: true, first_run_step: null } });
    t.after(() => sim.stop());
    // The main window's default size.
    const context = await browser.newContext({ viewport: { width: 680, height: 570 } });
    t.after(() => context.close());
    const page = await context.newPage();
    await page.goto(sim.urls.main);
    await page.getByTestId("sidebar-settings").click();
    await page.locator('[data-tab="dictionary"]').click();
    await page.getByTestId("dictionary-empty").waitFor();
    const rows = page.getByTestId("dictionary-row");
    const words = ["Blarf", "Nikova", "Quorvex", "Zintara", "Yelmo", "Grafana", "Tempesta", "Okafor", "Brennan"];
    for (const word of words) {
      await page.getByTestId("add-word").fill(word);
      await page.getByTestId("add-word").press("Enter");
      await rows.filter({ hasText: word }).waitFor();
    }
    // The row under the deleted one stays where it was: a second click meant for the same delete
    // button deletes nothing.
    const below = page.getByRole("button", { name: "Delete Grafana" });
    const belowBefore = await below.boundingBox();
    const deleteAt = await page.getByRole("button", { name: "Delete Tempesta" }).boundingBox();
    await page.getByRole("button", { name: "Delete Tempesta" }).click();
    const removed = toastTitled(page, "Removed Tempesta");
    await removed.waitFor();
    await page.getByTestId("dictionary-removed").filter({ hasText: "Removed Tempesta" }).waitFor();
    assert.deepEqual(await below.boundingBox(), belowBefore);
    await page.mouse.click(deleteAt.x + deleteAt.width / 2, deleteAt.y + deleteAt.height / 2);
    assert.equal(await rows.count(), words.length - 1);
    await page.waitForTimeout(500);  // the toast has slid in
    const box = await removed.boundingBox();
    const undo = await removed.getByRole("button", { name: "Undo" }).boundingBox();
    const overlaps = (a, b) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
    for (const button of await page.locator('[data-testid="dictionary-row"] button').all()) {
      const at = await button.boundingBox();
      if (at) assert.ok(!overlaps(box, at), `the toast lies over ${await button.getAttribute("aria-label")}`);
    }
    // Once the toast has gone, a click where its Undo was changes nothing.
    await removed.waitFor({ state: "detached", timeout: 15_000 });
    await page.mouse.click(undo.x + undo.width / 2, undo.y + undo.height / 2);
    await page.waitForTimeout(500);
    assert.equal(await rows.count(), words.length - 1);
  });
});

// A command called from inside the page as the page calls it; resolves to its value.
function invokeCore(page, name, args = {}) {
  return page.evaluate(async ([name, args]) => {
    const token = new URLSearchParams(location.search).get("token");
    const res = await fetch(`/invoke/${name}`, {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify(args),
    });
    if (res.status !== 200) throw new Error(`${name}: ${res.status} ${await res.text()}`);
    return res.json();
  }, [name, args]);
}

// The pairs of the core's personal dictionary, as "heard → written".
async function dictionaryPairs(page) {
  return (await invokeCore(page, "get_dictionary")).map(({ entry }) => `${entry.wrong} → ${entry.right} (${entry.source})`);
}

const FIX_SETTINGS = { onboarding_completed: true, first_run_step: null, weekly_recap_enabled: false };

async function openFixPanel(page) {
  await page.getByTestId("sidebar-history").click();
  await page.getByTestId("history-card").first().getByRole("button", { name: "Fix a word" }).click();
}

describe("fix panel", () => {
  it("a drag across six words selects four, with the heard words selected in the input", async (t) => {
    const page = await open(t, { settings: FIX_SETTINGS,
      history: [{ text: "Hello, world. one two three four five six seven", duration_ms: 900 }] });
    await openFixPanel(page);
    const chips = page.getByTestId("fix-chip");
    await chips.first().waitFor();
    assert.deepEqual(await chips.allInnerTexts(), ["Hello,", "world.", "one", "two", "three", "four", "five", "six", "seven"]);
    const before = await chips.nth(2).boundingBox();
    await chips.nth(2).hover();
    await page.mouse.down();
    // The press shows the input under the chips: the chips stay where the pointer is.
    await page.locator("#fix-word-input").waitFor();
    assert.deepEqual(await chips.nth(2).boundingBox(), before);
    // One move straight onto the seventh word: the selection changes once, while dragging.
    const last = await chips.nth(7).boundingBox();
    await page.mouse.move(last.x + last.width / 2, last.y + last.height / 2);
    await page.mouse.up();
    assert.deepEqual(await page.locator('[data-testid="fix-chip"][aria-pressed="true"]').allInnerTexts(), ["one", "two", "three", "four"]);
    // The input holds the new words, all of them selected, so typing replaces them.
    await page.waitForFunction(() => {
      const input = document.getElementById("fix-word-input");
      return document.activeElement === input && input.value === "one two three four" && input.selectionStart === 0 && input.selectionEnd === input.value.length;
    }, null, { timeout: 20_000 });
    await page.keyboard.type("Juan");
    assert.equal(await page.locator("#fix-word-input").inputValue(), "Juan");
  });

  it("a saved fix goes into the core's dictionary, and Undo takes it out", async (t) => {
    const page = await open(t, { settings: FIX_SETTINGS, history: [{ text: "I met zorblad today.", duration_ms: 900 }] });
    await openFixPanel(page);
    const chips = page.getByTestId("fix-chip");
    await chips.first().waitFor();
    assert.deepEqual(await chips.allInnerTexts(), ["I", "met", "zorblad", "today."]);
    const input = page.locator("#fix-word-input");
    const proof = page.getByTestId("fix-proof");

    const firstLine = (await chips.nth(0).boundingBox()).y;
    await chips.nth(2).click();
    assert.equal(await input.getAttribute("aria-label"), "Right spelling for zorblad");
    await input.fill("Zorblat");
    await input.press("Enter");
    await proof.filter({ hasText: "Got it — Vireth will write Zorblat from now on." }).waitFor();
    assert.equal(await chips.nth(2).innerText(), "Zorblat");
    // The saved chip's stronger border leaves the chips where they were.
    assert.equal((await chips.nth(0).boundingBox()).y, firstLine);
    assert.deepEqual(await dictionaryPairs(page), ["zorblad → Zorblat (fix)"]);

    // Undo hands the core its own record back: the pair is gone and the chip shows the heard word.
    await proof.getByRole("button", { name: "Undo" }).click();
    // The page clears the proof line once the core has answered.
    await proof.waitFor({ state: "detached" });
    assert.equal(await chips.nth(2).innerText(), "zorblad");
    assert.deepEqual(await dictionaryPairs(page), []);

    // Saved again with the Save button, the pair shows in Settings > Dictionary.
    await chips.nth(2).click();
    await input.fill("Zorblat");
    const dialog = page.getByRole("dialog");
    await dialog.getByRole("button", { name: "Save", exact: true }).click();
    await proof.waitFor();
    await dialog.getByRole("button", { name: "Done" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.getByTestId("sidebar-settings").click();
    await page.locator('[data-tab="dictionary"]').click();
    const rows = page.getByTestId("dictionary-row");
    await rows.filter({ hasText: "Zorblat" }).waitFor();
    assert.deepEqual(await rows.allInnerTexts(), ["Zorblat\nHeard as: zorblad"]);
  });
});

// A window's page of a fresh core, with the page's errors collected. The host names every
// window's address at the root; the window's own page is under its path.
const PAGES = { recording_overlay: "/src/overlay/index.html", answer_card: "/src/answer/index.html" };
async function openWindow(t, label, options, viewport = { width: 1000, height: 700 }) {
  const sim = await startSim(options);
  t.after(() => sim.stop());
  const context = await browser.newContext({ viewport });
  t.after(() => context.close());
  const page = await context.newPage();
  const faults = [];
  page.on("pageerror", (error) => faults.push(error.message));
  t.after(() => assert.deepEqual(faults, [], "the page threw"));
  const url = new URL(sim.urls[label]);
  url.pathname = PAGES[label];
  await page.goto(url.href);
  return page;
}

describe("recording overlay", () => {
  it("draws a recording, its badge and timer, then transcribing, then hides", async (t) => {
    const page = await openWindow(t, "recording_overlay", {}, { width: 420, height: 160 });
    const stage = page.getByTestId("overlay-stage");
    await stage.waitFor({ state: "attached" });
    assert.equal(await stage.getAttribute("data-visible"), "false");
    // Sent once, maybe before the page's event stream is open: the host keeps it for the stream.
    await emit(page, "show-overlay", "recording");
    await page.locator('[data-testid="overlay-stage"][data-visible="true"]').waitFor();
    await page.getByLabel("Getting the microphone ready, not listening yet").waitFor();
    await emit(page, "active-mode", "Brain Dump ");
    await emit(page, "mic-level", [0.8, 0.6, 0.7, 0.5, 0.3]);
    await page.getByTestId("overlay-timer").waitFor();
    assert.equal(await page.getByTestId("overlay-badge").innerText(), "DUMP");
    await emit(page, "show-overlay", "transcribing");
    await page.getByTestId("overlay-working").filter({ hasText: "Transcribing..." }).waitFor();
    await emit(page, "hide-overlay");
    await page.locator('[data-testid="overlay-stage"][data-visible="false"]').waitFor();
    await emit(page, "overlay-command-result", { code: "written", words: 12 });
    await page.getByTestId("overlay-result").filter({ hasText: "Written · 12 words" }).waitFor();
  });
});

describe("answer card", () => {
  it("shows three of four options and copies the answer", async (t) => {
    const page = await openWindow(t, "answer_card", {}, { width: 440, height: 560 });
    const update = { id: 5, question: "Pick a name", answer: "**Some** ideas:", done: true, options: ["Ada", "Grace", "Linus", "Ken"], chips: ["shorter"] };
    await emit(page, "answer-card-state", { state: "open" });
    await emit(page, "answer-card-update", update);
    await page.getByTestId("option-insert-3").waitFor();
    assert.equal(await page.getByTestId("option-insert-4").count(), 0);
    await page.getByTestId("copy").click();
    await page.getByTestId("copy").filter({ hasText: "Copied" }).waitFor();
    await page.getByTestId("minimise").click();
    await emit(page, "answer-card-state", { state: "pill", hint: "first_minimise" });
    await page.getByText("Your answer is right here — click to bring it back.").waitFor();
  });
});

describe("ask page", () => {
  it("sends a question to the core and shows the answer it sends back", async (t) => {
    const page = await open(t, { settings: { onboarding_completed: true, first_run_step: null } });
    await page.getByTestId("sidebar-ask").click();
    await page.getByTestId("ask-page-example-0").waitFor();
    await page.getByTestId("ask-page-input").fill("Why do we have leap years?");
    await page.getByTestId("ask-page-input").press("Enter");
    // Either the core takes the question (it stays shown, waiting) or refuses it (it goes back into the field).
    await page.waitForFunction(() => {
      const field = document.querySelector('[data-testid="ask-page-input"]');
      return document.querySelector('[data-testid="ask-page-answer"]') || field?.value === "Why do we have leap years?";
    });
    await emit(page, "answer-card-update", { id: 9, question: "Why do we have leap years?", answer: "The year is about 365.25 days.", done: true, searchable: true });
    await page.getByTestId("ask-page-answer").filter({ hasText: "365.25" }).waitFor();
    await page.getByTestId("ask-page-search-0").waitFor();
  });
});

describe("first run", () => {
  it("walks from welcome past the permissions on Linux to the AI editor check", async (t) => {
    const page = await open(t, { settings: { onboarding_completed: false, first_run_step: null } });
    await page.getByTestId("welcome-continue").click();
    await page.locator('[data-testid="first-run"][data-step="language"]').waitFor();
    await page.getByTestId("language-continue").click();
    await page.locator('[data-testid="first-run"][data-step="ai_editor"]').waitFor();
    await page.getByTestId("machine-check").waitFor();
    await page.getByTestId("first-run-back").click();
    await page.locator('[data-testid="first-run"][data-step="language"]').waitFor();
  });
});

// Every page carries the pages' content security policy: the three pages run whole under it, and a
// page that tries to reach out (a script, a POST, a beacon, a WebSocket to another server on this
// computer) is refused each time, with no connection reaching that server.
describe("page policy", () => {
  // Kept from the first script on: what the policy refused in the page.
  const recordRefusals = () => {
    window.__refused = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__refused.push(`${e.effectiveDirective} ${e.blockedURI}`));
  };

  it("lets each page run whole and refuses what reaches outside the program", async (t) => {
    const outside = createServer((_, res) => res.end("outside"));
    let connections = 0;
    outside.on("connection", () => connections++);
    await new Promise((done) => outside.listen(0, "127.0.0.1", done));
    t.after(() => outside.close());
    const away = `127.0.0.1:${outside.address().port}`;

    const sim = await startSim({ settings: { onboarding_completed: true, first_run_step: null } });
    t.after(() => sim.stop());
    const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
    t.after(() => context.close());
    await context.addInitScript(recordRefusals);
    const pages = {};
    for (const [label, ready] of [["main", "home-page"], ["recording_overlay", "overlay-stage"], ["answer_card", null]]) {
      const page = await context.newPage();
      const url = new URL(sim.urls[label]);
      url.pathname = PAGES[label] ?? "/";
      const response = await page.goto(url.href);
      assert.match(response.headers()["content-security-policy"], /^default-src 'none'; script-src 'self' 'sha256-/);
      if (ready) await page.getByTestId(ready).waitFor({ state: "attached" });
      else await page.waitForFunction(() => document.getElementById("root")?.childElementCount > 0);
      assert.deepEqual(await page.evaluate(() => window.__refused), [], `${label} ran into its own policy`);
      pages[label] = page;
    }

    const seen = await pages.main.evaluate(async (away) => {
      const script = document.createElement("script");
      script.src = `http://${away}/outside.js`;
      const ran = await new Promise((done) => {
        script.onload = () => done("ran");
        script.onerror = () => done("refused");
        document.head.appendChild(script);
      });
      const posted = await fetch(`http://${away}/post`, { method: "POST", body: "from the page", mode: "no-cors" }).then(
        () => "sent",
        () => "refused",
      );
      navigator.sendBeacon(`http://${away}/beacon`, "from the page");
      const socket = await new Promise((done) => {
        try {
          const ws = new WebSocket(`ws://${away}/socket`);
          ws.onopen = () => done("open");
          ws.onerror = () => done("refused");
        } catch {
          done("refused");
        }
      });
      await new Promise((done) => setTimeout(done, 500));
      return { script: ran, post: posted, socket, refused: [...window.__refused].sort() };
    }, away);
    assert.deepEqual(seen, {
      script: "refused",
      post: "refused",
      socket: "refused",
      refused: [
        `connect-src http://${away}/beacon`,
        `connect-src http://${away}/post`,
        `connect-src ws://${away}/socket`,
        `script-src-elem http://${away}/outside.js`,
      ],
    });
    assert.equal(connections, 0, "a request reached the outside server");
  });
});

// The core's scripts in the pages for its self-tests: handed over on the window's event stream
// (self-test runs only), loaded under the pages' content security policy, and answered through the
// page bridge's emit.
describe("self-test page channels", () => {
  async function pages(t, selftest) {
    const sim = await startSim({ settings: { onboarding_completed: true, first_run_step: null }, selftest });
    t.after(() => sim.stop());
    const context = await browser.newContext({ viewport: { width: 420, height: 500 } });
    t.after(() => context.close());
    const faults = [];
    const main = await context.newPage();
    const card = await context.newPage();
    for (const page of [main, card]) page.on("pageerror", (error) => faults.push(error.message));
    t.after(() => assert.deepEqual(faults, [], "the page threw"));
    await main.goto(sim.urls.main);
    await main.getByTestId("home-page").waitFor();
    // The card's own page, as its window loads it.
    const address = new URL(sim.urls.answer_card);
    address.pathname = "/src/answer/index.html";
    await card.goto(address.href);
    await card.waitForLoadState("networkidle");
    return { sim, main, card };
  }

  it("evaluates a script body in a window's page and gives back its result", async (t) => {
    const { sim } = await pages(t, true);
    assert.equal(await sim.ask("eval main return 6 * 7;"), 42);
    assert.deepEqual(await sim.ask("eval main return await Promise.resolve({ page: document.documentElement.dataset.platform });"), {
      page: "linux",
    });
    assert.equal(await sim.ask("eval main return;"), null);
    // A body that throws answers at once with its error: no result.
    const start = Date.now();
    assert.equal(await sim.ask("eval answer_card throw new Error('no');"), null);
    assert.ok(Date.now() - start < 2500, "the error reply ended the wait");
    assert.equal(await sim.ask("eval settings return 1;"), null);
  });

  it("probes the answer card's page: its card, question and controls", async (t) => {
    const { sim, card } = await pages(t, true);
    const closed = await sim.ask("probe");
    assert.equal(closed.card, false);
    assert.equal(closed.head, null);
    await emit(card, "answer-card-state", { state: "open" });
    await emit(card, "answer-card-update", { id: 7, question: "Why?", answer: "Because.", done: true, options: ["one", "two"] });
    await card.getByTestId("answer-card").waitFor();
    const open = await sim.ask("probe");
    assert.equal(open.card, true);
    assert.equal(open.head.length, 4);
    assert.ok(open.head[2] > 0 && open.head[3] > 0);
    assert.equal(open.dpr, 1);
    for (const id of ["minimise", "option-insert-1", "option-insert-2", "insert", "copy", "discard", "ask-input"])
      assert.ok(open.ids.includes(id), `${id} in ${open.ids}`);
    await emit(card, "answer-card-state", { state: "minimised", title: "Why?" });
    await card.getByTestId("pill").waitFor();
    const pill = await sim.ask("probe");
    assert.equal(pill.card, false);
    assert.equal(pill.pill, "Why?");
  });

  it("hands no script over outside a self-test run", async (t) => {
    const { sim, card } = await pages(t, false);
    const token = sim.token("answer_card");
    assert.equal(await card.evaluate(async (token) => (await fetch(`/evaluate/1?token=${token}`)).status, token), 404);
  });
});
