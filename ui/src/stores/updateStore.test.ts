// The update store over a faked program: every phase and sentence from the program's answers,
// and the automatic-check rule on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../host/bridge";
import { FakeHost, hostFailure } from "../test/fakeHost";
import { resetSettingsForTests } from "./settings";
import { autoCheckIntervalMs, friendlyUpdateError, resetUpdateStoreForTests, useUpdateStore } from "./updateStore";

function host(settings: Record<string, unknown> | "fails" = { auto_check_updates: true }) {
  const fake = new FakeHost()
    .on("config_load", () => (settings === "fails" ? hostFailure("vault is not mounted") : settings))
    .on("update_current_version", () => "1.9.6")
    .on("plugin:event|listen", () => 1)
    .on("plugin:event|unlisten", () => null);
  setHostTransport(fake);
  return fake;
}

const available = { available: true, version: "1.10.0", notes: "Faster search.", pub_date: "2025-01-02T04:05:03Z" };
const none = { available: false, version: null, notes: null, pub_date: null };

beforeEach(() => {
  resetSettingsForTests();
  resetUpdateStoreForTests();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("friendly update errors", () => {
  it.each([
    ["signature: signature verification failed", "This update failed its security check — the download didn't match its signature. This is a problem on our end, not your device; it'll be fixed in a re-release. No action needed."],
    ["download: Signature mismatch", "This update failed its security check — the download didn't match its signature. This is a problem on our end, not your device; it'll be fixed in a re-release. No action needed."],
    ["download: request or response body error for url (x)", "The download was interrupted. Check your internet connection and try again."],
    ["download: error sending request: connection reset", "The download was interrupted. Check your internet connection and try again."],
    ["check: error sending request for url (https://vantlecor.app/desktop/latest.json)", "Could not reach the update server. Check your internet connection and try again."],
    ["check: operation timed out", "Could not reach the update server. Check your internet connection and try again."],
    ["No update available.", "You're already on the latest version."],
    ["download: the artefact answered HTTP 404 Not Found", "The download could not be completed. Please try again later."],
    ["install: this copy is not a self-updating image; install 1.10.0 through the package it came from", "The update downloaded but could not be installed. Please try again later."],
    ["updater: no update signing key is configured", "Something went wrong while checking for updates. Please try again later."],
    ["check: the update manifest answered HTTP 500", "Something went wrong while checking for updates. Please try again later."],
  ])("%s", (raw, sentence) => {
    expect(friendlyUpdateError(raw)).toBe(sentence);
  });
});

describe("phases", () => {
  it("loads the version and checks: available, up to date, or an error with its raw text", async () => {
    const fake = host();
    const store = useUpdateStore.getState();
    await store.loadCurrentVersion();
    expect(useUpdateStore.getState().currentVersion).toBe("1.9.6");

    fake.on("update_check", () => available);
    const checking = store.checkForUpdate();
    expect(useUpdateStore.getState().phase).toBe("checking");
    await checking;
    expect(useUpdateStore.getState()).toMatchObject({ phase: "available", latestVersion: "1.10.0", releaseNotes: "Faster search." });

    fake.on("update_check", () => none);
    await store.checkForUpdate();
    expect(useUpdateStore.getState().phase).toBe("up-to-date");

    fake.on("update_check", () => hostFailure("check: the update manifest answered HTTP 500"));
    await store.checkForUpdate();
    expect(useUpdateStore.getState()).toMatchObject({
      phase: "error",
      error: "Something went wrong while checking for updates. Please try again later.",
      errorDetail: "check: the update manifest answered HTTP 500",
    });
    store.dismiss();
    expect(useUpdateStore.getState()).toMatchObject({ phase: "idle", error: null, errorDetail: null });

    // A build without updates is a state of its own, never an error, and automatic checks stop.
    fake.on("update_check", () => ({ ...none, configured: false }));
    await store.checkForUpdate();
    expect(useUpdateStore.getState()).toMatchObject({ phase: "unavailable", error: null, errorDetail: null });
    await store.maybeAutoCheck({ force: true });
    expect(fake.callsOf("update_check")).toHaveLength(4);
  });

  it("a version that cannot be read leaves the line empty", async () => {
    host().on("update_current_version", () => hostFailure("gone"));
    await useUpdateStore.getState().loadCurrentVersion();
    expect(useUpdateStore.getState().currentVersion).toBeNull();
  });

  it("downloads with progress, turns to installing on ready and ends its subscriptions", async () => {
    const fake = host();
    let finish: (value: unknown) => void = () => {};
    fake.on("update_download_and_install", () => new Promise((resolve) => (finish = resolve)));
    const download = useUpdateStore.getState().downloadAndInstall();
    await vi.waitFor(() => expect(fake.callsOf("update_download_and_install")).toHaveLength(1));
    expect(useUpdateStore.getState()).toMatchObject({ phase: "downloading", downloadedBytes: 0, totalBytes: null });
    fake.push("update:progress", { downloaded: 4096, total: 10000 });
    expect(useUpdateStore.getState()).toMatchObject({ downloadedBytes: 4096, totalBytes: 10000 });
    fake.push("update:progress", { downloaded: 8192, total: null });
    expect(useUpdateStore.getState()).toMatchObject({ downloadedBytes: 8192, totalBytes: null });
    fake.push("update:ready", null);
    expect(useUpdateStore.getState().phase).toBe("installing");
    useUpdateStore.getState().dismiss();  // not while installing
    expect(useUpdateStore.getState().phase).toBe("installing");
    finish(null);
    await download;
    expect(useUpdateStore.getState().phase).toBe("installing");  // the program restarts
    fake.push("update:progress", { downloaded: 1, total: 1 });
    expect(useUpdateStore.getState().downloadedBytes).toBe(8192);  // no longer listening
  });

  it("a signature failure after ready is an error with its sentence", async () => {
    const fake = host();
    fake.on("update_download_and_install", () => {
      fake.push("update:ready", null);
      return hostFailure("signature: signature verification failed: the file does not match its signature");
    });
    await useUpdateStore.getState().downloadAndInstall();
    expect(useUpdateStore.getState()).toMatchObject({
      phase: "error",
      error: friendlyUpdateError("signature: x"),
      errorDetail: "signature: signature verification failed: the file does not match its signature",
    });
  });
});

describe("automatic checks", () => {
  it("at most once an hour unless forced, never while busy, never when switched off", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2026-03-01T10:00:00Z"));
    const fake = host().on("update_check", () => none);
    const store = useUpdateStore.getState();
    await store.maybeAutoCheck();
    expect(fake.callsOf("update_check")).toHaveLength(1);
    vi.setSystemTime(new Date(Date.now() + autoCheckIntervalMs - 1));
    await store.maybeAutoCheck();
    expect(fake.callsOf("update_check")).toHaveLength(1);
    await store.maybeAutoCheck({ force: true });
    expect(fake.callsOf("update_check")).toHaveLength(2);
    vi.setSystemTime(new Date(Date.now() + autoCheckIntervalMs));
    await store.maybeAutoCheck();
    expect(fake.callsOf("update_check")).toHaveLength(3);

    useUpdateStore.setState({ phase: "downloading" });
    await store.maybeAutoCheck({ force: true });
    expect(fake.callsOf("update_check")).toHaveLength(3);
    useUpdateStore.setState({ phase: "idle" });

    resetSettingsForTests();
    const off = host({ auto_check_updates: false }).on("update_check", () => none);
    await store.maybeAutoCheck({ force: true });
    expect(off.callsOf("update_check")).toHaveLength(0);

    resetSettingsForTests();
    const unreadable = host("fails").on("update_check", () => none);
    await store.maybeAutoCheck({ force: true });
    expect(unreadable.callsOf("update_check")).toHaveLength(1);
  });
});
