// The Screen Capture tab's rules: the section's defaults, the consent kept from the first
// switch-on, the size texts of the storage line and the delete question.
import type { ScreenshotStorageStats, SettingsRecord } from "../../host/commands";

export interface ScreenshotCaptureSettings {
  enabled: boolean;
  consented_at: string | null;
  retention_days: number;
  max_storage_mb: number;
  min_free_disk_mb: number;
}

export const retentionChoices = [7, 14, 30, 60, 90] as const;
export const spaceChoicesGb = [5, 10, 15, 25, 50] as const;

const MiB = 1_048_576;
const GiB = 1_073_741_824;

const defaults: ScreenshotCaptureSettings = {
  enabled: false,
  consented_at: null,
  retention_days: 30,
  max_storage_mb: 15_360,
  min_free_disk_mb: 2_048,
};

/** The section with the defaults filled in for what is absent. */
export function screenshotSettings(record: SettingsRecord): ScreenshotCaptureSettings {
  const section = (record.screenshot_capture ?? {}) as Partial<ScreenshotCaptureSettings>;
  return { ...defaults, ...Object.fromEntries(Object.entries(section).filter(([, v]) => v !== undefined)) };
}

/** The record with the section changed by `change`. */
export function withScreenshotSettings(
  record: SettingsRecord,
  change: Partial<ScreenshotCaptureSettings>,
): SettingsRecord {
  return { ...record, screenshot_capture: { ...screenshotSettings(record), ...change } };
}

/** Switching on records the first consent; switching off keeps it. */
export function withEnabled(record: SettingsRecord, on: boolean, now: Date): SettingsRecord {
  const current = screenshotSettings(record);
  const consented = on && current.consented_at === null ? now.toISOString() : current.consented_at;
  return withScreenshotSettings(record, { enabled: on, consented_at: consented });
}

/** 1 GiB and more with one decimal in GB, less in whole MB. */
export function sizeText(bytes: number): string {
  if (bytes >= GiB) return `${(bytes / GiB).toFixed(1)} GB`;
  return `${Math.round(bytes / MiB)} MB`;
}

/** The cap in whole GB, as the space choice shows it. */
export function capGb(maxStorageMb: number): number {
  return Math.round(maxStorageMb / 1024);
}

export function storageLine(stats: ScreenshotStorageStats, settings: ScreenshotCaptureSettings): string {
  const base = `${sizeText(stats.bytes)} of ${capGb(settings.max_storage_mb)} GB cap · ${stats.frameCount} pictures`;
  return stats.freeDiskBytes === null ? base : `${base} · ${sizeText(stats.freeDiskBytes)} free on disk`;
}

/** How full the bar is, 0 to 1. */
export function usedFraction(stats: ScreenshotStorageStats, settings: ScreenshotCaptureSettings): number {
  const cap = settings.max_storage_mb * MiB;
  if (cap <= 0) return 1;
  return Math.min(1, stats.bytes / cap);
}

export function diskLow(stats: ScreenshotStorageStats, settings: ScreenshotCaptureSettings): boolean {
  return stats.freeDiskBytes !== null && stats.freeDiskBytes < settings.min_free_disk_mb * MiB;
}

export function deleteQuestion(frameCount: number): string {
  return `Permanently delete ${frameCount} ${frameCount === 1 ? "picture" : "pictures"} from this device?`;
}
