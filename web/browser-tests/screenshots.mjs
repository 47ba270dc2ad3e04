// The README's pictures, from the program (VIRETH_BIN) as a user meets it: the program on this
// computer with the loopback page host, in a home of its own with the tree's speech model, its
// microphone replaced by a recording (VIRETH_SPEECH, a WAV file), its pages in Chromium at the
// main window's size. Needs a display for the program (scripts/page-screenshots runs it under Xvfb).
// Writes into the folder given as the first argument: first-run.png (the welcome), home.png,
// settings.png, dictionary.png (three words added through the page), knowledge.png and overlay.png (the recording
// overlay during a dictation).
import { spawn } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { startBrowser } from "./pageSim.mjs";

const program = process.env.VIRETH_BIN;
const model = process.env.VIRETH_MODEL;
const speech = process.env.VIRETH_SPEECH;
const out = resolve(process.argv[2] ?? "");
if (!program || !model || !speech || !process.argv[2]) {
  throw new Error("usage: VIRETH_BIN=<vireth> VIRETH_MODEL=<model.gguf> VIRETH_SPEECH=<speech.wav> node screenshots.mjs <folder>");
}
mkdirSync(out, { recursive: true });

const home = mkdtempSync(join(tmpdir(), "vireth-shots-"));
mkdirSync(join(home, "data", "vireth", "models"), { recursive: true });
copyFileSync(model, join(home, "data", "vireth", "models", "vireth-ctc-small-en.gguf"));
const env = { ...process.env, HOME: home, TMPDIR: home, XDG_DATA_HOME: join(home, "data"), XDG_CONFIG_HOME: join(home, "config"),
  XDG_CACHE_HOME: join(home, "cache"), XDG_RUNTIME_DIR: home, VIRETH_PAGE_HOST: "loopback", GDK_BACKEND: "x11",
  VIRETH_TEST_MICROPHONE: speech, VIRETH_UPDATE_CHECKS: "off" };
delete env.VIRETH_LOG;
delete env.VIRETH_PLATFORM;
const vireth = spawn(program, ["--start-hidden"], { env, stdio: ["ignore", "pipe", "inherit"] });
const WINDOW = { width: 680, height: 570 };
try {
  const urls = await new Promise((done, fail) => {
    const found = {};
    createInterface({ input: vireth.stdout }).on("line", (line) => {
      const [label, url] = line.split(" ");
      if (url?.startsWith("http")) found[label] = new URL(url);
      if (found.main && found.recording_overlay) done(found);
    });
    vireth.on("exit", (code) => fail(new Error(`vireth ended (${code}) before it printed its addresses`)));
  });
  // A command of the main window's; a model load the program started itself is waited for.
  const invoke = async (name, body) => {
    for (let tries = 0; ; tries++) {
      const answer = await fetch(new URL(`/invoke/${name}`, urls.main), {
        method: "POST",
        headers: { Authorization: `Bearer ${urls.main.searchParams.get("token")}`, "Content-Type": "application/json" },
        body: JSON.stringify(body),
      });
      if (answer.status === 200) return;
      const text = await answer.text();
      if (!text.includes("Model load already in progress") || tries === 60) throw new Error(`${name}: ${answer.status} ${text}`);
      await new Promise((again) => setTimeout(again, 500));
    }
  };

  const browser = await startBrowser();
  try {
    const page = await browser.newPage({ viewport: WINDOW, deviceScaleFactor: 1, colorScheme: "dark" });
    const settle = async () => {
      await page.evaluate(() => document.fonts.ready);
      await page.waitForTimeout(500);  // a step's entrance animation
    };
    await page.goto(urls.main.href);
    await page.getByTestId("welcome-continue").waitFor();
    await settle();
    await page.screenshot({ path: join(out, "first-run.png") });

    // Past the first run with the tree's model, as after onboarding; no sounds at the dictation.
    await invoke("set_first_run_step", { step: "done" });
    await invoke("set_active_model", { modelId: "vireth-ctc-small-en" });
    await invoke("change_audio_feedback_setting", { enabled: false });
    await page.reload();
    await page.getByTestId("home-page").waitFor();
    await page.getByTestId("shortcut-line").waitFor();
    await settle();
    await page.screenshot({ path: join(out, "home.png") });
    await page.getByTestId("sidebar-settings").click();
    await page.getByRole("tablist", { name: "Settings" }).waitFor();
    await settle();
    await page.screenshot({ path: join(out, "settings.png") });
    await page.locator('[data-tab="dictionary"]').click();
    for (const word of ["Nikova", "Grafana", "Quorvex"]) {
      await page.getByTestId("add-word").fill(word);
      await page.getByTestId("add-word").press("Enter");
      await page.getByTestId("dictionary-row").filter({ hasText: word }).waitFor();
    }
    await settle();
    await page.screenshot({ path: join(out, "dictionary.png") });
    await page.locator('[data-tab="knowledge"]').click();
    await page.getByTestId("knowledge-facts").waitFor();
    await settle();
    await page.screenshot({ path: join(out, "knowledge.png") });

    // The overlay's page at the panel's size, during a dictation started as a second launch would.
    const overlay = await browser.newPage({ viewport: { width: 288, height: 72 }, deviceScaleFactor: 1, colorScheme: "dark" });
    const address = new URL(urls.recording_overlay);
    address.pathname = "/src/overlay/index.html";
    await overlay.goto(address.href);
    await overlay.getByTestId("overlay-stage").waitFor({ state: "attached" });
    await overlay.evaluate(() => document.fonts.ready);
    process.kill(vireth.pid, "SIGUSR2");
    await overlay.getByTestId("overlay-timer").waitFor();
    await overlay.waitForTimeout(1500);
    await overlay.screenshot({ path: join(out, "overlay.png"), omitBackground: true });
    process.kill(vireth.pid, "SIGUSR2");
  } finally {
    await browser.close();
  }
} finally {
  vireth.kill("SIGTERM");
  rmSync(home, { recursive: true, force: true });
}
