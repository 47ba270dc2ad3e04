import { beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
import { renderToStaticMarkup } from "react-dom/server";
import { fake } from "./fakeBridge";
import { commands } from "../src/bindings";
import { hasCommandBinding, pageCalls } from "../src/foundation/commands";
import { listenUntilRemoved } from "../src/foundation/events";
import { i18n, resolveUiLanguage, syncUiLanguage, textDirection, translationsFor, uiLanguages } from "../src/foundation/i18n";
import { languagesFor, resolveIn } from "../src/foundation/languages";
import { tabTarget } from "../src/controls/focus";
import { placeTooltip } from "../src/controls/tooltipPlacement";
import { clampPercent, ProgressBars } from "../src/controls/ProgressBars";
import { ProvenText } from "../src/helpers/ProvenText";

// The document element's attributes, as applyDocumentLanguage sets them.
const attributes = new Map<string, string>();
vi.stubGlobal("document", { documentElement: { setAttribute: (name: string, value: string) => attributes.set(name, value) } });

beforeEach(async () => {
  fake.reset();
  vi.restoreAllMocks();
  await i18n.changeLanguage("en");
});

describe("UI languages", () => {
  it("offers English alone while only English is compiled", () => {
    expect(uiLanguages).toEqual([{ code: "en", name: "English", nativeName: "English", priority: 1 }]);
    expect(resolveUiLanguage("fr")).toBeUndefined();
    expect(resolveUiLanguage("EN-gb")).toBe("en");
    expect(resolveUiLanguage("")).toBeUndefined();
  });

  it("resolves a regional code to its base and sorts by priority, then name", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const list = languagesFor(["pt", "xx", "de", "aa", "en"]);
    expect(list.map((l) => l.code)).toEqual(["en", "de", "pt", "aa", "xx"]);
    expect(list[3]).toEqual({ code: "aa", name: "aa", nativeName: "aa" });
    expect(warn).toHaveBeenCalledWith("No language metadata for locale: xx");
    expect(resolveIn(list, "pt-BR")).toBe("pt");
    expect(resolveIn(languagesFor(["pt", "pt-BR"]), "PT-br")).toBe("pt-BR");
  });

  it.each([["ar", "rtl"], ["he-IL", "rtl"], ["AR-eg", "rtl"], ["en", "ltr"], ["zh-TW", "ltr"], [undefined, "ltr"]])(
    "%s is written %s",
    (code, direction) => expect(textDirection(code)).toBe(direction),
  );
});

// Every text as a list of "key path = text".
function flatTexts(texts: object, path = ""): [string, string][] {
  return Object.entries(texts).flatMap(([key, value]) =>
    typeof value === "string" ? [[`${path}${key}`, value] as [string, string]] : flatTexts(value as object, `${path}${key}.`));
}

describe("desktop wording", () => {
  const tapped = (texts: [string, string][]) => texts.filter(([, text]) => /\btaps?\b/i.test(text)).map(([key]) => key);

  it("says click, not tap, on Linux, and changes nothing else", () => {
    const base = flatTexts(translationsFor("macos").en.translation);
    const linux = flatTexts(translationsFor("linux").en.translation);
    expect(tapped(base).length).toBeGreaterThan(0);  // the texts as written for every system
    expect(tapped(linux)).toEqual([]);
    // The Linux texts reword only texts that exist, and only those that tap.
    expect(linux.map(([key]) => key)).toEqual(base.map(([key]) => key));
    const changed = linux.filter(([key, text]) => text !== new Map(base).get(key)).map(([key]) => key);
    expect(changed).toEqual(tapped(base));
    expect(new Map(linux).get("recovery.body_one")).toContain("One click, and it's yours again.");
  });
});

describe("language sync", () => {
  it("follows the stored choice, else the system locale, and sets the document's language", async () => {
    i18n.addResourceBundle("he", "translation", { common: { close: "סגור" } });
    fake.answer("get_app_settings", { app_language: "" });
    fake.answer("plugin:os|locale", "he-IL");
    // "he" is not among the compiled languages: the locale resolves to nothing and nothing changes.
    await syncUiLanguage();
    expect(i18n.language).toBe("en");
    await i18n.changeLanguage("he");
    expect([attributes.get("dir"), attributes.get("lang")]).toEqual(["rtl", "he"]);
    fake.answer("get_app_settings", { app_language: "en-US" });
    await syncUiLanguage();
    expect(i18n.language).toBe("en");
    expect([attributes.get("dir"), attributes.get("lang")]).toEqual(["ltr", "en"]);
  });

  it("asks the system locale when the settings cannot be read, and keeps the language when that fails too", async () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.answer("get_app_settings", () => { throw "store locked"; });
    fake.answer("plugin:os|locale", "en-GB");
    await syncUiLanguage();
    expect(fake.callsOf("plugin:os|locale")).toHaveLength(1);
    fake.answer("plugin:os|locale", () => { throw new Error("bridge down"); });
    await syncUiLanguage();
    expect(i18n.language).toBe("en");
    expect(warn).toHaveBeenCalledWith("Failed to sync language from settings:", new Error("bridge down"));
  });

  it("falls back to English and then to the key for missing texts", async () => {
    i18n.addResourceBundle("de", "translation", { common: { close: "Schließen" } });
    await i18n.changeLanguage("de");
    expect(i18n.t("common.close")).toBe("Schließen");
    expect(i18n.t("common.dismiss")).toBe("Dismiss");
    expect(i18n.t("common.nothing")).toBe("common.nothing");
    expect(i18n.t("modelSelector.downloadingCount", { count: 1 })).toBe("1 downloading...");
  });
});

