// @vitest-environment jsdom
// The main window's frame over a faked program: the route table and its guards, the sidebar,
// the content area, the host events and the order and lifetime of the app-wide hooks.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useActivityStore } from "../stores/activityStore";
import { installAppEffects } from "../stores/appEffects";
import { useAuthStore } from "../stores/authStore";
import { useClassifyingStore } from "../stores/classifyingStore";
import { useLocalModelDownloadStore } from "../stores/localModelDownloadStore";
import { useNotificationStore } from "../stores/notificationStore";
import { useReachabilityStore } from "../stores/reachabilityStore";
import { updateConfig } from "../stores/settings";
import { useSpeechProvisioningStore } from "../stores/speechProvisioningStore";
import { useUpdateStore } from "../stores/updateStore";
import { userScopedStorage } from "../stores/userScopedStorage";
import { recordStoreActions, resetShellStores, shellHost, signIn } from "../test/shellHost";
import { App } from "./App";
import { MeetingBriefScheduler } from "./MeetingBriefScheduler";
import { appRoutes } from "./routes";
import { useKnowledgePendingStore, useQuotaLimitStore, useSourcesStore } from "./shellStores";

const marker = vi.hoisted(() => ({ value: null as string | null }));
vi.mock("../boot/devMarker", () => ({ devMarker: () => Promise.resolve(marker.value) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let program: ReturnType<typeof shellHost>;
let actions: ReturnType<typeof recordStoreActions>;

beforeEach(() => {
  vi.useFakeTimers();
  program = shellHost({ setup_complete: true });
  actions = recordStoreActions();
  marker.value = null;
});
afterEach(() => {
  cleanup();
  resetShellStores();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

/** Lets the program's answers and the effects they cause run. */
async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

async function mount(path: string) {
  const router = createMemoryRouter([{ element: <App />, children: appRoutes }], { initialEntries: [path] });
  render(<RouterProvider router={router} />);
  await settle();
  return router;
}

async function tick(ms: number) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function push(event: string, payload: unknown) {
  act(() => program.host.push(event, payload));
}

const shown = () => document.querySelector("[data-route]")?.getAttribute("data-route") ?? null;

describe("routes", () => {
  it.each([
    ["/home", "/home", "home"],
    ["/orvane", "/home", "home"],
    ["/today", "/home", "home"],
    ["/wizard", "/home", "home"],
    ["/no/such/page", "/home", "home"],
    ["/orvane/notes", "/knowledge", "knowledge"],
    ["/notes", "/knowledge", "knowledge"],
    ["/briefs", "/knowledge", "knowledge"],
    ["/inbox", "/messages", "messages"],
    ["/knowledge", "/knowledge", "knowledge"],
    ["/messages", "/messages", "messages"],
    ["/calendar", "/calendar", "calendar"],
    ["/insights", "/insights", "insights"],
    ["/time", "/time", "time"],
    ["/didoveduv", "/didoveduv", "didoveduv"],
    ["/contacts", "/contacts", "contacts"],
    ["/contacts/c1/history", "/contacts/c1/history", "contact-history"],
    ["/commitments", "/commitments", "commitments"],
    ["/channels", "/channels", "channels"],
    ["/chat", "/chat", "chat"],
    ["/search", "/search", "search"],
    ["/meetings", "/meetings", "meetings"],
    ["/meetings/m1", "/meetings/m1", "meeting-detail"],
    ["/dictation", "/dictation", "dictation"],
    ["/brainstorm", "/brainstorm", "brainstorm"],
    ["/brainstorm/b1", "/brainstorm/b1", "brainstorm-session"],
    ["/schedules", "/schedules", "schedules"],
    ["/schedules/new", "/schedules/new", "schedule-new"],
    ["/schedules/s1", "/schedules/s1", "schedule-editor"],
    ["/skills", "/skills", "skills"],
    ["/skills/new", "/skills/new", "skill-new"],
    ["/skills/k1", "/skills/k1", "skill-editor"],
    ["/tasks", "/tasks", "tasks"],
    ["/tasks/t1", "/tasks/t1", "task-detail"],
    ["/watches", "/watches", "watches"],
    ["/welcome", "/welcome", "welcome"],
  ])("signed in, %s shows %s", async (path, landing, view) => {
    signIn();
    const router = await mount(path);
    expect(router.state.location.pathname).toBe(landing);
    expect(shown()).toBe(view);
    // Every redirect replaces the entry it came from.
    expect(router.state.historyAction).toBe(path === landing ? "POP" : "REPLACE");
    expect(document.querySelector(".app-shell") !== null).toBe(path !== "/welcome");
  });

  it("signed out, a guarded path leads to the sign-in page carrying it, and signing in returns there", async () => {
    useAuthStore.setState({ isInitializing: false, isAuthenticated: false });
    const router = await mount("/settings/app");
    expect(router.state.location.pathname).toBe("/sign-in");
    expect(router.state.historyAction).toBe("REPLACE");
    expect(router.state.location.state).toEqual({ from: "/settings/app" });
    expect(shown()).toBe("sign-in");
    signIn();
    await settle();
    expect(router.state.location.pathname).toBe("/settings/app");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it.each([
    [{ from: "/calendar" }, "/calendar"],
    [{ from: "calendar" }, "/home"],
    [{ from: 7 }, "/home"],
    [null, "/home"],
  ])("signed in, the account pages send the user on (state %j to %s)", async (state, landing) => {
    signIn();
    const router = createMemoryRouter([{ element: <App />, children: appRoutes }], {
      initialEntries: [{ pathname: "/register", state }],
    });
    render(<RouterProvider router={router} />);
    await settle();
    expect(router.state.location.pathname).toBe(landing);
  });

  it("shows the splash while the account initialises, then the view", async () => {
    useAuthStore.setState({ isInitializing: true, isAuthenticated: false });
    await mount("/home");
    expect(screen.getByRole("status", { name: "Loading" })).toBeTruthy();
    expect(shown()).toBeNull();
    signIn();
    await settle();
    expect(shown()).toBe("home");
    expect(screen.queryByRole("status", { name: "Loading" })).toBeNull();
  });
});

describe("sidebar", () => {
  const entries = () =>
    [...document.querySelectorAll(".app-nav-group")].map((group) => [
      group.querySelector(".app-nav-heading")!.textContent,
      [...group.querySelectorAll(".app-nav-label")].map((label) => label.textContent),
    ]);

  it("lists the groups in order, marks the active entry, and a click changes the view", async () => {
    signIn();
    const router = await mount("/home");
    expect(screen.getByRole("navigation", { name: "Main" })).toBeTruthy();
    expect(entries()).toEqual([
      ["Orvane", ["Home", "Chat", "Search", "Messages", "Knowledge"]],
      ["Your life", ["Calendar", "Meetings", "Dictation", "Didoveduv", "Insights", "Time", "Commitments"]],
      ["Automation", ["Schedule Agents", "Watch Agents"]],
    ]);
    expect(document.querySelector(".app-nav-link.active")!.getAttribute("href")).toBe("/home");
    fireEvent.click(screen.getByText("Commitments"));
    expect(router.state.location.pathname).toBe("/commitments");
    expect(shown()).toBe("commitments");
    const active = document.querySelectorAll(".app-nav-link.active");
    expect(active).toHaveLength(1);
    expect(active[0].className).toBe("app-nav-link active");
    expect(active[0].getAttribute("href")).toBe("/commitments");
  });

  it("shows Brainstorm when either question answers true, and remembers the answer per account", async () => {
    program.host.on("brainstorm_refresh_available", () => true);
    signIn({ email: "ada@example.com" });
    await mount("/home");
    expect(entries()[0][1]).toContain("Brainstorm");
    expect(localStorage.getItem("brainstorm.navAvailable::ada@example.com")).toBe("true");
    cleanup();

    // The remembered answer shows at once; the next answers replace it.
    let answer!: (value: boolean) => void;
    program.host.on("brainstorm_refresh_available", () => new Promise<boolean>((resolve) => (answer = resolve)));
    await mount("/home");
    expect(entries()[0][1]).toEqual(["Home", "Chat", "Brainstorm", "Search", "Messages", "Knowledge"]);
    answer(false);
    await settle();
    expect(entries()[0][1]).not.toContain("Brainstorm");
    expect(userScopedStorage.getItem("brainstorm.navAvailable")).toBe("false");
  });

  it.each([
    [0, null, null],
    [1, "1", "Knowledge — 1 fact waiting for your review"],
    [99, "99", "Knowledge — 99 facts waiting for your review"],
    [150, "99+", "Knowledge — 150 facts waiting for your review"],
  ])("the Knowledge badge for %i pending facts", async (count, text, label) => {
    program.host.on("notes_list", () => Array.from({ length: count }, (_, i) => ({ id: i })));
    signIn();
    await mount("/home");
    expect(program.host.callsOf("notes_list")).toEqual([{ status: "Pending" }]);
    const badge = document.querySelector(".app-nav-badge");
    expect(badge?.textContent ?? null).toBe(text);
    expect(badge?.getAttribute("aria-label") ?? null).toBe(label);
  });

  it.each([
    ["nothing set up", {}, [], "Sources 0/3", "Channels: no · Indexing: no · Capture: no", "sources-pill is-empty", 0],
    [
      "capture only",
      { capture_enabled: true },
      [{ id: "g", name: "Gmail", isConnected: false, needsReconnect: false }],
      "Sources 1/3",
      "Channels: no · Indexing: no · Capture: yes",
      "sources-pill is-partial",
      1,
    ],
    [
      "a seeded folder only does not count",
      { document_indexer: { enabled: true, folders: ["/home/ada/Documents"], auto_seeded_folder: "/home/ada/Documents" } },
      [{ id: "g", name: "Gmail", isConnected: true, needsReconnect: false }],
      "Sources 1/3",
      "Channels: yes · Indexing: no · Capture: no",
      "sources-pill is-partial",
      1,
    ],
    [
      "two sources hide the pill",
      { capture_enabled: true, document_indexer: { enabled: true, folders: ["/srv/notes"] } },
      [],
      null,
      null,
      null,
      2,
    ],
  ])("the sources pill: %s", async (_name, record, channels, text, title, classes, filled) => {
    program = shellHost(record);
    signIn();
    useActivityStore.setState({ snapshot: { channelStatuses: channels } });
    await mount("/home");
    const pill = document.querySelector(".sources-pill");
    expect(pill?.textContent ?? null).toBe(text);
    expect(pill?.getAttribute("title") ?? null).toBe(title);
    expect(pill?.className ?? null).toBe(classes);
    if (pill) {
      expect(pill.getAttribute("aria-label")).toBe(`Sources connected: ${filled} of 3. Open activity panel to set up.`);
      act(() => (pill as HTMLButtonElement).click());
      expect(useActivityStore.getState().panelOpen).toBe(true);
    }
  });

  it.each([
    ["a named user, no update", { name: "ada lovelace" }, "idle", "A", "ada", "Vantlecor v1.9.6", "Settings", "Settings"],
    [
      "no name, an update",
      { name: null },
      "available",
      "?",
      "Account",
      "Update available — open Settings to install (on v1.9.6)",
      "Settings — update available",
      "Settings — an update is available",
    ],
  ] as const)("the footer: %s", async (_name, user, phase, initial, first, versionTitle, linkLabel, linkTitle) => {
    signIn(user);
    useUpdateStore.setState({ phase, latestVersion: "1.10.0" });
    await mount("/home");
    const footer = document.querySelector(".app-sidebar-footer")!;
    expect(footer.querySelector(".app-account-avatar")!.textContent).toBe(initial);
    expect(footer.querySelector(".app-account-name")!.textContent).toBe(first);
    const version = footer.querySelector(".app-version")!;
    expect(version.textContent).toBe("v1.9.6");
    expect(version.getAttribute("title")).toBe(versionTitle);
    expect(version.classList.contains("has-update")).toBe(phase === "available");
    const settings = footer.querySelector(".app-settings-link")!;
    expect(settings.getAttribute("aria-label")).toBe(linkLabel);
    expect(settings.getAttribute("title")).toBe(linkTitle);
    expect(settings.querySelector(".app-update-dot")?.getAttribute("title") ?? null).toBe(
      phase === "available" ? "An update is available" : null,
    );
    expect(footer.querySelector(".app-account-link")!.getAttribute("href")).toBe("/settings");
  });

  it("the brand carries the development marker with its title when there is one", async () => {
    signIn();
    await mount("/home");
    expect(document.querySelector(".dev-marker-badge")).toBeNull();
    cleanup();
    marker.value = "DEV";
    await mount("/home");
    const badge = document.querySelector(".app-brand .dev-marker-badge")!;
    expect(badge.textContent).toBe("DEV");
    expect(badge.getAttribute("title")).toBe("Dev build — separate data dir, keyring and API");
  });
});

describe("content area", () => {
  it.each([
    ["/chat", "app-content app-content-flush"],
    ["/meetings", "app-content app-content-flush"],
    ["/meetings/m1", "app-content app-content-flush"],
    ["/calendar", "app-content app-content-flush"],
    ["/search", "app-content app-content-flush"],
    ["/home", "app-content"],
    ["/settings/app", "app-content"],
    ["/searching", "app-content"],
  ])("%s gets %s", async (path, classes) => {
    signIn();
    await mount(path);
    expect(document.querySelector("main")!.className).toBe(classes);
  });
});

describe("host events", () => {
  beforeEach(() => signIn());

  it("nav:goto navigates to a text path and ignores anything else", async () => {
    const router = await mount("/home");
    push("nav:goto", { path: 42 });
    expect(router.state.location.pathname).toBe("/home");
    push("nav:goto", { path: "/calendar" });
    expect(router.state.location.pathname).toBe("/calendar");
  });

  it("auth:signed-in loads the account only when true", async () => {
    await mount("/home");
    push("auth:signed-in", { signed_in: false });
    expect(actions.onOAuthSignedIn).not.toHaveBeenCalled();
    push("auth:signed-in", { signed_in: true });
    expect(actions.onOAuthSignedIn).toHaveBeenCalledTimes(1);
  });

  it.each([
    [{ status: "error", channel: "Slack", message: "  token revoked " }, "Slack: token revoked"],
    [{ status: "error", message: "" }, "Couldn't connect the channel. Please try again."],
    [{ status: "error", channel: "Gmail" }, "Gmail: Couldn't connect the channel. Please try again."],
  ])("channel:connected %j toasts %j", async (payload, body) => {
    vi.setSystemTime(new Date("2026-03-01T09:00:00Z"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await mount("/home");
    push("channel:connected", payload);
    expect(useNotificationStore.getState().toast).toEqual({
      id: `channel-connect-error-${Date.parse("2026-03-01T09:00:00Z")}`,
      title: "Channel connection failed",
      body,
      type: "warning",
      read: false,
      createdAt: "2026-03-01T09:00:00.000Z",
    });
    expect(warn).toHaveBeenCalledWith("channel:connected failed", payload);
  });

  it("channel:connected success shows no toast", async () => {
    await mount("/home");
    push("channel:connected", { status: "success", channel: "Slack" });
    expect(useNotificationStore.getState().toast).toBeNull();
  });

  it.each([
    ["Whisper base.en", "speech"],
    ["Silero VAD", "speech"],
    ["Silero VAD v5", "local"],
    ["Qwen 3B", "local"],
  ])("model-download-progress for %s goes to the %s store", async (name, target) => {
    await mount("/home");
    const progress = { model_name: name, percent: 40, downloaded_bytes: 4, total_bytes: 10, done: false, error: null };
    push("model-download-progress", progress);
    expect(useSpeechProvisioningStore.getState().progress).toEqual(target === "speech" ? progress : null);
    expect(useLocalModelDownloadStore.getState().progress !== null).toBe(target === "local");
  });

  it("the sync events drive the classifying flag with its 30 s timer, restarted by each start", async () => {
    await mount("/home");
    push("signalr:channel-sync-started", null);
    expect(useClassifyingStore.getState().classifying).toBe(true);
    await tick(20_000);
    push("signalr:channel-sync-started", null);
    await tick(20_000);
    expect(useClassifyingStore.getState().classifying).toBe(true);
    await tick(10_000);
    expect(useClassifyingStore.getState().classifying).toBe(false);

    push("signalr:channel-sync-started", null);
    push("signalr:channel-sync-completed", { messagesFound: 0 });
    expect(useClassifyingStore.getState()).toMatchObject({ classifying: false, lastClassifiedCount: null });
    push("signalr:channel-sync-started", null);
    push("signalr:channel-sync-completed", { messagesFound: 3 });
    expect(useClassifyingStore.getState()).toMatchObject({ classifying: false, lastClassifiedCount: 3 });
    // The cancelled timer does not fire into a later sync.
    push("signalr:channel-sync-started", null);
    await tick(29_000);
    expect(useClassifyingStore.getState().classifying).toBe(true);
  });

  it("the quota events mark and clear a metric", async () => {
    await mount("/home");
    push("tier-limit-reached", { metric: "chat_messages" });
    expect(Object.keys(useQuotaLimitStore.getState().active)).toEqual(["chat_messages"]);
    push("tier-limit-cleared", { metric: "chat_messages" });
    expect(useQuotaLimitStore.getState().active).toEqual({});
  });

  it("hotkey:registration-failed notifies once per shell mount", async () => {
    await mount("/home");
    push("hotkey:registration-failed", { action: "sidekick_invoke", combo: "Ctrl+Shift+S" });
    push("hotkey:registration-failed", { action: "compose", combo: "LeftCtrl" });
    await settle();
    expect(program.host.callsOf("plugin:notification|notify")).toEqual([
      {
        options: {
          title: "Hotkey unavailable",
          body: "Invoke Sidekick (Ctrl+Shift+S) is taken by another app. Pick a different combo in Settings → Keybindings — the matching button still works.",
        },
      },
    ]);
    cleanup();
    await mount("/home");
    push("hotkey:registration-failed", { action: "my_action", combo: "F9" });
    await settle();
    expect(program.host.callsOf("plugin:notification|notify")[1]).toEqual({
      options: {
        title: "Hotkey unavailable",
        body: "my_action (F9) is taken by another app. Pick a different combo in Settings → Keybindings — the matching button still works.",
      },
    });
  });

  it.each([
    [{ message: "no model loaded" }, "no model loaded"],
    [{}, "Sidekick failed for an unknown reason."],
  ])("sidekick:error %j", async (payload, body) => {
    await mount("/home");
    push("sidekick:error", payload);
    await settle();
    expect(program.host.callsOf("plugin:notification|notify")).toEqual([{ options: { title: "Sidekick can't run", body } }]);
  });

  it("a listener ends with the component: no event reaches an unmounted shell", async () => {
    await mount("/home");
    cleanup();
    await settle();
    expect(program.host.callsOf("plugin:event|unlisten").length).toBe(program.host.callsOf("plugin:event|listen").length);
    push("tier-limit-reached", { metric: "x" });
    expect(useQuotaLimitStore.getState().active).toEqual({});
  });
});

describe("hooks", () => {
  it("connects the hub once the account is known, again on focus and online, and disconnects at sign-out", async () => {
    useAuthStore.setState({ isInitializing: true, isAuthenticated: false });
    await mount("/home");
    expect(actions.tryRestore).toHaveBeenCalledTimes(1);
    expect(actions.connect).not.toHaveBeenCalled();
    signIn();
    await settle();
    expect(actions.connect).toHaveBeenCalledTimes(1);
    expect(actions.loadNotifications).toHaveBeenCalledTimes(1);
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    act(() => {
      window.dispatchEvent(new Event("online"));
    });
    expect(actions.connect).toHaveBeenCalledTimes(3);
    act(() => useAuthStore.setState({ isAuthenticated: false, user: null }));
    await settle();
    expect(actions.disconnect).toHaveBeenCalledTimes(1);
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    expect(actions.connect).toHaveBeenCalledTimes(3);
    expect(actions.tryRestore).toHaveBeenCalledTimes(1);
  });

  it("reports the main window ready once per page", async () => {
    signIn();
    await mount("/home");
    await tick(50);
    cleanup();
    await mount("/home");
    await tick(50);
    expect(program.host.callsOf("main_window_ready")).toHaveLength(1);
  });

  it("offline, probes the cloud every 15 s and leaves offline mode when it answers", async () => {
    signIn();
    useAuthStore.setState({ offlineMode: true, offlineReason: "unreachable", offlineGraceUntil: 1 });
    useReachabilityStore.setState({ reachable: false });
    let reachable = false;
    program.host.on("cloud_probe", () => reachable);
    await mount("/home");
    actions.connect.mockClear();
    await tick(14_999);
    expect(program.host.callsOf("cloud_probe")).toHaveLength(0);
    await tick(1);
    expect(program.host.callsOf("cloud_probe")).toHaveLength(1);
    expect(useAuthStore.getState().offlineMode).toBe(true);
    reachable = true;
    await tick(15_000);
    expect(useAuthStore.getState()).toMatchObject({ offlineMode: false, offlineGraceUntil: null, offlineReason: null });
    expect(actions.loadUser).toHaveBeenCalledTimes(1);
    expect(actions.connect).toHaveBeenCalled();
    await tick(60_000);
    expect(program.host.callsOf("cloud_probe")).toHaveLength(2);
  });

  it("checks for updates 10 s after the account is known, on every hub connect and every 24 h", async () => {
    signIn();
    await mount("/home");
    await tick(9_999);
    expect(actions.maybeAutoCheck).not.toHaveBeenCalled();
    await tick(1);
    expect(actions.maybeAutoCheck).toHaveBeenCalledTimes(1);
    act(() => useNotificationStore.setState({ connectionState: "connected" }));
    act(() => useNotificationStore.setState({ connectionState: "connected", unreadCount: 1 }));
    expect(actions.maybeAutoCheck).toHaveBeenCalledTimes(2);
    act(() => useNotificationStore.setState({ connectionState: "reconnecting" }));
    act(() => useNotificationStore.setState({ connectionState: "connected" }));
    expect(actions.maybeAutoCheck).toHaveBeenCalledTimes(3);
    await tick(86_400_000 - 10_000);
    expect(actions.maybeAutoCheck).toHaveBeenCalledTimes(4);
    act(() => useAuthStore.setState({ isAuthenticated: false }));
    await tick(86_400_000);
    expect(actions.maybeAutoCheck).toHaveBeenCalledTimes(4);
  });

  it("polls activity and sources every 30 s and pending facts every 60 s, until the shell goes", async () => {
    signIn();
    await mount("/home");
    const counts = () => [
      actions.activityRefresh.mock.calls.length,
      program.host.callsOf("config_load").length,
      program.host.callsOf("notes_list").length,
    ];
    const [activity0, config0, notes0] = counts();
    expect([activity0, notes0]).toEqual([1, 1]);
    await tick(30_000);
    expect(counts()).toEqual([activity0 + 1, config0 + 1, notes0]);
    await tick(30_000);
    expect(counts()).toEqual([activity0 + 2, config0 + 2, notes0 + 1]);
    cleanup();
    await tick(120_000);
    expect(counts()).toEqual([activity0 + 2, config0 + 2, notes0 + 1]);
  });

  it("the sources follow every settings save of the window", async () => {
    const remove = installAppEffects();
    try {
      await updateConfig({ capture_enabled: true, document_indexer: { enabled: true, folders: ["/srv/notes"] } });
      expect(useSourcesStore.getState()).toMatchObject({
        captureEnabled: true,
        indexingEnabled: true,
        indexingFolderCount: 1,
        userChosenFolderCount: 1,
        configLoaded: true,
      });
    } finally {
      remove();
    }
  });

  it("a failing poll keeps the last state", async () => {
    signIn();
    useKnowledgePendingStore.setState({ count: 4 });
    program.host.on("notes_list", () => {
      throw new Error("gone");
    });
    await mount("/home");
    expect(useKnowledgePendingStore.getState().count).toBe(4);
    expect(useSourcesStore.getState().configLoaded).toBe(true);
  });

  it.each([
    [true, false, 0],
    [false, true, 0],
    [false, false, 1],
    [true, true, 1],
  ])("reachable %s and offline %s restore again %i time(s)", async (reachable, offline, restores) => {
    signIn();
    useAuthStore.setState({ offlineMode: offline });
    useReachabilityStore.setState({ reachable });
    await mount("/home");
    // One restore is the page's own; the shell adds one while the two disagree.
    expect(actions.tryRestore).toHaveBeenCalledTimes(1 + restores);
  });

  it("registers saved shortcuts as they are", async () => {
    program = shellHost({ shortcuts: { compose: "RightCtrl" } });
    signIn();
    await mount("/home");
    expect(program.host.callsOf("shortcuts_apply")).toEqual([{ shortcuts: { compose: "RightCtrl" } }]);
    expect(program.host.callsOf("config_update")).toEqual([]);
  });

  it("without saved shortcuts, saves only the resolved set, keeping a change made meanwhile", async () => {
    program = shellHost({ theme: "dark", cloud_inference: { enabled: true, api_base_url: "" } });
    let resolve!: (value: Record<string, string>) => void;
    program.host.on("shortcuts_resolve", () => new Promise((r) => (resolve = r)));
    signIn();
    await mount("/home");
    // Another window changes the theme while the shortcuts are being resolved.
    program.record().theme = "light";
    resolve({ compose: "RightCtrl", sidekick_invoke: "Ctrl+Shift+S" });
    await settle();
    expect(program.host.callsOf("shortcuts_resolve")[0]).toEqual({
      shortcuts: expect.objectContaining({
        recording_toggle: "Ctrl+Shift+R",
        compose: "LeftCtrl",
        dictate_verbatim: "Ctrl+Win",
      }) as unknown,
    });
    expect(program.host.callsOf("config_update")).toEqual([
      { patch: { shortcuts: { compose: "RightCtrl", sidekick_invoke: "Ctrl+Shift+S" } } },
    ]);
    expect(program.record().theme).toBe("light");
  });

  it("a failed shortcut registration is logged", async () => {
    program.host.on("shortcuts_resolve", () => {
      throw new Error("bus gone");
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    signIn();
    await mount("/home");
    expect(warn).toHaveBeenCalledWith("Couldn't set up saved shortcuts on mount:", expect.anything());
  });

  it("loads the current version only when it is unknown", async () => {
    signIn();
    await mount("/home");
    expect(useUpdateStore.getState().currentVersion).toBe("1.9.6");
    cleanup();
    await mount("/home");
    expect(program.host.callsOf("update_current_version")).toHaveLength(1);
  });
});

describe("meeting briefs", () => {
  it("asks for a timed event's brief at each minute tick while it is 4 to 6 minutes away", async () => {
    vi.setSystemTime(new Date("2026-03-01T09:00:00Z"));
    const at = (minutes: number) => Date.parse("2026-03-01T09:00:00Z") + minutes * 60_000;
    const events = [
      { id: "e1", title: "Design review", start: new Date(at(6.2)).toISOString(), attendees: '["bo@example.com"]', organizerEmail: "bo@example.com" },
      { id: "e2", title: "All hands", start: at(5), allDay: true },
      { id: "e3", title: "Lunch", start: at(30) },
    ];
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    render(<MeetingBriefScheduler useEvents={() => events} />);
    await settle();
    expect(program.host.callsOf("show_meeting_brief")).toEqual([]);
    for (let i = 0; i < 4; i++) await tick(60_000);
    const brief = (minutesUntil: number) => ({
      payload: {
        eventId: "e1",
        eventTitle: "Design review",
        minutesUntil,
        attendeesJson: '["bo@example.com"]',
        organizerEmail: "bo@example.com",
        unreadFromAttendees: 0,
        hasDraftForAttendee: false,
      },
    });
    // 5.2, 4.2 minutes away; then 3.2 is past the window.
    expect(program.host.callsOf("show_meeting_brief")).toEqual([brief(5), brief(4)]);
    expect(warn).toHaveBeenCalledWith("[MeetingBriefScheduler] show_meeting_brief failed:", expect.anything());
  });
});

describe("update toast", () => {
  it("offers an update, stays away for a version put off, comes back for a newer one, and follows its download", async () => {
    signIn();
    let answer!: () => void;
    program.host.on("update_download_and_install", () => new Promise((resolve) => (answer = () => resolve(null))));
    useUpdateStore.setState({ phase: "available", latestVersion: "1.10.0" });
    await mount("/home");
    expect(document.querySelector(".update-toast")!.textContent).toContain("Vantlecor Desktop 1.10.0 is ready to install.");
    fireEvent.click(screen.getByText("Later"));
    expect(document.querySelector(".update-toast")).toBeNull();
    act(() => useUpdateStore.setState({ phase: "idle" }));
    act(() => useUpdateStore.setState({ phase: "available", latestVersion: "1.10.0" }));
    expect(document.querySelector(".update-toast")).toBeNull();
    act(() => useUpdateStore.setState({ phase: "available", latestVersion: "1.11.0" }));
    expect(screen.getByTitle("Later").getAttribute("aria-label")).toBe("Dismiss");
    fireEvent.click(screen.getByText("Update now"));
    await settle();
    expect(document.querySelector(".update-toast")!.textContent).toContain("Downloading 1.11.0…");
    act(() => useUpdateStore.setState({ downloadedBytes: 512, totalBytes: 1024 }));
    expect(document.querySelector(".update-progress-text")!.textContent).toBe("50%");
    act(() => useUpdateStore.setState({ phase: "installing" }));
    expect(document.querySelector(".update-toast")!.textContent).toBe("Installing — the app will restart automatically.");
    answer();
  });
});
