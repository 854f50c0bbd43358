// The page's channel to the program: the window's label arrives in the page address's query and
// its token in the fragment, which is taken out of the address at once and kept only in memory.
// Commands go out as
// POST /ipc/invoke with the token in a header; events arrive on the window's own stream.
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
  /** Starts delivering every event sent to this window to `handler` (once is enough). */
  openEvents(handler: EventHandler): void;
}

export interface WindowContext {
  token: string;
  assetToken: string;
  label: string;
}

/** Reads "?label=...#token=...&asset=..." and removes the fragment from the address bar and history entry. */
export function takeWindowContext(loc: Location, hist: History): WindowContext {
  const fragment = new URLSearchParams(loc.hash.replace(/^#/, ""));
  const token = fragment.get("token") ?? "";
  const assetToken = fragment.get("asset") ?? "";
  const context = { token, assetToken, label: new URLSearchParams(loc.search).get("label") ?? "main" };
  if (loc.hash) hist.replaceState(hist.state, "", loc.pathname + loc.search);
  return context;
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
    if (!res.ok) throw new HostError(cmd, `The program refused the call to ${cmd} (HTTP ${res.status}).`);
    const answer = (await res.json()) as { ok?: unknown; error?: unknown };
    if ("error" in answer) throw new HostError(cmd, answer.error);
    return answer.ok ?? null;
  }

  openEvents(handler: EventHandler): void {
    if (this.handler) return;
    this.handler = handler;
    void this.readEvents();
  }

  private async readEvents(): Promise<void> {
    for (;;) {
      try {
        const res = await fetch("/ipc/events", { headers: { [windowTokenHeader]: this.token }, cache: "no-store" });
        // A refused token never becomes valid again: this window's page was replaced.
        if (res.status === 403) return;
        if (res.ok && res.body) await this.readStream(res.body);
      } catch {
        // The program went away or the stream broke; try again shortly.
      }
      await new Promise((resolve) => setTimeout(resolve, reconnectDelayMs));
    }
  }

  private async readStream(body: ReadableStream<Uint8Array>): Promise<void> {
    const reader = body.getReader();
    const decoder = new TextDecoder();
    let buffer = "";
    for (;;) {
      const { value, done } = await reader.read();
      if (done) return;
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
        this.handler?.(frame.event, payload);
      }
    }
  }
}
