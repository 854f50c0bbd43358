// @vitest-environment jsdom
// The Screen Capture tab over a faked program: the consent kept from the first switch-on, the
// size texts, the space choice, and deleting every picture after the typed confirmation.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setHostTransport } from "../../host/bridge";
import type { ScreenshotStorageStats, SettingsRecord } from "../../host/commands";
import { FakeHost } from "../../test/fakeHost";
import { ScreenCapturePanel } from "./ScreenCapturePanel";
import { capGb, deleteQuestion, screenshotSettings, sizeText, storageLine, withEnabled } from "./screenCaptureLogic";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base = { cloud_inference: {} } as unknown as SettingsRecord;
const MiB = 1_048_576;

describe("screen capture rules", () => {
  it("keeps the first consent time and fills in the defaults", () => {
    const first = withEnabled(base, true, new Date("2026-03-01T10:00:00Z"));
    const off = withEnabled(first, false, new Date("2026-03-02T10:00:00Z"));
    const again = withEnabled(off, true, new Date("2026-03-03T10:00:00Z"));
    expect(screenshotSettings(again)).toEqual({
      enabled: true,
      consented_at: "2026-03-01T10:00:00.000Z",
      retention_days: 30,
      max_storage_mb: 15360,
      min_free_disk_mb: 2048,
    });
    expect(screenshotSettings(off).enabled).toBe(false);
  });

  it("writes sizes of 1 GiB and more in GB with one decimal, less in whole MB", () => {
    const cases: [number, string][] = [
      [0, "0 MB"],
      [1.4 * MiB, "1 MB"],
      [1023.6 * MiB, "1024 MB"],
      [1024 * MiB, "1.0 GB"],
      [2.25 * 1024 * MiB, "2.3 GB"],
    ];
    for (const [bytes, text] of cases) expect(sizeText(bytes)).toBe(text);
    expect(capGb(15360)).toBe(15);
    const stats: ScreenshotStorageStats = {
      bytes: 512 * MiB,
      frameCount: 42,
      freeDiskBytes: null,
      maxStorageMb: 15360,
      minFreeDiskMb: 2048,
      retentionDays: 30,
    };
    const settings = screenshotSettings(base);
    expect(storageLine(stats, settings)).toBe("512 MB of 15 GB cap · 42 pictures");
    expect(storageLine({ ...stats, freeDiskBytes: 100 * 1024 * MiB }, settings)).toBe(
      "512 MB of 15 GB cap · 42 pictures · 100.0 GB free on disk",
    );
    expect(deleteQuestion(1)).toBe("Permanently delete 1 picture from this device?");
    expect(deleteQuestion(3)).toBe("Permanently delete 3 pictures from this device?");
  });
});

describe("the tab", () => {
  let host: FakeHost;
  let frames: number;
  let record: SettingsRecord;
  const stats = (): ScreenshotStorageStats => ({
    bytes: frames * 2 * MiB,
    frameCount: frames,
    freeDiskBytes: 1024 * MiB,
    maxStorageMb: 15360,
    minFreeDiskMb: 2048,
    retentionDays: 30,
  });

  beforeEach(() => {
    frames = 3;
    record = withEnabled(base, true, new Date("2026-03-01T10:00:00Z"));
    host = new FakeHost()
      .on("screenshot_storage_stats", () => stats())
      .on("delete_all_screenshots", () => {
        const n = frames;
        frames = 0;
        return n;
      });
    setHostTransport(host);
  });
  afterEach(cleanup);

  const show = async () => {
    const update = (change: (r: SettingsRecord) => SettingsRecord) => {
      record = change(record);
    };
    render(<ScreenCapturePanel config={record} update={update} setStatus={() => undefined} />);
    await act(() => Promise.resolve());
  };

  it("shows the space used, warns of a low disk, and deletes after the typed confirmation", async () => {
    await show();
    expect(screen.getByTestId("screen-capture-storage").textContent).toBe(
      "6 MB of 15 GB cap · 3 pictures · 1.0 GB free on disk",
    );
    expect(screen.getByText("Low disk space — capture is paused until more space is free.")).toBeTruthy();
    expect(screen.getByRole<HTMLSelectElement>("combobox", { name: "Maximum space" }).value).toBe("15");

    fireEvent.click(screen.getByRole("button", { name: "Delete all screenshots" }));
    expect(screen.getByText("Permanently delete 3 pictures from this device?")).toBeTruthy();
    const go = screen.getByRole<HTMLButtonElement>("button", { name: "Delete permanently" });
    fireEvent.change(screen.getByPlaceholderText("DELETE"), { target: { value: "delete" } });
    expect(go.disabled).toBe(true);
    fireEvent.change(screen.getByPlaceholderText("DELETE"), { target: { value: "DELETE" } });
    fireEvent.click(go);
    await act(() => Promise.resolve());
    await act(() => Promise.resolve());
    expect(host.callsOf("delete_all_screenshots")).toHaveLength(1);
    expect(screen.getByTestId("screen-capture-storage").textContent).toContain("0 pictures");
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Delete all screenshots" }).disabled).toBe(true);
    expect(screenshotSettings(record).enabled).toBe(true);  // deleting does not switch it off
  });

  it("stores the chosen space in MB and hides the rest while off", async () => {
    await show();
    fireEvent.change(screen.getByRole("combobox", { name: "Maximum space" }), { target: { value: "25" } });
    expect(screenshotSettings(record).max_storage_mb).toBe(25 * 1024);
    cleanup();
    record = withEnabled(record, false, new Date());
    await show();
    expect(screen.queryByText("Storage used")).toBeNull();
    expect(screenshotSettings(record).consented_at).toBe("2026-03-01T10:00:00.000Z");
  });
});
