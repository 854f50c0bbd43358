// Whether the channels are being classified: mirrored to the tray and to the window title.
import { create } from "zustand";
import { devMarker } from "../boot/devMarker";
import { hostInvoke, setWindowTitle } from "../host/bridge";

export interface ClassifyingState {
  classifying: boolean;
  lastClassifiedAt: number | null;
  lastClassifiedCount: number | null;
  setClassifying(classifying: boolean): void;
  setLastClassified(count: number): void;
}

export const useClassifyingStore = create<ClassifyingState>()((set) => ({
  classifying: false,
  lastClassifiedAt: null,
  lastClassifiedCount: null,
  setClassifying(classifying) {
    set({ classifying });
  },
  setLastClassified(count) {
    set({ lastClassifiedAt: Date.now(), lastClassifiedCount: count });
  },
}));

/** The window title for the flag, with the development marker in front when there is one. */
export function windowTitle(classifying: boolean, marker: string | null): string {
  const title = classifying ? "Vantlecor · checking…" : "Vantlecor";
  return marker ? `${marker} · ${title}` : title;
}

async function mirror(classifying: boolean): Promise<void> {
  hostInvoke("set_tray_classifying", { classifying }).catch((error: unknown) =>
    console.warn("set_tray_classifying failed:", error),
  );
  const marker = await devMarker();
  await setWindowTitle(windowTitle(classifying, marker)).catch((error: unknown) =>
    console.warn("setTitle failed:", error),
  );
}

/** Mirrors every change of the flag to the tray and the title; returns the remover. */
export function mirrorClassifying(): () => void {
  return useClassifyingStore.subscribe((state, previous) => {
    if (state.classifying !== previous.classifying) void mirror(state.classifying);
  });
}
