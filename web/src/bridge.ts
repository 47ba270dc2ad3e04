// The one module that carries command calls and events between a page and the core. Pages use
// the generated bindings (bindings.ts), never this module's transport directly.
//
// Transport: the loopback page host. The page's address carries its window's token
// ("?window=<label>&token=<token>"); a command is `POST /invoke/<name>` with the token as a bearer
// credential and the arguments as a JSON object; the answer is the value (200) or the core's
// error value (400, a JSON string); events arrive as server-sent events from `/events`.

/** What a listener receives. */
export type EventDelivery<T> = { event: string; id: number; payload: T };
export type UnlistenFn = () => void;

const token = new URLSearchParams(globalThis.location?.search ?? "").get("token") ?? "";

/** Calls a command: resolves to its value; rejects with the core's error value, or with an Error for a bridge fault. */
export async function invoke<T>(name: string, args: Record<string, unknown>): Promise<T> {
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
  stream ??= new EventSource(`/events?token=${encodeURIComponent(token)}`);
  return stream;
}

/** Registers a handler for an event; resolves to the function that removes it. */
export async function listen<T>(event: string, handler: (delivery: EventDelivery<T>) => void): Promise<UnlistenFn> {
  const id = nextId++;
  const receive = (message: Event) => {
    const data = (message as MessageEvent<string>).data;
    handler({ event, id, payload: JSON.parse(data) as T });
  };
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
