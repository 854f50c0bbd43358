// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ApiError } from "../cloud/apiError";
import { resetCloudClientForTests } from "../cloud/client";
import { setHostTransport } from "../host/bridge";
import type { CloudAuthStatus } from "../host/commands";
import { FakeHost, hostFailure } from "../test/fakeHost";
import { httpHost, type Responder } from "../test/httpFacility";
import { useActivityStore } from "./activityStore";
import { useAuthStore } from "./authStore";
import { useLocalModelDownloadStore } from "./localModelDownloadStore";
import { resetNotificationStoreForTests, useNotificationStore } from "./notificationStore";
import { useOnboardingStore } from "./onboardingStore";
import { resetSettingsForTests } from "./settings";
import { useSuggestionsStore } from "./suggestionsStore";
import { useUsageStore } from "./usageStore";
import { setStorageAccount, userScopedStorage } from "./userScopedStorage";

const me = { email: "ann@example.test", name: "Ann", isAdmin: false, isApproved: true, onboardingCompleted: true };
const cacheKey = "vantlecor.offline_auth_cache::ann@example.test";
const initialAuth = useAuthStore.getState();

interface Options {
  status?: CloudAuthStatus | Promise<CloudAuthStatus>;
  reachable?: boolean;
  cloudAi?: boolean;
  respond?: Responder;
  cached?: CloudAuthStatus;
}

function setup(o: Options = {}) {
  const respond: Responder =
    o.respond ?? ((r) => (r.url.endsWith("/api/auth/me") ? { status: 200, body: JSON.stringify(me) } : { status: 200, body: "{}" }));
  const fake = httpHost(respond, new FakeHost());
  fake.host
    .on("cloud_auth_status", () => o.status ?? { signed_in: true, email: me.email })
    .on("cloud_auth_status_cached", () => o.cached ?? { signed_in: false, email: null })
    .on("cloud_probe", () => o.reachable ?? true)
    .on("config_load", () => ({
      setup_complete: true,
      cloud_inference: { enabled: o.cloudAi ?? true, api_base_url: "https://api.vantlecor.app" },
    }))
    .on("cloud_get_jwt", () => "T1")
    .on("update_current_version", () => "1.9.6")
    .on("cloud_sign_out", () => null)
    .on("sync_set_signalr_state", () => null);
  setHostTransport(fake.host);
  return fake;
}

const paths = (requests: { url: string }[]) => requests.map((r) => new URL(r.url).pathname);

