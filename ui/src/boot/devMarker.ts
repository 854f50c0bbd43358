// The development marker the program reports (null on a normal build), asked once per page.
import { hostInvoke } from "../host/bridge";

let marker: Promise<string | null> | null = null;

export function devMarker(): Promise<string | null> {
  marker ??= hostInvoke("app_dev_marker").catch((error: unknown) => {
    console.warn("app_dev_marker failed; instance will render unmarked:", error);
    return null;
  });
  return marker;
}
