// Subscribing a component to a program event for as long as it is mounted.
import { useEffect, useRef } from "react";
import { hostListen } from "../host/bridge";

/**
 * Calls the latest `handler` for each `event` while the component is mounted. A subscription
 * that resolves after the unmount is ended at once; one that fails is logged.
 */
export function useHostEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  useEffect(() => {
    latest.current = handler;
  });
  useEffect(() => {
    let stop: (() => void) | null = null;
    let ended = false;
    hostListen<T>(event, (payload) => latest.current(payload)).then(
      (off) => (ended ? off() : (stop = off)),
      (error: unknown) => console.warn(`listening to ${event} failed:`, error),
    );
    return () => {
      ended = true;
      stop?.();
    };
  }, [event]);
}
