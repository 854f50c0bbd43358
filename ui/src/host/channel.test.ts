import { afterEach, describe, expect, it, vi } from "vitest";
import { LoopbackTransport, parseEventFrames, takeWindowContext } from "./channel";
import { HostError } from "./hostError";

afterEach(() => vi.unstubAllGlobals());

function streamOf(chunks: string[]): ReadableStream<Uint8Array> {
  const encoder = new TextEncoder();
  return new ReadableStream({
    start(controller) {
      for (const c of chunks) controller.enqueue(encoder.encode(c));
      controller.close();
    },
  });
}

/** A tab's session storage. */
function tabStorage(): Storage {
  const items = new Map<string, string>();
  return {
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
    removeItem: (key: string) => void items.delete(key),
  } as Storage;
}

describe("window context", () => {
  it("takes the label from the query and the token from the fragment, and removes the fragment", () => {
    const replaceState = vi.fn();
    const loc = { hash: "#token=abc-123_x&asset=as-9", pathname: "/index.html", search: "?label=dictate-hud" } as Location;
    const context = takeWindowContext(loc, { state: { s: 1 }, replaceState } as unknown as History, tabStorage());
    expect(context).toEqual({ token: "abc-123_x", assetToken: "as-9", label: "dictate-hud", cloud: null });
    expect(replaceState).toHaveBeenCalledWith({ s: 1 }, "", "/index.html?label=dictate-hud");
  });

  it("a page without a fragment in a fresh tab is the main window with no token", () => {
    const replaceState = vi.fn();
    const context = takeWindowContext({ hash: "", pathname: "/", search: "" } as Location, { replaceState } as unknown as History, tabStorage());
    expect(context).toEqual({ token: "", assetToken: "", label: "main", cloud: null });
    expect(replaceState).not.toHaveBeenCalled();
  });

  it("a reload of the tab, on any view, finds the context the launch address gave", () => {
    const store = tabStorage();
    const history = { replaceState: vi.fn() } as unknown as History;
    const launch = { hash: "#token=t1&asset=a1", pathname: "/index.html", search: "?label=main&cloud=http://localhost:5000" } as Location;
    const launched = takeWindowContext(launch, history, store);
    expect(launched).toEqual({ token: "t1", assetToken: "a1", label: "main", cloud: "http://localhost:5000" });
    expect(takeWindowContext({ hash: "", pathname: "/settings/app", search: "" } as Location, history, store)).toEqual(launched);
    // A newer launch address (the program navigated the window) wins over what the tab kept.
    const newer = takeWindowContext({ ...launch, hash: "#token=t2&asset=a1" }, history, store);
    expect(newer.token).toBe("t2");
    expect(takeWindowContext({ hash: "", pathname: "/home", search: "" } as Location, history, store).token).toBe("t2");
  });
});

describe("event frames", () => {
  it("parses complete frames and keeps the unfinished rest", () => {
    const { frames, rest } = parseEventFrames(
      ': keep-alive\n\nevent: a\ndata: {"n":1}\n\r\nevent: b\ndata: line1\ndata: line2\n\nevent: c\ndata: {"par',
    );
    expect(frames).toEqual([
      { event: "a", data: '{"n":1}' },
      { event: "b", data: "line1\nline2" },
    ]);
    expect(rest).toBe('event: c\ndata: {"par');
  });
});

describe("loopback transport", () => {
  it("posts the command with the window token and unwraps the answer", async () => {
    const fetch = vi.fn((_url: string, init: RequestInit) => {
      const { cmd } = JSON.parse(init.body as string) as { cmd: string };
      const answers: Record<string, unknown> = {
        good: { ok: 1 },
        null: { ok: null },
        said: { error: "Vault is locked." },
        bad: { error: { kind: "rejected" } },
      };
      return Promise.resolve(new Response(JSON.stringify(answers[cmd]), { status: 200 }));
    });
    vi.stubGlobal("fetch", fetch);
    const t = new LoopbackTransport({ token: "tok", assetToken: "", label: "main" });
    await expect(t.invoke("good", { someArg: true })).resolves.toBe(1);
    await expect(t.invoke("null", {})).resolves.toBeNull();
    await expect(t.invoke("bad", {})).rejects.toEqual(new HostError("bad", { kind: "rejected" }));
    await expect(t.invoke("said", {})).rejects.toEqual(new HostError("said", "Vault is locked."));
    const [url, init] = fetch.mock.calls[0];
    expect(url).toBe("/ipc/invoke");
    expect(init.method).toBe("POST");
    expect((init.headers as Record<string, string>)["X-Vantlecor-Window-Token"]).toBe("tok");
    expect(JSON.parse(init.body as string)).toEqual({ cmd: "good", args: { someArg: true } });
  });

  it("rejects with a sentence when the program refuses the call", async () => {
    vi.stubGlobal("fetch", () => Promise.resolve(new Response("", { status: 403 })));
    const t = new LoopbackTransport({ token: "stale", assetToken: "", label: "main" });
    await expect(t.invoke("app_dev_marker", {})).rejects.toEqual(
      new HostError("app_dev_marker", "The program refused the call to app_dev_marker (HTTP 403)."),
    );
  });

  it("delivers the stream's events even when frames are split across reads, and stops on a refused token", async () => {
    const responses = [
      new Response(streamOf(['event: a\ndata: {"x"', ':1}\n\nevent: b\nda', "ta: plain text\n\n"]), { status: 200 }),
      new Response("", { status: 403 }),
    ];
    const fetch = vi.fn(() => Promise.resolve(responses.shift()!));
    vi.stubGlobal("fetch", fetch);
    vi.useFakeTimers();
    const seen: [string, unknown][] = [];
    const t = new LoopbackTransport({ token: "tok", assetToken: "", label: "main" });
    t.openEvents((event, payload) => seen.push([event, payload]));
    await vi.waitFor(() => expect(seen).toHaveLength(2));
    await vi.advanceTimersByTimeAsync(1000);
    await vi.advanceTimersByTimeAsync(5000);
    vi.useRealTimers();
    expect(seen).toEqual([
      ["a", { x: 1 }],
      ["b", "plain text"],
    ]);
    expect(fetch).toHaveBeenCalledTimes(2);
    expect(fetch.mock.calls[0]).toEqual(["/ipc/events", { headers: { "X-Vantlecor-Window-Token": "tok" }, cache: "no-store" }]);
  });
});
