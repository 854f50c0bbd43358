// Who is signed in: online, or offline within the program's grace period with the account
// restored from a local cache; and the account actions of the sign-in pages (password sign-in,
// registration, e-mail verification, password reset).
import { create } from "zustand";
import { ApiError } from "../cloud/apiError";
import { cloudBaseUrl, cloudPost, confirmFirstLookWithNothing, fetchCurrentUser, forgetCloudBaseUrl } from "../cloud/client";
import { HostError, hostEmit, hostInvoke } from "../host/bridge";
import type { SettingsRecord } from "../host/commands";
import { resetAccountStores } from "./accountReset";
import { useNotificationStore } from "./notificationStore";
import { loadConfig } from "./settings";
import { clearUserScopedStorage, setStorageAccount } from "./userScopedStorage";

export interface AccountUser {
  email: string;
  name?: string | null;
  avatarUrl?: string | null;
  isAdmin?: boolean;
  isApproved?: boolean;
  onboardingCompleted?: boolean;
  requiresVerification?: boolean;
  [field: string]: unknown;
}

export type OfflineReason = "unreachable" | "session_rejected";

export interface AuthFields {
  user: AccountUser | null;
  isAuthenticated: boolean;
  offlineMode: boolean;
  offlineGraceUntil: number | null;
  offlineReason: OfflineReason | null;
  isAdmin: boolean;
  isApproved: boolean;
  onboardingCompleted: boolean;
  desktopSetupComplete: boolean;
  isLoading: boolean;
  isInitializing: boolean;
  error: string | null;
  pendingVerificationEmail: string | null;
}

/** What registration sends besides the account's fields. */
export interface Registration {
  name: string;
  email: string;
  password: string;
  termsAccepted: boolean;
  captchaToken: string;
}

export interface AuthState extends AuthFields {
  login(email: string, password: string): Promise<void>;
  register(registration: Registration): Promise<void>;
  verifyEmail(email: string, code: string): Promise<void>;
  resendVerification(email: string): Promise<void>;
  forgotPassword(email: string): Promise<void>;
  resetPassword(email: string, code: string, newPassword: string): Promise<void>;
  loadUser(): Promise<void>;
  logout(): Promise<void>;
  /** Another page or window signed out: forgets the account here too. */
  signedOutElsewhere(): void;
  sessionExpired(): void;
  tryRestore(): Promise<void>;
  onOAuthSignedIn(): Promise<void>;
  setDesktopSetupComplete(complete: boolean): void;
}

export const restoreBackstopMs = 8000;
export const cachedStatusLimitMs = 2000;
export const sessionExpiredText = "Your session expired. Please sign in again.";
/** Told to every window when one of them signed out. */
export const signedOutEvent = "auth:signed-out";
const offlineCachePrefix = "vantlecor.offline_auth_cache::";
const tryAgainText = "Something went wrong. Please try again.";

/** A registration or verification reply: a session, the account's fields, or a pending verification. */
interface AccountReply {
  token?: unknown;
  refreshToken?: unknown;
  email?: unknown;
  requiresVerification?: unknown;
  [field: string]: unknown;
}

// The account fields a registration or verification reply carries.
const replyAccountFields = [
  "email",
  "name",
  "isAdmin",
  "isApproved",
  "onboardingCompleted",
  "avatarUrl",
  "requiresVerification",
  "orvaneMode",
] as const;

/** The sentence an account action shows for `error`: the cloud's own, else `fallback`. */
function actionErrorText(error: unknown, fallback: string): string {
  return error instanceof ApiError ? error.userMessage : fallback;
}

/** Sign-in's sentence: the cloud's, or the program's sentence as it stands, else "Login failed". */
function loginErrorText(error: unknown): string {
  if (error instanceof HostError && error.isSentence) return error.message;
  return actionErrorText(error, "Login failed");
}

class MissingSessionError extends Error {
  constructor() {
    super("the reply carried no session token");
    this.name = "MissingSessionError";
  }
}

