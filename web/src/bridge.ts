// The one module that carries command calls and events between a page and the core. Pages use
// the generated bindings (bindings.ts), never this module's transport directly.
//
// Transports:
// - desktop (the page is in one of the application's web views, which offer the script message
//   handler `window.webkit.messageHandlers.vireth`): a command is `postMessage({name, args})`,
//   whose promise resolves to {value} or {error}, the core's error value; the host delivers
//   events by calling `window.__vireth_event(name, payload)`, holding them until the page posts
//   `{name: "__page_ready"}` (sent at the end of the task that adds the first listener, when the
//   listeners of the page's first render are in place), and `{name: "__page_drawn"}` once the
//   page shows its first screen (a window waits for that before it is shown). The page's address is
//   "vireth-page://localhost/<page>?window=<label>&platform=<name>".
// - loopback (otherwise): the page's address carries its window's token
//   ("?window=<label>&platform=<name>&token=<token>"); a command is `POST /invoke/<name>` with the token as a
//   bearer credential and the arguments as a JSON object; the answer is the value (200) or the
//   core's error value (400, a JSON string); events arrive as server-sent events from `/events`,
//   opened with the first listener (the host holds a window's events until its stream is open).

/** What a listener receives. */
export type EventDelivery<T> = { event: string; id: number; payload: T };
export type UnlistenFn = () => void;

// Both hosts name the platform in the page's address ("&platform=linux"), as the shell reports it.
const query = new URLSearchParams(globalThis.location?.search ?? "");
const token = query.get("token") ?? "";

/** The platform the shell reports ("linux", "macos", ...), when the host named one. */
export function shellPlatformName(): string | undefined {
  return query.get("platform") ?? undefined;
}

type DesktopReply = { value?: unknown; error?: unknown };
type DesktopHandler = { postMessage(message: { name: string; args: Record<string, unknown> }): Promise<DesktopReply> };
const desktop = (globalThis as { webkit?: { messageHandlers?: { vireth?: DesktopHandler } } }).webkit?.messageHandlers
  ?.vireth;

// The desktop host's event call: every handler of the event, in the order they were added.
const desktopListeners = new Map<string, Set<(payload: unknown) => void>>();
if (desktop) {
  (globalThis as { __vireth_event?: (event: string, payload: unknown) => void }).__vireth_event = (event, payload) => {
    for (const handler of [...(desktopListeners.get(event) ?? [])]) handler(payload);
  };
}

