// Screenshots of the main window's Home, Settings and Dictionary pages: the program (VIRETH_BIN) with the
// loopback page host on the simulated computer, in a home of its own, its main page in Chromium.
// Needs a display for the program (scripts/page-screenshots runs it under Xvfb). Writes
// main-home.png, main-settings.png and main-dictionary.png into the folder given as the first argument.
import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { startBrowser } from "./pageSim.mjs";

const program = process.env.VIRETH_BIN;
const out = resolve(process.argv[2] ?? "");
if (!program || !process.argv[2]) throw new Error("usage: VIRETH_BIN=<vireth> node screenshots.mjs <folder>");
mkdirSync(out, { recursive: true });

const home = mkdtempSync(join(tmpdir(), "vireth-shots-"));
const env = { ...process.env, HOME: home, TMPDIR: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"),
  XDG_CACHE_HOME: join(home, "cache"), XDG_RUNTIME_DIR: home, VIRETH_PLATFORM: "sim", VIRETH_PAGE_HOST: "loopback", GDK_BACKEND: "x11" };
delete env.VIRETH_LOG;
const vireth = spawn(program, ["--start-hidden"], { env, stdio: ["ignore", "pipe", "inherit"] });
try {
  const main = await new Promise((done, fail) => {
    createInterface({ input: vireth.stdout }).on("line", (line) => line.startsWith("main http") && done(line.slice(5)));
    vireth.on("exit", (code) => fail(new Error(`vireth ended (${code}) before it printed its address`)));
  });
  // Past the first run, as after onboarding.
  const url = new URL(main);
  const answer = await fetch(new URL("/invoke/set_first_run_step", url), {
    method: "POST",
    headers: { Authorization: `Bearer ${url.searchParams.get("token")}`, "Content-Type": "application/json" },
    body: JSON.stringify({ step: "done" }),
  });
  if (answer.status !== 200) throw new Error(`set_first_run_step: ${answer.status} ${await answer.text()}`);

  const browser = await startBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1000, height: 680 }, deviceScaleFactor: 1, colorScheme: "dark" });
    await page.goto(main);
    await page.getByTestId("home-page").waitFor();
    await page.getByTestId("shortcut-line").waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(out, "main-home.png") });
    await page.getByTestId("sidebar-settings").click();
    await page.getByRole("tablist", { name: "Settings" }).waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(out, "main-settings.png") });
    // The Dictionary tab with a few words added through it.
    await page.locator('[data-tab="dictionary"]').click();
    for (const word of ["Nikova", "Grafana", "Quorvex"]) {
      await page.getByTestId("add-word").fill(word);
      await page.getByTestId("add-word").press("Enter");
      await page.getByTestId("dictionary-row").filter({ hasText: word }).waitFor();
    }
    await page.screenshot({ path: join(out, "main-dictionary.png") });
  } finally {
    await browser.close();
  }
} finally {
  vireth.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
}
