// Draws one page into the document for a test, lets its calls to the fake bridge settle, and
// clicks and types the way a person would.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { vi } from "vitest";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type Drawn = { host: HTMLElement; root: Root };
const drawn: Drawn[] = [];

/** Lets promises and zero-delay timers run; with fake timers, also moves the clock by `ms`. */
export async function settle(ms = 0) {
  await act(async () => {
    if (vi.isFakeTimers()) await vi.advanceTimersByTimeAsync(ms);
    else for (let i = 0; i < 10; i++) await new Promise((resolve) => setTimeout(resolve, 0));
  });
}

export async function draw(page: ReactNode): Promise<HTMLElement> {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  drawn.push({ host, root });
  await act(async () => root.render(page));
  await settle();
  return host;
}

/** Removes every page drawn since the last call. */
export function undrawAll() {
  for (const { host, root } of drawn.splice(0)) {
    act(() => root.unmount());
    host.remove();
  }
}

export async function click(element: Element | null | undefined) {
  if (!element) throw new Error("nothing to click");
  await act(async () => (element as HTMLElement).click());
  await settle();
}

export async function typeInto(input: HTMLInputElement, text: string) {
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, text);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

export const byTestId = (host: ParentNode, id: string) => host.querySelector<HTMLElement>(`[data-testid="${id}"]`);
export const textOf = (host: ParentNode, id: string) => byTestId(host, id)?.textContent ?? null;
