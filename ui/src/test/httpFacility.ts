// The program's HTTP facility as the page sees it, answering from a test's script.
import { FakeHost, hostFailure } from "./fakeHost";

export interface SentRequest {
  method: string;
  url: string;
  headers: [string, string][];
  data: string | null;
}

export interface ScriptedReply {
  status: number;
  body?: string;
}

/** What a request gets: a reply, a transport failure (a thrown text), or a promise of either. */
export type Responder = (request: SentRequest, index: number) => ScriptedReply | Promise<ScriptedReply>;

export function httpHost(respond: Responder, host = new FakeHost()) {
  const requests: SentRequest[] = [];
  const pending = new Map<number, Promise<ScriptedReply>>();
  const cancelled = new Set<number>();
  let nextRid = 1;
  host
    .on("plugin:http|fetch", (args) => {
      const request = args.clientConfig as SentRequest;
      const rid = nextRid++;
      const index = requests.push(request) - 1;
      pending.set(rid, Promise.resolve().then(() => respond(request, index)));
      return rid;
    })
    .on("plugin:http|fetch_send", async (args) => {
      const rid = args.rid as number;
      const reply = await pending.get(rid)!;
      if (cancelled.has(rid)) return hostFailure("Request cancelled");
      return { status: reply.status, statusText: "", url: requests[rid - 1].url, headers: [], rid };
    })
    .on("plugin:http|fetch_read_body", async (args) => {
      const reply = await pending.get(args.rid as number)!;
      return btoa(String.fromCharCode(...new TextEncoder().encode(reply.body ?? "")));
    })
    .on("plugin:http|fetch_cancel", (args) => {
      cancelled.add(args.rid as number);
      return null;
    });
  const header = (request: SentRequest, name: string) =>
    request.headers.filter(([n]) => n.toLowerCase() === name.toLowerCase()).map(([, v]) => v);
  return { host, requests, header };
}
