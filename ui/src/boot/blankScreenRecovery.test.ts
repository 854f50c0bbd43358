// The page's inline script that reloads a development page whose root stays empty.
import { describe, expect, it } from "vitest";
import page from "../../index.html?raw";

const script = [...page.matchAll(/<script>([\s\S]*?)<\/script>/g)].map((m) => m[1]);

interface Run {
  reloads: number;
  stored: Map<string, string>;
  timers: number[];
}

function runPage(hostname: string, port: string, rootHasChild: boolean, stored = new Map<string, string>()): Run {
  const run: Run = { reloads: 0, stored, timers: [] };
  let onLoad: (() => void) | null = null;
  const pending: (() => void)[] = [];
  const window = {
    location: { hostname, port, reload: () => run.reloads++ },
    addEventListener: (type: string, fn: () => void) => {
      if (type === "load") onLoad = fn;
    },
  };
  const document = { getElementById: (id: string) => (id === "root" ? { hasChildNodes: () => rootHasChild } : null) };
  const sessionStorage = {
    getItem: (k: string) => stored.get(k) ?? null,
    setItem: (k: string, v: string) => stored.set(k, v),
    removeItem: (k: string) => stored.delete(k),
  };
  const setTimeout = (fn: () => void, ms: number) => {
    run.timers.push(ms);
    pending.push(fn);
  };
  type InlineScript = (...globals: unknown[]) => void;
  // eslint-disable-next-line @typescript-eslint/no-implied-eval -- running the page's own inline script is the test
  const inline = new Function("window", "document", "sessionStorage", "setTimeout", script[0]) as InlineScript;
  inline(window, document, sessionStorage, setTimeout);
  (onLoad as (() => void) | null)?.();
  for (const fn of pending) fn();
  return run;
}

describe("blank-screen recovery", () => {
  it("the page has exactly one inline script", () => expect(script).toHaveLength(1));

  it("reloads an empty development page 20 s after load, at most twice per session", () => {
    const stored = new Map<string, string>();
    const counts = [0, 1, 2, 2].map(() => {
      const run = runPage("localhost", "1420", false, stored);
      expect(run.timers).toEqual([20000]);
      return run.reloads;
    });
    expect(counts).toEqual([1, 1, 0, 0]);
    expect(stored.get("qv_blank_retry_count")).toBe("2");
    expect(runPage("127.0.0.1", "1420", false).reloads).toBe(1);
  });

  it("a page that painted clears the counter", () => {
    const stored = new Map([["qv_blank_retry_count", "1"]]);
    expect(runPage("127.0.0.1", "1420", true, stored).reloads).toBe(0);
    expect(stored.has("qv_blank_retry_count")).toBe(false);
  });

  it.each([
    ["127.0.0.1", "43117"],
    ["localhost", ""],
    ["example.test", "1420"],
  ])("served from %s:%s it never reloads or waits", (hostname, port) => {
    const run = runPage(hostname, port, false);
    expect(run.reloads).toBe(0);
    expect(run.timers).toEqual([]);
  });
});