beforeEach(() => {
  localStorage.clear();
  resetCloudClientForTests();
  resetSettingsForTests();
  resetNotificationStoreForTests();
  setStorageAccount(null);
  useAuthStore.setState(initialAuth, true);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe("tryRestore", () => {
  const cases: {
    name: string;
    options: Options;
    expect: { offlineMode: boolean; offlineGraceUntil: number | null; offlineReason: string | null; callsMe: boolean };
  }[] = [
    {
      name: "signed in and reachable: online",
      options: {},
      expect: { offlineMode: false, offlineGraceUntil: null, offlineReason: null, callsMe: true },
    },
    {
      name: "unreachable with cloud AI on: the cached account, offline",
      options: { reachable: false },
      expect: { offlineMode: true, offlineGraceUntil: null, offlineReason: "unreachable", callsMe: false },
    },
    {
      name: "unreachable with cloud AI off: online",
      options: { reachable: false, cloudAi: false },
      expect: { offlineMode: false, offlineGraceUntil: null, offlineReason: null, callsMe: true },
    },
    {
      name: "the host offline: its grace end and reason",
      options: {
        status: {
          signed_in: true,
          email: me.email,
          offline_mode: true,
          offline_grace_until: 1_900_000_000,
          offline_reason: "session_rejected",
        },
      },
      expect: { offlineMode: true, offlineGraceUntil: 1_900_000_000, offlineReason: "session_rejected", callsMe: false },
    },
  ];
  for (const c of cases) {
    it(c.name, async () => {
      localStorage.setItem(
        cacheKey,
        JSON.stringify({ user: { ...me, name: "Cached Ann" }, isAdmin: false, isApproved: true, onboardingCompleted: true }),
      );
      const { requests } = setup(c.options);
      await useAuthStore.getState().tryRestore();
      const s = useAuthStore.getState();
      expect(s.isInitializing).toBe(false);
      expect(s.isAuthenticated).toBe(true);
      expect({ offlineMode: s.offlineMode, offlineGraceUntil: s.offlineGraceUntil, offlineReason: s.offlineReason }).toEqual({
        offlineMode: c.expect.offlineMode,
        offlineGraceUntil: c.expect.offlineGraceUntil,
        offlineReason: c.expect.offlineReason,
      });
      expect(paths(requests).includes("/api/auth/me")).toBe(c.expect.callsMe);
      expect(s.user?.name).toBe(c.expect.callsMe ? "Ann" : "Cached Ann");
      expect(s.desktopSetupComplete).toBe(true);
    });
  }

  it("signed out at the host while the store is signed in: the session expired", async () => {
    setup({ status: { signed_in: false, email: null } });
    useAuthStore.setState({ isAuthenticated: true, user: me });
    await useAuthStore.getState().tryRestore();
    expect(useAuthStore.getState()).toMatchObject({
      isAuthenticated: false,
      user: null,
      error: "Your session expired. Please sign in again.",
      isInitializing: false,
    });
  });

  it("a hung status fires the backstop, which restores from the cached status", async () => {
    vi.useFakeTimers();
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    setup({
      status: new Promise<CloudAuthStatus>(() => undefined),
      cached: { signed_in: true, email: me.email, offline_mode: true, offline_grace_until: 1_800_000_000 },
    });
    const restore = useAuthStore.getState().tryRestore();
    await vi.advanceTimersByTimeAsync(7999);
    expect(useAuthStore.getState().isInitializing).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(warn).toHaveBeenCalledWith("[auth] tryRestore backstop fired — restore stalled");
    await vi.advanceTimersByTimeAsync(10);
    expect(useAuthStore.getState()).toMatchObject({
      isInitializing: false,
      isAuthenticated: true,
      offlineMode: true,
      offlineGraceUntil: 1_800_000_000,
      offlineReason: "unreachable",
      user: { email: me.email, isApproved: true, onboardingCompleted: true },
    });
    void restore;
  });
});

describe("loadUser", () => {
  it("writes the offline cache and confirms the first look once", async () => {
    let confirmFails = true;
    const { requests } = setup({
      respond: (r) => {
        const path = new URL(r.url).pathname;
        if (path === "/api/auth/me") return { status: 200, body: JSON.stringify({ ...me, onboardingCompleted: false }) };
        if (path === "/api/onboarding/first-look/confirm") return confirmFails ? { status: 500 } : { status: 200, body: "{}" };
        return { status: 404 };
      },
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    await useAuthStore.getState().loadUser();
    await vi.waitFor(() => expect(warn).toHaveBeenCalledWith("[auth] onboarding flag reconcile failed", expect.anything()));
    expect(JSON.parse(localStorage.getItem(cacheKey)!)).toMatchObject({ user: { email: me.email }, onboardingCompleted: false });

    confirmFails = false;
    await useAuthStore.getState().loadUser();
    await vi.waitFor(() => expect(useAuthStore.getState().onboardingCompleted).toBe(true));
    expect(JSON.parse(localStorage.getItem(cacheKey)!)).toMatchObject({ onboardingCompleted: true });
    await useAuthStore.getState().loadUser();
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(paths(requests).filter((p) => p === "/api/onboarding/first-look/confirm")).toHaveLength(2);
  });

  const failures: { status: number; signedOut: boolean; offline: boolean }[] = [
    { status: 401, signedOut: true, offline: false },
    { status: 403, signedOut: true, offline: false },
    { status: 500, signedOut: false, offline: false },
  ];
  for (const f of failures) {
    it(`a ${f.status} answer ${f.signedOut ? "signs out" : "changes nothing"}`, async () => {
      const fake = setup({ respond: () => ({ status: f.status, body: "{}" }) });
      fake.host.on("cloud_refresh_jwt", () => hostFailure({ kind: "rejected", message: "no" }));
      useAuthStore.setState({ isAuthenticated: true, user: me, isApproved: true });
      await useAuthStore.getState().loadUser();
      expect(useAuthStore.getState().isAuthenticated).toBe(!f.signedOut);
      expect(useAuthStore.getState().offlineMode).toBe(false);
    });
  }

  it("no answer at all sets offline mode", async () => {
    setup({
      respond: () => {
        throw new Error("connection refused");
      },
    });
    useAuthStore.setState({ isAuthenticated: true, user: me });
    await useAuthStore.getState().loadUser();
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, offlineMode: true, offlineReason: "unreachable" });
  });
});

describe("sign-out", () => {
  function seedAccountData() {
    setStorageAccount(me.email);
    userScopedStorage.setItem("vantlecor.calendar.view", "week");
    localStorage.setItem("vantlecor.calendar.view::bob@example.test", "month");
    localStorage.setItem("vantlecor.last_route", "/home");
    localStorage.setItem(cacheKey, "{}");
    localStorage.setItem("other.key", "kept");
    useAuthStore.setState({ isAuthenticated: true, user: me, isApproved: true });
    useSuggestionsStore.setState({ suggestions: [{ detectorId: "d", instanceKey: "k" }] });
    useUsageStore.setState({ usage: { currentCount: 1, limit: 2, credits: false } });
  }
  const remaining = () => Object.keys({ ...localStorage }).sort();

  it("logout disconnects the hub, signs out at the host and clears this account only", async () => {
    const fake = setup();
    seedAccountData();
    const disconnect = vi.spyOn(useNotificationStore.getState(), "disconnect");
    await useAuthStore.getState().logout();
    expect(disconnect).toHaveBeenCalledOnce();
    expect(fake.host.callsOf("cloud_sign_out")).toHaveLength(1);
    expect(remaining()).toEqual(["other.key", "vantlecor.calendar.view::bob@example.test"]);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, user: null, error: null });
    expect(useSuggestionsStore.getState().suggestions).toEqual([]);
    expect(useUsageStore.getState().usage).toBeNull();
  });

  it("sessionExpired clears the same, without the hub or the host, and says why", () => {
    const fake = setup();
    seedAccountData();
    useAuthStore.getState().sessionExpired();
    expect(fake.host.callsOf("cloud_sign_out")).toHaveLength(0);
    expect(remaining()).toEqual(["other.key", "vantlecor.calendar.view::bob@example.test"]);
    expect(useAuthStore.getState().error).toBe("Your session expired. Please sign in again.");
  });

  it("runs the resets in their order even when one throws", () => {
    setup();
    seedAccountData();
    const order: string[] = [];
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    vi.spyOn(useActivityStore.getState(), "resetForAccountSwitch").mockImplementation(() => {
      order.push("activity");
      throw new Error("broken");
    });
    vi.spyOn(useUsageStore.getState(), "reset").mockImplementation(() => void order.push("usage"));
    vi.spyOn(useLocalModelDownloadStore.getState(), "resetForAccountSwitch").mockImplementation(
      () => void order.push("localModel"),
    );
    vi.spyOn(useOnboardingStore.getState(), "resetForAccountSwitch").mockImplementation(() => void order.push("onboarding"));
    vi.spyOn(useSuggestionsStore.getState(), "resetForAccountSwitch").mockImplementation(
      () => void order.push("suggestions"),
    );
    useAuthStore.getState().sessionExpired();
    expect(order).toEqual(["activity", "usage", "localModel", "onboarding", "suggestions"]);
  });
});

