// The hub connection with the real protocol client against the fake cloud's hub.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { FakeCloud } from "../../../tests/support/fake-cloud/cloud.mjs";
import { hostFailure } from "../test/fakeHost";
import { startCloudPage, type fakeCloudHost } from "../test/fakeCloudHost";
import { queueChunk, forwardPush, resetNotificationStoreForTests, useNotificationStore } from "./notificationStore";
import { installAppEffects } from "./appEffects";
import { onConfigSaved, saveConfig, loadConfig } from "./settings";
import { resetUpdateStoreForTests, useUpdateStore } from "./updateStore";
import { identifiedCloudAiFlag, onDesktopReleasePublished, reidentifyOnCloudAiChange } from "./notificationStore";

let cloud: FakeCloud;
let fake: ReturnType<typeof fakeCloudHost>;

// Captured before any test fakes the timers: real waits for the sockets.
const realSetTimeout = globalThis.setTimeout;
const realSleep = (ms: number) => new Promise<void>((resolve) => realSetTimeout(resolve, ms));

async function until<T>(what: string, probe: () => T | undefined | false, ms = 5000): Promise<T> {
  const end = Date.now() + ms;
  for (;;) {
    const value = probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await realSleep(10);
  }
}

function invocations(target: string) {
  return cloud.state.hub.invocations.filter((i) => i.target === target);
}

beforeEach(async () => {
  ({ cloud, fake } = await startCloudPage());
});

afterEach(async () => {
  useNotificationStore.getState().disconnect();
  resetNotificationStoreForTests();
  vi.useRealTimers();
  vi.restoreAllMocks();
  await cloud.close();
});

