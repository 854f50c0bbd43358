// The Privacy tab's rules, apart from its screens: the executable key that identifies an
// application, the excluded-application and domain edits, the deletion tool's categories,
// ranges and states.

/** An application as the program lists it (snake case as the program writes it). */
export interface AppEntry {
  executable: string;
  display_name: string;
}

/** An executable name trimmed, lower-cased, without a trailing ".exe": all comparisons use it. */
export function executableKey(name: string): string {
  const key = name.trim().toLowerCase();
  return key.endsWith(".exe") ? key.slice(0, -4) : key;
}

/** Installed first, then the recently seen, keeping the first entry of each executable key. */
export function mergeApps(installed: readonly AppEntry[], recent: readonly AppEntry[]): AppEntry[] {
  const seen = new Set<string>();
  const out: AppEntry[] = [];
  for (const app of [...installed, ...recent]) {
    const key = executableKey(app.executable);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push(app);
  }
  return out;
}

export interface AppRow {
  executable: string;
  displayName: string;
  excluded: boolean;
  forced: boolean;
}

/** Every excluded executable first (named from the merged list when known), then the rest. */
export function appRows(excluded: readonly string[], merged: readonly AppEntry[], forced: readonly string[]): AppRow[] {
  const names = new Map<string, string>();
  for (const app of merged) if (!names.has(executableKey(app.executable))) names.set(executableKey(app.executable), app.display_name);
  const forcedKeys = new Set(forced.map(executableKey));
  const excludedKeys = new Set(excluded.map(executableKey));
  return [
    ...excluded.map((executable) => ({
      executable,
      displayName: names.get(executableKey(executable)) ?? executable,
      excluded: true,
      forced: forcedKeys.has(executableKey(executable)),
    })),
    ...merged
      .filter((app) => !excludedKeys.has(executableKey(app.executable)))
      .map((app) => ({ executable: app.executable, displayName: app.display_name, excluded: false, forced: false })),
  ];
}

/** Rows whose display name or executable holds `term`, ignoring case. */
export function filterRows(rows: readonly AppRow[], term: string): AppRow[] {
  const needle = term.trim().toLowerCase();
  if (needle === "") return [...rows];
  return rows.filter((r) => r.displayName.toLowerCase().includes(needle) || r.executable.toLowerCase().includes(needle));
}

/**
 * The excluded list after switching `executable` on or off: on removes every entry of its key
 * and appends it; off removes them; a forced application cannot be switched off.
 */
export function toggleExcluded(excluded: readonly string[], executable: string, on: boolean, forced: readonly string[]): string[] {
  const key = executableKey(executable);
  if (!on && forced.some((f) => executableKey(f) === key)) return [...excluded];
  const rest = excluded.filter((e) => executableKey(e) !== key);
  return on ? [...rest, executable] : rest;
}

/** A typed executable, appended as typed (trimmed) unless its key is already excluded. */
export function addExcluded(excluded: readonly string[], typed: string): string[] {
  const name = typed.trim();
  if (name === "" || excluded.some((e) => executableKey(e) === executableKey(name))) return [...excluded];
  return [...excluded, name];
}

/** The letter a row shows as its icon. */
export function appIcon(displayName: string): string {
  const name = displayName.replace(/\.exe$/i, "").trim();
  return name === "" ? "•" : name[0].toUpperCase();
}

/** The domain to store, or the message that refuses it. */
export function checkDomain(typed: string): { domain: string } | { error: string } {
  const domain = typed.trim().toLowerCase();
  if (domain.includes(" ")) return { error: "Domains can't contain spaces." };
  if (domain.startsWith("http://") || domain.startsWith("https://"))
    return { error: "Drop the scheme — enter just the domain (e.g. example.com)." };
  if (domain.includes("/")) return { error: "Drop any path — enter just the domain." };
  const bare = domain.startsWith("*.") ? domain.slice(2) : domain;
  if (bare.length < 3 || !bare.includes(".")) return { error: "Enter a valid domain (e.g. example.com)." };
  if (!/^[a-z0-9.-]+$/.test(bare)) return { error: "Domains can only contain letters, numbers, dots, and dashes." };
  return { domain };
}

/**
 * The name "Stop watching" adds for a logged application: ".exe" appended when missing. Whether
 * it is already excluded is decided by executable key, since this system's process names carry
 * no ".exe" and the capture gate matches with and without it.
 */
export function watchName(app: string): string {
  return app.toLowerCase().endsWith(".exe") ? app : `${app}.exe`;
}

export type CategoryKey = "screen_captures" | "screen_images" | "activity_log" | "meetings" | "channel_messages" | "documents";

export interface Category {
  key: CategoryKey;
  label: string;
  hint: string;
  selected: boolean;
}

