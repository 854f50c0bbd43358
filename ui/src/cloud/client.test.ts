import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../host/bridge";
import { FakeHost, hostFailure } from "../test/fakeHost";
import { httpHost, type Responder } from "../test/httpFacility";
import { ApiError } from "./apiError";
import {
  cloudDelete,
  cloudGet,
  cloudPost,
  cloudRequest,
  forgetCloudBaseUrl,
  onCloudReachability,
  onSessionLost,
  resetCloudClientForTests,
  refreshSessionOnce,
} from "./client";

/** The settings record as the program answers it, naming the cloud service's address. */
function settingsRecord(apiBaseUrl = "https://api.vantlecor.app") {
  return { polling_interval_seconds: 300, cloud_inference: { enabled: true, api_base_url: apiBaseUrl } };
}

function setup(respond: Responder, token: string | null = "T1") {
  const fake = httpHost(respond);
  let current = token;
  fake.host
    .on("config_load", () => settingsRecord())
    .on("cloud_get_jwt", () => current)
    .on("update_current_version", () => "1.9.6")
    .on("cloud_refresh_jwt", () => {
      current = "T2";
      return { token: "T2" };
    });
  setHostTransport(fake.host);
  return fake;
}

beforeEach(() => resetCloudClientForTests());
afterEach(() => vi.restoreAllMocks());

describe("cloud requests", () => {
  it("sends the session, time zone and version headers to the cloud service", async () => {
    const { requests, header } = setup(() => ({ status: 200, body: '{"ok":true}' }));
    await expect(cloudPost("api/things", { a: 1 })).resolves.toEqual({ ok: true });
    const [sent] = requests;
    expect(sent.url).toBe("https://api.vantlecor.app/api/things");
    expect(sent.method).toBe("POST");
    expect(sent.data).toBe('{"a":1}');
    expect(header(sent, "authorization")).toEqual(["Bearer T1"]);
    expect(header(sent, "content-type")).toEqual(["application/json"]);
    expect(header(sent, "x-desktop-version")).toEqual(["1.9.6"]);
    expect(header(sent, "x-timezone")).toEqual([Intl.DateTimeFormat().resolvedOptions().timeZone]);
  });

  it("keeps the caller's own headers and never doubles them", async () => {
    const { requests, header } = setup(() => ({ status: 200, body: "{}" }));
    await cloudPost("/api/x", { a: 1 }, { headers: { Authorization: "Bearer mine", "content-type": "text/plain" } });
    await cloudGet("/api/y", { skipAuth: true });
    expect(header(requests[0], "authorization")).toEqual(["Bearer mine"]);
    expect(header(requests[0], "content-type")).toEqual(["text/plain"]);
    expect(header(requests[1], "authorization")).toEqual([]);
    expect(header(requests[1], "content-type")).toEqual([]);
    expect(requests[1].method).toBe("GET");
    expect(requests[1].data).toBeNull();
  });

  it("sends the session token to no other origin and refreshes nothing for one", async () => {
    const { host, requests, header } = setup(() => ({ status: 401, body: "" }));
    for (const url of ["https://elsewhere.example/api/x", "https://api.vantlecor.app.evil.example/api/x", "http://api.vantlecor.app/api/x"]) {
      await expect(cloudGet(url)).rejects.toMatchObject({ status: 401, kind: "unauthorized" });
    }
    for (const sent of requests) expect(header(sent, "authorization")).toEqual([]);
    expect(host.callsOf("cloud_get_jwt")).toHaveLength(0);
    expect(host.callsOf("cloud_refresh_jwt")).toHaveLength(0);
  });

  it("reads the desktop version once, sharing the call, but asks again after an empty answer", async () => {
    const { host, requests, header } = setup(() => ({ status: 200, body: "{}" }));
    const versions = ["", "2.0.0 ", "ignored"];
    host.on("update_current_version", () => versions.shift());
    await cloudGet("/api/a");
    await Promise.all([cloudGet("/api/b"), cloudGet("/api/c")]);
    await cloudGet("/api/d");
    expect(host.callsOf("update_current_version")).toHaveLength(2);
    expect(requests.map((r) => header(r, "x-desktop-version"))).toEqual([[], ["2.0.0"], ["2.0.0"], ["2.0.0"]]);
  });

  it("turns a transport failure into an offline error and tells the reachability listeners", async () => {
    const { host } = setup(() => ({ status: 200 }));
    host.on("plugin:http|fetch_send", () => hostFailure("error sending request: connection refused"));
    const seen: string[] = [];
    onCloudReachability("failure", () => seen.push("failure"));
    onCloudReachability("failure", () => {
      throw new Error("a broken listener");
    });
    onCloudReachability("failure", () => seen.push("after"));
    const error = await cloudGet("/api/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({
      status: 0,
      kind: "offline",
      body: "error sending request: connection refused",
      userMessage: "Can't reach Vantlecor. Check your connection.",
    });
    expect(seen).toEqual(["failure", "after"]);
  });

  it("rethrows an abort as it is and cancels the request in the program", async () => {
    let release!: (r: { status: number }) => void;
    const { host } = setup(() => new Promise((resolve) => (release = resolve)));
    const failures = vi.fn();
    onCloudReachability("failure", failures);
    const controller = new AbortController();
    const call = cloudGet("/api/slow", { signal: controller.signal });
    await vi.waitFor(() => expect(host.callsOf("plugin:http|fetch_send")).toHaveLength(1));
    controller.abort();
    release({ status: 200 });
    await expect(call).rejects.toMatchObject({ name: "AbortError" });
    expect(host.callsOf("plugin:http|fetch_cancel")).toEqual([{ rid: 1 }]);
    expect(failures).not.toHaveBeenCalled();
  });

  it("rejects a reply that is not JSON with the parse failure", async () => {
    setup(() => ({ status: 200, body: "<html>" }));
    const error = await cloudDelete("/api/x").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(SyntaxError);
  });
});

