// Speech model provisioning (the speech recogniser and the voice detector).
import { create } from "zustand";

export interface ModelDownloadProgress {
  model_name?: string;
  percent?: number;
  downloaded_bytes?: number;
  total_bytes?: number;
  done?: boolean;
  error?: string | null;
}

export interface SpeechProvisioningState {
  provisioning: boolean;
  progress: ModelDownloadProgress | null;
  ready: boolean;
  error: string | null;
  markProvisioning(): void;
  applyProgress(event: ModelDownloadProgress): void;
  settle(ready: boolean, error: string | null): void;
  resetForAccountSwitch(): void;
}

const initial = { provisioning: false, progress: null, ready: false, error: null };

export const useSpeechProvisioningStore = create<SpeechProvisioningState>()((set) => ({
  ...initial,
  markProvisioning() {
    set({ provisioning: true, ready: false, error: null });
  },
  applyProgress(event) {
    set((s) => ({ progress: event, error: event.error ? event.error : s.error }));
  },
  settle(ready, error) {
    set({ provisioning: false, ready, error });
  },
  resetForAccountSwitch() {
    set(initial);
  },
}));

/** Download events of the speech models feed this store; all others the local model's. */
export function isSpeechModel(name: string | undefined): boolean {
  return typeof name === "string" && (name.startsWith("Whisper") || name === "Silero VAD");
}
