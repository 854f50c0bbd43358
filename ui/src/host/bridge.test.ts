import { beforeEach, describe, expect, it, vi } from "vitest";
import { FakeHost, hostFailure } from "../test/fakeHost";
import {
  assetUrl,
  HostError,
  hostEmit,
  hostInvoke,
  hostInvokeUnchecked,
  hostListen,
  setHostTransport,
  showDesktopNotification,
  windowLabel,
} from "./bridge";

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost("sidekick-panel").on("plugin:event|listen", () => 7).on("plugin:event|unlisten", () => null);
  setHostTransport(host);
});

describe("host bridge", () => {
  it("invokes with the arguments as given and rejects with a HostError of the command's own error value", async () => {
    host.on("notes_list", (args) => ({ got: args })).on("cloud_refresh_jwt", (args) => ({ got: args }));
    await expect(hostInvokeUnchecked("notes_list", { limitCount: 3 })).resolves.toEqual({ got: { limitCount: 3 } });
    await expect(hostInvoke("cloud_refresh_jwt", { apiBaseUrl: "https://api.vantlecor.app" })).resolves.toEqual({
      got: { apiBaseUrl: "https://api.vantlecor.app" },
    });
    host.on("cloud_refresh_jwt", () => hostFailure({ kind: "rejected", message: "no" }));
    const refused = await hostInvoke("cloud_refresh_jwt", { apiBaseUrl: "x" }).catch((e: unknown) => e);
    expect(refused).toEqual(new HostError("cloud_refresh_jwt", { kind: "rejected", message: "no" }));
    expect(refused).toMatchObject({ kind: "rejected", message: "no", isSentence: false });
    await expect(hostInvokeUnchecked("nope")).rejects.toEqual(new HostError("nope", "Command nope not found"));
    expect(windowLabel()).toBe("sidekick-panel");
  });

  it("a channel failure that is no answer of the program still rejects with a HostError, its cause kept", async () => {
    const gone = new TypeError("Failed to fetch");
    host.on("update_current_version", () => {
      throw gone;
    });
    const error = await hostInvoke("update_current_version").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(HostError);
    expect(error).toMatchObject({ command: "update_current_version", message: "Failed to fetch", cause: gone, isSentence: false });
  });

  it("hands each listener its event's payload only, until it unsubscribes", async () => {
    const a = vi.fn();
    const b = vi.fn();
    const stopA = await hostListen("config:saved", a);
    await hostListen("config:saved", b);
    const other = vi.fn();
    await hostListen("hud:state", other);
    host.push("config:saved", { n: 1 });
    stopA();
    stopA();
    host.push("config:saved", { n: 2 });
    expect(a.mock.calls).toEqual([[{ n: 1 }]]);
    expect(b.mock.calls).toEqual([[{ n: 1 }], [{ n: 2 }]]);
    expect(other).not.toHaveBeenCalled();
    expect(host.callsOf("plugin:event|listen").map((c) => c.event)).toEqual(["config:saved", "config:saved", "hud:state"]);
    expect(host.callsOf("plugin:event|unlisten")).toEqual([{ event: "config:saved", eventId: 7 }]);
  });

  it("a refused subscription rejects and delivers nothing", async () => {
    host.on("plugin:event|listen", () => hostFailure("Command plugin:event|listen not allowed by ACL"));
    const callback = vi.fn();
    await expect(hostListen("mobile-chat:chunk", callback)).rejects.toEqual(
      new HostError("plugin:event|listen", "Command plugin:event|listen not allowed by ACL"),
    );
    host.push("mobile-chat:chunk", {});
    expect(callback).not.toHaveBeenCalled();
  });

  it("a listener that throws does not keep the event from the others", async () => {
    const after = vi.fn();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await hostListen("e", () => {
      throw new Error("boom");
    });
    await hostListen("e", after);
    host.push("e", 1);
    expect(after).toHaveBeenCalledWith(1);
  });

  it("emits to every window with a null payload when none is given", async () => {
    host.on("plugin:event|emit", () => null);
    await hostEmit("sidekick:refresh");
    await hostEmit("hud:state", { phase: "idle" });
    expect(host.callsOf("plugin:event|emit")).toEqual([
      { event: "sidekick:refresh", payload: null },
      { event: "hud:state", payload: { phase: "idle" } },
    ]);
  });

  it("makes asset URLs on the program's own origin with the run's asset token and the path as one encoded segment", () => {
    expect(assetUrl("/home/a b/VantlecorDesktop/coaches/intro#1.mp4")).toBe(
      "/asset/asset-token/%2Fhome%2Fa%20b%2FVantlecorDesktop%2Fcoaches%2Fintro%231.mp4",
    );
  });
});

describe("showDesktopNotification", () => {
  function withPermission(permission: NotificationPermission, answer: NotificationPermission = "denied") {
    const requestPermission = vi.fn(() => Promise.resolve(answer));
    vi.stubGlobal("Notification", { permission, requestPermission });
    return requestPermission;
  }

  it.each([
    ["granted", true, "denied", 1, 0],
    ["denied", true, "denied", 0, 1],
    ["default", true, "denied", 1, 0],
    ["default", false, "granted", 1, 1],
    ["default", false, "denied", 0, 1],
  ] as const)("permission %s, host says %s, user answers %s: %i shown", async (permission, hostGrants, answer, shown, asked) => {
    const requestPermission = withPermission(permission, answer);
    host.on("plugin:notification|is_permission_granted", () => hostGrants).on("plugin:notification|notify", () => null);
    await showDesktopNotification("Reminder", "Stand-up in 5 minutes");
    expect(host.callsOf("plugin:notification|notify")).toEqual(
      Array(shown).fill({ options: { title: "Reminder", body: "Stand-up in 5 minutes" } }),
    );
    expect(requestPermission).toHaveBeenCalledTimes(asked);
    expect(host.callsOf("plugin:notification|is_permission_granted")).toHaveLength(permission === "default" ? 1 : 0);
    vi.unstubAllGlobals();
  });

  it("swallows every failure", async () => {
    withPermission("granted");
    host.on("plugin:notification|notify", () => hostFailure("no notification daemon"));
    await expect(showDesktopNotification("a", "b")).resolves.toBeUndefined();
    vi.unstubAllGlobals();
  });
});
