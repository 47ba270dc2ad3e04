import { startBrowser, startSim } from "./pageSim.mjs";
const history = [
  { text: "um lunch at the cafe on friday", edited: "Lunch at the café on Friday.", recording: true, duration_ms: 1500 },
  { text: "CAFÉ NOIR is the name", recording: true, duration_ms: 800 },
  { text: "I closed this one", closed: true, recording: true, duration_ms: 600 },
  { text: "plain words without the word, and a longer sentence that goes on to show how a long line is cut at the end of the card" },
];
const sim = await startSim({ settings: { onboarding_completed: true, first_run_step: null, last_weekly_recap_shown: 1900000000, updates_first_name: "Ada" }, history });
const browser = await startBrowser();
const page = await browser.newPage({ viewport: { width: 1000, height: 900 }, colorScheme: "dark" });
page.on("pageerror", (e) => console.log("pageerror", e.message));
await page.goto(sim.urls.main);
await page.getByTestId("recent-entry").first().waitFor();
await page.waitForTimeout(800);
await page.screenshot({ path: "/tmp/p43/home.png", fullPage: true });
await page.getByTestId("sidebar-history").click();
await page.getByTestId("history-card").first().waitFor();
await page.getByTestId("history-search").fill("cafe");
await page.getByTestId("history-count").waitFor();
await page.screenshot({ path: "/tmp/p43/history.png", fullPage: true });
await page.getByTestId("sidebar-about").click();
await page.waitForTimeout(500);
await page.screenshot({ path: "/tmp/p43/about.png" });
await page.getByTestId("sidebar-support").click();
await page.waitForTimeout(500);
await page.screenshot({ path: "/tmp/p43/support.png", fullPage: true });
await browser.close();
sim.stop();
