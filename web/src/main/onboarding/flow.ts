// The first run's navigation (steps in order, the history Back walks, steps that completed by
// themselves), its progress, and the small stores the steps share: the engine preparation and the
// try result with the e-mail drafts.
import { createStore } from "zustand/vanilla";
import type { FirstRunStep } from "../../bindings";
import { isNoDownloadSource } from "../../helpers/downloadSource";

export const STEPS: readonly FirstRunStep[] = ["welcome", "language", "permissions", "ai_editor", "try", "email", "ready", "done"];
export const stepIndex = (step: FirstRunStep) => STEPS.indexOf(step);

/** Whether the first run has a permissions screen on this platform (elsewhere the step passes by itself). */
export const asksForPermissions = (on: string) => on === "macos" || on === "windows";

/**
 * "Step n of m" for the counted steps, none on welcome and done: one segment for each screen the
 * user meets, so without a permissions screen there are five.
 */
export function progressOf(step: FirstRunStep, withPermissions = true): { current: number; total: number } | undefined {
  const counted = STEPS.slice(1, -1).filter((s) => withPermissions || s !== "permissions");
  const i = counted.indexOf(step);
  return i >= 0 ? { current: i + 1, total: counted.length } : undefined;
}

export type FlowNav = { current: FirstRunStep; history: FirstRunStep[]; skipped: Set<FirstRunStep>; entering: boolean; revisit: boolean };
export const startNav = (step: FirstRunStep): FlowNav => ({ current: step, history: [], skipped: new Set(), entering: false, revisit: false });

export function advanceNav(nav: FlowNav, next: FirstRunStep, skipped = false): FlowNav {
  const history = [...nav.history];
  const skippedSet = new Set(nav.skipped);
  if (skipped) skippedSet.add(nav.current);
  else if (history.at(-1) !== nav.current) history.push(nav.current);
  return { current: next, history, skipped: skippedSet, entering: true, revisit: false };
}

/** The step Back goes to, or none on welcome and done. */
export function backNav(nav: FlowNav): FlowNav | undefined {
  if (nav.current === "welcome" || nav.current === "done") return undefined;
  const history = [...nav.history];
  const here = stepIndex(nav.current);
  while (history.length > 0 && stepIndex(history.at(-1)!) >= here) history.pop();
  let target = history.pop();
  if (target === undefined) {
    let i = here - 1;
    while (i > 0 && nav.skipped.has(STEPS[i])) i--;
    target = STEPS[Math.max(0, i)];
  }
  return { ...nav, current: target, history, entering: true, revisit: true };
}

export type EnginePrep = { gaveUp: boolean; loadFailed: boolean; retryNow: number; tryAgain: () => void };
export const enginePrepStore = createStore<EnginePrep>()((set) => ({
  gaveUp: false, loadFailed: false, retryNow: 0,
  tryAgain: () => set((s) => ({ gaveUp: false, loadFailed: false, retryNow: s.retryNow + 1 })),
}));

export type TryResult = { raw: string; edited?: string; editedMode?: string; n: number };
export type FlowDrafts = { tryResult?: TryResult; email?: string; firstName?: string };
export const flowDraftStore = createStore<FlowDrafts>()(() => ({}));

export const RETRY_DELAYS_S = [5, 10, 20, 40, 60];
export const GIVE_UP_AFTER = 5;

export type ModelView = { isDownloaded: boolean; downloading: boolean; failed: boolean; failureCode?: string; bytesOnDisk: number };

/**
 * The engine download's retry loop: prepares the engine when its model is missing, waits longer
 * after each failure that added no bytes, and gives up (the try step then offers Try again) after
 * five such failures, or at once for a download that cannot succeed (a failed check, or no
 * download source at all).
 */
export class EngineRetryLoop {
  private attempts = 0;
  private bytesAtFailure = -1;
  private timer: ReturnType<typeof setTimeout> | undefined;

  constructor(private prepare: () => void, private setGaveUp: (value: boolean) => void) {}