const signedOut = {
  user: null,
  isAuthenticated: false,
  offlineMode: false,
  offlineGraceUntil: null,
  offlineReason: null,
  isAdmin: false,
  isApproved: false,
  onboardingCompleted: false,
  desktopSetupComplete: false,
  isLoading: false,
  error: null,
  pendingVerificationEmail: null,
} satisfies Omit<AuthFields, "isInitializing">;

interface OfflineCache {
  user: AccountUser;
  isAdmin: boolean;
  isApproved: boolean;
  onboardingCompleted: boolean;
}

function storage(): Storage | null {
  try {
    return typeof localStorage === "undefined" ? null : localStorage;
  } catch {
    return null;
  }
}

function readCache(email: string): OfflineCache | null {
  try {
    const text = storage()?.getItem(offlineCachePrefix + email);
    const cache = text ? (JSON.parse(text) as OfflineCache) : null;
    return cache && typeof cache.user?.email === "string" ? cache : null;
  } catch {
    return null;
  }
}

function writeCache(cache: OfflineCache): void {
  try {
    storage()?.setItem(offlineCachePrefix + cache.user.email, JSON.stringify(cache));
  } catch {
    // storage unavailable
  }
}

function removeCache(email: string | undefined): void {
  if (!email) return;
  try {
    storage()?.removeItem(offlineCachePrefix + email);
  } catch {
    // storage unavailable
  }
}

async function setupComplete(record?: SettingsRecord | null): Promise<boolean> {
  try {
    const settings = record ?? (await loadConfig());
    return settings?.setup_complete === true;
  } catch {
    return false;
  }
}

// The first-look confirmation runs at most once at a time; cleared at sign-out or on failure.
let reconciling = false;

function flagsOf(user: AccountUser) {
  return {
    isAdmin: user.isAdmin === true,
    isApproved: user.isApproved === true,
    onboardingCompleted: user.onboardingCompleted === true,
  };
}

/** Resolves to `promise`'s value, or to undefined when it takes longer than `ms`. */
function within<T>(promise: Promise<T>, ms: number): Promise<T | undefined> {
  return new Promise((resolve) => {
    const timer = setTimeout(() => resolve(undefined), ms);
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      () => {
        clearTimeout(timer);
        resolve(undefined);
      },
    );
  });
}

