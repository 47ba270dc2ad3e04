// A bridge for the page tests: commands answer from a table the test fills (a value, or a thrown
// core error string or Error), every call is recorded, and the test delivers events itself.
import type { EventDelivery, UnlistenFn } from "../src/bridge";

export type { EventDelivery, UnlistenFn };
type Answer = (args: Record<string, unknown>) => unknown;

export const fake = {
  answers: new Map<string, Answer>(),
  calls: [] as { name: string; args: Record<string, unknown> }[],
  handlers: new Map<string, Set<(delivery: EventDelivery<unknown>) => void>>(),
  // When set, listen registrations wait for this promise before they complete.
  listenGate: undefined as Promise<void> | undefined,
  // The platform the host names in the page's address.
  platform: undefined as string | undefined,
  reset() {
    this.answers.clear();
    this.calls = [];
    this.handlers.clear();
    this.listenGate = undefined;
    this.platform = undefined;
  },
  answer(name: string, answer: Answer | unknown) {
    this.answers.set(name, typeof answer === "function" ? (answer as Answer) : () => answer);
  },
  callsOf(name: string) {
    return this.calls.filter((c) => c.name === name).map((c) => c.args);
  },
  deliver(event: string, payload: unknown) {
    for (const handler of this.handlers.get(event) ?? []) handler({ event, id: 0, payload });
  },
  listenerCount(event: string) {
    return this.handlers.get(event)?.size ?? 0;
  },
};

export function shellPlatformName(): string | undefined {
  return fake.platform;
}

export async function invoke<T>(name: string, args: Record<string, unknown>): Promise<T> {
  fake.calls.push({ name, args });
  const answer = fake.answers.get(name);
  if (!answer) throw `Command ${name} not found`;
  return (await answer(args)) as T;
}

// The page tests deliver events themselves: nothing is held.
export function holdEvents(): void {}
export function releaseEvents(): void {}

export async function listen<T>(event: string, handler: (delivery: EventDelivery<T>) => void): Promise<UnlistenFn> {
  if (fake.listenGate) await fake.listenGate;
  const set = fake.handlers.get(event) ?? new Set();
  const h = handler as (delivery: EventDelivery<unknown>) => void;
  set.add(h);
  fake.handlers.set(event, set);
  return () => set.delete(h);
}

export async function once<T>(event: string, handler: (delivery: EventDelivery<T>) => void): Promise<UnlistenFn> {
  const unlisten = await listen<T>(event, (delivery) => {
    unlisten();
    handler(delivery);
  });
  return unlisten;
}

export async function emit<T>(event: string, payload: T): Promise<void> {
  await invoke<null>("plugin:event|emit", { event, payload });
}
