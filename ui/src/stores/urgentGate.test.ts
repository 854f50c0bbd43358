// Urgent notifications: at most one system notification a minute, each still handed to the
// program's urgent toast.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../host/bridge";
import { FakeHost } from "../test/fakeHost";
import { receiveNotification, resetNotificationStoreForTests, useNotificationStore } from "./notificationStore";

const urgent = (id: string, title: string) => ({ id, title, body: `body ${id}`, type: "urgent", read: false, createdAt: "" });

beforeEach(() => {
  vi.useFakeTimers();
  resetNotificationStoreForTests();
});
afterEach(() => vi.useRealTimers());

describe("urgent gate", () => {
  it("shows urgent notifications within a minute once together", async () => {
    const host = new FakeHost()
      .on("show_urgent_notification", () => null)
      .on("plugin:notification|is_permission_granted", () => true)
      .on("plugin:notification|notify", () => null);
    setHostTransport(host);
    receiveNotification(urgent("u0", "Server down"));
    await vi.advanceTimersByTimeAsync(10_000);
    receiveNotification(urgent("u1", "Payment failed"));
    receiveNotification(urgent("u2", "Second"));
    receiveNotification(urgent("u3", "Third"));
    await vi.advanceTimersByTimeAsync(49_999);
    expect(host.callsOf("plugin:notification|notify")).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(host.callsOf("plugin:notification|notify")).toEqual([
      { options: { title: "Server down", body: "body u0" } },
      { options: { title: "Payment failed  +2 more urgent", body: "body u1" } },
    ]);
    expect(host.callsOf("show_urgent_notification").map((c) => (c.payload as { id: string }).id)).toEqual([
      "u0",
      "u1",
      "u2",
      "u3",
    ]);
    expect(host.callsOf("show_urgent_notification")[0]).toEqual({
      payload: { id: "u0", title: "Server down", body: "body u0", relatedItemId: null },
    });
    // The toast goes 6 s after the last notification.
    expect(useNotificationStore.getState().toast).toBeNull();
    expect(useNotificationStore.getState().unreadCount).toBe(4);
  });
});