describe("401 and the session refresh", () => {
  it("two requests answered 401 at once share one refresh and each retries once", async () => {
    const { host, requests, header } = setup((request) =>
      header(request, "authorization")[0] === "Bearer T2" ? { status: 200, body: '"fine"' } : { status: 401, body: "" },
    );
    const successes = vi.fn();
    onCloudReachability("success", successes);
    await expect(Promise.all([cloudGet("/api/a"), cloudGet("/api/b")])).resolves.toEqual(["fine", "fine"]);
    expect(host.callsOf("cloud_refresh_jwt")).toEqual([{ apiBaseUrl: "https://api.vantlecor.app" }]);
    expect(requests.map((r) => r.url.slice(-5))).toEqual(["api/a", "api/b", "api/a", "api/b"]);
    expect(successes).toHaveBeenCalledTimes(4);
  });

  it("a second 401 after the refresh is final", async () => {
    const { host } = setup(() => ({ status: 401, body: '{"code":"expired"}' }));
    await expect(cloudGet("/api/a")).rejects.toMatchObject({ status: 401, code: "expired", message: "API 401 [expired]" });
    expect(host.callsOf("cloud_refresh_jwt")).toHaveLength(1);
    expect(host.callsOf("plugin:http|fetch")).toHaveLength(2);
  });

  it.each([
    ["/api/auth/login", {}],
    ["/API/Auth/Login", {}],
    ["https://api.vantlecor.app/v2/api/auth/reset-password", {}],
    ["/api/profile", { skipAuth: true }],
  ])("a 401 on %s (%o) is returned at once", async (path, options) => {
    const { host } = setup(() => ({ status: 401, body: "" }));
    await expect(cloudPost(path, { a: 1 }, options)).rejects.toMatchObject({
      status: 401,
      kind: "unauthorized",
      userMessage: "Your session expired. Please sign in again.",
    });
    expect(host.callsOf("cloud_refresh_jwt")).toHaveLength(0);
    expect(host.callsOf("plugin:http|fetch")).toHaveLength(1);
  });

  it("a rejected refresh ends the session for the listeners and fails as unauthorized", async () => {
    const { host } = setup(() => ({ status: 401, body: "token revoked" }));
    host.on("cloud_refresh_jwt", () => hostFailure({ kind: "rejected", message: "refresh token revoked" }));
    const lost = vi.fn<(which: string) => void>();
    const remove = onSessionLost(() => lost("first"));
    onSessionLost(() => lost("second"));
    await expect(cloudGet("/api/a")).rejects.toMatchObject({ status: 401, kind: "unauthorized", body: "token revoked" });
    expect(lost.mock.calls).toEqual([["first"], ["second"]]);
    remove();
    await cloudGet("/api/a").catch(() => undefined);
    expect(lost.mock.calls).toEqual([["first"], ["second"], ["second"]]);
  });

  it("a refresh that cannot reach the server fails as offline with its own sentence", async () => {
    const { host } = setup(() => ({ status: 401, body: "" }));
    host.on("cloud_refresh_jwt", () => hostFailure({ kind: "network", message: "connection refused" }));
    const failures = vi.fn();
    const lost = vi.fn();
    onCloudReachability("failure", failures);
    onSessionLost(lost);
    await expect(cloudGet("/api/a")).rejects.toMatchObject({
      status: 0,
      kind: "offline",
      body: "Couldn't refresh the session — server unreachable.",
    });
    expect(failures).toHaveBeenCalledTimes(1);
    expect(lost).not.toHaveBeenCalled();
  });

  it.each([
    [{ token: "abc" }, "ok"],
    [{}, "rejected"],
    [null, "rejected"],
    [hostFailure({ kind: "rejected" }), "rejected"],
    [hostFailure({ kind: "network", message: "timed out" }), "offline"],
    [hostFailure("Command cloud_refresh_jwt not found"), "offline"],
  ])("refresh outcome %#", async (answer, outcome) => {
    const host = new FakeHost().on("config_load", () => settingsRecord()).on("cloud_refresh_jwt", () => answer);
    setHostTransport(host);
    await expect(refreshSessionOnce()).resolves.toBe(outcome);
    // The slot is cleared: the next refresh asks the program again.
    await refreshSessionOnce();
    expect(host.callsOf("cloud_refresh_jwt")).toHaveLength(2);
  });
});