export const categories: readonly Category[] = [
  {
    key: "screen_captures",
    label: "Screen text",
    hint: "Text Vantlecor read from your screen, plus its search index. Not the pictures — those are below.",
    selected: true,
  },
  {
    key: "screen_images",
    label: "Screen images",
    hint: "Didoveduv screenshots: the encrypted pictures on disk and their thumbnails. Deleting these doesn't touch the text.",
    selected: false,
  },
  {
    key: "activity_log",
    label: "Activity & app usage",
    hint: "The capture audit log, app-focus sessions, and your activity timeline.",
    selected: true,
  },
  { key: "meetings", label: "Meeting transcripts", hint: "Meetings recorded and transcribed on this device.", selected: false },
  {
    key: "channel_messages",
    label: "Synced messages",
    hint: "Emails and chats mirrored from connected channels. Already-synced items won’t re-download.",
    selected: false,
  },
  {
    key: "documents",
    label: "Indexed documents",
    hint: "Text indexed from your watched folders. The files on disk aren’t touched and may re-index later.",
    selected: false,
  },
];

export type Scope = Record<CategoryKey, boolean>;
export type Counts = Record<CategoryKey, number>;

export function defaultScope(): Scope {
  return Object.fromEntries(categories.map((c) => [c.key, c.selected])) as Scope;
}

export type RangeKey = "hour" | "today" | "7d" | "30d" | "all" | "custom";

export const ranges: readonly { key: RangeKey; label: string }[] = [
  { key: "hour", label: "Last hour" },
  { key: "today", label: "Today" },
  { key: "7d", label: "Last 7 days" },
  { key: "30d", label: "Last 30 days" },
  { key: "all", label: "All time" },
  { key: "custom", label: "Custom range" },
];

export function rangeLabel(key: RangeKey): string {
  return ranges.find((r) => r.key === key)?.label ?? key;
}

/** A local "YYYY-MM-DDTHH:MM" date-time as UTC ISO text, or null when empty or unreadable. */
function localDateTime(text: string): string | null {
  if (text.trim() === "") return null;
  const at = new Date(text);
  return Number.isNaN(at.getTime()) ? null : at.toISOString();
}

/** The window of a range at `now`, as the deletion commands take it. */
export function rangeBounds(range: RangeKey, now: Date, from = "", to = ""): { since: string | null; until: string | null } {
  const before = (seconds: number) => new Date(now.getTime() - seconds * 1000).toISOString();
  switch (range) {
    case "hour":
      return { since: before(3600), until: null };
    case "today": {
      const midnight = new Date(now);
      midnight.setHours(0, 0, 0, 0);
      return { since: midnight.toISOString(), until: null };
    }
    case "7d":
      return { since: before(7 * 86400), until: null };
    case "30d":
      return { since: before(30 * 86400), until: null };
    case "all":
      return { since: null, until: null };
    case "custom":
      return { since: localDateTime(from), until: localDateTime(to) };
  }
}

export function countTotal(counts: Partial<Counts>): number {
  return categories.reduce((sum, c) => sum + (counts[c.key] ?? 0), 0);
}

export function items(n: number): string {
  return `${n.toLocaleString()} ${n === 1 ? "item" : "items"}`;
}

/** The deletion tool: idle → reviewing → deleting → done → reviewing on the next review. */
export type DeleteState =
  | { phase: "idle"; error: string | null; result: number | null }
  | { phase: "reviewing"; counts: Counts | null; error: string | null }
  | { phase: "deleting"; counts: Counts }
  | { phase: "done"; result: number };

export type DeleteEvent =
  | { type: "changed" }
  | { type: "review" }
  | { type: "counted"; counts: Counts }
  | { type: "countFailed"; error: string }
  | { type: "cancel" }
  | { type: "confirm" }
  | { type: "deleted"; counts: Counts }
  | { type: "deleteFailed"; error: string };

export const idle: DeleteState = { phase: "idle", error: null, result: null };

export function deleteStep(state: DeleteState, event: DeleteEvent): DeleteState {
  switch (event.type) {
    case "changed":
    case "cancel":
      return idle;
    case "review":
      return { phase: "reviewing", counts: null, error: null };
    case "counted":
      return state.phase === "reviewing" ? { phase: "reviewing", counts: event.counts, error: null } : state;
    case "countFailed":
      return state.phase === "reviewing" ? { phase: "idle", error: event.error, result: null } : state;
    case "confirm":
      return state.phase === "reviewing" && state.counts ? { phase: "deleting", counts: state.counts } : state;
    case "deleted":
      return state.phase === "deleting" ? { phase: "done", result: countTotal(event.counts) } : state;
    case "deleteFailed":
      return state.phase === "deleting" ? { phase: "reviewing", counts: state.counts, error: event.error } : state;
  }
}

/** Whether the typed confirmation allows the deletion. */
export { confirmed } from "../../shared/TypedDeleteConfirm";
