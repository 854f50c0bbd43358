// The main window's one connection to the cloud's notification hub: it keeps the program told
// of its state, turns hub messages into program commands and window events, forwards the
// program's phone traffic (mobile chat chunks, pushes) to the hub, and keeps the notification
// list. The protocol client reconnects a dropped connection on its own; a start that fails is
// retried by this store.
import {
  HttpTransportType,
  HubConnection,
  HubConnectionBuilder,
  HubConnectionState,
  JsonHubProtocol,
  LogLevel,
} from "@microsoft/signalr";
import { create } from "zustand";
import { cloudBaseUrl, cloudGet, cloudPost } from "../cloud/client";
import { hostEmit, hostInvoke, hostListen, showDesktopNotification } from "../host/bridge";
import type { SignalrHostState } from "../host/commands";
import { useAuthStore } from "./authStore";

export interface CloudNotification {
  id: string;
  title: string;
  body: string;
  type: string;
  read: boolean;
  createdAt: string;
  relatedItemId?: string;
}

export type ConnectionState = "disconnected" | "reconnecting" | "connected";

export interface NotificationState {
  notifications: CloudNotification[];
  unreadCount: number;
  connection: HubConnection | null;
  connectionState: ConnectionState;
  toast: CloudNotification | null;
  connect(): void;
  disconnect(): void;
  loadNotifications(): Promise<void>;
  markRead(id: string): Promise<void>;
  markAllRead(): Promise<void>;
  dismissToast(): void;
}

export const hubPath = "/hubs/notifications";
export const toastMs = 6000;
export const urgentGateMs = 60_000;
const manualRetryFloorMs = 2000;

/** The delay before reconnect attempt number `attempts` (0-based): 0, 2, 10, then 30 s. */
export function hubRetryDelay(attempts: number): number {
  if (attempts <= 0) return 0;
  if (attempts === 1) return 2000;
  if (attempts === 2) return 10_000;
  return 30_000;
}

/** The stored session token; else a refreshed one; else the empty string. */
export async function hubAccessToken(): Promise<string> {
  try {
    const token = await hostInvoke("cloud_get_jwt");
    if (typeof token === "string" && token !== "") return token;
  } catch {
    // try a refresh
  }
  try {
    const refreshed: unknown = await hostInvoke("cloud_refresh_jwt", { apiBaseUrl: await cloudBaseUrl() });
    const token = (refreshed as { token?: unknown } | null)?.token;
    if (typeof token === "string") return token;
  } catch {
    // no token to be had
  }
  return "";
}

const hostStates: Record<ConnectionState, SignalrHostState> = {
  connected: "Connected",
  reconnecting: "Reconnecting",
  disconnected: "Disconnected",
};

// Module-wide values of the main window's copy of the script.
let manualStop = false;
let retryTimer: ReturnType<typeof setTimeout> | null = null;
let retryAttempts = 0;
let toastTimer: ReturnType<typeof setTimeout> | null = null;
let identifiedCloudAi: boolean | null = null;
const urgentGate = { lastShownAt: 0, queue: [] as CloudNotification[], timer: null as ReturnType<typeof setTimeout> | null };

function setConnectionState(state: ConnectionState): void {
  if (useNotificationStore.getState().connectionState !== state) useNotificationStore.setState({ connectionState: state });
  hostInvoke("sync_set_signalr_state", { state: hostStates[state] }).catch(() => undefined);
}

function isConnected(): boolean {
  const { connection } = useNotificationStore.getState();
  return connection !== null && connection.state === HubConnectionState.Connected;
}

/** Tells the hub who this desktop is. */
export async function identifyAsDesktop(): Promise<void> {
  try {
    const identity = await hostInvoke("daemon_identity");
    const connection = useNotificationStore.getState().connection;
    if (!connection) throw new Error("no hub connection");
    await connection.invoke("IdentifyAsDesktop", identity);
    identifiedCloudAi = identity.cloudInferenceEnabled;
  } catch (error) {
    console.warn("IdentifyAsDesktop failed:", error);
  }
}

/** The cloud AI flag of the last identification the hub accepted, or null before the first. */
export function identifiedCloudAiFlag(): boolean | null {
  return identifiedCloudAi;
}