describe("hub connection", () => {
  it("opens one connection for two connects, mirrors its state and identifies the desktop", async () => {
    useNotificationStore.getState().connect();
    useNotificationStore.getState().connect();
    await until("connected", () => useNotificationStore.getState().connectionState === "connected");
    await until("identified", () => invocations("IdentifyAsDesktop").length === 1);
    expect(cloud.state.hub.handshakes).toHaveLength(1);
    expect(invocations("IdentifyAsDesktop")[0].arguments).toEqual([
      {
        clientVersion: "1.9.6",
        deviceId: "0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000",
        capabilities: ["agent-loop-v1", "mobile-chat-v1"],
        cloudInferenceEnabled: true,
      },
    ]);
    expect(fake.host.callsOf("sync_set_signalr_state")).toEqual([{ state: "Connected" }]);

    useNotificationStore.getState().disconnect();
    await until("stopped", () => fake.host.callsOf("sync_set_signalr_state").length === 2);
    expect(fake.host.callsOf("sync_set_signalr_state")[1]).toEqual({ state: "Disconnected" });
  });

  it("a release announced by the hub runs the update check at once, even right after another", async () => {
    fake.host.on("update_check", () => ({ available: false, version: null, notes: null, pub_date: null }));
    const remove = installAppEffects();
    try {
      await useUpdateStore.getState().maybeAutoCheck();
      expect(fake.host.callsOf("update_check")).toHaveLength(1);
      useNotificationStore.getState().connect();
      await until("connected", () => useNotificationStore.getState().connectionState === "connected");
      cloud.hubSend("DesktopReleasePublished", [{ version: "1.10.0" }]);
      await until("checked again", () => fake.host.callsOf("update_check").length === 2);
    } finally {
      remove();
      resetUpdateStoreForTests();
    }
  });

  it("identifies again when cloud AI flips, and for no other save", async () => {
    onConfigSaved(reidentifyOnCloudAiChange);
    useNotificationStore.getState().connect();
    await until("identified", () => identifiedCloudAiFlag() === true);
    const record = await loadConfig();
    await saveConfig({ ...record, polling_interval_seconds: 60 });
    await saveConfig({ ...record, cloud_inference: { ...record.cloud_inference, enabled: false } });
    await until("identified again", () => invocations("IdentifyAsDesktop").length === 2);
    expect(invocations("IdentifyAsDesktop")[1].arguments[0]).toMatchObject({ cloudInferenceEnabled: false });
    await saveConfig({ ...record, cloud_inference: { ...record.cloud_inference, enabled: false }, theme: "dark" });
    await realSleep(100);
    expect(invocations("IdentifyAsDesktop")).toHaveLength(2);
  });

  it("turns each hub message into its commands and events", async () => {
    let releaseChecks = 0;
    onDesktopReleasePublished(() => releaseChecks++);
    fake.host.on("pairing_handle_claim", () => null);
    useNotificationStore.getState().connect();
    await until("connected", () => useNotificationStore.getState().connectionState === "connected");
    const send = (target: string, payload: unknown) => cloud.hubSend(target, payload === undefined ? [] : [payload]);
    send("NewInboxItem", undefined);
    send("ChannelSyncStarted", { channel: "gmail" });
    send("ChannelSyncCompleted", { messagesFound: 0 });
    send("ChannelSyncCompleted", { messagesFound: 3 });
    send("CalendarUpdated", undefined);
    send("PromptUpdated", { key: "brief" });
    send("PromptUpdated", {});
    send("MobileChatQuestion", { correlationId: "c1", question: "hi" });
    send("PairingRevoked", {});
    send("PairingRevoked", { deviceId: "phone-1" });
    send("AnswerOwnerQuestion", { questionId: "q1" });
    send("PairingClaimed", { sessionId: "s1" });
    send("SubscriptionChanged", { plan: "pro" });
    send("DesktopReleasePublished", { version: "2.0.0" });
    await until("all handled", () => fake.host.callsOf("daemon_handle_proxied_question").length === 1);
    await until("the release check", () => releaseChecks === 1);
    await until("the account reloaded", () => cloud.state.requests.some((r) => r.path === "/api/auth/me"));
    expect(fake.events).toEqual([
      { event: "signalr:new-inbox-item", payload: null },
      { event: "signalr:channel-sync-started", payload: { channel: "gmail" } },
      { event: "signalr:channel-sync-completed", payload: { messagesFound: 0 } },
      { event: "signalr:channel-sync-completed", payload: { messagesFound: 3 } },
      { event: "signalr:calendar-updated", payload: null },
    ]);
    // One for the inbox item, one for the sync that found messages.
    expect(fake.host.callsOf("notify_channel_data_updated")).toHaveLength(2);
    expect(fake.host.callsOf("prompt_cache_invalidate")).toEqual([{ key: "brief" }]);
    expect(fake.host.callsOf("daemon_handle_mobile_chat_question")).toEqual([
      { payload: { correlationId: "c1", question: "hi" } },
    ]);
    expect(fake.host.callsOf("pairing_handle_revoked")).toEqual([{ deviceId: "phone-1" }]);
    expect(fake.host.callsOf("daemon_handle_proxied_question")).toEqual([{ payload: { questionId: "q1" } }]);
    expect(fake.host.callsOf("pairing_handle_claim")).toEqual([{ payload: { sessionId: "s1" } }]);
    onDesktopReleasePublished(null);
  });

  it("announces a refused pairing claim to the windows", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    fake.host.on("pairing_handle_claim", () => hostFailure("claim expired"));
    useNotificationStore.getState().connect();
    await until("connected", () => useNotificationStore.getState().connectionState === "connected");
    cloud.hubSend("PairingClaimed", [{ sessionId: "s1" }]);
    await until("refused", () => fake.events.find((e) => e.event === "pairing:refused"));
    expect(fake.host.callsOf("pairing_handle_claim")).toEqual([{ payload: { sessionId: "s1" } }]);
    expect(fake.events.find((e) => e.event === "pairing:refused")?.payload).toEqual({ reason: "claim expired" });
  });

  it("keeps notifications newest first with the unread count", async () => {
    useNotificationStore.getState().connect();
    await until("connected", () => useNotificationStore.getState().connectionState === "connected");
    cloud.hubSend("Notification", [{ id: "n1", title: "One", body: "b1", type: "info", read: false, createdAt: "" }]);
    cloud.hubSend("Notification", [{ id: "n2", title: "Two", body: "b2", type: "info", read: false, createdAt: "" }]);
    await until("received", () => useNotificationStore.getState().notifications.length === 2);
    const state = useNotificationStore.getState();
    expect(state.notifications.map((n) => n.id)).toEqual(["n2", "n1"]);
    expect(state.unreadCount).toBe(2);
    expect(state.toast?.id).toBe("n2");
    expect(fake.host.callsOf("plugin:notification|notify")).toHaveLength(2);
  });

  it("forwards chunks strictly in order and aborts the turn on an answer other than ok", async () => {
    useNotificationStore.getState().connect();
    await until("connected", () => useNotificationStore.getState().connectionState === "connected");
    cloud.state.hub.answers.StreamMobileChatChunk = ["ok", "ok", "busy", "ok"];
    const done = [1, 2, 3, 4].map((seq) => queueChunk({ correlationId: `c${seq === 3 ? 3 : 1}`, seq }));
    await Promise.all(done);
    expect(invocations("StreamMobileChatChunk").map((i) => (i.arguments[0] as { seq: number }).seq)).toEqual([1, 2, 3, 4]);
    expect(fake.host.callsOf("daemon_abort_mobile_chat")).toEqual([{ correlationId: "c3" }]);
  });

  it("aborts chunks and answers pushes with no_mobile_online while disconnected", async () => {
    await queueChunk({ correlationId: "c9", seq: 1 });
    expect(fake.host.callsOf("daemon_abort_mobile_chat")).toEqual([{ correlationId: "c9" }]);
    await forwardPush({ eventId: "e1" });
    expect(fake.host.callsOf("daemon_mobile_push_result")).toEqual([{ eventId: "e1", serverResult: "no_mobile_online" }]);

    useNotificationStore.getState().connect();
    await until("connected", () => useNotificationStore.getState().connectionState === "connected");
    await forwardPush({ eventId: "e2" });
    expect(fake.host.callsOf("daemon_mobile_push_result")[1]).toEqual({ eventId: "e2", serverResult: "delivered" });
    expect(invocations("PushToMobile")[0].arguments).toEqual([{ eventId: "e2" }]);
  });
});

