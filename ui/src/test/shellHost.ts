// The main window's program for the shell's tests: a settings record that takes merge patches
// (held, when `holdSaves` is on, until each is released in turn), event subscriptions, notifications and
// the commands the shell calls, every call recorded. The stores' network-facing actions are
// replaced with recorders, and `resetShellStores` puts every store back.
import { vi } from "vitest";
import { setHostTransport } from "../host/bridge";
import { resetMainWindowReadyForTests } from "../shell/App";
import { useKnowledgePendingStore, useQuotaLimitStore, useSourcesStore } from "../shell/shellStores";
import { resetUpdateToastForTests } from "../shell/UpdateToast";
import { useActivityStore } from "../stores/activityStore";
import { useAuthStore, type AccountUser } from "../stores/authStore";
import { useClassifyingStore } from "../stores/classifyingStore";
import { useLocalModelDownloadStore } from "../stores/localModelDownloadStore";
import { useNotificationStore } from "../stores/notificationStore";
import { useReachabilityStore } from "../stores/reachabilityStore";
import { resetSettingsForTests } from "../stores/settings";
import { useSpeechProvisioningStore } from "../stores/speechProvisioningStore";
import { resetUpdateStoreForTests, useUpdateStore } from "../stores/updateStore";
import { setStorageAccount } from "../stores/userScopedStorage";
import { FakeHost, hostFailure } from "./fakeHost";

type Json = Record<string, unknown>;

function mergePatch(target: Json, patch: Json): void {
  for (const [key, value] of Object.entries(patch)) {
    const here = target[key];
    if (value && typeof value === "object" && !Array.isArray(value) && here && typeof here === "object") {
      mergePatch(here as Json, value as Json);
    } else target[key] = value;
  }
}

export function shellHost(initial: Json = {}) {
  const record: Json = structuredClone(initial);
  let nextEvent = 1;
  const gates: ((fail: boolean) => void)[] = [];
  let holdSaves = false;
  const host = new FakeHost("main")
    .on("config_load", () => structuredClone(record))
    .on("config_update", async (args) => {
      if (holdSaves && (await new Promise<boolean>((release) => gates.push(release)))) {
        return hostFailure("vault is not mounted");
      }
      mergePatch(record, args.patch as Json);
      return structuredClone(record);
    })
    .on("plugin:event|listen", () => nextEvent++)
    .on("plugin:event|unlisten", () => null)
    .on("plugin:event|emit", () => null)
    .on("plugin:notification|is_permission_granted", () => true)
    .on("plugin:notification|notify", () => null)
    .on("plugin:window|set_title", () => null)
    .on("set_tray_classifying", () => null)
    .on("main_window_ready", () => null)
    .on("app_dev_marker", () => null)
    .on("update_current_version", () => "1.9.6")
    .on("recording_status", () => null)
    .on("document_indexer_stats", () => null)
    .on("shortcuts_apply", () => null)
    .on("shortcuts_resolve", (args) => args.shortcuts)
    .on("notes_list", () => [])
    .on("brainstorm_available", () => false)
    .on("brainstorm_refresh_available", () => false);
  setHostTransport(host);
  return {
    host,
    record: () => record,
    /** Holds every later save until `releaseSave` lets the oldest one through. */
    holdSaves() {
      holdSaves = true;
    },
    releaseSave(fail = false) {
      const gate = gates.shift();
      if (!gate) throw new Error("no save is waiting");
      gate(fail);
    },
    waitingSaves: () => gates.length,
  };
}

const originals = {
  auth: useAuthStore.getState(),
  hub: useNotificationStore.getState(),
  activity: useActivityStore.getState(),
  update: useUpdateStore.getState(),
  sources: useSourcesStore.getState(),
  pending: useKnowledgePendingStore.getState(),
  quota: useQuotaLimitStore.getState(),
  classifying: useClassifyingStore.getState(),
  reachability: useReachabilityStore.getState(),
  speech: useSpeechProvisioningStore.getState(),
  localModel: useLocalModelDownloadStore.getState(),
};

/** Replaces the account restore, the hub and the activity fetch with recorders. */
export function recordStoreActions() {
  const actions = {
    tryRestore: vi.fn(() => Promise.resolve()),
    loadUser: vi.fn(() => Promise.resolve()),
    onOAuthSignedIn: vi.fn(() => Promise.resolve()),
    sessionExpired: vi.fn(),
    connect: vi.fn(),
    disconnect: vi.fn(),
    loadNotifications: vi.fn(() => Promise.resolve()),
    activityRefresh: vi.fn(() => Promise.resolve()),
    maybeAutoCheck: vi.fn(() => Promise.resolve()),
  };
  useAuthStore.setState({
    tryRestore: actions.tryRestore,
    loadUser: actions.loadUser,
    onOAuthSignedIn: actions.onOAuthSignedIn,
    sessionExpired: actions.sessionExpired,
  });
  useNotificationStore.setState({
    connect: actions.connect,
    disconnect: actions.disconnect,
    loadNotifications: actions.loadNotifications,
  });
  useActivityStore.setState({ refresh: actions.activityRefresh });
  useUpdateStore.setState({ maybeAutoCheck: actions.maybeAutoCheck });
  return actions;
}

export function signIn(user: Partial<AccountUser> = {}) {
  const email = user.email ?? "ada@example.com";
  setStorageAccount(email);
  useAuthStore.setState({
    isAuthenticated: true,
    isApproved: true,
    isInitializing: false,
    user: { email, name: "Ada Lovelace", ...user },
  });
}

export function resetShellStores(): void {
  useAuthStore.setState(originals.auth, true);
  useNotificationStore.setState(originals.hub, true);
  useActivityStore.setState(originals.activity, true);
  useUpdateStore.setState(originals.update, true);
  resetUpdateStoreForTests();
  useSourcesStore.setState(originals.sources, true);
  useKnowledgePendingStore.setState(originals.pending, true);
  useQuotaLimitStore.setState(originals.quota, true);
  useClassifyingStore.setState(originals.classifying, true);
  useReachabilityStore.setState(originals.reachability, true);
  useSpeechProvisioningStore.setState(originals.speech, true);
  useLocalModelDownloadStore.setState(originals.localModel, true);
  resetSettingsForTests();
  resetMainWindowReadyForTests();
  resetUpdateToastForTests();
  setStorageAccount(null);
  localStorage.clear();
}
