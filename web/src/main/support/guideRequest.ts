// The request to show the Support page's guide: made by the core's "open-support-guide" event and
// by Home's talk tip. A request reaches every listening Support page, or waits in a flag that the
// next Support page to open takes.
import { navigationStore } from "../../helpers";

let requested = false;
const listeners = new Set<() => void>();

/** Opens the Support section and asks it to show its guide. */
export function requestSupportGuide(): void {
  if (listeners.size > 0) for (const listener of listeners) listener();
  else requested = true;
  navigationStore.getState().setSection("support");
}

/** Whether a request waits; reading clears it. */
export function takeGuideRequest(): boolean {
  const was = requested;
  requested = false;
  return was;
}

export function onGuideRequest(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
