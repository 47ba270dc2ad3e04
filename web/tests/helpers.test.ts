import { describe, expect, it } from "vitest";
import {
  bindingDisplay, downloadSecondsLeft, durationText, keyName, minutesBand, minutesGivenBack, numberText, platformFromName,
  sideFreeKeyName, sizeText, sizeTextOfBytes, timeSaved,
} from "../src/helpers";

describe("binding display form", () => {
  it.each([
    ["option+space", "Option + Space"],
    ["command_left+shift+k", "Left Command + Shift + K"],
    ["ctrl_right+alt+f9", "Right Ctrl + Alt + F9"],
    ["f5", "F5"],
    ["fn", "fn"],
    [" ctrl + caps lock ", "Ctrl + Caps Lock"],
    ["", ""],
  ])("%s shows as %s", (binding, shown) => expect(bindingDisplay(binding)).toBe(shown));
});

describe("key names", () => {
  it.each([
    [{ code: "F12" }, "linux", "f12"],
    [{ code: "KeyQ" }, "linux", "q"],
    [{ code: "Digit7" }, "linux", "7"],
    [{ code: "Numpad3" }, "linux", "numpad 3"],
    [{ code: "AltRight" }, "macos", "option"],
    [{ code: "AltLeft" }, "linux", "alt"],
    [{ code: "MetaLeft" }, "macos", "command"],
    [{ code: "OSRight" }, "windows", "super"],
    [{ code: "ControlRight" }, "linux", "ctrl"],
    [{ code: "PageDown" }, "linux", "page down"],
    [{ code: "NumpadDivide" }, "linux", "numpad /"],
    [{ code: "Backquote" }, "linux", "`"],
    [{ code: "Backslash" }, "linux", "\\"],
    [{ code: "IntlBackslash" }, "linux", "intlbackslash"],
    [{ key: "Meta" }, "windows", "win"],
    [{ key: "Meta" }, "macos", "command"],
    [{ key: "OS" }, "linux", "super"],
    [{ key: "Alt" }, "macos", "option"],
    [{ key: " " }, "linux", "space"],
    [{ key: "Escape" }, "linux", "esc"],
    [{ key: "Ä" }, "linux", "ä"],
    [{ keyCode: 229 }, "linux", "unknown-229"],
    [{}, "linux", "unknown-0"],
  ] as const)("%o on %s is %s", (event, platform, name) => expect(keyName(event, platform)).toBe(name));

  it("drops the side of two-word names only", () => {
    expect(sideFreeKeyName("right shift")).toBe("shift");
    expect(sideFreeKeyName("left ctrl")).toBe("ctrl");
    expect(sideFreeKeyName("page up")).toBe("page up");
    expect(sideFreeKeyName("left")).toBe("left");
    expect(sideFreeKeyName("right alt gr")).toBe("right alt gr");
  });

  it("names the platform from the system's name", () => {
    expect(["MacIntel", "Win32", "Linux x86_64", "FreeBSD amd64", undefined].map(platformFromName)).toEqual([
      "macos", "windows", "linux", "unknown", "unknown",
    ]);
  });
});

describe("sizes and download times", () => {
  it.each([
    [1536, "1.5 GB"],
    [20480, "20 GB"],
    [1024, "1.0 GB"],
    [99.5, "99.5 MB"],
    [100, "100 MB"],
    [1023.4, "1,023 MB"],
    [0, "Unknown size"],
    [-3, "Unknown size"],
    [Number.NaN, "Unknown size"],
    [Number.POSITIVE_INFINITY, "Unknown size"],
  ])("%s MB shows as %s", (mb, text) => expect(sizeText(mb)).toBe(text));

  it("shows bytes as megabytes, and none as 0.0 MB", () => {
    expect(sizeTextOfBytes(0)).toBe("0.0 MB");
    expect(sizeTextOfBytes(1048576 * 250)).toBe("250 MB");
    expect(sizeTextOfBytes(1048576 * 1536)).toBe("1.5 GB");
  });

  it("counts the seconds left only while a speed is known and bytes remain", () => {
    expect(downloadSecondsLeft(0, 1048576 * 10, 2)).toBe(5);
    expect(downloadSecondsLeft(0, 100, 0)).toBeUndefined();
    expect(downloadSecondsLeft(0, 100, null)).toBeUndefined();
    expect(downloadSecondsLeft(100, 100, 1)).toBeUndefined();
  });
});

describe("time saved and durations", () => {
  it.each([
    [100, { unit: "minutes", value: 3 }],
    [5, undefined],
    [20, { unit: "seconds", value: 30 }],
    [22, { unit: "seconds", value: 35 }],
    [50, { unit: "minutes", value: 1 }],
    [0, undefined],
  ])("%s words save %o", (words, saved) => expect(timeSaved(words)).toEqual(saved));

  it("gives back whole minutes only when typing would have taken longer", () => {
    expect(minutesGivenBack(400, 60000)).toBe(9);
    expect(minutesGivenBack(40, 60000)).toBeUndefined();
    expect(minutesGivenBack(10, 60000)).toBeUndefined();
    expect(minutesGivenBack(Number.NaN, 0)).toBeUndefined();
  });

  it.each([
    [45, "45 min"],
    [60, "1 hr"],
    [125, "2 hr 5 min"],
    [0, "0 min"],
  ])("%s minutes read %s", (minutes, text) => expect(durationText(minutes)).toBe(text));

  it.each([
    [9600, "workingMonth"], [2400, "workingWeek"], [2399, "workingDay"], [480, "workingDay"], [60, "hours"], [59, "minutes"],
  ])("%s minutes fall in the %s band", (minutes, band) => expect(minutesBand(minutes)).toBe(band));

  it("formats numbers in the language, or plainly when the language is not one", () => {
    expect(numberText(1234567, "en")).toBe("1,234,567");
    expect(numberText(1234567, "de")).toBe("1.234.567");
    expect(numberText(1234, "not a language!")).toBe("1234");
  });
});

// A listener that names its own payload type for an event the bridge describes would keep reading a
// member the core has dropped: those listeners take the described type from the event's name.
describe("typed event listeners", () => {
  it("name no payload type of their own for a described event", async () => {
    const { readFileSync, readdirSync } = await import("node:fs");
    const root = `${import.meta.dirname}/../src`;
    const bindings = readFileSync(`${root}/bindings.ts`, "utf8");
    const map = bindings.slice(bindings.indexOf("export type EventPayloads = {"));
    const described = [...map.matchAll(/^ {2}"([a-z-]+)": /gm)].map((m) => m[1]);
    expect(described).toContain("answer-card-update");
    const own = [];
    for (const file of readdirSync(root, { recursive: true, encoding: "utf8" })) {
      if (!/\.tsx?$/.test(file) || file === "bindings.ts") continue;
      const text = readFileSync(`${root}/${file}`, "utf8");
      for (const m of text.matchAll(/\b(?:useCoreEvent|listenUntilRemoved|listen|once)<[^(]*>\("([a-z-]+)"/g)) {
        if (described.includes(m[1])) own.push(`${file}: ${m[0]}`);
      }
    }
    expect(own).toEqual([]);
  });
});