  /** Called whenever the model's state changes while the loop is active. */
  changed(m: ModelView, gaveUp: boolean): void {
    if (gaveUp && (m.isDownloaded || (m.downloading && m.bytesOnDisk > this.bytesAtFailure))) this.setGaveUp(false);
    if (m.isDownloaded || m.downloading || this.timer !== undefined) return;
    if (!m.failed) {
      this.attempts = 0;
      this.prepare();
      return;
    }
    if (m.failureCode === "download_failed" || isNoDownloadSource(m.failureCode)) {
      this.setGaveUp(true);
      return;
    }
    if (m.bytesOnDisk > this.bytesAtFailure && this.bytesAtFailure >= 0) this.attempts = 0;
    this.bytesAtFailure = m.bytesOnDisk;
    if (this.attempts >= GIVE_UP_AFTER) this.setGaveUp(true);
    const delay = RETRY_DELAYS_S[Math.min(this.attempts, RETRY_DELAYS_S.length - 1)] * 1000;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      this.attempts += 1;
      this.prepare();
    }, delay);
  }

  reset(): void {
    this.attempts = 0;
    this.stop();
  }

  stop(): void {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
  }
}

/** The offer's download-time phrase: minutes in fives, or whole and half hours. */
export function downloadTimeText(t: (key: string, options?: Record<string, unknown>) => string, bytes: number, bps: number | null | undefined, language = "en"): string {
  if (!bps || bps <= 0 || !bytes || bytes <= 0) return t("onboarding.aiEditor.timeUnknown");
  const minutes = Math.max(5, Math.ceil(bytes / bps / 60 / 5) * 5);
  if (minutes < 60) return t("onboarding.aiEditor.timeMinutes", { count: minutes });
  const hours = Math.max(1, Math.ceil(minutes / 30) / 2);
  if (hours === 1) return t("onboarding.aiEditor.timeOneHour");
  return t("onboarding.aiEditor.timeHours", { hours: hours.toLocaleString(language) });
}

// The large consumer mail providers, for the address suggestion.
const MAIL_DOMAINS = [
  "gmail.com", "googlemail.com", "yahoo.com", "yahoo.co.uk", "hotmail.com", "hotmail.co.uk", "outlook.com", "live.com", "msn.com",
  "icloud.com", "me.com", "mac.com", "aol.com", "proton.me", "protonmail.com", "gmx.com", "mail.com",
];
const TLD_FIXES: Record<string, string> = { con: "com", cmo: "com", ocm: "com", vom: "com", xom: "com", comm: "com", nte: "net", nett: "net", ogr: "org", rog: "org" };

/** Whether an address may be submitted. */
export function isValidEmail(text: string): boolean {
  const s = text.trim();
  if (s.length === 0 || s.length > 254 || /\s/.test(s)) return false;
  const at = s.indexOf("@");
  if (at < 0) return false;
  const local = s.slice(0, at);
  const domain = s.slice(at + 1);
  if (!local || local.startsWith(".") || local.endsWith(".") || domain.includes("@")) return false;
  const labels = domain.split(".");
  if (labels.length < 2 || labels.some((l) => !l || l.startsWith("-") || l.endsWith("-"))) return false;
  return /^\p{L}{2,}$/u.test(labels.at(-1)!);
}

/** Edit distance with insertions, deletions, substitutions and swaps of neighbours. */
export function editDistance(a: string, b: string): number {
  const d = Array.from({ length: a.length + 1 }, (_, i) => Array.from({ length: b.length + 1 }, (_, j) => (i === 0 ? j : j === 0 ? i : 0)));
  for (let i = 1; i <= a.length; i++) {
    for (let j = 1; j <= b.length; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      d[i][j] = Math.min(d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost);
      if (i > 1 && j > 1 && a[i - 1] === b[j - 2] && a[i - 2] === b[j - 1]) d[i][j] = Math.min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.length][b.length];
}

/** A mended address for a likely mistyped domain, or none. */
export function emailSuggestion(text: string): string | undefined {
  const s = text.trim();
  const at = s.lastIndexOf("@");
  if (at < 0) return undefined;
  const domain = s.slice(at + 1).toLowerCase();
  if (domain.length < 3 || MAIL_DOMAINS.includes(domain)) return undefined;
  let best: string | undefined;
  let bestDistance = Infinity;
  for (const known of MAIL_DOMAINS) {
    const distance = editDistance(domain, known);
    if (distance < bestDistance) [best, bestDistance] = [known, distance];
  }
  let mended: string | undefined;
  if (best && bestDistance > 0 && bestDistance <= (domain.length < 9 ? 1 : 2)) mended = best;
  else {
    const dot = domain.lastIndexOf(".");
    const fix = dot >= 0 ? TLD_FIXES[domain.slice(dot + 1)] : undefined;
    if (fix) mended = `${domain.slice(0, dot + 1)}${fix}`;
  }
  const suggestion = mended && `${s.slice(0, at + 1)}${mended}`;
  return suggestion && suggestion !== s ? suggestion : undefined;
}
