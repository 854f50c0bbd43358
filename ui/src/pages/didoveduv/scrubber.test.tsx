// @vitest-environment jsdom
// The scrubber's arithmetic (ranges, default selection after a reload, snapping, bars, axis
// labels, where the viewer opens) and the page over a faked program: the ribbon and picture
// of the day, and a new picture reloading the ribbon after its delay.
import { act, cleanup, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../../host/bridge";
import type { RewindBucket, ScreenFrame } from "../../host/commands";
import { FakeHost } from "../../test/fakeHost";
import { DidoveduvPage, reloadDelayMs } from "./DidoveduvPage";
import {
  axisLabel,
  barHeight,
  bucketAt,
  defaultSelection,
  scrubRange,
  selectionAfterLoad,
  snapIndex,
  viewerIndex,
} from "./scrubberLogic";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const now = new Date(2026, 2, 10, 15, 30); // local time

/** A day of 96 buckets with pictures in the hours given, one at each quarter. */
function dayBuckets(hours: number[], day = scrubRange("day", 0, now)): RewindBucket[] {
  return Array.from({ length: 96 }, (_, i) => {
    const start = new Date(day.since.getTime() + i * 900_000);
    const has = hours.includes(Math.floor(i / 4));
    return {
      bucketStart: start.toISOString(),
      bucketEnd: new Date(start.getTime() + 900_000).toISOString(),
      count: has ? 2 : 0,
      repId: has ? `f${i}` : null,
      repCapturedAt: has ? new Date(start.getTime() + 450_000).toISOString() : null,
      appName: has ? "code.exe" : null,
      windowTitle: has ? "main.cpp" : null,
      thumbDataUrl: has ? `data:image/jpeg;base64,t${i}` : null,
    };
  });
}

describe("scrubber arithmetic", () => {
  it("covers a local day in 96 buckets and a week ending on the chosen day in 168", () => {
    expect(scrubRange("day", 0, now)).toEqual({
      since: new Date(2026, 2, 10),
      until: new Date(2026, 2, 11),
      bucketCount: 96,
    });
    // Week zoom at offset −3: the seven days ending three days ago.
    expect(scrubRange("week", -3, now)).toEqual({
      since: new Date(2026, 2, 1),
      until: new Date(2026, 2, 8),
      bucketCount: 168,
    });
  });

  it("selects the last bucket with a picture and snaps to the nearest one, the earlier on a tie", () => {
    const nine = dayBuckets([9]);
    expect(defaultSelection(nine)).toBe(39); // 09:45
    expect(snapIndex(nine, 56)).toBe(39); // hovering 14:00 shows 09:45
    expect(snapIndex(nine, 37)).toBe(37);
    const two = dayBuckets([]);
    two[10] = { ...two[10], repId: "a" };
    two[14] = { ...two[14], repId: "b" };
    expect(snapIndex(two, 12)).toBe(10);
    expect(defaultSelection(dayBuckets([]))).toBe(0);
    expect(snapIndex(dayBuckets([]), 50)).toBe(50);
  });

  it("moves the selection after a reload only when it sat on the previous default", () => {
    const before = dayBuckets([9]);
    const after = dayBuckets([9, 10]);
    const auto = defaultSelection(before);
    expect(selectionAfterLoad(after, false, auto, auto)).toBe(43);
    expect(selectionAfterLoad(after, false, 36, auto)).toBe(36);
    expect(selectionAfterLoad(after, true, 36, auto)).toBe(43);
  });

  it("sizes bars by the busiest bucket with floors and maps the pointer to a bucket", () => {
    const cases: [number, number, number][] = [
      [0, 10, 4],
      [1, 100, 12],
      [5, 10, 50],
      [10, 10, 100],
      [0, 0, 4],
    ];
    for (const [count, largest, height] of cases) expect(barHeight(count, largest)).toBe(height);
    expect(bucketAt(-5, 960, 96)).toBe(0);
    expect(bucketAt(959.9, 960, 96)).toBe(95);
    expect(bucketAt(2000, 960, 96)).toBe(95);
    expect(bucketAt(15, 960, 96)).toBe(1);
  });

  it("labels the axis by the range's length", () => {
    const at = new Date(2026, 2, 10, 9, 5, 7);
    const hour = 3_600_000;
    expect(axisLabel(at, 7 * 24 * hour)).toBe(at.toLocaleDateString(undefined, { weekday: "short" }));
    expect(axisLabel(at, 24 * hour)).toBe(at.toLocaleTimeString(undefined, { hour: "numeric" }));
    expect(axisLabel(at, hour)).toBe(at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" }));
    expect(axisLabel(at, 15 * 60_000)).toBe(
      at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" }),
    );
  });

  it("opens the viewer at the bucket's first frame, else its representative", () => {
    const b = dayBuckets([9])[37];
    const frame = (id: string, at: string): ScreenFrame => ({
      id,
      capturedAt: at,
      appName: null,
      windowTitle: null,
      monitor: null,
      width: 1,
      height: 1,
      thumbDataUrl: null,
    });
    const inside = frame("in", b.bucketStart);
    const atEnd = frame("end", b.bucketEnd);
    const rep = frame(b.repId ?? "", "2000-01-01T00:00:00Z");
    expect(viewerIndex([atEnd, inside], b)).toBe(1);
    expect(viewerIndex([atEnd, rep], b)).toBe(1);
    expect(viewerIndex([atEnd], b)).toBe(0);
    expect(viewerIndex([], b)).toBe(-1);
  });
});

describe("the page", () => {
  let host: FakeHost;
  let buckets: RewindBucket[];

  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
    vi.setSystemTime(now);
    buckets = dayBuckets([9]);
    host = new FakeHost()
      .on("plugin:event|listen", () => 1)
      .on("plugin:event|unlisten", () => null)
      .on("config_load", () => ({ cloud_inference: {}, screenshot_capture: { enabled: true } }))
      .on("rewind_buckets", () => buckets)
      .on("screen_frames_in_window", () => [])
      .on("screen_frame_image", (args) => `data:image/jpeg;base64,full-${String(args.id)}`);
    setHostTransport(host);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  const settle = async () => {
    for (let i = 0; i < 5; i++) await act(() => Promise.resolve());
  };

  it("shows the day's ribbon and the representative's picture, and reloads after a new picture", async () => {
    render(
      <MemoryRouter>
        <DidoveduvPage />
      </MemoryRouter>,
    );
    await settle();
    expect(screen.getByTestId("didoveduv-ribbon").querySelectorAll(".didoveduv-bar")).toHaveLength(96);
    const picture = screen.getByAltText<HTMLImageElement>("Screen at this moment");
    expect(picture.src).toBe("data:image/jpeg;base64,t39");
    await act(() => vi.advanceTimersByTimeAsync(250));
    await settle();
    expect(screen.getByAltText<HTMLImageElement>("Screen at this moment").src).toBe(
      "data:image/jpeg;base64,full-f39",
    );
    expect(screen.getByTestId("didoveduv-caption").textContent).toContain("VS Code · main.cpp · 2 captures");

    const loads = host.callsOf("rewind_buckets").length;
    buckets = dayBuckets([9, 10]);
    host.push("screenshots:frame_stored", { capturedAt: "x" });
    await act(() => vi.advanceTimersByTimeAsync(reloadDelayMs - 1));
    expect(host.callsOf("rewind_buckets")).toHaveLength(loads);
    await act(() => vi.advanceTimersByTimeAsync(1));
    await settle();
    expect(host.callsOf("rewind_buckets")).toHaveLength(loads + 1);
    // The selection sat on the newest bucket, so it moves to the newer one.
    expect(screen.getByAltText<HTMLImageElement>("Screen at this moment").src).toBe("data:image/jpeg;base64,t43");
  });
});
