// Keyboard focus inside a modal dialog: which elements take focus, and where Tab moves it.

const FOCUSABLE =
  'a[href], button:not([disabled]), textarea:not([disabled]), input:not([disabled]), select:not([disabled]), [tabindex]:not([tabindex="-1"])';

/** The elements inside `container` that Tab visits, in document order. */
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) =>
      !el.hasAttribute("disabled") &&
      el.getAttribute("aria-hidden") !== "true" &&
      !el.closest('[aria-hidden="true"]') &&
      getComputedStyle(el).display !== "none",
  );
}

/**
 * Where Tab (or Shift+Tab when `back`) moves focus from `current` among `items`; undefined keeps
 * it on the dialog. From the dialog itself Tab goes to the first item and Shift+Tab to the last;
 * at either end focus wraps round; elsewhere the browser moves it (answered as null).
 */
export function tabTarget<T>(items: readonly T[], current: T | "dialog", back: boolean): T | undefined | null {
  if (items.length === 0) return undefined;
  const first = items[0];
  const last = items[items.length - 1];
  if (current === "dialog") return back ? last : first;
  if (back && current === first) return last;
  if (!back && current === last) return first;
  return null;
}
