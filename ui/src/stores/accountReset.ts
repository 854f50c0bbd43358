// Everything of the account that the stores hold, cleared at sign-out and session expiry in one
// fixed order. Each reset is guarded: one that throws never stops the rest. The stores of views
// not built yet keep their places in the list, empty until their views come.
import { useActivityStore } from "./activityStore";
import { useLocalModelDownloadStore } from "./localModelDownloadStore";
import { useOnboardingStore } from "./onboardingStore";
import { useSuggestionsStore } from "./suggestionsStore";
import { useUsageStore } from "./usageStore";

export interface AccountReset {
  store: string;
  reset: (() => void) | null;
}

export const accountResets: readonly AccountReset[] = [
  { store: "activityStore", reset: () => useActivityStore.getState().resetForAccountSwitch() },
  { store: "calendarStore", reset: null },
  { store: "contactsStore", reset: null },
  { store: "usageStore", reset: () => useUsageStore.getState().reset() },
  { store: "historyStore", reset: null },
  { store: "channelsStore", reset: null },
  { store: "localModelDownloadStore", reset: () => useLocalModelDownloadStore.getState().resetForAccountSwitch() },
  { store: "onboardingStore", reset: () => useOnboardingStore.getState().resetForAccountSwitch() },
  { store: "suggestionsStore", reset: () => useSuggestionsStore.getState().resetForAccountSwitch() },
  { store: "schedulesStore", reset: null },
  { store: "skillsStore", reset: null },
  { store: "tasksStore", reset: null },
];

export function resetAccountStores(): void {
  for (const { store, reset } of accountResets) {
    try {
      reset?.();
    } catch (error) {
      console.warn(`${store} reset failed:`, error);
    }
  }
}
