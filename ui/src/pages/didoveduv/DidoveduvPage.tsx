// The "/didoveduv" page: scrub through a day's or a week's stored screen pictures. A ribbon
// of time buckets (bar height by pictures held), a stage with the picture of the bucket under
// the pointer (or a grid of a busy bucket's pictures), and the full-window viewer.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link } from "react-router";
import { hostInvoke, hostListen } from "../../host/bridge";
import type { RewindBucket, ScreenFrame } from "../../host/commands";
import { FrameViewer } from "../../shared/FrameViewer";
import { friendlyAppName } from "../../shared/friendlyApp";
import { PageHeader } from "../../shared/PageHeader";
import { PeriodNavigator } from "../../shared/PeriodNavigator";
import { SegmentedControl } from "../../shared/SegmentedControl";
import { loadConfig, onConfigSaved } from "../../stores/settings";
import {
  axisLabel,
  axisTicks,
  barHeight,
  bucketAt,
  captionTime,
  capturesText,
  dayLabel,
  defaultSelection,
  scrubRange,
  selectionAfterLoad,
  snapIndex,
  viewerIndex,
  weekLabel,
  type Zoom,
} from "./scrubberLogic";

export const reloadDelayMs = 1500;
const imageDelayMs = 220;
const framesDelayMs = 100;

const bucketKey = (b: RewindBucket) => `${b.bucketStart}|${b.bucketEnd}`;
const timeWithSeconds = (iso: string) =>
  new Date(iso).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });

function enabledOf(record: Record<string, unknown>): boolean {
  const section = record.screenshot_capture as { enabled?: unknown } | undefined;
  return section?.enabled === true;
}

