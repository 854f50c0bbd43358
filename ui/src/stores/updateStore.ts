// The program's own update: the check, the download with its progress, and the failures told
// in a sentence for the user (the raw text is kept for the settings view).
import { create } from "zustand";
import { hostInvoke, hostListen } from "../host/bridge";
import { loadConfig } from "./settings";

export type UpdatePhase =
  | "idle"
  | "checking"
  | "available"
  | "up-to-date"
  | "unavailable"
  | "downloading"
  | "installing"
  | "error";

/** The App tab's line for a build that has no updates (no signing key). */
export const updatesUnavailableText = "Updates are not available in this build.";

export interface UpdateState {
  phase: UpdatePhase;
  currentVersion: string | null;
  latestVersion: string | null;
  releaseNotes: string | null;
  downloadedBytes: number;
  /** null while the download's size is not known. */
  totalBytes: number | null;
  /** A sentence for the user. */
  error: string | null;
  /** The program's own text of the failure. */
  errorDetail: string | null;
  loadCurrentVersion(): Promise<void>;
  checkForUpdate(): Promise<void>;
  maybeAutoCheck(options?: { force?: boolean }): Promise<void>;
  downloadAndInstall(): Promise<void>;
  dismiss(): void;
}

/** Automatic checks in one window are at least this far apart unless forced. */
export const autoCheckIntervalMs = 3_600_000;

const networkWords = [
  "error sending request",
  "network",
  "connect",
  "timed out",
  "timeout",
  "decoding response body",
  "body",
  "reset",
  "eof",
];

/** The sentence the user reads for an update failure, from the program's error text. */
export function friendlyUpdateError(raw: string): string {
  const text = raw.toLowerCase();
  if (text.includes("signature")) {
    return "This update failed its security check — the download didn't match its signature. This is a problem on our end, not your device; it'll be fixed in a re-release. No action needed.";
  }
  if (networkWords.some((word) => text.includes(word))) {
    return text.startsWith("download:")
      ? "The download was interrupted. Check your internet connection and try again."
      : "Could not reach the update server. Check your internet connection and try again.";
  }
  if (text.includes("no update available")) return "You're already on the latest version.";
  if (text.startsWith("download:")) return "The download could not be completed. Please try again later.";
  if (text.startsWith("install:")) return "The update downloaded but could not be installed. Please try again later.";
  return "Something went wrong while checking for updates. Please try again later.";
}

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

let lastAutoCheckAt: number | null = null;

const initialUpdateState = {
  phase: "idle" as UpdatePhase,
  currentVersion: null,
  latestVersion: null,
  releaseNotes: null,
  downloadedBytes: 0,
  totalBytes: null,
  error: null,
  errorDetail: null,
};

/** Back to the first state, forgetting when the last automatic check began (tests). */
export function resetUpdateStoreForTests(): void {
  lastAutoCheckAt = null;
  useUpdateStore.setState(initialUpdateState);
}

const busy = (phase: UpdatePhase) => phase === "checking" || phase === "downloading" || phase === "installing";

export const useUpdateStore = create<UpdateState>()((set, get) => ({
  ...initialUpdateState,

  async loadCurrentVersion() {
    try {
      set({ currentVersion: await hostInvoke("update_current_version") });
    } catch {
      // the version line stays empty
    }
  },

  async checkForUpdate() {
    set({ phase: "checking", error: null, errorDetail: null });
    try {
      const result = await hostInvoke("update_check");
      if (result.configured === false) {
        set({ phase: "unavailable" });
      } else if (result.available) {
        set({ phase: "available", latestVersion: result.version, releaseNotes: result.notes });
      } else {
        set({ phase: "up-to-date" });
      }
    } catch (error) {
      const raw = errorText(error);
      set({ phase: "error", error: friendlyUpdateError(raw), errorDetail: raw });
    }
  },

  async maybeAutoCheck(options = {}) {
    if (busy(get().phase) || get().phase === "unavailable") return;
    try {
      const record = await loadConfig();
      if (record?.auto_check_updates === false) return;
    } catch {
      // a settings read that fails does not stop the check
    }
    if (!options.force && lastAutoCheckAt !== null && Date.now() - lastAutoCheckAt < autoCheckIntervalMs) return;
    lastAutoCheckAt = Date.now();
    await get().checkForUpdate();
  },

  async downloadAndInstall() {
    set({ phase: "downloading", downloadedBytes: 0, totalBytes: null, error: null, errorDetail: null });
    const unlisten: (() => void)[] = [];
    try {
      unlisten.push(
        await hostListen<{ downloaded: number; total: number | null }>("update:progress", (p) =>
          set({ downloadedBytes: p.downloaded, totalBytes: p.total ?? null }),
        ),
      );
      unlisten.push(await hostListen("update:ready", () => set({ phase: "installing" })));
      await hostInvoke("update_download_and_install");
    } catch (error) {
      const raw = errorText(error);
      set({ phase: "error", error: friendlyUpdateError(raw), errorDetail: raw });
    } finally {
      for (const stop of unlisten) stop();
    }
  },

  dismiss() {
    if (get().phase === "downloading" || get().phase === "installing") return;
    set({ phase: "idle", error: null, errorDetail: null });
  },
}));
