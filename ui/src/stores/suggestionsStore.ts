// The suggestions the views show, until dismissed.
import { create } from "zustand";

export interface Suggestion {
  detectorId: string;
  instanceKey: string;
  [field: string]: unknown;
}

export interface SuggestionsState {
  suggestions: Suggestion[];
  dismiss(detectorId: string, instanceKey: string): void;
  resetForAccountSwitch(): void;
}

export const useSuggestionsStore = create<SuggestionsState>()((set) => ({
  suggestions: [],
  dismiss(detectorId, instanceKey) {
    set((s) => ({
      suggestions: s.suggestions.filter((x) => !(x.detectorId === detectorId && x.instanceKey === instanceKey)),
    }));
  },
  resetForAccountSwitch() {
    set({ suggestions: [] });
  },
}));
