// The local model download, onboarding and suggestions stores.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudClientForTests } from "../cloud/client";
import { setHostTransport } from "../host/bridge";
import { FakeHost, hostFailure } from "../test/fakeHost";
import { httpHost, type Responder } from "../test/httpFacility";
import { useLocalModelDownloadStore } from "./localModelDownloadStore";
import { defaultProfile, useOnboardingStore } from "./onboardingStore";
import { isSpeechModel, useSpeechProvisioningStore } from "./speechProvisioningStore";
import { useSuggestionsStore } from "./suggestionsStore";

function setup(respond: Responder = () => ({ status: 200, body: "{}" })) {
  const fake = httpHost(respond, new FakeHost());
  fake.host
    .on("config_load", () => ({ cloud_inference: { enabled: true, api_base_url: "https://api.vantlecor.app" } }))
    .on("cloud_get_jwt", () => "T1")
    .on("update_current_version", () => "1.9.6");
  setHostTransport(fake.host);
  return fake;
}

beforeEach(() => {
  resetCloudClientForTests();
  useLocalModelDownloadStore.getState().resetForAccountSwitch();
  useOnboardingStore.getState().resetForAccountSwitch();
});
afterEach(() => vi.restoreAllMocks());

describe("local model download", () => {
  it("ends at once for no model, and never asks twice for the tier already downloading", async () => {
    const { host } = setup();
    let finish: (value: unknown) => void = () => undefined;
    host.on("download_models", () => new Promise((resolve) => (finish = resolve)));
    await useLocalModelDownloadStore.getState().startDownload("none");
    expect(useLocalModelDownloadStore.getState()).toMatchObject({ done: true, successDismissed: true, downloading: false });
    expect(host.callsOf("download_models")).toHaveLength(0);

    const first = useLocalModelDownloadStore.getState().startDownload("small");
    await useLocalModelDownloadStore.getState().startDownload("small");
    expect(host.callsOf("download_models")).toEqual([{ tier: "small" }]);
    useLocalModelDownloadStore.getState().applyProgress({ model_name: "m", percent: 100, done: true });
    finish(null);
    await first;
    expect(useLocalModelDownloadStore.getState()).toMatchObject({ downloading: false, done: true, error: null });
  });

  const failures: { name: string; error: unknown; text: string }[] = [
    { name: "the host's sentence, trimmed", error: hostFailure("  Disk full.  "), text: "Disk full." },
    {
      name: "a blank answer: the fallback",
      error: hostFailure("   "),
      text: "The download didn't finish. Check your internet connection and try again.",
    },
  ];
  for (const f of failures) {
    it(`a failed download shows ${f.name}`, async () => {
      const { host } = setup();
      host.on("download_models", () => f.error);
      await useLocalModelDownloadStore.getState().startDownload("large");
      expect(useLocalModelDownloadStore.getState()).toMatchObject({ downloading: false, error: f.text });
    });
  }
});

describe("onboarding", () => {
  it("gives a stored profile without a time zone the system's, keeping its other fields", async () => {
    const { host } = setup();
    host.on("identity_profile_load", () =>
      JSON.stringify({ basics: { name: "Ann" }, priorities: ["ship"], workingHours: { start: "08:00", timezone: "" } }),
    );
    await useOnboardingStore.getState().loadProfile();
    const profile = useOnboardingStore.getState().profile;
    expect(profile.basics).toEqual({ name: "Ann", role: "", company: "" });
    expect(profile.priorities).toEqual(["ship"]);
    expect(profile.workingHours).toEqual({
      start: "08:00",
      end: "17:00",
      timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    });

    host.on("identity_profile_load", () => hostFailure("vault locked"));
    await useOnboardingStore.getState().loadProfile();
    expect(useOnboardingStore.getState().profile).toEqual(defaultProfile());
  });

  it("saves locally first, then to the cloud, whose failure is ignored", async () => {
    const { host, requests } = setup(() => ({ status: 500, body: "" }));
    host.on("identity_profile_save", () => null);
    useOnboardingStore.getState().updateProfile({ priorities: ["a", "b", "c"] });
    await useOnboardingStore.getState().saveProfile();
    const saved = JSON.parse(host.callsOf("identity_profile_save")[0].profileJson as string) as { priorities: string[] };
    expect(saved.priorities).toEqual(["a", "b", "c"]);
    expect(requests.map((r) => [r.method, new URL(r.url).pathname])).toEqual([["PUT", "/api/onboarding/profile"]]);

    host.on("identity_profile_save", () => hostFailure("disk full"));
    await expect(useOnboardingStore.getState().saveProfile()).rejects.toThrow("disk full");
    expect(requests).toHaveLength(1);
  });
});

describe("suggestions", () => {
  it("dismisses the entries of one detector and instance", () => {
    useSuggestionsStore.setState({
      suggestions: [
        { detectorId: "d1", instanceKey: "a" },
        { detectorId: "d1", instanceKey: "b" },
        { detectorId: "d2", instanceKey: "a" },
      ],
    });
    useSuggestionsStore.getState().dismiss("d1", "a");
    expect(useSuggestionsStore.getState().suggestions).toEqual([
      { detectorId: "d1", instanceKey: "b" },
      { detectorId: "d2", instanceKey: "a" },
    ]);
  });
});

describe("speech provisioning", () => {
  it("keeps a progress error until settled, and routes only the speech models here", () => {
    const store = useSpeechProvisioningStore.getState();
    store.markProvisioning();
    store.applyProgress({ model_name: "Whisper base", percent: 10, error: "disk full" });
    store.applyProgress({ model_name: "Whisper base", percent: 20 });
    expect(useSpeechProvisioningStore.getState()).toMatchObject({ provisioning: true, error: "disk full" });
    store.settle(true, null);
    expect(useSpeechProvisioningStore.getState()).toMatchObject({ provisioning: false, ready: true, error: null });
    expect(["Whisper small", "Silero VAD", "Silero VAD v5", "Qwen 3B", undefined].map(isSpeechModel)).toEqual([
      true,
      true,
      false,
      false,
      false,
    ]);
  });
});
