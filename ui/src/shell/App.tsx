// The main window's application frame: the app-wide hooks, started in a fixed order, around the
// routes. Every subscription and timer ends when `App` unmounts.
import { useEffect, useRef } from "react";
import { Outlet, useNavigate } from "react-router";
import { onSessionLost } from "../cloud/client";
import { hostInvoke, reportMainWindowReady } from "../host/bridge";
import { signedOutEvent, useAuthStore } from "../stores/authStore";
import { useClassifyingStore } from "../stores/classifyingStore";
import { useLocalModelDownloadStore } from "../stores/localModelDownloadStore";
import { useNotificationStore } from "../stores/notificationStore";
import { useSpeechProvisioningStore, type ModelDownloadProgress } from "../stores/speechProvisioningStore";
import { useUpdateStore } from "../stores/updateStore";
import { useHostEvent } from "./hostEvents";

export const offlinePollMs = 15_000;
export const classifyingTimeoutMs = 30_000;
export const firstUpdateCheckMs = 10_000;
export const updateCheckIntervalMs = 86_400_000;

// The program shows the main window once, on the first paint of the page.
let readyReported = false;

/** Forgets that the page told the program it painted (tests). */
export function resetMainWindowReadyForTests(): void {
  readyReported = false;
}

/** Speech models go to speech provisioning; every other model is the local chat model. */
export function isSpeechModel(name: unknown): boolean {
  return typeof name === "string" && (name.startsWith("Whisper") || name === "Silero VAD");
}

/** The text shown when connecting a channel failed. */
export function channelErrorText(channel: unknown, message: unknown): string {
  const trimmed = typeof message === "string" ? message.trim() : "";
  const text = trimmed !== "" ? trimmed : "Couldn't connect the channel. Please try again.";
  return typeof channel === "string" && channel !== "" ? `${channel}: ${text}` : text;
}

function useAccountKnown(): boolean {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const isInitializing = useAuthStore((s) => s.isInitializing);
  return isAuthenticated && !isInitializing;
}

function useHubSession(known: boolean): void {
  useEffect(() => {
    if (!known) return;
    const hub = useNotificationStore.getState();
    const reconnect = () => useNotificationStore.getState().connect();
    hub.connect();
    void hub.loadNotifications();
    window.addEventListener("focus", reconnect);
    window.addEventListener("online", reconnect);
    return () => {
      window.removeEventListener("focus", reconnect);
      window.removeEventListener("online", reconnect);
      useNotificationStore.getState().disconnect();
    };
  }, [known]);
  useHostEvent<{ signed_in?: unknown } | null>("auth:signed-in", (payload) => {
    if (payload?.signed_in === true) void useAuthStore.getState().onOAuthSignedIn();
  });
  // A sign-out in any window returns this one to the sign-in page (through the route guard).
  useHostEvent(signedOutEvent, () => useAuthStore.getState().signedOutElsewhere());
  useEffect(
    () =>
      onSessionLost(() => {
        useNotificationStore.getState().disconnect();
        useAuthStore.getState().sessionExpired();
      }),
    [],
  );
}

function useRestoreOnce(): void {
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    void useAuthStore.getState().tryRestore();
  }, []);
}

function useOfflinePoll(): void {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const offlineMode = useAuthStore((s) => s.offlineMode);
  useEffect(() => {
    if (!isAuthenticated || !offlineMode) return;
    const timer = setInterval(() => {
      hostInvoke("cloud_probe").then(
        (reachable) => {
          const auth = useAuthStore.getState();
          if (reachable !== true || !auth.offlineMode) return;
          useAuthStore.setState({ offlineMode: false, offlineGraceUntil: null, offlineReason: null });
          void auth.loadUser();
          useNotificationStore.getState().connect();
        },
        () => undefined,
      );
    }, offlinePollMs);
    return () => clearInterval(timer);
  }, [isAuthenticated, offlineMode]);
}

function useMainWindowReady(): void {
  useEffect(() => {
    if (readyReported) return;
    readyReported = true;
    requestAnimationFrame(() => {
      reportMainWindowReady().catch((error: unknown) => console.warn("main_window_ready failed:", error));
    });
  }, []);
}

function useClassifyingFlag(): void {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  useEffect(() => cancel, []);
  useHostEvent("signalr:channel-sync-started", () => {
    useClassifyingStore.getState().setClassifying(true);
    cancel();
    timer.current = setTimeout(() => {
      timer.current = null;
      useClassifyingStore.getState().setClassifying(false);
    }, classifyingTimeoutMs);
  });
  useHostEvent<{ messagesFound?: unknown } | null>("signalr:channel-sync-completed", (payload) => {
    cancel();
    useClassifyingStore.getState().setClassifying(false);
    const found = payload?.messagesFound;
    if (typeof found === "number" && found > 0) useClassifyingStore.getState().setLastClassified(found);
  });
}

function useChannelConnected(): void {
  useHostEvent<{ status?: unknown; channel?: unknown; message?: unknown } | null>("channel:connected", (payload) => {
    // A success reloads the channels store, which comes with the channels page.
    if (payload?.status === "success") return;
    const text = channelErrorText(payload?.channel, payload?.message);
    console.warn("channel:connected failed", payload);
    const now = Date.now();
    useNotificationStore.setState({
      toast: {
        id: `channel-connect-error-${now}`,
        title: "Channel connection failed",
        body: text,
        type: "warning",
        read: false,
        createdAt: new Date(now).toISOString(),
      },
    });
  });
}

function useModelDownloadProgress(): void {
  useHostEvent<ModelDownloadProgress>("model-download-progress", (progress) => {
    if (isSpeechModel(progress?.model_name)) useSpeechProvisioningStore.getState().applyProgress(progress);
    else useLocalModelDownloadStore.getState().applyProgress(progress);
  });
}

function useUpdateChecks(known: boolean): void {
  useEffect(() => {
    if (!known) return;
    const check = () => void useUpdateStore.getState().maybeAutoCheck();
    const first = setTimeout(check, firstUpdateCheckMs);
    const daily = setInterval(check, updateCheckIntervalMs);
    const offHub = useNotificationStore.subscribe((state, previous) => {
      if (state.connectionState === "connected" && previous.connectionState !== "connected") check();
    });
    return () => {
      clearTimeout(first);
      clearInterval(daily);
      offHub();
    };
  }, [known]);
}

export function App() {
  const navigate = useNavigate();
  const known = useAccountKnown();
  useHostEvent<{ path?: unknown } | null>("nav:goto", (payload) => {
    if (typeof payload?.path === "string") void navigate(payload.path);
  });
  useHubSession(known);
  useRestoreOnce();
  useOfflinePoll();
  useMainWindowReady();
  useClassifyingFlag();
  useChannelConnected();
  useModelDownloadProgress();
  useUpdateChecks(known);
  // The cheat-sheet keys, the in-app dictation keys and the cheat-sheet overlay come here.
  return <Outlet />;
}
