// The page's channel to the program: the window's label arrives in the page address's query and
// its token in the fragment, which is taken out of the address at once and kept in the tab's
// session storage, so a reload of the same tab finds it (never in the address, a log or a
// referrer). Commands go out as POST /ipc/invoke with the token in a header; events arrive on
// the window's own stream.
import { HostError } from "./hostError";

export const windowTokenHeader = "X-Vantlecor-Window-Token";

export type EventHandler = (event: string, payload: unknown) => void;

export interface HostTransport {
  /** The window this page runs in. */
  readonly label: string;
  /** The program's asset token for this run; asset URLs carry it. */
  readonly assetToken: string;
  /** Resolves to the command's result; rejects with a HostError carrying the command's error value. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Delivers every event sent to this window to `handler` from now on (the stream opens once). */
  openEvents(handler: EventHandler): void;
  /** Takes the window's events back after another page of the window took them. */
  resumeEvents?(): void;
}

export interface WindowContext {
  token: string;
  assetToken: string;
  label: string;
  /** The launch address's "cloud" parameter (a run pointed at a stand-in service), unchecked. */
  cloud?: string | null;
}

/** Where a tab keeps its window's context across reloads. */
export const windowContextKey = "vantlecor.window";

function tabStorage(): Storage | null {
  try {
    return typeof sessionStorage === "undefined" ? null : sessionStorage;
  } catch {
    return null;
  }
}

function keptContext(store: Storage | null): WindowContext | null {
  try {
    const kept = JSON.parse(store?.getItem(windowContextKey) ?? "null") as Partial<WindowContext> | null;
    if (typeof kept?.token !== "string" || kept.token === "" || typeof kept.label !== "string") return null;
    return {
      token: kept.token,
      assetToken: typeof kept.assetToken === "string" ? kept.assetToken : "",
      label: kept.label,
      cloud: typeof kept.cloud === "string" ? kept.cloud : null,
    };
  } catch {
    return null;
  }
}

/**
 * Reads "?label=...#token=...&asset=..." of the launch address, keeps it in the tab's session
 * storage and removes the fragment from the address bar and history entry. An address without a
 * token (a reload, Back or Forward in the same tab) takes the context the tab kept.
 */
