// The cloud usage meter.
import { create } from "zustand";
import { cloudGet } from "../cloud/client";
import { cloudFeaturesEnabled } from "./settings";

export interface Usage {
  currentCount: number;
  limit: number;
  period?: string;
  unlimited?: boolean;
  resetsAt?: string | null;
  /** The meter counts AI credits. */
  credits: boolean;
  creditsRemaining?: number;
}

export interface UsageState {
  usage: Usage | null;
  loading: boolean;
  fetchUsage(): Promise<void>;
  markLimitReached(): void;
  reset(): void;
}

interface UsageReply {
  currentCount?: unknown;
  limit?: unknown;
  period?: string;
  unlimited?: boolean;
  resetsAt?: string | null;
  metric?: string;
  creditsRemaining?: unknown;
}

export const useUsageStore = create<UsageState>()((set, get) => ({
  usage: null,
  loading: false,
  async fetchUsage() {
    if (!(await cloudFeaturesEnabled())) {
      set({ usage: null });
      return;
    }
    set({ loading: true });
    try {
      const reply = await cloudGet<UsageReply>("/api/inference/usage");
      if (typeof reply?.currentCount !== "number" || typeof reply?.limit !== "number") {
        set({ usage: null });
        return;
      }
      const usage: Usage = {
        currentCount: reply.currentCount,
        limit: reply.limit,
        period: reply.period,
        unlimited: reply.unlimited,
        resetsAt: reply.resetsAt,
        credits: reply.metric === "AiCredits",
      };
      if (typeof reply.creditsRemaining === "number") usage.creditsRemaining = reply.creditsRemaining;
      set({ usage });
    } catch {
      set({ usage: null });
    } finally {
      set({ loading: false });
    }
  },
  markLimitReached() {
    const usage = get().usage;
    if (!usage || usage.unlimited || !(usage.limit > 0)) return;
    set({ usage: { ...usage, currentCount: usage.limit, ...(usage.credits ? { creditsRemaining: 0 } : {}) } });
  },
  reset() {
    set({ usage: null, loading: false });
  },
}));
