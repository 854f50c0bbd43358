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

describe("account actions against the fake cloud", () => {
  const newcomer = { name: "Nia", email: "nia@example.test", password: "first-password" };
  const codeFor = (to: string) => cloud.state.mailbox.filter((m) => m.to === to).at(-1)?.code;

  async function loginStatus(email: string, password: string): Promise<number> {
    const res = await fetch(`${cloud.url}/api/auth/login`, { method: "POST", body: JSON.stringify({ email, password }) });
    return res.status;
  }

  beforeEach(() => {
    useAuthStore.setState({ isAuthenticated: false, user: null, error: null, pendingVerificationEmail: null });
    let handed: string | null = null;
    fake.host.on("cloud_set_credentials", (args) => {
      handed = args.token as string;
      return null;
    });
    // After the hand-over the program answers the session it was handed.
    fake.host.on("cloud_get_jwt", () => handed);
  });

  it("registers, verifies the mailed code and signs in with the session it hands over", async () => {
    await useAuthStore.getState().register({ ...newcomer, termsAccepted: true, captchaToken: "stand-in" });
    expect(useAuthStore.getState().pendingVerificationEmail).toBe(newcomer.email);
    expect(await loginStatus(newcomer.email, newcomer.password)).toBe(403);
    await expect(useAuthStore.getState().verifyEmail(newcomer.email, "00000000")).rejects.toBeInstanceOf(ApiError);
    expect(useAuthStore.getState().error).toBe("That code is invalid or has expired.");
    await useAuthStore.getState().resendVerification(newcomer.email);
    const code = codeFor(newcomer.email)!;
    expect(code).toMatch(/^\d{8}$/);
    expect(cloud.state.mailbox.filter((m) => m.to === newcomer.email && m.kind === "verification")).toHaveLength(2);
    await useAuthStore.getState().verifyEmail(newcomer.email, code);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, user: { email: newcomer.email, name: "Nia" } });
    // The session handed to the program is one the cloud takes.
    expect(await cloudGet("/api/auth/me")).toMatchObject({ email: newcomer.email, requiresVerification: false });
    await expect(useAuthStore.getState().verifyEmail(newcomer.email, code)).rejects.toBeInstanceOf(ApiError);
    await expect(
      useAuthStore.getState().register({ ...newcomer, termsAccepted: true, captchaToken: "stand-in" }),
    ).rejects.toBeInstanceOf(ApiError);
    expect(useAuthStore.getState().error).toBe("An account with this email already exists.");
  });

  it.each([
    [{ termsAccepted: false, captchaToken: "c" }, "Please accept the Terms of Service and Privacy Policy."],
    [{ termsAccepted: true, captchaToken: "" }, "Captcha verification failed. Please try again."],
    [{ termsAccepted: true, captchaToken: "c", password: "short" }, "Password must be at least 8 characters."],
    [{ termsAccepted: true, captchaToken: "c", email: "not-an-address" }, "Please enter a valid email address."],
  ])("registration refuses %j with its message", async (fields, message) => {
    await expect(useAuthStore.getState().register({ ...newcomer, ...fields })).rejects.toBeInstanceOf(ApiError);
    expect(useAuthStore.getState().error).toBe(message);
    expect(cloud.state.mailbox).toEqual([]);
  });

  it("resets a password with the mailed code: the old one and every refresh token stop working", async () => {
    const { email, password } = seededAccount;
    const refresh = fake.session.refreshToken;
    await useAuthStore.getState().forgotPassword(email);
    await useAuthStore.getState().forgotPassword("nobody@example.test");
    expect(cloud.state.mailbox.map((m) => [m.to, m.kind])).toEqual([[email, "password-reset"]]);
    await expect(useAuthStore.getState().resetPassword(email, codeFor(email)!, "short")).rejects.toBeInstanceOf(ApiError);
    expect(useAuthStore.getState().error).toBe("Password must be at least 8 characters.");
    await useAuthStore.getState().resetPassword(email, codeFor(email)!, "a-new-password");
    expect(await loginStatus(email, password)).toBe(401);
    expect(await loginStatus(email, "a-new-password")).toBe(200);
    const refreshed = await fetch(`${cloud.url}/api/auth/refresh`, { method: "POST", body: JSON.stringify({ refreshToken: refresh }) });
    expect(refreshed.status).toBe(401);
    await expect(useAuthStore.getState().resetPassword(email, codeFor(email)!, "another-password")).rejects.toBeInstanceOf(ApiError);
    expect(useAuthStore.getState().error).toBe("That code is invalid or has expired.");
  });
});
