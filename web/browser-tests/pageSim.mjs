// The browser tests' rig: Debian's Chromium (one start per test file) and the page sim tool
// (the real pages on the loopback host before the core on the simulated platform).
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

export async function startBrowser() {
  return chromium.launch({
    executablePath: process.env.VIRETH_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    // As root Chromium runs only without its sandbox; its zygote and the GPU process fail in
    // containers, and the profile is Playwright's own temporary one.
    args: ["--no-sandbox", "--no-zygote", "--disable-gpu", "--headless=new"],
    timeout: 120_000,
  });
}

/**
 * Starts the core with a settings patch (null removes a key) and history rows saved through its
 * history manager (oldest first); resolves to its windows' addresses.
 */
export async function startSim({ settings, history, tz, os = "linux", selftest = false } = {}) {
  const tool = process.env.VIRETH_PAGE_SIM;
  if (!tool) throw new Error("VIRETH_PAGE_SIM names the vireth-page-sim tool");
  const folder = mkdtempSync(join(tmpdir(), "vireth-page-sim-"));
  const args = ["--root", join(folder, "root"), "--os", os];
  if (settings) {
    writeFileSync(join(folder, "settings.json"), JSON.stringify(settings));
    args.push("--settings", join(folder, "settings.json"));
  }
  if (history) {
    writeFileSync(join(folder, "history.json"), JSON.stringify(history));
    args.push("--history", join(folder, "history.json"));
  }
  if (selftest) args.push("--selftest", "on");
  const env = tz ? { ...process.env, TZ: tz } : process.env;
  const child = spawn(tool, args, { stdio: ["pipe", "pipe", "pipe"], env });
  let errors = "";
  child.stderr.on("data", (chunk) => (errors += chunk));
  const urls = {};
  const waiting = [];  // [prefix, resolve] of the answers asked for, in order
  await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.on("line", (line) => {
      const at = waiting.findIndex(([prefix]) => line.startsWith(`${prefix} `));
      if (at >= 0) return waiting.splice(at, 1)[0][1](line.slice(line.indexOf(" ") + 1));
      if (line === "ready") resolve();
      const [label, url] = line.split(" ");
      if (url) urls[label] = url;
    });
    child.on("exit", (code) => reject(new Error(`vireth-page-sim ended (${code}): ${errors}`)));
  });
  return {
    urls,
    token: (label) => new URL(urls[label]).searchParams.get("token"),
    /**
     * With `selftest`: the core's evaluation of `body` in the window's page ("eval"), or the
     * answer card's page probe ("probe"); resolves to the parsed answer, null for none.
     */
    ask(line) {
      const prefix = line.split(" ")[0];
      const answered = new Promise((resolve) => waiting.push([prefix, (text) => resolve(text === "none" ? null : JSON.parse(text))]));
      child.stdin.write(`${line.replaceAll("\n", " ")}\n`);
      return answered;
    },
    /** Saves one more dictation, as a finished recording would. */
    dictate(text) {
      child.stdin.write(`dictate ${text}\n`);
    },
    stop() {
      child.stdin.end();
      child.kill("SIGTERM");
      rmSync(folder, { recursive: true, force: true });
    },
  };
}

/** Sends an event as the core would, from inside the page (the host's test route). */
export function emit(page, event, payload = null) {
  return page.evaluate(async ([event, payload]) => {
    const token = new URLSearchParams(location.search).get("token");
    const res = await fetch("/test/emit", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ event, payload }),
    });
    if (res.status !== 200) throw new Error(`emit ${event}: ${res.status} ${await res.text()}`);
  }, [event, payload]);
}
