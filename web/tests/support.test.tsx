// @vitest-environment happy-dom
// About and Support against the fake bridge: the guide's search on each system, the talk card
// without a Talk shortcut, the guide request, and reading the licence notices and the third-party notices.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
vi.mock("sonner", () => ({ toast: Object.assign(vi.fn(), { error: vi.fn(), success: vi.fn(), info: vi.fn(), warning: vi.fn(), dismiss: vi.fn() }), Toaster: () => null }));
import { fake } from "./fakeBridge";
import { byTestId, click, draw, settle, undrawAll } from "./renderPage";
import { i18n } from "../src/foundation/i18n";
import { navigationStore } from "../src/helpers";
import { AboutPage } from "../src/main/about/AboutPage";
import { Footer } from "../src/main/Footer";
import { parseNotices } from "../src/main/about/notices";
import { findTopics } from "../src/main/support/guide";
import { requestSupportGuide } from "../src/main/support/guideRequest";
import { SupportPage } from "../src/main/support/SupportPage";
import { settingsStore } from "../src/stores/settingsStore";

const t = i18n.t.bind(i18n);
const shortcuts = { dictate: "Ctrl + Space", talk: "", mode: "Ctrl + M" };
const initialSettings = settingsStore.getState();

beforeEach(() => {
  fake.reset();
  settingsStore.setState(initialSettings, true);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  undrawAll();
  vi.restoreAllMocks();
});

describe("guide search", () => {
  it.each([
    ["MICROPHONE", "linux", ["privacy", "troubleshooting"]],
    ["microphone", "linux", ["privacy", "troubleshooting"]],
    ["  Ctrl+V ", "macos", []],
    ["Ctrl+V", "windows", ["troubleshooting"]],
    ["resume", "linux", []],
    ["expliquer", "linux", []],
    ["lunch", "linux", []],
    ["ctrl + m", "linux", ["modes"]],
    // "say" inside the marks of the Ask summary is a tag, not a word.
    ["say", "linux", ["talk", "highlight", "voice", "lists"]],
    ["SWITCH MODE", "linux", ["shortcuts"]],
    ["open settings", "macos", ["troubleshooting"]],
    // The Linux microphone steps: the sound server's input, pavucontrol, the device list.
    ["pavucontrol", "linux", ["troubleshooting"]],
    ["pactl list short sources", "linux", ["troubleshooting"]],
    ["pavucontrol", "macos", []],
    ["pavucontrol", "windows", []],
  ] as const)("%j on %s", (query, on, topics) => expect(findTopics(t, query, shortcuts, on)).toEqual(topics));

  it("finds every topic for an empty query", () => expect(findTopics(t, " ", shortcuts, "linux")).toHaveLength(12));
});

describe("licence notices", () => {
  it("keeps only texts that follow a marker, until a heading", () => {
    const doc = [
      "# Notices", "```", "before any marker", "```",
      "<!-- app: alpha 1.0 | MIT -->", "```", "alpha text", "line two", "```", "```", "alpha second", "```",
      "## Heading", "```", "after a heading", "```",
      "<!-- app: beta | ISC -->", "no fence here",
      "<!-- app: gamma | OFL-1.1 -->\r", "```\r", "gamma\r", "```",
    ].join("\n");
    expect(parseNotices(doc)).toEqual([
      { name: "alpha 1.0", licence: "MIT", texts: ["alpha text\nline two", "alpha second"] },
      { name: "gamma", licence: "OFL-1.1", texts: ["gamma"] },
    ]);
    expect(parseNotices("```\nnothing\n```")).toEqual([]);
  });

  it("the shipped notices name every package the bundle can include, at its locked version", async () => {
    const { readFileSync } = await import("node:fs");
    const lock = JSON.parse(readFileSync(`${import.meta.dirname}/../package-lock.json`, "utf8")) as
      { packages: Record<string, { version: string; dev?: boolean; devOptional?: boolean }> };
    const wanted = new Set(Object.entries(lock.packages).filter(([path, p]) => path !== "" && !p.dev && !p.devOptional)
      .map(([path, p]) => `${path.slice(path.lastIndexOf("node_modules/") + 13)} ${p.version}`));
    const shipped = parseNotices(readFileSync(`${import.meta.dirname}/../src/main/about/notices.md`, "utf8"));
    expect(new Set(shipped.map((e) => e.name))).toEqual(wanted);
    // Indirect ones too, not only those package.json names.
    expect(wanted.has(`scheduler ${lock.packages["node_modules/scheduler"].version}`)).toBe(true);
    expect(shipped.every((e) => e.licence !== "undefined" && e.texts.join("").trim() !== "")).toBe(true);
  });
});