export function DidoveduvPage() {
  const [zoom, setZoom] = useState<Zoom>("day");
  const [offset, setOffset] = useState(0);
  const [buckets, setBuckets] = useState<RewindBucket[] | null>(null);
  const [selected, setSelected] = useState(0);
  const [reloads, setReloads] = useState(0);
  const [enabled, setEnabled] = useState<boolean | null>(null);
  const [images, setImages] = useState<Record<string, string>>({});
  const [bucketFrames, setBucketFrames] = useState<Record<string, ScreenFrame[]>>({});
  const [viewer, setViewer] = useState<{ frames: ScreenFrame[]; index: number } | null>(null);
  const rangeFrames = useRef(new Map<string, ScreenFrame[]>());
  const autoSelection = useRef(0);
  const selectedRef = useRef(0);
  const shownRange = useRef<string | null>(null);
  useEffect(() => {
    selectedRef.current = selected;
  }, [selected]);

  const range = useMemo(() => scrubRange(zoom, offset, new Date()), [zoom, offset]);
  const rangeKey = `${range.since.toISOString()}|${range.until.toISOString()}`;

  useEffect(() => {
    let live = true;
    loadConfig().then(
      (record) => live && setEnabled(enabledOf(record)),
      () => undefined,
    );
    const off = onConfigSaved((record) => setEnabled(enabledOf(record)));
    return () => {
      live = false;
      off();
    };
  }, []);

  // Buckets, whenever the range changes or a reload is due.
  useEffect(() => {
    let live = true;
    const changed = shownRange.current !== rangeKey;
    shownRange.current = rangeKey;
    if (changed) {
      setBuckets(null);
      setBucketFrames({});
      setViewer(null);
    }
    rangeFrames.current.clear();
    hostInvoke("rewind_buckets", {
      since: range.since.toISOString(),
      until: range.until.toISOString(),
      bucketCount: range.bucketCount,
      app: null,
    }).then(
      (list) => {
        if (!live) return;
        const next = selectionAfterLoad(list, changed, selectedRef.current, autoSelection.current);
        autoSelection.current = defaultSelection(list);
        setBucketFrames({});
        setBuckets(list);
        setSelected(next);
      },
      () => {
        if (live && changed) setBuckets([]);
      },
    );
    return () => {
      live = false;
    };
  }, [rangeKey, reloads, range]);

  // A new picture reloads the ribbon a moment later, while the range is still running.
  useEffect(() => {
    if (range.until.getTime() <= Date.now()) return;
    let timer: ReturnType<typeof setTimeout> | null = null;
    let off: (() => void) | null = null;
    let live = true;
    hostListen("screenshots:frame_stored", () => {
      if (timer !== null) clearTimeout(timer);
      timer = setTimeout(() => setReloads((n) => n + 1), reloadDelayMs);
    }).then(
      (unlisten) => {
        if (live) off = unlisten;
        else unlisten();
      },
      () => undefined,
    );
    return () => {
      live = false;
      off?.();
      if (timer !== null) clearTimeout(timer);
    };
  }, [range]);

  const shown = buckets && buckets.length > 0 ? snapIndex(buckets, selected) : -1;
  const bucket = shown >= 0 && buckets ? buckets[shown] : null;
  const repId = bucket?.repId ?? null;

  // The full picture of the shown representative, once the selection settles.
  useEffect(() => {
    if (repId === null || repId in images) return;
    const timer = setTimeout(() => {
      hostInvoke("screen_frame_image", { id: repId }).then(
        (url) => url !== null && setImages((m) => ({ ...m, [repId]: url })),
        () => undefined,
      );
    }, imageDelayMs);
    return () => clearTimeout(timer);
  }, [repId, images]);

  // The shown bucket's own pictures, for the grid.
  useEffect(() => {
    if (!bucket || bucket.count === 0 || bucketKey(bucket) in bucketFrames) return;
    const key = bucketKey(bucket);
    const timer = setTimeout(() => {
      hostInvoke("screen_frames_in_window", { since: bucket.bucketStart, until: bucket.bucketEnd }).then(
        (frames) => setBucketFrames((m) => ({ ...m, [key]: frames })),
        (reason) => console.warn("bucket frames failed", reason),
      );
    }, framesDelayMs);
    return () => clearTimeout(timer);
  }, [bucket, bucketFrames]);

  const framesOfRange = useCallback(async (): Promise<ScreenFrame[]> => {
    const cached = rangeFrames.current.get(rangeKey);
    if (cached) return cached;
    const frames = await hostInvoke("screen_frames_in_window", {
      since: range.since.toISOString(),
      until: range.until.toISOString(),
    });
    rangeFrames.current.set(rangeKey, frames);
    return frames;
  }, [range, rangeKey]);

  const openAt = useCallback(
    async (target: RewindBucket | string) => {
      const frames = await framesOfRange().catch(() => [] as ScreenFrame[]);
      const index =
        typeof target === "string" ? frames.findIndex((f) => f.id === target) : viewerIndex(frames, target);
      if (index < 0 || frames.length === 0) return;
      setViewer({ frames, index: Math.min(index, frames.length - 1) });
    },
    [framesOfRange],
  );

  const now = new Date();
  const label = zoom === "day" ? dayLabel(range.since, now) : weekLabel(range, offset);
  const step = zoom === "day" ? 1 : 7;
  const grid = bucket ? bucketFrames[bucketKey(bucket)] : undefined;
  const showGrid = bucket !== null && bucket.count > 1 && grid !== undefined && grid.length > 1;
  const anyPicture = buckets?.some((b) => b.repId !== null) ?? false;
  const largest = Math.max(0, ...(buckets ?? []).map((b) => b.count));
  const span = range.until.getTime() - range.since.getTime();

  return (
    <div className="didoveduv-page" data-route="didoveduv">
      <PageHeader
        title="Didoveduv"
        subtitle="Scrub across your day and see exactly what was on screen."
        actions={
          <SegmentedControl
            label="Zoom"
            value={zoom}
            options={[
              { value: "day", label: "Day" },
              { value: "week", label: "Week" },
            ]}
            onChange={setZoom}
          />
        }
      />
      <PeriodNavigator
        label={label}
        onPrevious={() => setOffset((o) => o - step)}
        onNext={offset < 0 ? () => setOffset((o) => Math.min(0, o + step)) : undefined}
        onToday={offset !== 0 ? () => setOffset(0) : undefined}
      />
      {buckets === null ? (
        <p>Loading…</p>
      ) : anyPicture && bucket ? (
        <div className="didoveduv-scrubber">
          <div className="didoveduv-stage" data-testid="didoveduv-stage">
            {showGrid ? (
              <div className="didoveduv-grid">
                {grid.map((f) => (
                  <button
                    key={f.id}
                    type="button"
                    className="didoveduv-tile"
                    title={f.windowTitle ?? f.appName ?? undefined}
                    aria-label={`View capture at ${timeWithSeconds(f.capturedAt)}`}
                    onClick={() => void openAt(f.id)}
                  >
                    {f.thumbDataUrl ? <img src={f.thumbDataUrl} alt="" /> : <span>▦</span>}
                    <span>{timeWithSeconds(f.capturedAt)}</span>
                  </button>
                ))}
              </div>
            ) : repId !== null && (images[repId] ?? bucket.thumbDataUrl) ? (
              <>
                <img
                  className="didoveduv-picture"
                  style={{ cursor: "zoom-in" }}
                  src={images[repId] ?? bucket.thumbDataUrl ?? undefined}
                  data-full={repId in images ? "true" : "false"}
                  alt="Screen at this moment"
                  onClick={() => void openAt(bucket)}
                />
                <button
                  type="button"
                  className="didoveduv-expand"
                  title="Open full screen · step through the day"
                  onClick={() => void openAt(bucket)}
                >
                  ⤢
                </button>
              </>
            ) : (
              <p>No screenshots saved in this range yet.</p>
            )}
          </div>
          <p className="didoveduv-caption" data-testid="didoveduv-caption">
            {showGrid ? (
              <>
                {spanText(bucket)} · {capturesText(bucket.count)}
              </>
            ) : (
              [
                bucket.repCapturedAt ? captionTime(new Date(bucket.repCapturedAt), now) : null,
                bucket.appName ? friendlyAppName(bucket.appName) : null,
                bucket.windowTitle,
                bucket.count > 0 ? capturesText(bucket.count) : null,
              ]
                .filter((part): part is string => !!part)
                .join(" · ")
            )}
          </p>
          <div
            className="didoveduv-ribbon"
            data-testid="didoveduv-ribbon"
            tabIndex={0}
            onMouseMove={(e) => {
              const box = e.currentTarget.getBoundingClientRect();
              setSelected(bucketAt(e.clientX - box.left, box.width, buckets.length));
            }}
            onClick={(e) => {
              const box = e.currentTarget.getBoundingClientRect();
              const index = snapIndex(buckets, bucketAt(e.clientX - box.left, box.width, buckets.length));
              setSelected(index);
              void openAt(buckets[index]);
            }}
            onKeyDown={(e) => {
              if (e.key === "ArrowLeft") setSelected((i) => Math.max(0, i - 1));
              if (e.key === "ArrowRight") setSelected((i) => Math.min(buckets.length - 1, i + 1));
            }}
          >
            {buckets.map((b, i) => (
              <div
                key={b.bucketStart}
                className="didoveduv-bar"
                data-count={b.count}
                style={{
                  height: `${barHeight(b.count, largest)}%`,
                  background: b.count > 0 ? "#c9a227" : "var(--border, #ccc)",
                  opacity: i === shown ? 1 : b.count > 0 ? 0.65 : 0.4,
                }}
              />
            ))}
            <div
              className="didoveduv-playhead"
              style={{ left: `${((shown + 0.5) / buckets.length) * 100}%` }}
              aria-hidden="true"
            />
          </div>
          <div className="didoveduv-axis">
            {axisTicks(range).map((t, i) => (
              <span key={i} style={{ textAlign: i === 0 ? "left" : i === 6 ? "right" : "center" }}>
                {axisLabel(t, span)}
              </span>
            ))}
          </div>
          <p className="settings-hint">Hover to scrub · click a moment to open its captures (← → to step)</p>
        </div>
      ) : enabled === false ? (
        <div className="didoveduv-empty">
          <h2>Turn on screen memory</h2>
          <p>
            Screen memory is off. Turn it on and you can backtrack to any moment and see what was on screen — private,
            on this device.
          </p>
          <Link to="/settings/screen-capture">Turn on screen memory →</Link>
        </div>
      ) : (
        <div className="didoveduv-empty">
          <h2>No pictures saved yet</h2>
          <p>
            Screen memory is on, but nothing was saved for this day. Pictures appear as you use your other apps — check
            back in a little while, or look under Yesterday or Week for earlier ones. Nothing is captured on screens
            with passwords or other sensitive info, and this app&apos;s own window isn&apos;t captured.
          </p>
        </div>
      )}
      {viewer && <FrameViewer frames={viewer.frames} index={viewer.index} onClose={() => setViewer(null)} />}
    </div>
  );
}

function spanText(b: RewindBucket): string {
  const start = new Date(b.bucketStart);
  const end = new Date(b.bucketEnd);
  const hoursOnly = end.getTime() - start.getTime() > 6 * 3_600_000;
  const opts: Intl.DateTimeFormatOptions = hoursOnly ? { hour: "numeric" } : { hour: "2-digit", minute: "2-digit" };
  return `${start.toLocaleTimeString(undefined, opts)}–${end.toLocaleTimeString(undefined, opts)}`;
}
