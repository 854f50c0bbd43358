// The scrubber's arithmetic: the range of a day or a week in local time, the default
// selection, snapping to a bucket with a picture, the ribbon's bars and the axis labels.
import type { RewindBucket, ScreenFrame } from "../../host/commands";

export type Zoom = "day" | "week";

export interface ScrubRange {
  since: Date;
  until: Date;
  bucketCount: number;
}

const dayMs = 86_400_000;

function localMidnight(d: Date, addDays = 0): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + addDays);
}

/** Day: that local day in 96 buckets of 15 minutes; week: the seven days ending with it, hourly. */
export function scrubRange(zoom: Zoom, offset: number, now: Date): ScrubRange {
  const day = localMidnight(now, offset);
  if (zoom === "day") return { since: day, until: localMidnight(day, 1), bucketCount: 96 };
  return { since: localMidnight(day, -6), until: localMidnight(day, 1), bucketCount: 168 };
}

/** The last bucket with a picture, else 0. */
export function defaultSelection(buckets: readonly RewindBucket[]): number {
  for (let i = buckets.length - 1; i >= 0; i--) if (buckets[i].repId !== null) return i;
  return 0;
}

/**
 * The selection after buckets load: a range change always takes the default; a reload keeps
 * a selection the user moved away from the previous default.
 */
export function selectionAfterLoad(
  buckets: readonly RewindBucket[],
  rangeChanged: boolean,
  selected: number,
  previousDefault: number,
): number {
  if (rangeChanged || selected === previousDefault) return defaultSelection(buckets);
  return selected;
}

/** The bucket shown for `selected`: itself when it has a picture, else the nearest that has one (the earlier on a tie). */
export function snapIndex(buckets: readonly RewindBucket[], selected: number): number {
  if (buckets[selected]?.repId) return selected;
  for (let d = 1; d < buckets.length; d++) {
    if (buckets[selected - d]?.repId) return selected - d;
    if (buckets[selected + d]?.repId) return selected + d;
  }
  return selected;
}

/** A bar's height in percent: its share of the busiest bucket, at least 12 (4 when empty). */
export function barHeight(count: number, largest: number): number {
  const floor = count === 0 ? 4 : 12;
  return Math.max(floor, largest > 0 ? (count / largest) * 100 : 0);
}

/** The bucket under the pointer at `x` over a ribbon `width` wide. */
export function bucketAt(x: number, width: number, count: number): number {
  if (width <= 0 || count <= 0) return 0;
  return Math.min(count - 1, Math.max(0, Math.floor((x / width) * count)));
}

/** An axis label: the weekday over 2 days, the hour over 6 hours, hour and minute over 20 minutes, else with seconds. */
export function axisLabel(at: Date, rangeMs: number): string {
  if (rangeMs > 2 * dayMs) return at.toLocaleDateString(undefined, { weekday: "short" });
  if (rangeMs > 6 * 3_600_000) return at.toLocaleTimeString(undefined, { hour: "numeric" });
  if (rangeMs > 20 * 60_000) return at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
  return at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit", second: "2-digit" });
}

/** The seven axis instants at 0, 1/6, …, 1 of the range. */
export function axisTicks(range: ScrubRange): Date[] {
  const span = range.until.getTime() - range.since.getTime();
  return Array.from({ length: 7 }, (_, i) => new Date(range.since.getTime() + (span * i) / 6));
}

/** Where the viewer opens for a bucket: its first frame, else its representative; -1 for none. */
export function viewerIndex(frames: readonly ScreenFrame[], bucket: RewindBucket): number {
  if (frames.length === 0) return -1;
  const start = Date.parse(bucket.bucketStart);
  const end = Date.parse(bucket.bucketEnd);
  const inside = frames.findIndex((f) => {
    const t = Date.parse(f.capturedAt);
    return t >= start && t < end;
  });
  if (inside >= 0) return inside;
  const rep = frames.findIndex((f) => f.id === bucket.repId);
  return Math.min(Math.max(rep, 0), frames.length - 1);
}

/** "Today", "Yesterday" or the short weekday, month and day. */
export function dayLabel(day: Date, now: Date): string {
  const diff = Math.round((localMidnight(day).getTime() - localMidnight(now).getTime()) / dayMs);
  if (diff === 0) return "Today";
  if (diff === -1) return "Yesterday";
  return day.toLocaleDateString(undefined, { weekday: "short", month: "short", day: "numeric" });
}

/** The week's label: "Last 7 days" ending today, else "{first} – {last}" by short month and day. */
export function weekLabel(range: ScrubRange, offset: number): string {
  if (offset === 0) return "Last 7 days";
  const fmt = (d: Date) => d.toLocaleDateString(undefined, { month: "short", day: "numeric" });
  return `${fmt(range.since)} – ${fmt(new Date(range.until.getTime() - 1))}`;
}

/** The caption's time: the day's name, then " · " and hour and minute. */
export function captionTime(at: Date, now: Date): string {
  return `${dayLabel(at, now)} · ${at.toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" })}`;
}

export function capturesText(count: number): string {
  return count === 1 ? "1 capture" : `${count} captures`;
}
