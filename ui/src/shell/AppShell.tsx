// The signed-in frame of the main window: the sidebar, the content area with the current view
// and the floating cards, with the shell's polls and notifications for as long as it is mounted.
import { useEffect, useRef, useState } from "react";
import { Outlet, useLocation } from "react-router";
import { hostInvoke, showDesktopNotification } from "../host/bridge";
import { useActivityStore } from "../stores/activityStore";
import { useAuthStore } from "../stores/authStore";
import { useReachabilityStore } from "../stores/reachabilityStore";
import { useUpdateStore } from "../stores/updateStore";
import { userScopedStorage } from "../stores/userScopedStorage";
import { useHostEvent } from "./hostEvents";
import { MeetingBriefScheduler } from "./MeetingBriefScheduler";
import { actionLabel, registerShortcuts } from "./shortcuts";
import { useKnowledgePendingStore, useQuotaLimitStore, useSourcesStore } from "./shellStores";
import { Sidebar } from "./Sidebar";
import { UpdateToast } from "./UpdateToast";

export const sourcesPollMs = 30_000;
export const pendingFactsPollMs = 60_000;
export const brainstormNavKey = "brainstorm.navAvailable";

const flushPaths = ["/chat", "/meetings", "/calendar", "/search"];

/** The content area's classes: the views that scroll their own parts get no padding. */
export function contentClass(pathname: string): string {
  const flush = flushPaths.some((path) => pathname === path || pathname.startsWith(`${path}/`));
  return flush ? "app-content app-content-flush" : "app-content";
}

function usePoll(run: () => void, everyMs: number): void {
  const latest = useRef(run);
  useEffect(() => {
    latest.current = run;
  });
  useEffect(() => {
    latest.current();
    const timer = setInterval(() => latest.current(), everyMs);
    return () => clearInterval(timer);
  }, [everyMs]);
}

function useQuotaEvents(): void {
  useHostEvent<{ metric?: unknown } | null>("tier-limit-reached", (payload) => {
    if (typeof payload?.metric === "string") useQuotaLimitStore.getState().reached(payload.metric);
  });
  useHostEvent<{ metric?: unknown } | null>("tier-limit-cleared", (payload) => {
    if (typeof payload?.metric === "string") useQuotaLimitStore.getState().cleared(payload.metric);
  });
}

function useShellNotifications(): void {
  const hotkeyNotified = useRef(false);
  useHostEvent<{ action?: unknown; combo?: unknown } | null>("hotkey:registration-failed", (payload) => {
    if (hotkeyNotified.current) return;
    hotkeyNotified.current = true;
    const action = actionLabel(typeof payload?.action === "string" ? payload.action : "");
    const combo = typeof payload?.combo === "string" ? payload.combo : "";
    void showDesktopNotification(
      "Hotkey unavailable",
      `${action} (${combo}) is taken by another app. Pick a different combo in Settings → Keybindings — the matching button still works.`,
    );
  });
  useHostEvent<{ message?: unknown } | null>("sidekick:error", (payload) => {
    const message = typeof payload?.message === "string" && payload.message !== "" ? payload.message : null;
    void showDesktopNotification("Sidekick can't run", message ?? "Sidekick failed for an unknown reason.");
  });
}

/** Whether the Brainstorm entry shows: remembered per account, asked again at every mount. */
function useBrainstormAvailable(): boolean {
  const [available, setAvailable] = useState(() => userScopedStorage.getItem(brainstormNavKey) === "true");
  useEffect(() => {
    let live = true;
    void Promise.allSettled([hostInvoke("brainstorm_available"), hostInvoke("brainstorm_refresh_available")]).then(
      (answers) => {
        const known = answers.filter((a) => a.status === "fulfilled");
        if (!live || known.length === 0) return;
        const next = known.some((a) => a.value === true);
        userScopedStorage.setItem(brainstormNavKey, next ? "true" : "false");
        setAvailable(next);
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return available;
}

/** Restores the account again when the cloud's reachability and the offline mode disagree. */
function useReachabilityRestore(): void {
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const offlineMode = useAuthStore((s) => s.offlineMode);
  const reachable = useReachabilityStore((s) => s.reachable);
  useEffect(() => {
    if (isAuthenticated && reachable === offlineMode) void useAuthStore.getState().tryRestore();
  }, [isAuthenticated, offlineMode, reachable]);
}

export function AppShell() {
  const { pathname } = useLocation();
  // The palette and navigation keys come here.
  useQuotaEvents();
  useEffect(() => useActivityStore.getState().startPolling(), []);
  usePoll(() => void useSourcesStore.getState().refresh(), sourcesPollMs);
  usePoll(() => void useKnowledgePendingStore.getState().refresh(), pendingFactsPollMs);
  // The first-run provisioning comes here.
  useEffect(() => void registerShortcuts(), []);
  useShellNotifications();
  useEffect(() => {
    if (useUpdateStore.getState().currentVersion === null) void useUpdateStore.getState().loadCurrentVersion();
  }, []);
  const brainstormAvailable = useBrainstormAvailable();
  useReachabilityRestore();

  return (
    <div className="app-shell">
      {/* The offline-grace and device-conflict banners come here. */}
      <MeetingBriefScheduler />
      <div className="app-layout">
        <Sidebar brainstormAvailable={brainstormAvailable} />
        <main className={contentClass(pathname)}>
          {/* The channel-disconnected banner comes here. */}
          <Outlet />
        </main>
      </div>
      <UpdateToast />
    </div>
  );
}
