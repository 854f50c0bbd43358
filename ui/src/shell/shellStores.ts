// The stores the main window's shell reads: cloud usage limits reached, the data sources the
// user has set up, the facts waiting for review and the overlay that is open.
import { create } from "zustand";
import { hostInvoke } from "../host/bridge";
import type { SettingsRecord } from "../host/commands";
import { useActivityStore } from "../stores/activityStore";
import { loadConfig } from "../stores/settings";

export interface QuotaLimitState {
  /** Usage metric name to the time (ms) its limit was reached. */
  active: Record<string, number>;
  reached(metric: string): void;
  cleared(metric: string): void;
}

export const useQuotaLimitStore = create<QuotaLimitState>()((set) => ({
  active: {},
  reached(metric) {
    set((s) => ({ active: { ...s.active, [metric]: Date.now() } }));
  },
  cleared(metric) {
    set((s) => {
      if (!(metric in s.active)) return s;
      const active = { ...s.active };
      delete active[metric];
      return { active };
    });
  },
}));

export interface SourcesFields {
  captureEnabled: boolean;
  indexingEnabled: boolean;
  indexingFolderCount: number;
  /** Folders other than the one seeded automatically. */
  userChosenFolderCount: number;
  configLoaded: boolean;
}

export interface SourcesState extends SourcesFields {
  refresh(): Promise<void>;
  applyRecord(record: SettingsRecord): void;
}

/** The sources fields of a settings record. */
export function sourcesOf(record: SettingsRecord): SourcesFields {
  const indexer = (record?.document_indexer ?? {}) as {
    enabled?: unknown;
    folders?: unknown;
    auto_seeded_folder?: unknown;
  };
  const folders = Array.isArray(indexer.folders) ? indexer.folders : [];
  const seeded = typeof indexer.auto_seeded_folder === "string" ? indexer.auto_seeded_folder : null;
  return {
    captureEnabled: record?.capture_enabled === true,
    indexingEnabled: indexer.enabled === true,
    indexingFolderCount: folders.length,
    userChosenFolderCount: folders.filter((folder) => folder !== seeded).length,
    configLoaded: true,
  };
}

export const useSourcesStore = create<SourcesState>()((set) => ({
  captureEnabled: false,
  indexingEnabled: false,
  indexingFolderCount: 0,
  userChosenFolderCount: 0,
  configLoaded: false,
  async refresh() {
    try {
      set(sourcesOf(await loadConfig()));
    } catch {
      // keep the last state
    }
  },
  applyRecord(record) {
    set(sourcesOf(record));
  },
}));

export interface KnowledgePendingState {
  count: number;
  refresh(): Promise<void>;
  setCount(count: number): void;
}

export const useKnowledgePendingStore = create<KnowledgePendingState>()((set) => ({
  count: 0,
  async refresh() {
    try {
      const notes = await hostInvoke("notes_list", { status: "Pending" });
      set({ count: Array.isArray(notes) ? notes.length : 0 });
    } catch {
      // keep the last count
    }
  },
  setCount(count) {
    set({ count });
  },
}));

export type OverlayKind = "palette" | "cheatsheet";

export interface OverlayState {
  active: OverlayKind | null;
  initialQuery: string;
  openPalette(query?: string): void;
  openCheatsheet(): void;
  close(): void;
  toggle(kind: OverlayKind): void;
}

export const useOverlayStore = create<OverlayState>()((set) => ({
  active: null,
  initialQuery: "",
  openPalette(query = "") {
    set({ active: "palette", initialQuery: query });
  },
  openCheatsheet() {
    set({ active: "cheatsheet" });
  },
  close() {
    set({ active: null, initialQuery: "" });
  },
  toggle(kind) {
    set((s) => (s.active === kind ? { active: null, initialQuery: "" } : { active: kind }));
  },
}));

const plural = (n: number, one: string, many: string) => `${n} ${n === 1 ? one : many}`;

export interface SourcesSummary {
  loaded: boolean;
  channels: { filled: boolean; label: string };
  documents: { filled: boolean; label: string };
  capture: { filled: boolean; label: string };
  filledCount: number;
}

/** The three data sources, from the activity snapshot and the settings. */
export function sourcesSummary(
  channelStatuses: readonly { isConnected?: boolean }[] | undefined,
  sources: SourcesFields,
): SourcesSummary {
  const connected = (channelStatuses ?? []).filter((c) => c?.isConnected === true).length;
  const channels = {
    filled: connected > 0,
    label: connected > 0 ? `${plural(connected, "channel", "channels")} connected` : "Connect a channel",
  };
  const chosen = sources.userChosenFolderCount;
  const docsFilled = sources.indexingEnabled && chosen > 0;
  const documents = {
    filled: docsFilled,
    label: docsFilled ? `Indexing ${plural(chosen, "folder", "folders")}` : "Enable file indexing",
  };
  const capture = {
    filled: sources.captureEnabled,
    label: sources.captureEnabled ? "Screen capture on" : "Allow screen capture",
  };
  return {
    loaded: sources.configLoaded,
    channels,
    documents,
    capture,
    filledCount: [channels, documents, capture].filter((s) => s.filled).length,
  };
}

/** The summary, kept in step with both stores. */
export function useSourcesSummary(): SourcesSummary {
  const statuses = useActivityStore((s) => s.snapshot?.channelStatuses);
  const captureEnabled = useSourcesStore((s) => s.captureEnabled);
  const indexingEnabled = useSourcesStore((s) => s.indexingEnabled);
  const indexingFolderCount = useSourcesStore((s) => s.indexingFolderCount);
  const userChosenFolderCount = useSourcesStore((s) => s.userChosenFolderCount);
  const configLoaded = useSourcesStore((s) => s.configLoaded);
  return sourcesSummary(statuses, {
    captureEnabled,
    indexingEnabled,
    indexingFolderCount,
    userChosenFolderCount,
    configLoaded,
  });
}
