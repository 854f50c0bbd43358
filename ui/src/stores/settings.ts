// The settings helpers every view uses: read the record, save a change, and hear of the
// records this window committed. A save sends only what differs from the record this window
// last loaded, saved or was told of, as a merge patch, and the saves of one window go out one
// at a time in call order: an older record can never land last, and a save never puts back a
// value that another window or the program changed meanwhile.
import { hostInvoke } from "../host/bridge";
import type { SettingsRecord } from "../host/commands";

type Json = null | boolean | number | string | Json[] | { [key: string]: Json };
export type ConfigListener = (record: SettingsRecord) => void;

const listeners: ConfigListener[] = [];
let lastKnown: SettingsRecord | null = null;
let queue: Promise<unknown> = Promise.resolve();

function isObject(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) return a.length === b.length && a.every((v, i) => sameValue(v, b[i]));
  if (isObject(a) && isObject(b)) {
    const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
    return [...keys].every((k) => sameValue(a[k], b[k]));
  }
  return false;
}

/**
 * The JSON merge patch that turns `from` into `to`: objects by key at any depth, anything
 * else whole, an explicit null as null. A key `to` leaves out is left alone (the program's
 * merge never removes a field). Empty when nothing differs.
 */
export function configPatch(from: unknown, to: unknown): Record<string, Json> {
  const patch: Record<string, Json> = {};
  if (!isObject(from) || !isObject(to)) return patch;
  for (const key of new Set([...Object.keys(from), ...Object.keys(to)])) {
    const before = from[key];
    const after = to[key];
    if (sameValue(before, after)) continue;
    if (after === undefined) continue;
    if (isObject(before) && isObject(after)) patch[key] = configPatch(before, after);
    else patch[key] = after as Json;
  }
  return patch;
}

function tellListeners(record: SettingsRecord): void {
  for (const listener of [...listeners]) {
    try {
      listener(record);
    } catch (error) {
      console.error("config-saved listener threw:", error);
    }
  }
}

/** Runs `job` after every save and update called before it in this window. */
function inTurn<T>(job: () => Promise<T>): Promise<T> {
  const run = queue.then(job, job);
  queue = run.catch(() => undefined);
  return run;
}

/** The whole settings record. */
export async function loadConfig(): Promise<SettingsRecord> {
  const record = await hostInvoke("config_load");
  lastKnown = record;
  return record;
}

async function commit(patch: Record<string, Json>): Promise<SettingsRecord> {
  const record = await hostInvoke("config_update", { patch });
  lastKnown = record;
  // The AI mode or the cloud flag may have changed: the next check reads the record again.
  cloudAnswer = null;
  tellListeners(record);
  return record;
}

/**
 * Saves `record`: only its differences from the record this window last loaded or saved go
 * out. The window's own view then is `record`, not the committed record: a view still holding
 * an older record must not send back, on its next save, the fields the program or another
 * window changed meanwhile.
 */
export function saveConfig(record: SettingsRecord): Promise<void> {
  return inTurn(async () => {
    const base = lastKnown ?? (await loadConfig());
    await commit(configPatch(base, record));
    lastKnown = structuredClone(record);
  });
}

/** Merges `patch` into the record; resolves to the record the program committed. */
export function updateConfig(patch: Record<string, unknown>): Promise<SettingsRecord> {
  return inTurn(() => commit(patch as Record<string, Json>));
}

/** Hears every record this window commits, after the program took it; returns the remover. */
export function onConfigSaved(listener: ConfigListener): () => void {
  listeners.push(listener);
  return () => {
    const at = listeners.indexOf(listener);
    if (at !== -1) listeners.splice(at, 1);
  };
}

// The cloud features check.

const cloudAnswerReuseMs = 1500;
let cloudAnswer: { enabled: boolean; at: number } | null = null;

/** `cloud_inference.enabled` of the settings (absent counts as on), reused for 1.5 s. */
export async function cloudFeaturesEnabled(): Promise<boolean> {
  if (cloudAnswer && Date.now() - cloudAnswer.at < cloudAnswerReuseMs) return cloudAnswer.enabled;
  try {
    const record = await loadConfig();
    const enabled = record?.cloud_inference?.enabled !== false;
    cloudAnswer = { enabled, at: Date.now() };
    return enabled;
  } catch {
    return true;
  }
}

/** Drops the reused answer (after the AI mode or the cloud flag changed). */
export function forgetCloudFeaturesAnswer(): void {
  cloudAnswer = null;
}

export class CloudFeaturesDisabledError extends Error {
  constructor(feature: string) {
    super(`${feature} requires Cloud features (Settings → AI).`);
    this.name = "CloudFeaturesDisabledError";
  }
}

/** Throws CloudFeaturesDisabledError for `feature` while cloud features are off. */
export async function requireCloudFeatures(feature: string): Promise<void> {
  if (!(await cloudFeaturesEnabled())) throw new CloudFeaturesDisabledError(feature);
}

/** Forgets the known record, the listeners and the reused answer (tests). */
export function resetSettingsForTests(): void {
  listeners.length = 0;
  lastKnown = null;
  queue = Promise.resolve();
  cloudAnswer = null;
}