export const useAuthStore = create<AuthState>()((set, get) => {
  /** The account from the offline cache, or a minimal one for `email`. */
  async function restoreFromCache(email: string, record?: SettingsRecord | null): Promise<void> {
    const cache = readCache(email) ?? {
      user: { email, name: null, avatarUrl: null, isAdmin: false, isApproved: true, onboardingCompleted: true },
      isAdmin: false,
      isApproved: true,
      onboardingCompleted: true,
    };
    setStorageAccount(email);
    const desktopSetupComplete = await setupComplete(record);
    set({
      user: cache.user,
      isAuthenticated: true,
      isAdmin: cache.isAdmin,
      isApproved: cache.isApproved,
      onboardingCompleted: cache.onboardingCompleted,
      desktopSetupComplete,
    });
  }

  function reconcileOnboarding(user: AccountUser): void {
    if (reconciling) return;
    reconciling = true;
    confirmFirstLookWithNothing().then(
      () => {
        if (get().user?.email !== user.email) return;
        set({ onboardingCompleted: true, user: { ...get().user!, onboardingCompleted: true } });
        const cache = readCache(user.email);
        if (cache) writeCache({ ...cache, onboardingCompleted: true, user: { ...cache.user, onboardingCompleted: true } });
      },
      (error: unknown) => {
        reconciling = false;
        console.warn("[auth] onboarding flag reconcile failed", error);
      },
    );
  }

  /**
   * Runs an account action: loading while it runs, the error cleared first; on failure the
   * action's sentence is kept in `error` and the failure rethrown.
   */
  async function accountAction(errorText: (error: unknown) => string, run: () => Promise<void>): Promise<void> {
    set({ isLoading: true, error: null });
    try {
      await run();
    } catch (error) {
      set({ error: errorText(error) });
      throw error;
    } finally {
      set({ isLoading: false });
    }
  }

  /**
   * Hands the reply's session to the program, which stores it and mounts the account's vault,
   * and signs the store in with the reply's account fields. A reply without a session fails:
   * the store never claims a sign-in the program does not hold.
   */
  async function signInWithReply(reply: AccountReply, email: string): Promise<void> {
    if (typeof reply.token !== "string" || reply.token === "") throw new MissingSessionError();
    const fields: Record<string, unknown> = {};
    for (const field of replyAccountFields) {
      if (reply[field] !== undefined) fields[field] = reply[field];
    }
    const user = { ...fields, email: typeof reply.email === "string" && reply.email !== "" ? reply.email : email } as AccountUser;
    await hostInvoke("cloud_set_credentials", {
      token: reply.token,
      ...(typeof reply.refreshToken === "string" ? { refreshToken: reply.refreshToken } : {}),
      email: user.email,
    });
    // The mounted vault's settings name the service from now on.
    forgetCloudBaseUrl();
    const flags = flagsOf(user);
    setStorageAccount(user.email);
    const desktopSetupComplete = await setupComplete();
    set({ user, isAuthenticated: true, ...flags, desktopSetupComplete, pendingVerificationEmail: null });
    writeCache({ user, ...flags });
  }

  function clearAccount(extra: Partial<AuthFields>): void {
    clearUserScopedStorage();
    removeCache(get().user?.email);
    resetAccountStores();
    reconciling = false;
    setStorageAccount(null);
    set({ ...signedOut, ...extra });
  }

  return {
    ...signedOut,
    isInitializing: true,

    login(email, password) {
      return accountAction(loginErrorText, async () => {
        await hostInvoke("cloud_sign_in", { apiBaseUrl: await cloudBaseUrl(), email, password });
        forgetCloudBaseUrl();
        await get().loadUser();
      });
    },

    register(registration) {
      return accountAction(
        (error) => actionErrorText(error, "Registration failed"),
        async () => {
          const reply = await cloudPost<AccountReply>("/api/auth/register", registration, { skipAuth: true });
          if (reply?.requiresVerification === true) {
            const email = typeof reply.email === "string" && reply.email !== "" ? reply.email : registration.email;
            set({ pendingVerificationEmail: email });
            return;
          }
          await signInWithReply(reply ?? {}, registration.email);
        },
      );
    },

    verifyEmail(email, code) {
      return accountAction(
        (error) => actionErrorText(error, "Verification failed"),
        async () => {
          const reply = await cloudPost<AccountReply>("/api/auth/verify-email", { email, code }, { skipAuth: true });
          await signInWithReply(reply ?? {}, email);
        },
      );
    },

    resendVerification(email) {
      return accountAction(
        (error) => actionErrorText(error, "Failed to resend code"),
        async () => {
          await cloudPost("/api/auth/resend-verification", { email }, { skipAuth: true });
        },
      );
    },

    forgotPassword(email) {
      return accountAction(
        (error) => actionErrorText(error, tryAgainText),
        async () => {
          await cloudPost("/api/auth/forgot-password", { email }, { skipAuth: true });
        },
      );
    },

    resetPassword(email, code, newPassword) {
      return accountAction(
        (error) => actionErrorText(error, tryAgainText),
        async () => {
          await cloudPost("/api/auth/reset-password", { email, code, newPassword }, { skipAuth: true });
        },
      );
    },

    async loadUser() {
      const [me, complete] = await Promise.allSettled([fetchCurrentUser<AccountUser>(), setupComplete()]);
      const desktopSetupComplete = complete.status === "fulfilled" && complete.value;
      if (me.status === "rejected") {
        const error: unknown = me.reason;
        const kind = error instanceof ApiError ? error.kind : undefined;
        if (kind === "unauthorized" || kind === "forbidden") {
          set({ user: null, isAuthenticated: false, isAdmin: false, isApproved: false, onboardingCompleted: false });
        } else if (kind === "offline") {
          set((s) => ({ offlineMode: true, offlineReason: s.offlineReason ?? "unreachable" }));
        }
        return;
      }
      const user = me.value;
      const flags = flagsOf(user);
      setStorageAccount(user.email);
      set({ user, isAuthenticated: true, ...flags, desktopSetupComplete });
      writeCache({ user, ...flags });
      if (desktopSetupComplete && !flags.onboardingCompleted) reconcileOnboarding(user);
    },

    async logout() {
      useNotificationStore.getState().disconnect();
      await hostInvoke("cloud_sign_out").catch(() => undefined);
      forgetCloudBaseUrl();
      clearAccount({ isInitializing: get().isInitializing });
      hostEmit(signedOutEvent).catch((error: unknown) => console.warn("the other windows were not told of the sign-out:", error));
    },

    signedOutElsewhere() {
      if (!get().isAuthenticated) return;
      useNotificationStore.getState().disconnect();
      forgetCloudBaseUrl();
      clearAccount({ isInitializing: get().isInitializing });
    },

    sessionExpired() {
      clearAccount({ isInitializing: get().isInitializing, error: sessionExpiredText });
    },

    async tryRestore() {
      let finished = false;
      const backstop = setTimeout(() => {
        if (finished) return;
        console.warn("[auth] tryRestore backstop fired — restore stalled");
        void (async () => {
          try {
            const cached = await within(hostInvoke("cloud_auth_status_cached"), cachedStatusLimitMs);
            if (!finished && cached?.signed_in && cached.email) {
              const offline = cached.offline_mode === true;
              set({
                offlineMode: offline,
                offlineGraceUntil: offline ? (cached.offline_grace_until ?? null) : null,
                offlineReason: offline ? "unreachable" : null,
              });
              await restoreFromCache(cached.email);
            }
          } catch {
            // the backstop only ever ends initialising
          } finally {
            set({ isInitializing: false });
          }
        })();
      }, restoreBackstopMs);

      try {
        const [status, reachable, record] = await Promise.all([
          hostInvoke("cloud_auth_status"),
          hostInvoke("cloud_probe").then(
            (answer) => answer === true,
            () => false,
          ),
          loadConfig().catch(() => null),
        ]);
        const cloudAi = record?.cloud_inference?.enabled !== false;
        const hostOffline = status.offline_mode === true;
        const offline = hostOffline || (!reachable && cloudAi);
        if (status.signed_in && status.email) {
          if (offline) {
            set({
              offlineMode: true,
              offlineGraceUntil: hostOffline ? (status.offline_grace_until ?? null) : null,
              offlineReason: status.offline_reason === "session_rejected" ? "session_rejected" : "unreachable",
            });
            await restoreFromCache(status.email, record);
          } else {
            set({ offlineMode: false, offlineGraceUntil: null, offlineReason: null });
            await get().loadUser();
          }
        } else if (get().isAuthenticated) {
          get().sessionExpired();
        }
      } catch {
        // a restore that fails leaves the store as it was
      } finally {
        finished = true;
        clearTimeout(backstop);
        set({ isInitializing: false });
      }
    },

    async onOAuthSignedIn() {
      forgetCloudBaseUrl();
      await get().loadUser();
    },

    setDesktopSetupComplete(complete) {
      set({ desktopSetupComplete: complete });
    },
  };
});

/** Leaves offline mode when the hub connects; returns the remover. */
export function leaveOfflineModeOnHubConnect(): () => void {
  return useNotificationStore.subscribe((state, previous) => {
    if (state.connectionState === "connected" && previous.connectionState !== "connected") {
      if (useAuthStore.getState().offlineMode) useAuthStore.setState({ offlineMode: false, offlineGraceUntil: null });
    }
  });
}
