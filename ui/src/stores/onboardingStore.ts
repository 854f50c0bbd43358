// The owner profile of the onboarding and the cloud's first-look scan.
import { create } from "zustand";
import { cloudGet, cloudPut } from "../cloud/client";
import { hostInvoke } from "../host/bridge";

export interface OwnerProfile {
  basics: { name: string; role: string; company: string };
  priorities: string[];
  vipContacts: unknown[];
  neverInterrupt: unknown[];
  workingHours: { start: string; end: string; timezone: string };
  [field: string]: unknown;
}

export interface FirstLookResult {
  status: "scanning" | "complete" | "failed";
  totalScanned?: number;
  urgentCount?: number;
  canWaitCount?: number;
  noiseCount?: number;
  topContacts?: { name: string; email: string; messageCount: number; suggestedVip: boolean }[];
  sampleDrafts?: { senderName: string; subject: string }[];
  newslettersDetected?: unknown[];
  [field: string]: unknown;
}

export interface OnboardingState {
  profile: OwnerProfile;
  isLoading: boolean;
  firstLookResult: FirstLookResult | null;
  loadProfile(): Promise<void>;
  updateProfile(partial: Partial<OwnerProfile>): void;
  saveProfile(): Promise<void>;
  loadFirstLookResult(): Promise<void>;
  resetForAccountSwitch(): void;
}

function systemTimeZone(): string {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || "UTC";
  } catch {
    return "UTC";
  }
}

export function defaultProfile(): OwnerProfile {
  return {
    basics: { name: "", role: "", company: "" },
    priorities: ["", "", ""],
    vipContacts: [],
    neverInterrupt: [],
    workingHours: { start: "09:00", end: "17:00", timezone: systemTimeZone() },
  };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/** The stored profile over the default: top-level fields replace, basics and hours merge. */
export function mergeStoredProfile(stored: unknown): OwnerProfile {
  const base = defaultProfile();
  if (!isObject(stored)) return base;
  const merged: OwnerProfile = { ...base, ...stored };
  merged.basics = { ...base.basics, ...(isObject(stored.basics) ? stored.basics : {}) };
  merged.workingHours = { ...base.workingHours, ...(isObject(stored.workingHours) ? stored.workingHours : {}) };
  if (!merged.workingHours.timezone) merged.workingHours.timezone = base.workingHours.timezone;
  return merged;
}

export const useOnboardingStore = create<OnboardingState>()((set, get) => ({
  profile: defaultProfile(),
  isLoading: false,
  firstLookResult: null,
  async loadProfile() {
    set({ isLoading: true });
    try {
      const text = await hostInvoke("identity_profile_load");
      set({ profile: typeof text === "string" && text !== "" ? mergeStoredProfile(JSON.parse(text)) : defaultProfile() });
    } catch {
      set({ profile: defaultProfile() });
    } finally {
      set({ isLoading: false });
    }
  },
  updateProfile(partial) {
    set((s) => ({ profile: { ...s.profile, ...partial } }));
  },
  async saveProfile() {
    const profile = get().profile;
    await hostInvoke("identity_profile_save", { profileJson: JSON.stringify(profile) });
    try {
      await cloudPut("/api/onboarding/profile", profile);
    } catch {
      // The cloud's copy is a convenience; the local profile is saved.
    }
  },
  async loadFirstLookResult() {
    try {
      set({ firstLookResult: await cloudGet<FirstLookResult>("/api/onboarding/first-look/result") });
    } catch {
      // keep the last result
    }
  },
  resetForAccountSwitch() {
    set({ profile: defaultProfile(), isLoading: false, firstLookResult: null });
  },
}));
