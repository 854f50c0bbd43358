// The local model's download, driven by the program's progress events.
import { create } from "zustand";
import { ApiError } from "../cloud/apiError";
import { HostError, hostInvoke } from "../host/bridge";
import type { ModelDownloadProgress } from "./speechProvisioningStore";

export interface LocalModelDownloadState {
  tier: string | null;
  downloading: boolean;
  progress: ModelDownloadProgress | null;
  done: boolean;
  error: string | null;
  successDismissed: boolean;
  startDownload(tier: string): Promise<void>;
  applyProgress(event: ModelDownloadProgress): void;
  markReady(): void;
  setError(text: string): void;
  dismissSuccess(): void;
  dismissError(): void;
  resetForAccountSwitch(): void;
}

const fallbackError = "The download didn't finish. Check your internet connection and try again.";

function downloadError(error: unknown): string {
  const payload = error instanceof HostError ? error.payload : error;
  if (typeof payload === "string" && payload.trim() !== "") return payload.trim();
  if (error instanceof ApiError) return error.userMessage;
  return fallbackError;
}

const initial = {
  tier: null,
  downloading: false,
  progress: null,
  done: false,
  error: null,
  successDismissed: false,
};

export const useLocalModelDownloadStore = create<LocalModelDownloadState>()((set, get) => ({
  ...initial,
  async startDownload(tier) {
    if (tier === "none") {
      set({ tier, downloading: false, done: true, successDismissed: true });
      return;
    }
    const now = get();
    if (now.downloading && now.tier === tier) return;
    set({ ...initial, tier, downloading: true });
    try {
      // Progress events drive the store; success itself sets nothing.
      await hostInvoke("download_models", { tier });
    } catch (error) {
      set({ downloading: false, error: downloadError(error) });
    }
  },
  applyProgress(event) {
    set((s) => ({
      progress: event,
      ...(event.done ? { downloading: false, done: true } : {}),
      error: event.error ? event.error : s.error,
    }));
  },
  markReady() {
    set({ downloading: false, done: true, error: null, successDismissed: true });
  },
  setError(text) {
    set({ downloading: false, error: text });
  },
  dismissSuccess() {
    set({ successDismissed: true });
  },
  dismissError() {
    set({ error: null, progress: null });
  },
  resetForAccountSwitch() {
    set(initial);
  },
}));