/** A settings listener: identifies again when the saved cloud AI flag differs from the last sent. */
export function reidentifyOnCloudAiChange(record: { cloud_inference?: { enabled?: boolean } }): void {
  const enabled = record?.cloud_inference?.enabled !== false;
  if (identifiedCloudAi !== null && enabled !== identifiedCloudAi && isConnected()) void identifyAsDesktop();
}

function showUrgentBatch(batch: CloudNotification[]): void {
  const [first] = batch;
  if (!first) return;
  const title = batch.length > 1 ? `${first.title}  +${batch.length - 1} more urgent` : first.title;
  urgentGate.lastShownAt = Date.now();
  void showDesktopNotification(title, first.body);
}

/** At most one urgent system notification a minute; the ones held meanwhile show together. */
function urgentNotificationGate(notification: CloudNotification): void {
  const now = Date.now();
  if (now - urgentGate.lastShownAt >= urgentGateMs && urgentGate.queue.length === 0) {
    showUrgentBatch([notification]);
    return;
  }
  urgentGate.queue.push(notification);
  if (urgentGate.timer !== null) return;
  urgentGate.timer = setTimeout(
    () => {
      urgentGate.timer = null;
      const batch = urgentGate.queue.splice(0);
      showUrgentBatch(batch);
    },
    Math.max(0, urgentGate.lastShownAt + urgentGateMs - now),
  );
}

function resetUrgentGate(): void {
  if (urgentGate.timer !== null) clearTimeout(urgentGate.timer);
  urgentGate.timer = null;
  urgentGate.queue = [];
  urgentGate.lastShownAt = 0;
}

export function receiveNotification(notification: CloudNotification): void {
  useNotificationStore.setState((s) => ({
    notifications: [notification, ...s.notifications],
    unreadCount: s.unreadCount + 1,
    toast: notification,
  }));
  if (notification?.type === "urgent") {
    urgentNotificationGate(notification);
    hostInvoke("show_urgent_notification", {
      payload: {
        id: notification.id,
        title: notification.title,
        body: notification.body,
        relatedItemId: notification.relatedItemId ?? null,
      },
    }).catch((error: unknown) => console.warn("show_urgent_notification failed:", error));
  } else {
    void showDesktopNotification(notification?.title ?? "", notification?.body ?? "");
  }
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = setTimeout(() => {
    toastTimer = null;
    if (useNotificationStore.getState().toast === notification) useNotificationStore.setState({ toast: null });
  }, toastMs);
}

const ignore = () => undefined;

/** The hub messages and what each becomes. */
function registerHandlers(connection: HubConnection): void {
  connection.on("Notification", receiveNotification);
  connection.on("NewInboxItem", () => {
    hostEmit("signalr:new-inbox-item", null).catch(ignore);
    hostInvoke("notify_channel_data_updated").catch(ignore);
  });
  connection.on("ChannelSyncStarted", (payload: unknown) => {
    hostEmit("signalr:channel-sync-started", payload).catch(ignore);
  });
  connection.on("ChannelSyncCompleted", (payload: { messagesFound?: unknown } | null) => {
    hostEmit("signalr:channel-sync-completed", payload).catch(ignore);
    if (typeof payload?.messagesFound === "number" && payload.messagesFound > 0) {
      hostInvoke("notify_channel_data_updated").catch(ignore);
    }
  });
  connection.on("CalendarUpdated", () => {
    hostEmit("signalr:calendar-updated", null).catch(ignore);
  });
  connection.on("PromptUpdated", (payload: { key?: unknown } | null) => {
    if (typeof payload?.key === "string") hostInvoke("prompt_cache_invalidate", { key: payload.key }).catch(ignore);
  });
  connection.on("DesktopReleasePublished", () => {
    releasePublishedHandler?.();
  });
  connection.on("SubscriptionChanged", () => {
    void useAuthStore.getState().loadUser();
  });
  connection.on("MobileChatQuestion", (payload: unknown) => {
    hostInvoke("daemon_handle_mobile_chat_question", { payload }).catch((error: unknown) =>
      console.warn("daemon_handle_mobile_chat_question dispatch failed:", error),
    );
  });
  connection.on("PairingClaimed", (payload: unknown) => {
    hostInvoke("pairing_handle_claim", { payload }).catch((error: unknown) => {
      console.warn("pairing claim refused:", error);
      hostEmit("pairing:refused", { reason: String(error instanceof Error ? error.message : error) }).catch(ignore);
    });
  });
  connection.on("PairingRevoked", (payload: { deviceId?: unknown } | null) => {
    const deviceId = payload?.deviceId;
    if (typeof deviceId !== "string" || deviceId === "") return;
    hostInvoke("pairing_handle_revoked", { deviceId }).catch((error: unknown) =>
      console.warn("pairing_handle_revoked failed:", error),
    );
  });
  connection.on("AnswerOwnerQuestion", (payload: unknown) => {
    hostInvoke("daemon_handle_proxied_question", { payload }).catch((error: unknown) =>
      console.warn("daemon_handle_proxied_question dispatch failed:", error),
    );
  });
  connection.onreconnecting(() => setConnectionState("reconnecting"));
  connection.onreconnected(() => {
    setConnectionState("connected");
    void identifyAsDesktop();
  });
  connection.onclose(() => {
    if (useNotificationStore.getState().connection === connection) setConnectionState("disconnected");
  });
}