describe("command bindings", () => {
  it("resolve a core refusal as an error outcome and reject on a bridge fault", async () => {
    fake.answer("get_app_settings", () => { throw "settings store unreadable"; });
    await expect(commands.getAppSettings()).resolves.toEqual({ status: "error", error: "settings store unreadable" });
    fake.answer("get_app_settings", () => { throw new TypeError("failed to fetch"); });
    await expect(commands.getAppSettings()).rejects.toThrow("failed to fetch");
    fake.answer("is_portable", () => { throw "no"; });
    await expect(commands.isPortable()).rejects.toBe("no");
  });

  it("know their names and send identifiers as numbers and hold times as whole milliseconds", async () => {
    expect([hasCommandBinding("answerCopy"), hasCommandBinding("answer_copy"), hasCommandBinding("toString")]).toEqual([true, false, false]);
    fake.answer("answer_copy", true);
    fake.answer("overlay_hold_result", null);
    await pageCalls.answerCopy("17");
    await pageCalls.overlayHoldResult(1499.6);
    expect(fake.calls).toEqual([
      { name: "answer_copy", args: { id: 17 } },
      { name: "overlay_hold_result", args: { ms: 1500 } },
    ]);
  });
});

describe("event listeners", () => {
  it("are removed even when their registration completes after the component went away", async () => {
    let open!: () => void;
    fake.listenGate = new Promise((resolve) => (open = resolve));
    const remove = listenUntilRemoved("history-update-payload", () => undefined);
    remove();
    open();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(fake.listenerCount("history-update-payload")).toBe(0);
  });
});

describe("ProvenText", () => {
  it.each([
    [["Kubernetes"], false, "Got it — Vireth will write <strong>Kubernetes</strong> from now on."],
    [["Anya", "Ilse"], false, "Got it — Vireth will write <strong>Anya</strong> and <strong>Ilse</strong> from now on."],
    [["a", "b", "c"], true, "Got it — with AI editing on, Vireth will write <strong>a</strong>, <strong>b</strong>, and <strong>c</strong> when you mean it."],
  ])("%o shows the words in bold", (words, editorOnly, html) => {
    expect(renderToStaticMarkup(<ProvenText words={words} editorOnly={editorOnly} />)).toBe(html);
  });

  it("shows the whole sentence when a translation lost the word", async () => {
    i18n.addResourceBundle("nl", "translation", { fix: { proven: "Begrepen." } });
    await i18n.changeLanguage("nl");
    expect(renderToStaticMarkup(<ProvenText words={["a", "b"]} editorOnly={false} />)).toBe("Begrepen.");
  });
});

describe("control geometry", () => {
  const viewport = { width: 800, height: 600 };
  it("opens a tooltip below a target near the top, and keeps it off the window's edges", () => {
    expect(placeTooltip({ left: 400, top: 20, width: 14, height: 14 }, "top", undefined, viewport).side).toBe("bottom");
    const above = placeTooltip({ left: 400, top: 300, width: 14, height: 14 }, "top", 50, viewport);
    expect(above).toMatchObject({ side: "top", top: 242 });
    const atEdge = placeTooltip({ left: 2, top: 300, width: 14, height: 14 }, "bottom", 50, viewport);
    expect(atEdge).toMatchObject({ side: "bottom", left: 12, top: 322, arrowLeft: 12 });
    expect(placeTooltip({ left: 790, top: 590, width: 10, height: 10 }, "bottom", 50, viewport)).toMatchObject({ side: "top", left: 588 });
  });

  it("wraps Tab round the dialog's focusable elements and keeps it on the dialog when there are none", () => {
    const items = ["close", "name", "save"];
    expect(tabTarget(items, "save", false)).toBe("close");
    expect(tabTarget(items, "close", true)).toBe("save");
    expect(tabTarget(items, "dialog", true)).toBe("save");
    expect(tabTarget(items, "dialog", false)).toBe("close");
    expect(tabTarget(items, "name", false)).toBeNull();
    expect(tabTarget([], "dialog", false)).toBeUndefined();
  });

  it("draws a progress item past 100 percent as a full bar", () => {
    expect([clampPercent(140), clampPercent(-5), clampPercent(Number.NaN), clampPercent(42)]).toEqual([100, 0, 0, 42]);
    const html = renderToStaticMarkup(<ProgressBars items={[{ id: "a", percentage: 140, speed: 2.25 }]} showSpeed />);
    expect(html).toContain("width:100%");
    expect(html).toContain("2.3 MB/s");
    const several = renderToStaticMarkup(<ProgressBars items={[{ id: "a", percentage: 10 }, { id: "b", percentage: 20 }]} />);
    expect(several).toContain("2 downloading...");
  });
});