describe("hub retry schedules", () => {
  // Small virtual steps, and between them enough turns of the real event loop for the sockets'
  // work to land (loopback data is there on the next poll): virtual time never runs ahead of
  // the sockets, however loaded the machine.
  const stepMs = 100;
  const immediate = (globalThis as unknown as { setImmediate: (callback: () => void) => void }).setImmediate;
  async function loopTurns(n: number) {
    for (let i = 0; i < n; i++) await new Promise<void>((resolve) => immediate(resolve));
  }

  /** Runs `totalMs` of virtual time in small steps, letting the sockets work between them. */
  async function runVirtual(totalMs: number) {
    for (let t = 0; t < totalMs; t += stepMs) {
      await vi.advanceTimersByTimeAsync(stepMs);
      await loopTurns(20);
    }
  }
  /** The gaps between `times`, each checked against its expected seconds within a few steps. */
  function expectGaps(times: number[], seconds: number[]) {
    const gaps = times.slice(1).map((t, i) => t - times[i]);
    expect(gaps).toHaveLength(seconds.length);
    gaps.forEach((gap, i) => expect(Math.abs(gap - seconds[i] * 1000), `gap ${i}: ${gap} ms`).toBeLessThanOrEqual(600));
  }

  it("retries a failed start after 2, 2, 10, 30 and 30 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    cloud.state.hub.refuseHandshakes = -1;
    useNotificationStore.getState().connect();
    await runVirtual(76_000);
    const attempts = cloud.state.hub.handshakes.map((h) => h.at);
    expectGaps(attempts.slice(0, 6), [2, 2, 10, 30, 30]);
    expect(useNotificationStore.getState().connectionState).toBe("disconnected");

    // A disconnect ends the retries for good.
    useNotificationStore.getState().disconnect();
    const before = cloud.state.hub.handshakes.length;
    await runVirtual(40_000);
    expect(cloud.state.hub.handshakes.length).toBe(before);
  }, 120_000);

  it("reconnects a dropped connection at once, then after 2, 10 and 30 s", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval", "Date"] });
    useNotificationStore.getState().connect();
    for (let i = 0; i < 100 && useNotificationStore.getState().connectionState !== "connected"; i++) await runVirtual(stepMs);
    expect(useNotificationStore.getState().connectionState).toBe("connected");
    cloud.state.hub.refuseHandshakes = 4;
    // Timed from the moment the client noticed the drop.
    let droppedAt = 0;
    const stop = useNotificationStore.subscribe((state) => {
      if (state.connectionState === "reconnecting" && droppedAt === 0) droppedAt = Date.now();
    });
    cloud.dropHub();
    await runVirtual(76_000);
    const attempts = cloud.state.hub.handshakes.slice(1);
    expect(attempts.map((h) => h.accepted)).toEqual([false, false, false, false, true]);
    stop();
    expectGaps([droppedAt, ...attempts.map((h) => h.at)], [0, 2, 10, 30, 30]);
    expect(useNotificationStore.getState().connectionState).toBe("connected");
    const states = fake.host.callsOf("sync_set_signalr_state").map((c) => c.state);
    expect(states).toEqual(["Connected", "Reconnecting", "Connected"]);
    // Identified after the start and again after the reconnect.
    await until("identified again", () => invocations("IdentifyAsDesktop").length === 2);
  }, 120_000);
});
