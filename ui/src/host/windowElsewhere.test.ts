// @vitest-environment jsdom
// A second tab of the same window takes the window's event stream: this page hears so, stops
// reconnecting (which would take the stream back and forth), and takes it back only when asked.
import { afterEach, expect, it, vi } from "vitest";
import { LoopbackTransport, windowElsewhereEvent } from "./channel";

afterEach(() => vi.unstubAllGlobals());

function stream(text: string): Response {
  return new Response(
    new ReadableStream({
      start(controller) {
        controller.enqueue(new TextEncoder().encode(text));
        controller.close();
      },
    }),
    { status: 200 },
  );
}

it("a replaced stream raises the notice and waits to be resumed", async () => {
  const responses = [
    stream('event: a\ndata: 1\n\nevent: shell://replaced\ndata: null\n\n'),
    stream("event: b\ndata: 2\n\n"),
    new Response("", { status: 403 }),
  ];
  const fetch = vi.fn(() => Promise.resolve(responses.shift()!));
  vi.stubGlobal("fetch", fetch);
  const told = vi.fn();
  window.addEventListener(windowElsewhereEvent, told);
  const seen: string[] = [];
  const t = new LoopbackTransport({ token: "tok", assetToken: "", label: "main" });
  t.openEvents((event) => seen.push(event));
  await vi.waitFor(() => expect(told).toHaveBeenCalledTimes(1));
  await new Promise((resolve) => setTimeout(resolve, 1500));
  expect(fetch).toHaveBeenCalledTimes(1);
  expect(seen).toEqual(["a"]);
  t.resumeEvents();
  await vi.waitFor(() => expect(seen).toEqual(["a", "b"]));
  window.removeEventListener(windowElsewhereEvent, told);
});