describe("pages", () => {
  const settingsWith = (bindings: Record<string, string>) => ({
    bindings: Object.fromEntries(Object.entries(bindings).map(([id, key]) => [id, { id, current_binding: key }])),
  });

  it("leaves out the Talk key line and shows Not set without a Talk shortcut", async () => {
    fake.answer("get_app_settings", settingsWith({ transcribe: "ctrl+space", cycle_mode: "ctrl+m" }));
    fake.answer("open_log_dir", null);
    const host = await draw(<SupportPage />);
    expect(byTestId(host, "talk-key-line")).toBeNull();
    const rows = [...host.querySelectorAll(".guide-shortcuts > div")].map((r) => r.textContent);
    expect(rows).toEqual(["DictateCtrlSpace", "Talk to VirethNot set", "Switch modeCtrlM", "PauseNot set", "CancelNot set"]);
    await click([...host.querySelectorAll("button")].find((b) => b.textContent?.includes("Open log folder")));
    expect(fake.callsOf("open_log_dir")).toHaveLength(1);
  });

  it.each([
    ["linux", true],
    ["macos", false],
  ] as const)("shows the Linux microphone steps on %s: %s", async (on, shown) => {
    fake.platform = on;
    fake.answer("get_app_settings", settingsWith({ transcribe: "ctrl+space" }));
    const host = await draw(<SupportPage />);
    const steps = byTestId(host, "linux-mic-steps");
    expect(steps !== null).toBe(shown);
    if (steps) {
      expect([...steps.querySelectorAll("li")].map((li) => li.textContent)).toEqual([
        t("support.guide.trouble.micSwitch.linuxInput"),
        t("support.guide.trouble.micSwitch.linuxPavucontrol"),
        t("support.guide.trouble.micSwitch.linuxDevices"),
      ]);
      expect(steps.textContent).toContain("pavucontrol");
    }
  });

  it("gives each guide topic its own drawing", async () => {
    fake.answer("get_app_settings", settingsWith({ transcribe: "ctrl+space" }));
    const host = await draw(<SupportPage />);
    const drawings = [...host.querySelectorAll('[data-testid="guide-topic"]')].map((c) => c.querySelector("svg.guide-drawing")?.innerHTML ?? "");
    expect(drawings).toHaveLength(12);
    expect(drawings.every((d) => d.length > 0)).toBe(true);
    expect(new Set(drawings).size).toBe(12);
  });

  it("switches to Support for a guide request and scrolls once it is open, and once per later request", async () => {
    fake.answer("get_app_settings", settingsWith({}));
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    navigationStore.getState().setSection("history");
    requestSupportGuide();
    expect(navigationStore.getState().currentSection).toBe("support");
    await draw(<SupportPage />);
    await settle();
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    expect(scrolled).toHaveBeenCalledTimes(1);
    requestSupportGuide();
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    expect(scrolled).toHaveBeenCalledTimes(2);
    undrawAll();
    await draw(<SupportPage />);
    await new Promise((r) => requestAnimationFrame(() => r(null)));
    expect(scrolled).toHaveBeenCalledTimes(2);
  });

  it("shows the version and the notices the build carries", async () => {
    fake.answer("get_app_settings", settingsWith({}));
    fake.answer("plugin:app|version", "1.4.2");
    const host = await draw(<AboutPage />);
    expect(byTestId(host, "about-version")?.textContent).toBe("Version 1.4.2");
    await click(byTestId(host, "open-licences"));
    const names = [...host.querySelectorAll(".licence-entry summary")].map((s) => s.textContent);
    expect(names).toContain("react 19.3.1 MIT");
    expect(host.querySelector(".licence-text")?.textContent).toMatch(/Copyright/);
  });

  it.each([
    ["the build's notices", () => "libfftw3-double3 3.3.10-1\nLicense: GPL-2+", "third-party-notices-text", "libfftw3-double3 3.3.10-1\nLicense: GPL-2+"],
    ["why they are missing", () => { throw "Failed to read the third-party notices: THIRD-PARTY-NOTICES is missing from the resources"; },
      "third-party-notices-failed", "The third-party notices could not be read: Failed to read the third-party notices: THIRD-PARTY-NOTICES is missing from the resources"],
  ])("the third-party notices show %s, and back returns to About", async (_, answer, shown, text) => {
    fake.answer("get_app_settings", settingsWith({}));
    fake.answer("get_third_party_notices", answer);
    const host = await draw(<AboutPage />);
    await click(byTestId(host, "open-third-party-notices"));
    await settle();
    expect(byTestId(host, shown)?.textContent).toBe(text);
    await click(host.querySelector("[data-testid=third-party-notices] .link-button"));
    expect(byTestId(host, "about-page")).not.toBeNull();
  });

  // A Linux copy cannot replace itself: it shows a newer version, it does not install it.
  it.each([
    ["linux", "Vireth looks for updates quietly and shows you when a newer version is out. Your words and recordings are never sent."],
    ["macos", "Vireth downloads updates quietly and installs them when you're not dictating. Your words and recordings are never sent."],
  ])("on %s the automatic-update switch says what the copy does", async (name, said) => {
    fake.platform = name;
    fake.answer("get_app_settings", settingsWith({}));
    const host = await draw(<AboutPage />);
    expect(host.textContent).toContain(said);
  });

  it("shows the project's version in the footer when the shell cannot tell it", async () => {
    const { readFileSync } = await import("node:fs");
    const project = /project\(vireth VERSION (\S+)/.exec(readFileSync(`${import.meta.dirname}/../../CMakeLists.txt`, "utf8"))?.[1];
    fake.answer("get_app_settings", settingsWith({}));
    fake.answer("plugin:app|version", () => { throw "no version"; });
    const host = await draw(<Footer />);
    expect(byTestId(host, "version")?.textContent).toBe(`v${project}`);
  });
});
