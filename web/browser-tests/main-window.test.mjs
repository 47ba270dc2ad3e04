// The main window's page in Chromium against the real core on the simulated platform: the first
// run or the main window, navigation by the core's events, and the toasts they raise.
import assert from "node:assert/strict";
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
async function open(t, options) {
  const sim = await startSim(options);
  t.after(() => sim.stop());
  const context = await browser.newContext({ viewport: { width: 1000, height: 700 } });
  t.after(() => context.close());
  const page = await context.newPage();
  const faults = [];
  page.on("pageerror", (error) => faults.push(error.message));
  t.after(() => assert.deepEqual(faults, [], "the page threw"));
  await page.goto(sim.urls.main);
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
    assert.match(await page.getByTestId("shortcut").innerText(), /^(Ctrl \+ )?Alt \+ Space$/);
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

  it("takes the macOS branches when the simulated computer is a Mac", async (t) => {
    const page = await open(t, { os: "macos", settings: { onboarding_completed: true, first_run_step: null } });
    await page.getByTestId("home-page").waitFor();
    assert.equal(await page.evaluate(() => document.documentElement.dataset.platform), "macos");
    // This build carries no macOS permission commands: the check fails and the prompt stays.
    await page.getByTestId("accessibility-prompt").waitFor();
    await emit(page, "recording-error", { error_type: "microphone_permission_denied", detail: null });
    await toastTitled(page, "System Settings → Privacy & Security → Microphone").waitFor();
  });
});
