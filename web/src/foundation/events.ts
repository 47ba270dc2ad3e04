// Listening to the core's events from components. A component registers when it is shown and
// removes its listener when it goes away; the removal waits for the registration to settle, so a
// listener registered just before the component went away is removed as well.
import { useEffect, useRef } from "react";
import type { EventPayloads } from "../bindings";
import { announceDrawn, holdEvents, listen, once, releaseEvents, type EventDelivery, type UnlistenFn } from "../bridge";

export { announceDrawn, holdEvents, listen, once, releaseEvents, type EventDelivery, type UnlistenFn };

/** What a handler of event `E` receives: the payload the bridge describes for a typed event (the
 *  caller names no type for those), `T` for the others. */
export type CorePayload<E extends string, T> = E extends keyof EventPayloads ? EventPayloads[E] : T;

/** Registers `handler` for `event` and answers the function that removes it again, whenever called. */
export function listenUntilRemoved<T = unknown, E extends string = string>(
  event: E, handler: (delivery: EventDelivery<CorePayload<E, T>>) => void): () => void {
  const registration = listen<CorePayload<E, T>>(event, handler);
  return () => {
    registration.then((unlisten) => unlisten(), () => undefined);
  };
}

/** Listens to `event` while the calling component is shown; the latest handler always receives. */
export function useCoreEvent<T = unknown, E extends string = string>(
  event: E, handler: (delivery: EventDelivery<CorePayload<E, T>>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => listenUntilRemoved<T, E>(event, (delivery) => latest.current(delivery)), [event]);
}