export function takeWindowContext(loc: Location, hist: History, store: Storage | null = tabStorage()): WindowContext {
  const fragment = new URLSearchParams(loc.hash.replace(/^#/, ""));
  const query = new URLSearchParams(loc.search);
  const token = fragment.get("token") ?? "";
  if (loc.hash) hist.replaceState(hist.state, "", loc.pathname + loc.search);
  if (token === "") {
    const kept = keptContext(store);
    if (kept) return kept;
  }
  const context = {
    token,
    assetToken: fragment.get("asset") ?? "",
    label: query.get("label") ?? "main",
    cloud: query.get("cloud"),
  };
  if (token !== "") {
    try {
      store?.setItem(windowContextKey, JSON.stringify(context));
    } catch {
      // storage unavailable: the page works until it is reloaded
    }
  }
  return context;
}

/** The "cloud" parameter this tab's window was launched with, kept across reloads. */
export function launchCloudParameter(): string | null {
  if (typeof window === "undefined") return null;
  return new URLSearchParams(window.location.search).get("cloud") ?? keptContext(tabStorage())?.cloud ?? null;
}

/** Splits a server-sent-events text into complete frames; returns the frames and the unfinished rest. */
export function parseEventFrames(buffer: string): { frames: { event: string; data: string }[]; rest: string } {
  const frames: { event: string; data: string }[] = [];
  const text = buffer.replace(/\r\n?/g, "\n");
  let start = 0;
  for (let end = text.indexOf("\n\n"); end !== -1; end = text.indexOf("\n\n", start)) {
    let event = "message";
    const data: string[] = [];
    for (const line of text.slice(start, end).split("\n")) {
      if (line === "" || line.startsWith(":")) continue;
      const colon = line.indexOf(":");
      const field = colon === -1 ? line : line.slice(0, colon);
      const value = colon === -1 ? "" : line.slice(colon + 1).replace(/^ /, "");
      if (field === "event") event = value;
      else if (field === "data") data.push(value);
    }
    if (data.length > 0) frames.push({ event, data: data.join("\n") });
    start = end + 2;
  }
  return { frames, rest: text.slice(start) };
}

const reconnectDelayMs = 1000;

/** The program gave this window a new page address (its old token is refused from now on). */
const navigateEvent = "shell://navigate";
/** Another page of this window (a second tab) took the window's events over. */
const replacedEvent = "shell://replaced";
/** Raised on `window` when this page's events went to another page of the same window. */
export const windowElsewhereEvent = "vantlecor:window-elsewhere";

function followNavigation(payload: unknown): void {
  const url = (payload as { url?: unknown } | null)?.url;
  if (typeof url !== "string") return;
  // Only a page of the program's own origin is followed.
  if (new URL(url, window.location.href).origin !== window.location.origin) return;
  window.location.replace(url);
}

/** The transport of a page served by the program. */
export class LoopbackTransport implements HostTransport {
  readonly label: string;
  readonly assetToken: string;
  private readonly token: string;
  private handler: EventHandler | null = null;
  /** Set while another page holds the window's events; resolving it takes them back. */
  private resume: (() => void) | null = null;

  constructor(context: WindowContext) {
    this.label = context.label;
    this.assetToken = context.assetToken;
    this.token = context.token;
  }

  async invoke(cmd: string, args: Record<string, unknown>): Promise<unknown> {
    const res = await fetch("/ipc/invoke", {
      method: "POST",
      headers: { "Content-Type": "application/json", [windowTokenHeader]: this.token },
      body: JSON.stringify({ cmd, args }),
    });
    if (res.status === 403) {
      // The program may have given this window a new address since this page loaded: its event
      // stream still says where to go.
      if (!this.handler) this.openEvents(() => undefined);
    }
    if (!res.ok) throw new HostError(cmd, `The program refused the call to ${cmd} (HTTP ${res.status}).`);
    const answer = (await res.json()) as { ok?: unknown; error?: unknown };
    if ("error" in answer) throw new HostError(cmd, answer.error);
    return answer.ok ?? null;
  }

  openEvents(handler: EventHandler): void {
    const reading = this.handler !== null;
    this.handler = handler;
    if (!reading) void this.readEvents();
  }

  resumeEvents(): void {
    this.resume?.();
  }

  private async readEvents(): Promise<void> {
    for (;;) {
      let replaced = false;
      try {
        const res = await fetch("/ipc/events", { headers: { [windowTokenHeader]: this.token }, cache: "no-store" });
        // A refused token never becomes valid again: this window's page was replaced.
        if (res.status === 403) return;
        if (res.ok && res.body) replaced = await this.readStream(res.body);
      } catch {
        // The program went away or the stream broke; try again shortly.
      }
      if (replaced) {
        // Taking the stream back at once would take it from the other tab in turn: wait to be asked.
        window.dispatchEvent(new Event(windowElsewhereEvent));
        await new Promise<void>((resolve) => (this.resume = resolve));
        this.resume = null;
        continue;
      }
      await new Promise((resolve) => setTimeout(resolve, reconnectDelayMs));
    }
  }

  /** Reads the stream to its end; true when another page of the window took it over. */
  private async readStream(body: ReadableStream<Uint8Array>): Promise<boolean> {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return false;
      const parsed = parseEventFrames(buffer + decoder.decode(value, { stream: true }));
      buffer = parsed.rest;
      for (const frame of parsed.frames) {
        let payload: unknown;
        try {
          payload = JSON.parse(frame.data);
        } catch {
          payload = frame.data;
        }
        if (frame.event === navigateEvent) {
          followNavigation(payload);
          continue;
        }
        if (frame.event === replacedEvent) {
          void reader.cancel().catch(() => undefined);
          return true;
        }
        this.handler?.(frame.event, payload);
      }
    }
  }
}
