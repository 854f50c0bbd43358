// The activity snapshot, the usage meter and the classifying flag.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudClientForTests } from "../cloud/client";
import { setHostTransport } from "../host/bridge";
import { FakeHost, hostFailure } from "../test/fakeHost";
import { httpHost, type Responder } from "../test/httpFacility";
import { useActivityStore } from "./activityStore";
import { installAppEffects } from "./appEffects";
import { mirrorClassifying, useClassifyingStore, windowTitle } from "./classifyingStore";
import { resetSettingsForTests, updateConfig } from "./settings";
import { useUsageStore } from "./usageStore";

function setup(respond: Responder, cloudAi = true) {
  const fake = httpHost(respond, new FakeHost());
  fake.host
    .on("config_load", () => ({ cloud_inference: { enabled: cloudAi, api_base_url: "https://api.vantlecor.app" } }))
    .on("config_update", () => ({ cloud_inference: { enabled: cloudAi, api_base_url: "https://api.vantlecor.app" } }))
    .on("cloud_get_jwt", () => "T1")
    .on("update_current_version", () => "1.9.6")
    .on("recording_status", () => ({ recording: false }))
    .on("document_indexer_stats", () => ({ document_count: 4 }))
    .on("set_tray_channel_error", () => null)
    .on("set_tray_classifying", () => null)
    .on("plugin:window|set_title", () => null)
    .on("app_dev_marker", () => null)
    .on("plugin:event|listen", () => 1);
  setHostTransport(fake.host);
  return fake;
}

const snapshot = (needsReconnect: boolean) =>
  JSON.stringify({
    channelStatuses: [
      { id: "a", name: "Mail", isConnected: true, needsReconnect: false },
      { id: "b", name: "Chat", isConnected: false, needsReconnect },
    ],
  });

beforeEach(() => {
  resetCloudClientForTests();
  resetSettingsForTests();
  useActivityStore.getState().resetForAccountSwitch();
  useUsageStore.getState().reset();
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("activity", () => {
  it("reports channel trouble to the tray; a failed snapshot keeps the old one", async () => {
    let reply = { status: 200, body: snapshot(true) };
    const { host } = setup(() => reply);
    await useActivityStore.getState().refresh();
    expect(host.callsOf("set_tray_channel_error")).toEqual([{ error: true }]);
    expect(useActivityStore.getState()).toMatchObject({
      recordingStatus: { recording: false },
      indexerStats: { document_count: 4 },
      lastError: null,
    });
    const kept = useActivityStore.getState().snapshot;
    reply = { status: 503, body: "" };
    await useActivityStore.getState().refresh();
    expect(useActivityStore.getState().snapshot).toBe(kept);
    expect(useActivityStore.getState().lastError).toBe("API 503");
    reply = { status: 200, body: snapshot(false) };
    await useActivityStore.getState().refresh();
    expect(host.callsOf("set_tray_channel_error")).toEqual([{ error: true }, { error: false }]);
    expect(useActivityStore.getState().lastError).toBeNull();
  });

  it("polls every 30 s, and every settings save refreshes", async () => {
    vi.useFakeTimers();
    const { requests } = setup(() => ({ status: 200, body: snapshot(false) }));
    const snapshots = () => requests.filter((r) => r.url.endsWith("/api/activity/snapshot")).length;
    const stop = useActivityStore.getState().startPolling();
    await vi.advanceTimersByTimeAsync(0);
    expect(snapshots()).toBe(1);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(snapshots()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(snapshots()).toBe(2);
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(snapshots()).toBe(2);

    const remove = installAppEffects();
    await updateConfig({ theme: "dark" });
    await vi.advanceTimersByTimeAsync(0);
    expect(snapshots()).toBe(3);
    remove();
  });
});

describe("usage", () => {
  const cases: { name: string; body: unknown; cloudAi?: boolean; usage: unknown }[] = [
    {
      name: "numeric counts are kept",
      body: { currentCount: 3, limit: 10, period: "month", unlimited: false, metric: "AiCredits", creditsRemaining: 7 },
      usage: { currentCount: 3, limit: 10, credits: true, creditsRemaining: 7 },
    },
    { name: "a count given as text is dropped", body: { currentCount: "3", limit: 10 }, usage: null },
    { name: "no limit is dropped", body: { currentCount: 3 }, usage: null },
    { name: "cloud features off clear it", body: { currentCount: 3, limit: 10 }, cloudAi: false, usage: null },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      useUsageStore.setState({ usage: { currentCount: 1, limit: 1, credits: false } });
      setup(() => ({ status: 200, body: JSON.stringify(c.body) }), c.cloudAi ?? true);
      await useUsageStore.getState().fetchUsage();
      const usage = useUsageStore.getState().usage;
      if (c.usage === null) expect(usage).toBeNull();
      else expect(usage).toMatchObject(c.usage as object);
    });
  }

  it("marks the limit reached only on a known, limited meter", () => {
    useUsageStore.setState({ usage: { currentCount: 3, limit: 10, credits: true, creditsRemaining: 7 } });
    useUsageStore.getState().markLimitReached();
    expect(useUsageStore.getState().usage).toMatchObject({ currentCount: 10, creditsRemaining: 0 });
    useUsageStore.setState({ usage: { currentCount: 3, limit: 10, unlimited: true, credits: false } });
    useUsageStore.getState().markLimitReached();
    expect(useUsageStore.getState().usage?.currentCount).toBe(3);
  });
});

describe("classifying", () => {
  it("mirrors the flag to the tray and the title", async () => {
    const { host } = setup(() => ({ status: 200, body: "{}" }));
    const stop = mirrorClassifying();
    useClassifyingStore.getState().setClassifying(true);
    await vi.waitFor(() => expect(host.callsOf("plugin:window|set_title")).toHaveLength(1));
    useClassifyingStore.getState().setClassifying(true);
    useClassifyingStore.getState().setClassifying(false);
    await vi.waitFor(() => expect(host.callsOf("plugin:window|set_title")).toHaveLength(2));
    expect(host.callsOf("set_tray_classifying")).toEqual([{ classifying: true }, { classifying: false }]);
    expect(host.callsOf("plugin:window|set_title")).toEqual([{ value: "Vantlecor · checking…" }, { value: "Vantlecor" }]);
    stop();
    // A development build puts its marker in front.
    expect(windowTitle(true, "DEV")).toBe("DEV · Vantlecor · checking…");
    expect(windowTitle(false, "DEV")).toBe("DEV · Vantlecor");
  });

  it("logs a failed tray report and a failed title", async () => {
    const { host } = setup(() => ({ status: 200, body: "{}" }));
    host.on("set_tray_classifying", () => hostFailure("no tray")).on("plugin:window|set_title", () => hostFailure("gone"));
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const stop = mirrorClassifying();
    useClassifyingStore.getState().setClassifying(false === useClassifyingStore.getState().classifying);
    await vi.waitFor(() => expect(warn.mock.calls.map((c): unknown => c[0])).toEqual(["set_tray_classifying failed:", "setTitle failed:"]));
    stop();
  });
});
