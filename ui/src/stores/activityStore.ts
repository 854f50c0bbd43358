// The activity snapshot: the cloud's channel statuses, the recording state and the document
// indexer's counts. A snapshot tells the tray whether a channel needs reconnecting.
import { create } from "zustand";
import { cloudGet } from "../cloud/client";
import { hostInvoke } from "../host/bridge";

export interface ChannelStatus {
  id: string;
  name: string;
  accountLabel?: string;
  isConnected: boolean;
  needsReconnect: boolean;
}

export interface ActivitySnapshot {
  channelStatuses?: ChannelStatus[];
  [field: string]: unknown;
}

export interface ActivityState {
  snapshot: ActivitySnapshot | null;
  recordingStatus: unknown;
  indexerStats: unknown;
  panelOpen: boolean;
  lastError: string | null;
  refresh(): Promise<void>;
  startPolling(): () => void;
  setPanelOpen(open: boolean): void;
  togglePanel(): void;
  resetForAccountSwitch(): void;
}

export const activityPollMs = 30_000;

const initial = { snapshot: null, recordingStatus: null, indexerStats: null, panelOpen: false, lastError: null };

export const useActivityStore = create<ActivityState>()((set, get) => ({
  ...initial,
  async refresh() {
    const [snapshot, recording, indexer] = await Promise.allSettled([
      cloudGet<ActivitySnapshot>("/api/activity/snapshot"),
      hostInvoke("recording_status"),
      hostInvoke("document_indexer_stats"),
    ]);
    if (recording.status === "fulfilled") set({ recordingStatus: recording.value });
    if (indexer.status === "fulfilled") set({ indexerStats: indexer.value });
    if (snapshot.status === "fulfilled") {
      set({ snapshot: snapshot.value, lastError: null });
      const error = (snapshot.value?.channelStatuses ?? []).some((c) => c?.needsReconnect === true);
      hostInvoke("set_tray_channel_error", { error }).catch(() => undefined);
    } else {
      const reason: unknown = snapshot.reason;
      const message = reason instanceof Error && reason.message ? reason.message : "Failed to fetch activity snapshot";
      set({ lastError: message });
    }
  },
  startPolling() {
    void get().refresh();
    const timer = setInterval(() => void get().refresh(), activityPollMs);
    return () => clearInterval(timer);
  },
  setPanelOpen(open) {
    set({ panelOpen: open });
  },
  togglePanel() {
    set((s) => ({ panelOpen: !s.panelOpen }));
  },
  resetForAccountSwitch() {
    set(initial);
  },
}));