describe("account actions", () => {
  type Action = "register" | "verifyEmail" | "resendVerification" | "forgotPassword" | "resetPassword";
  const run: Record<Action, () => Promise<void>> = {
    register: () =>
      useAuthStore.getState().register({ name: "Ann", email: me.email, password: "long-enough", termsAccepted: true, captchaToken: "c" }),
    verifyEmail: () => useAuthStore.getState().verifyEmail(me.email, "12345678"),
    resendVerification: () => useAuthStore.getState().resendVerification(me.email),
    forgotPassword: () => useAuthStore.getState().forgotPassword(me.email),
    resetPassword: () => useAuthStore.getState().resetPassword(me.email, "12345678", "new-password"),
  };
  const fallbacks: [Action, string][] = [
    ["register", "Registration failed"],
    ["verifyEmail", "Verification failed"],
    ["resendVerification", "Failed to resend code"],
    ["forgotPassword", "Something went wrong. Please try again."],
    ["resetPassword", "Something went wrong. Please try again."],
  ];

  it.each(fallbacks)("%s: loading while it runs, the cloud's message on failure, rethrown", async (action) => {
    let seenLoading = false;
    setup({
      respond: () => {
        seenLoading = useAuthStore.getState().isLoading && useAuthStore.getState().error === null;
        return { status: 400, body: JSON.stringify({ message: "Bad input." }) };
      },
    });
    useAuthStore.setState({ error: "an older error" });
    await expect(run[action]()).rejects.toBeInstanceOf(ApiError);
    expect(seenLoading).toBe(true);
    expect(useAuthStore.getState()).toMatchObject({ isLoading: false, error: "Bad input.", isAuthenticated: false });
  });

  it.each(fallbacks)("%s: a reply that is not JSON gives the fallback %j", async (action, text) => {
    setup({ respond: () => ({ status: 200, body: "<html>" }) });
    await expect(run[action]()).rejects.toThrow();
    expect(useAuthStore.getState().error).toBe(text);
  });

  it("every request goes without the session token, with exactly its fields", async () => {
    const { requests, header } = setup({ respond: () => ({ status: 200, body: JSON.stringify({ requiresVerification: true }) }) });
    for (const action of Object.keys(run) as Action[]) await run[action]().catch(() => undefined);
    expect(requests.map((r) => [new URL(r.url).pathname, JSON.parse(r.data!) as unknown, header(r, "Authorization")])).toEqual([
      ["/api/auth/register", { name: "Ann", email: me.email, password: "long-enough", termsAccepted: true, captchaToken: "c" }, []],
      ["/api/auth/verify-email", { email: me.email, code: "12345678" }, []],
      ["/api/auth/resend-verification", { email: me.email }, []],
      ["/api/auth/forgot-password", { email: me.email }, []],
      ["/api/auth/reset-password", { email: me.email, code: "12345678", newPassword: "new-password" }, []],
    ]);
    // A pending registration without the reply's address keeps the one registered.
    expect(useAuthStore.getState().pendingVerificationEmail).toBe(me.email);
  });

  it("a verification reply without a session token fails and signs nobody in", async () => {
    const fake = setup({ respond: () => ({ status: 200, body: JSON.stringify({ email: me.email, isApproved: true }) }) });
    fake.host.on("cloud_set_credentials", () => null);
    await expect(run.verifyEmail()).rejects.toThrow();
    expect(fake.host.callsOf("cloud_set_credentials")).toEqual([]);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: false, error: "Verification failed" });
  });

  it("a verified account is signed in with the reply's fields, the cache written", async () => {
    const reply = { token: "T", refreshToken: "R", ...me, avatarUrl: null, requiresVerification: false, orvaneMode: "draft", extra: 1 };
    const fake = setup({ respond: () => ({ status: 200, body: JSON.stringify(reply) }) });
    fake.host.on("cloud_set_credentials", () => null);
    useAuthStore.setState({ pendingVerificationEmail: me.email });
    await run.verifyEmail();
    expect(fake.host.callsOf("cloud_set_credentials")).toEqual([{ token: "T", refreshToken: "R", email: me.email }]);
    const user = { ...me, avatarUrl: null, requiresVerification: false, orvaneMode: "draft" };
    expect(useAuthStore.getState()).toMatchObject({
      user,
      isAuthenticated: true,
      isApproved: true,
      desktopSetupComplete: true,
      pendingVerificationEmail: null,
      error: null,
    });
    expect(JSON.parse(localStorage.getItem(cacheKey)!)).toEqual({ user, isAdmin: false, isApproved: true, onboardingCompleted: true });
  });

  it("login hands the service's address, then loads the account", async () => {
    const fake = setup();
    fake.host.on("cloud_sign_in", () => ({ signed_in: true, email: me.email }));
    await useAuthStore.getState().login(me.email, "pw");
    expect(fake.host.callsOf("cloud_sign_in")).toEqual([{ apiBaseUrl: "https://api.vantlecor.app", email: me.email, password: "pw" }]);
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, user: me, isLoading: false, error: null });
  });
});