describe("the cloud service's address", () => {
  it("comes from the settings record, read once, for the requests, the session token and the refresh", async () => {
    const { host, requests, header } = setup((request) =>
      request.url.endsWith("/api/expired") && header(request, "authorization")[0] === "Bearer T1"
        ? { status: 401, body: "" }
        : { status: 200, body: "{}" },
    );
    host.on("config_load", () => settingsRecord("http://localhost:5173/"));
    await Promise.all([cloudGet("/api/a"), cloudGet("api/b")]);
    await cloudGet("/api/expired");
    await expect(cloudGet("https://api.vantlecor.app/api/c")).resolves.toEqual({});
    expect(host.callsOf("config_load")).toHaveLength(1);
    expect(requests.map((r) => [r.url, header(r, "authorization")])).toEqual([
      ["http://localhost:5173/api/a", ["Bearer T1"]],
      ["http://localhost:5173/api/b", ["Bearer T1"]],
      ["http://localhost:5173/api/expired", ["Bearer T1"]],
      ["http://localhost:5173/api/expired", ["Bearer T2"]],
      // The built-in address is just another origin now: it gets no session.
      ["https://api.vantlecor.app/api/c", []],
    ]);
    expect(host.callsOf("cloud_refresh_jwt")).toEqual([{ apiBaseUrl: "http://localhost:5173" }]);
  });

  it("is read again once forgotten, and a read still under way then is not kept", async () => {
    const { host, requests } = setup(() => ({ status: 200, body: "{}" }));
    const addresses = ["https://eu.api.vantlecor.app", "https://api.vantlecor.app"];
    host.on("config_load", () => settingsRecord(addresses.shift()));
    const first = cloudGet("/api/a");
    forgetCloudBaseUrl();
    await first;
    await cloudGet("/api/b");
    expect(requests.map((r) => r.url)).toEqual(["https://eu.api.vantlecor.app/api/a", "https://api.vantlecor.app/api/b"]);
    expect(host.callsOf("config_load")).toHaveLength(2);
  });

  it.each([
    ["the program fails the read", () => hostFailure("no credential store is registered"), "no credential store is registered"],
    ["no cloud section", () => ({ polling_interval_seconds: 300 }), "The settings record names no cloud service address."],
    ["an empty address", () => settingsRecord(""), "The settings record names no cloud service address."],
    ["an address that is no URL", () => settingsRecord("api.vantlecor.app"), "The settings record names no cloud service address."],
    ["an address that is not http", () => settingsRecord("ftp://api.vantlecor.app"), "The settings record names no cloud service address."],
  ])("%s: the request fails as offline, sends nothing, and the next one reads again", async (_, answer, body) => {
    const { host, requests } = setup(() => ({ status: 200, body: "{}" }));
    host.on("config_load", answer);
    const failures = vi.fn();
    onCloudReachability("failure", failures);
    const error = await cloudGet("/api/a").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status: 0, kind: "offline", body });
    expect(requests).toHaveLength(0);
    expect(failures).not.toHaveBeenCalled();
    await expect(refreshSessionOnce()).resolves.toBe("offline");
    expect(host.callsOf("cloud_refresh_jwt")).toHaveLength(0);
    host.on("config_load", () => settingsRecord());
    await expect(cloudGet("/api/a")).resolves.toEqual({});
    expect(requests.map((r) => r.url)).toEqual(["https://api.vantlecor.app/api/a"]);
  });
});

describe("request body and method", () => {
  it("sends a raw body as given and picks POST for a body, GET without", async () => {
    const { requests, header } = setup(() => ({ status: 204, body: "" }));
    await cloudRequest("/api/raw", { rawBody: "a=1&b=2" });
    await cloudRequest("/api/none");
    expect(requests[0]).toMatchObject({ method: "POST", data: "a=1&b=2" });
    expect(header(requests[0], "content-type")).toEqual([]);
    expect(requests[1]).toMatchObject({ method: "GET", data: null });
  });
});