// The update check the hub's release message runs; set by the update store when it comes.
let releasePublishedHandler: (() => void) | null = null;
export function onDesktopReleasePublished(handler: (() => void) | null): void {
  releasePublishedHandler = handler;
}

/** Builds the hub connection: WebSockets only, no negotiation, JSON, reconnecting for ever. */
export function buildHubConnection(url: string): HubConnection {
  return new HubConnectionBuilder()
    .withUrl(url, {
      transport: HttpTransportType.WebSockets,
      skipNegotiation: true,
      accessTokenFactory: hubAccessToken,
    })
    .withHubProtocol(new JsonHubProtocol())
    .withAutomaticReconnect({ nextRetryDelayInMilliseconds: (context) => hubRetryDelay(context.previousRetryCount) })
    .configureLogging(LogLevel.None)
    .build();
}

function cancelManualRetry(): void {
  if (retryTimer !== null) clearTimeout(retryTimer);
  retryTimer = null;
}

async function openConnection(): Promise<void> {
  let connection: HubConnection;
  try {
    connection = buildHubConnection((await cloudBaseUrl()) + hubPath);
  } catch {
    scheduleManualRetry();
    return;
  }
  if (manualStop) return;
  registerHandlers(connection);
  useNotificationStore.setState({ connection });
  try {
    await connection.start();
  } catch {
    if (useNotificationStore.getState().connection !== connection) return;
    setConnectionState("disconnected");
    scheduleManualRetry();
    return;
  }
  if (useNotificationStore.getState().connection !== connection || manualStop) {
    void connection.stop();
    return;
  }
  retryAttempts = 0;
  setConnectionState("connected");
  void identifyAsDesktop();
}

function scheduleManualRetry(): void {
  if (manualStop || retryTimer !== null) return;
  const delay = Math.max(hubRetryDelay(retryAttempts), manualRetryFloorMs);
  retryAttempts++;
  retryTimer = setTimeout(() => {
    retryTimer = null;
    if (!manualStop) useNotificationStore.getState().connect();
  }, delay);
}

// One connection start at a time: a `connect` while the address is still being read is harmless.
let opening = false;

