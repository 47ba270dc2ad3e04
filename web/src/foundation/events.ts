// Listening to the core's events from components. A component registers when it is shown and
// removes its listener when it goes away; the removal waits for the registration to settle, so a
// listener registered just before the component went away is removed as well.
import { useEffect, useRef } from "react";
import { announceDrawn, holdEvents, listen, once, releaseEvents, type EventDelivery, type UnlistenFn } from "../bridge";

export { announceDrawn, holdEvents, listen, once, releaseEvents, type EventDelivery, type UnlistenFn };

/** Registers `handler` for `event` and answers the function that removes it again, whenever called. */
export function listenUntilRemoved<T>(event: string, handler: (delivery: EventDelivery<T>) => void): () => void {
  const registration = listen<T>(event, handler);
  return () => {
    registration.then((unlisten) => unlisten(), () => undefined);
  };
}

/** Listens to `event` while the calling component is shown; the latest handler always receives. */
export function useCoreEvent<T>(event: string, handler: (delivery: EventDelivery<T>) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => listenUntilRemoved<T>(event, (delivery) => latest.current(delivery)), [event]);
}
