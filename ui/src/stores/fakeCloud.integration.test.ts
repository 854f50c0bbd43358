// The cloud client and the stores against the fake cloud in this process, the program's HTTP
// facility forwarded to Node's fetch.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { seededAccount, type FakeCloud } from "../../../tests/support/fake-cloud/cloud.mjs";
import { ApiError } from "../cloud/apiError";
import { cloudGet } from "../cloud/client";
import { startCloudPage, type fakeCloudHost } from "../test/fakeCloudHost";
import { hostFailure } from "../test/fakeHost";
import { useAuthStore } from "./authStore";
import { buildHubConnection, useNotificationStore } from "./notificationStore";
import { useOnboardingStore } from "./onboardingStore";

let cloud: FakeCloud;
let fake: ReturnType<typeof fakeCloudHost>;

async function control(path: string, body: unknown): Promise<unknown> {
  const res = await fetch(`${cloud.url}/__fake/${path}`, { method: "POST", body: JSON.stringify(body) });
  return res.json();
}

beforeEach(async () => {
  ({ cloud, fake } = await startCloudPage());
});
afterEach(async () => {
  await cloud.close();
});

describe("against the fake cloud", () => {
  it("loads the account and refreshes an expired session once", async () => {
    await control("token-lifetime", { seconds: -10 });
    let token = cloud.issueSession(cloud.state.accounts.get(seededAccount.email)!).token;
    await control("token-lifetime", { seconds: 3600 });
    fake.host
      .on("cloud_get_jwt", () => token)
      .on("cloud_refresh_jwt", async () => {
        const res = await fetch(`${cloud.url}/api/auth/refresh`, {
          method: "POST",
          body: JSON.stringify({ refreshToken: fake.session.refreshToken }),
        });
        token = ((await res.json()) as { token: string }).token;
        return { token };
      });
    await useAuthStore.getState().loadUser();
    expect(useAuthStore.getState().user).toMatchObject({ email: seededAccount.email, name: seededAccount.name });
    expect(useAuthStore.getState().user).not.toHaveProperty("password");
    expect(fake.host.callsOf("cloud_refresh_jwt")).toHaveLength(1);
    expect(cloud.state.requests.map((r) => [r.path, r.authorized])).toEqual([
      ["/api/auth/me", false],
      ["/api/auth/refresh", false],
      ["/api/auth/me", true],
    ]);
  });

  it("keeps the notification list with read and read-all", async () => {
    await control("notify", { id: "n1", title: "One", body: "b" });
    await control("notify", { id: "n2", title: "Two", body: "b" });
    const store = useNotificationStore.getState();
    await store.loadNotifications();
    expect(useNotificationStore.getState().notifications.map((n) => n.id)).toEqual(["n2", "n1"]);
    expect(useNotificationStore.getState().unreadCount).toBe(2);
    await store.markRead("n1");
    expect(useNotificationStore.getState().unreadCount).toBe(1);
    await store.markAllRead();
    await store.loadNotifications();
    expect(useNotificationStore.getState().notifications.every((n) => n.read)).toBe(true);
    expect(useNotificationStore.getState().unreadCount).toBe(0);
  });

  it("saves the owner profile to the cloud and reads the first look", async () => {
    fake.host.on("identity_profile_save", () => null);
    useOnboardingStore.getState().updateProfile({ priorities: ["x", "y", "z"] });
    await useOnboardingStore.getState().saveProfile();
    expect(cloud.state.profiles.get(seededAccount.email)).toMatchObject({ priorities: ["x", "y", "z"] });
    await useOnboardingStore.getState().loadFirstLookResult();
    expect(useOnboardingStore.getState().firstLookResult?.status).toBe("complete");
  });

  it("answers scripted replies for their count, then the route again", async () => {
    await control("script", { path: "/api/auth/me", status: 503, body: { message: "Down for upkeep." }, count: 1 });
    const failure = await cloudGet("/api/auth/me").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ApiError);
    expect((failure as ApiError).userMessage).toBe("Down for upkeep.");
    await expect(cloudGet("/api/auth/me")).resolves.toMatchObject({ email: seededAccount.email });
    // Recorded requests never keep a secret.
    await fetch(`${cloud.url}/api/auth/login`, {
      method: "POST",
      body: JSON.stringify({ email: seededAccount.email, password: seededAccount.password }),
    });
    expect(JSON.stringify(cloud.state.requests)).not.toContain(seededAccount.password);
  });

  it("refuses a hub connection without a valid token", async () => {
    fake.host.on("cloud_get_jwt", () => "forged").on("cloud_refresh_jwt", () => hostFailure({ kind: "rejected", message: "no" }));
    const connection = buildHubConnection(`${cloud.url}/hubs/notifications`);
    await expect(connection.start()).rejects.toThrow();
    expect(cloud.state.hub.handshakes).toHaveLength(0);
  });
});