export const useNotificationStore = create<NotificationState>()((set) => ({
  notifications: [],
  unreadCount: 0,
  connection: null,
  connectionState: "disconnected",
  toast: null,

  connect() {
    const { connection } = useNotificationStore.getState();
    if (opening || (connection !== null && connection.state !== HubConnectionState.Disconnected)) return;
    manualStop = false;
    cancelManualRetry();
    opening = true;
    void openConnection().finally(() => {
      opening = false;
    });
  },

  disconnect() {
    manualStop = true;
    retryAttempts = 0;
    cancelManualRetry();
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = null;
    resetUrgentGate();
    const { connection } = useNotificationStore.getState();
    if (connection) {
      void connection.stop().finally(() => {
        hostInvoke("sync_set_signalr_state", { state: "Disconnected" }).catch(ignore);
      });
    }
    set({ connection: null, connectionState: "disconnected", toast: null, notifications: [], unreadCount: 0 });
  },

  async loadNotifications() {
    try {
      const reply = await cloudGet<{ items?: CloudNotification[]; unreadCount?: number }>("/api/notification");
      set({ notifications: reply?.items ?? [], unreadCount: reply?.unreadCount ?? 0 });
    } catch {
      // keep the previous list
    }
  },

  async markRead(id) {
    try {
      await cloudPost(`/api/notification/${encodeURIComponent(id)}/read`);
      set((s) => ({
        notifications: s.notifications.map((n) => (n.id === id ? { ...n, read: true } : n)),
        unreadCount: Math.max(0, s.unreadCount - 1),
      }));
    } catch {
      // keep the previous list
    }
  },

  async markAllRead() {
    try {
      await cloudPost("/api/notification/read-all");
      set((s) => ({ notifications: s.notifications.map((n) => ({ ...n, read: true })), unreadCount: 0 }));
    } catch {
      // keep the previous list
    }
  },

  dismissToast() {
    if (toastTimer !== null) clearTimeout(toastTimer);
    toastTimer = null;
    set({ toast: null });
  },
}));

// The program's phone traffic, forwarded to the hub.

interface ChunkEvent {
  correlationId?: unknown;
  [field: string]: unknown;
}

let chunkTail: Promise<void> = Promise.resolve();

async function forwardChunk(chunk: ChunkEvent): Promise<void> {
  const abort = () =>
    hostInvoke("daemon_abort_mobile_chat", { correlationId: chunk?.correlationId }).then(ignore, ignore);
  const connection = useNotificationStore.getState().connection;
  if (!connection || connection.state !== HubConnectionState.Connected) return abort();
  let result: unknown;
  try {
    result = await connection.invoke("StreamMobileChatChunk", chunk);
  } catch (error) {
    console.warn("StreamMobileChatChunk failed:", error);
    return abort();
  }
  if (result !== "ok") return abort();
}

/** Queues a chunk behind every chunk before it; resolves when this one is done. */
export function queueChunk(chunk: ChunkEvent): Promise<void> {
  const next = chunkTail.then(() => forwardChunk(chunk));
  chunkTail = next.catch(ignore);
  return next;
}

/** Hands a push to the hub and its answer back to the program. */
export async function forwardPush(event: { eventId?: unknown; [field: string]: unknown }): Promise<void> {
  let answer = "no_mobile_online";
  const connection = useNotificationStore.getState().connection;
  if (connection && connection.state === HubConnectionState.Connected) {
    try {
      answer = String(await connection.invoke("PushToMobile", event));
    } catch (error) {
      console.warn("PushToMobile failed:", error);
    }
  }
  await hostInvoke("daemon_mobile_push_result", { eventId: event?.eventId, serverResult: answer }).catch(ignore);
}

/**
 * The two forwarding subscriptions, set up as the page loads in every window (the program
 * sends both events to the main window only). Resolves to their remover.
 */
export async function subscribePhoneForwarding(): Promise<() => void> {
  const offChunk = await hostListen<ChunkEvent>("mobile-chat:chunk", (chunk) => void queueChunk(chunk));
  let offPush: () => void;
  try {
    offPush = await hostListen<{ eventId?: unknown }>("mobile-push:event", (event) => void forwardPush(event));
  } catch (error) {
    offChunk();
    throw error;
  }
  return () => {
    offChunk();
    offPush();
  };
}

/** Forgets the module's values (tests). */
export function resetNotificationStoreForTests(): void {
  const { connection } = useNotificationStore.getState();
  if (connection) void connection.stop();
  manualStop = false;
  cancelManualRetry();
  retryAttempts = 0;
  if (toastTimer !== null) clearTimeout(toastTimer);
  toastTimer = null;
  identifiedCloudAi = null;
  resetUrgentGate();
  chunkTail = Promise.resolve();
  opening = false;
  useNotificationStore.setState({
    notifications: [],
    unreadCount: 0,
    connection: null,
    connectionState: "disconnected",
    toast: null,
  });
}