/** Calls a command: resolves to its value; rejects with the core's error value, or with an Error for a bridge fault. */
export async function invoke<T>(name: string, args: Record<string, unknown>): Promise<T> {
  if (desktop) {
    const reply = await desktop.postMessage({ name, args });
    if ("error" in reply) throw reply.error;
    return reply.value as T;
  }
  const response = await fetch(`/invoke/${name}`, {
    method: "POST",
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${token}` },
    body: JSON.stringify(args),
  });
  if (response.status !== 200 && response.status !== 400) {
    throw new Error(`${name}: the bridge answered ${response.status}`);
  }
  const body: unknown = await response.json();
  if (response.status === 200) return body as T;
  throw body;
}

let stream: EventSource | undefined;
let nextId = 1;

function events(): EventSource {
  if (!stream) {
    stream = new EventSource(`/events?token=${encodeURIComponent(token)}`);
    // A script the host hands over (self-test mode only) is loaded from the host, once.
    stream.addEventListener("evaluate", (message) => {
      const { id } = JSON.parse((message as MessageEvent<string>).data) as { id: number };
      const script = document.createElement("script");
      script.src = `/evaluate/${id}?token=${encodeURIComponent(token)}`;
      script.onload = script.onerror = () => script.remove();
      document.head.appendChild(script);
    });
  }
  return stream;
}

let readySent = false;
let readyTimer: ReturnType<typeof setTimeout> | undefined;

// Tells the desktop host that the page listens: the first render's effects, which add the page's
// listeners one after another in one task, have all run by the next task.
function announceReady(handler: DesktopHandler) {
  if (readySent) return;
  readySent = true;
  readyTimer = setTimeout(() => {
    readyTimer = undefined;
    handler.postMessage({ name: "__page_ready", args: {} }).catch(() => undefined);
  }, 0);
}

// A page whose listeners come over several tasks (the main window: its stores listen before its
// root's effects have run) holds the events the host kept for it until it says it listens; until
// then no ready is sent, and on the loopback host no stream is opened (its listeners wait here).
let held = false;
const waiting = new Set<[string, (message: Event) => void]>();

/** Holds the events the host keeps for this page until `releaseEvents`; call it before any listener. */
export function holdEvents(): void {
  held = true;
  // A ready announced in this task (a listener made while the page's modules loaded) waits too.
  if (readyTimer !== undefined) {
    clearTimeout(readyTimer);
    readyTimer = undefined;
    readySent = false;
  }
}

/** The page's listeners are in place: the events the host kept for it come now. */
export function releaseEvents(): void {
  if (!held) return;
  held = false;
  if (desktop) {
    if (desktopListeners.size > 0) announceReady(desktop);
    return;
  }
  for (const [event, receive] of waiting) events().addEventListener(event, receive);
  waiting.clear();
}

let drawnSent = false;
// How long the first screen waits for its fonts and pictures before it counts as drawn anyway.
const DRAWN_WAIT_MS = 1000;

/**
 * Tells the desktop host, once, that the page shows its first screen: call it when that screen is
 * in the document. It counts as drawn when the fonts and pictures it uses have loaded (at most
 * DRAWN_WAIT_MS later). Nothing on the loopback host, whose pages have no window to show.
 */
export function announceDrawn(): void {
  const host = desktop;
  if (!host || drawnSent) return;
  drawnSent = true;
  // Laid out now, so that the fonts the screen uses are asked for before their wait is read.
  void document.body?.offsetHeight;
  const pictures = [...document.images].map((image) => image.decode().catch(() => undefined));
  const loaded = Promise.all([document.fonts?.ready, ...pictures]);
  const enough = new Promise((resolve) => setTimeout(resolve, DRAWN_WAIT_MS));
  void Promise.race([loaded, enough]).then(() =>
    host.postMessage({ name: "__page_drawn", args: {} }).catch(() => undefined),
  );
}

/** Registers a handler for an event; resolves to the function that removes it. */
export async function listen<T>(event: string, handler: (delivery: EventDelivery<T>) => void): Promise<UnlistenFn> {
  const id = nextId++;
  const receive = (message: Event) => {
    const data = (message as MessageEvent<string>).data;
    handler({ event, id, payload: JSON.parse(data) as T });
  };
  if (desktop) {
    const handlers = desktopListeners.get(event) ?? new Set();
    desktopListeners.set(event, handlers);
    const receiveDesktop = (payload: unknown) => handler({ event, id, payload: payload as T });
    handlers.add(receiveDesktop);
    if (!held) announceReady(desktop);
    return () => {
      handlers.delete(receiveDesktop);
    };
  }
  if (held) {
    const entry: [string, (message: Event) => void] = [event, receive];
    waiting.add(entry);
    return () => {
      if (!waiting.delete(entry)) events().removeEventListener(event, receive);
    };
  }
  events().addEventListener(event, receive);
  return () => events().removeEventListener(event, receive);
}

/** Like listen, removed again before its first delivery reaches the handler. */
export async function once<T>(event: string, handler: (delivery: EventDelivery<T>) => void): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (delivery) => {
    unlisten();
    handler(delivery);
  });
  return unlisten;
}

/** Sends an event through the shell's event plugin. */
export async function emit<T>(event: string, payload: T): Promise<void> {
  await invoke<null>("plugin:event|emit", { event, payload });
}

// The same for the scripts the core runs in the page (its self-tests' replies).
(globalThis as { __vireth_emit?: (event: string, payload: unknown) => Promise<void> }).__vireth_emit = emit;
