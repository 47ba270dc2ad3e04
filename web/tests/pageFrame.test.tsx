// @vitest-environment happy-dom
// The main window's frame in a document: the page's own title tooltips, and the sections' shared
// scrolling area opening each section at its top.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
vi.mock("../src/bridge", () => import("./fakeBridge"));
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { fake } from "./fakeBridge";
import "../src/foundation/i18n";
import { installTitleTips, TITLE_TIP_DELAY_MS } from "../src/controls/titleTips";
import { navigationStore } from "../src/helpers";
import { Content } from "../src/main/App";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const tip = () => document.querySelector<HTMLElement>('[role="tooltip"]');
const pointer = (type: "mouseover" | "mouseout", at: Element, next: Element | null = null) =>
  at.dispatchEvent(new MouseEvent(type, { bubbles: true, relatedTarget: next }));

describe("title tooltips", () => {
  let stop: () => void;
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML =
      '<nav><a id="settings" title="Settings"><svg id="icon"></svg><span id="label">Settings</span></a><p id="plain">text</p></nav>';
    stop = installTitleTips(document);
  });
  afterEach(() => {
    stop();
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  it("shows the page's tooltip in place of the web view's and gives the title back on leaving", () => {
    const link = document.getElementById("settings")!;
    pointer("mouseover", document.getElementById("label")!);
    // No title is left for the web view to show a tooltip window of its own.
    expect(link.hasAttribute("title")).toBe(false);
    expect(tip()).toBeNull();
    vi.advanceTimersByTime(TITLE_TIP_DELAY_MS);
    expect(tip()?.textContent).toBe("Settings");
    expect(tip()?.className).toContain("title-tip");
    // Moving between the element's own parts keeps the tooltip.
    pointer("mouseout", document.getElementById("label")!, document.getElementById("icon"));
    pointer("mouseover", document.getElementById("icon")!);
    expect(tip()?.textContent).toBe("Settings");
    pointer("mouseout", link, document.getElementById("plain"));
    pointer("mouseover", document.getElementById("plain")!);
    expect(tip()).toBeNull();
    expect(link.getAttribute("title")).toBe("Settings");
  });

  it("follows a title the page changes while the pointer rests, and hides on a press", async () => {
    const link = document.getElementById("settings")!;
    pointer("mouseover", link);
    vi.advanceTimersByTime(TITLE_TIP_DELAY_MS);
    link.setAttribute("title", "Pause");
    await Promise.resolve();  // the attribute watch reports after the change
    expect(link.hasAttribute("title")).toBe(false);
    expect(tip()?.textContent).toBe("Pause");
    link.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(tip()).toBeNull();
    pointer("mouseout", link, null);
    expect(link.getAttribute("title")).toBe("Pause");
  });
});

describe("sections", () => {
  let root: Root | undefined;
  beforeEach(() => {
    fake.reset();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(async () => {
    await act(async () => root?.unmount());
    root = undefined;
    document.body.innerHTML = "";
    vi.restoreAllMocks();
  });

  it("open at their top, whatever the section before was scrolled to", async () => {
    navigationStore.getState().setSection("about");
    const host = document.createElement("div");
    document.body.append(host);
    root = createRoot(host);
    await act(async () => root!.render(<Content />));
    const area = host.querySelector<HTMLElement>('[data-testid="section-content"]')!;
    area.scrollTop = 400;
    expect(area.scrollTop).toBe(400);
    await act(async () => navigationStore.getState().setSection("support"));
    expect(area.scrollTop).toBe(0);
  });
});
