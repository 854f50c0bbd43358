import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../host/bridge";
import type { SettingsRecord } from "../host/commands";
import { FakeHost, hostFailure } from "../test/fakeHost";
import {
  CloudFeaturesDisabledError,
  cloudFeaturesEnabled,
  configPatch,
  loadConfig,
  onConfigSaved,
  requireCloudFeatures,
  resetSettingsForTests,
  saveConfig,
  updateConfig,
} from "./settings";

type Json = Record<string, unknown>;

/** A program whose record other windows may change, answering patches after `delays`. */
function settingsHost(initial: Json) {
  const record: Json = structuredClone(initial);
  const host = new FakeHost()
    .on("config_load", () => structuredClone(record))
    .on("config_update", async (args) => {
      await Promise.resolve();
      const merge = (target: Json, patch: Json) => {
        for (const [k, v] of Object.entries(patch)) {
          if (v && typeof v === "object" && !Array.isArray(v) && target[k] && typeof target[k] === "object") {
            merge(target[k] as Json, v as Json);
          } else target[k] = v;
        }
      };
      merge(record, args.patch as Json);
      return structuredClone(record);
    });
  setHostTransport(host);
  return { host, change: (f: (r: Json) => void) => f(record), current: () => record };
}

const base = {
  close_to_tray: true,
  theme: "light",
  cloud_inference: { enabled: true, api_base_url: "https://api.vantlecor.app" },
  watched_folders: ["/a"],
};

beforeEach(() => resetSettingsForTests());
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("settings saves", () => {
  it("computes merge patches of only what differs", () => {
    const cases: { to: Json; patch: Json }[] = [
      { to: base, patch: {} },
      { to: { ...base, theme: "dark" }, patch: { theme: "dark" } },
      {
        to: { ...base, cloud_inference: { ...base.cloud_inference, enabled: false } },
        patch: { cloud_inference: { enabled: false } },
      },
      { to: { ...base, watched_folders: ["/a", "/b"] }, patch: { watched_folders: ["/a", "/b"] } },
      { to: { ...base, theme: null }, patch: { theme: null } },
      { to: { close_to_tray: true, cloud_inference: base.cloud_inference, watched_folders: ["/a"] }, patch: {} },
    ];
    for (const c of cases) expect(configPatch(base, c.to)).toEqual(c.patch);
  });

  it("sends each save's own change, one at a time in call order, and keeps others' changes", async () => {
    const { host, change, current } = settingsHost(base);
    const loaded = (await loadConfig()) as unknown as Json;
    // Meanwhile the program turns closing to the tray off.
    change((r) => (r.close_to_tray = false));
    const first = saveConfig({ ...loaded, theme: "dark" } as unknown as SettingsRecord);
    const second = saveConfig({ ...loaded, theme: "dark", watched_folders: ["/a", "/b"] } as unknown as SettingsRecord);
    await Promise.all([first, second]);
    expect(host.callsOf("config_update")).toEqual([
      { patch: { theme: "dark" } },
      { patch: { watched_folders: ["/a", "/b"] } },
    ]);
    expect(current().close_to_tray).toBe(false);
  });

  it("tells listeners the committed record in order, past one that throws", async () => {
    const { change } = settingsHost(base);
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const heard: string[] = [];
    onConfigSaved((r) => heard.push(`a:${String(r.close_to_tray)}`));
    onConfigSaved(() => {
      throw new Error("boom");
    });
    const remove = onConfigSaved(() => heard.push("c"));
    await loadConfig();
    change((r) => (r.close_to_tray = false));
    await updateConfig({ theme: "dark" });
    remove();
    await updateConfig({ theme: "light" });
    expect(heard).toEqual(["a:false", "c", "a:false"]);
    expect(errors.mock.calls[0][0]).toBe("config-saved listener threw:");
  });

  it("reuses the cloud features answer for 1.5 s; a failed read counts as on and is not reused", async () => {
    vi.useFakeTimers();
    const { host, change } = settingsHost(base);
    change((r) => ((r.cloud_inference as Json).enabled = false));
    await expect(cloudFeaturesEnabled()).resolves.toBe(false);
    change((r) => ((r.cloud_inference as Json).enabled = true));
    vi.advanceTimersByTime(1499);
    await expect(cloudFeaturesEnabled()).resolves.toBe(false);
    vi.advanceTimersByTime(1);
    await expect(cloudFeaturesEnabled()).resolves.toBe(true);
    expect(host.callsOf("config_load")).toHaveLength(2);
    // A change of the settings drops the kept answer.
    await updateConfig({ cloud_inference: { enabled: false } });
    await expect(cloudFeaturesEnabled()).resolves.toBe(false);

    resetSettingsForTests();
    let fail = true;
    host.on("config_load", () => (fail ? hostFailure("not signed in") : { cloud_inference: { enabled: false } }));
    await expect(cloudFeaturesEnabled()).resolves.toBe(true);
    fail = false;
    await expect(cloudFeaturesEnabled()).resolves.toBe(false);
    await expect(requireCloudFeatures("Web search")).rejects.toThrow(
      new CloudFeaturesDisabledError("Web search"),
    );
    await expect(requireCloudFeatures("Web search")).rejects.toThrow("Web search requires Cloud features (Settings → AI).");
  });
});
