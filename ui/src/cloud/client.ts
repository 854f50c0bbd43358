// The cloud service's REST client: adds the session token, refreshes it once when the
// server answers 401, and turns every failure into an ApiError. The service's address is the
// one in the program's settings record, so the page and the program always talk to the same
// service.
import { HostError, hostInvoke } from "../host/bridge";
import { launchCloudParameter } from "../host/channel";
import type { RefreshFailureKind } from "../host/commands";
import { ApiError, replyCode } from "./apiError";
import { shellFetch, type ShellResponse } from "./shellFetch";

let baseUrl: string | null = null;
let baseUrlRead: Promise<string> | null = null;
let baseUrlGeneration = 0;

function httpOrigin(address: unknown): string | null {
  if (typeof address !== "string") return null;
  try {
    const url = new URL(address);
    return url.protocol === "https:" || url.protocol === "http:" ? url.origin : null;
  } catch {
    return null;
  }
}

/**
 * The program's cloud allowlist, for an address the page is handed: https on the service
 * domain or a subdomain, or http on localhost / 127.0.0.1 at port 5000 or 5173.
 */
export function isAllowedCloudOrigin(address: string): boolean {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return false;
  }
  if (url.username || url.password || url.search || url.hash || (url.pathname !== "/" && url.pathname !== "")) return false;
  const host = url.hostname.toLowerCase();
  if (url.protocol === "https:") return host === "api.vantlecor.app" || host.endsWith(".api.vantlecor.app");
  if (url.protocol === "http:") return (host === "localhost" || host === "127.0.0.1") && ["5000", "5173"].includes(url.port);
  return false;
}

/** The cloud address a run pointed at a stand-in service gives its pages ("&cloud=…"), if allowed. */
export function pageCloudOverride(): string | null {
  const given = launchCloudParameter();
  return given !== null && isAllowedCloudOrigin(given) ? new URL(given).origin : null;
}

/**
 * The cloud service's origin: the page address's override when the program was pointed at
 * another service for this run, else `cloud_inference.api_base_url` of the settings record,
 * which the program answers with its defaults while nobody is signed in and has already
 * checked against its allowlist. Read once and kept; a failed read rejects with a HostError
 * and is tried again by the next caller.
 */
export function cloudBaseUrl(): Promise<string> {
  if (baseUrl !== null) return Promise.resolve(baseUrl);
  const override = pageCloudOverride();
  if (override !== null) {
    baseUrl = override;
    return Promise.resolve(override);
  }
  if (baseUrlRead) return baseUrlRead;
  const generation = baseUrlGeneration;
  const read = hostInvoke("config_load")
    .then((record) => {
      const origin = httpOrigin(record?.cloud_inference?.api_base_url);
      if (origin === null) throw new HostError("config_load", "The settings record names no cloud service address.");
      if (generation === baseUrlGeneration) baseUrl = origin;
      return origin;
    })
    .finally(() => {
      if (baseUrlRead === read) baseUrlRead = null;
    });
  baseUrlRead = read;
  return read;
}

/**
 * Forgets the kept origin, so that the next request reads the settings record again: for when
 * another account's vault is mounted, the user signs out, or the settings are saved.
 */
export function forgetCloudBaseUrl(): void {
  baseUrl = null;
  baseUrlRead = null;
  baseUrlGeneration++;
}

/** Paths on which a 401 is final: signing in cannot be cured by refreshing a session. */
export const authPaths = [
  "/api/auth/login",
  "/api/auth/register",
  "/api/auth/refresh",
  "/api/auth/google",
  "/api/auth/microsoft",
  "/api/auth/verify-email",
  "/api/auth/resend-verification",
  "/api/auth/forgot-password",
  "/api/auth/reset-password",
];

export interface CloudRequestOptions {
  method?: string;
  json?: unknown;
  rawBody?: string;
  headers?: Record<string, string>;
  skipAuth?: boolean;
  signal?: AbortSignal;
}

type Listener = () => void;
const reachability: Record<"failure" | "success", Listener[]> = { failure: [], success: [] };
const sessionLost: Listener[] = [];

function addListener(list: Listener[], listener: Listener): () => void {
  list.push(listener);
  return () => {
    const at = list.indexOf(listener);
    if (at !== -1) list.splice(at, 1);
  };
}

function tell(list: Listener[]): void {
  for (const listener of [...list]) {
    try {
      listener();
    } catch {
      // One listener's failure never stops the others.
    }
  }
}

export function onSessionLost(listener: Listener): () => void {
  return addListener(sessionLost, listener);
}

export function onCloudReachability(kind: "failure" | "success", listener: Listener): () => void {
  return addListener(reachability[kind], listener);
}

export type RefreshOutcome = "ok" | "offline" | "rejected";

let refreshInFlight: Promise<RefreshOutcome> | null = null;

/** One session refresh per window at a time; callers arriving meanwhile share its outcome. */
export function refreshSessionOnce(): Promise<RefreshOutcome> {
  refreshInFlight ??= (async (): Promise<RefreshOutcome> => {
    try {
      // The answer is checked, not trusted: anything but a token means the session is gone.
      const result: unknown = await hostInvoke("cloud_refresh_jwt", { apiBaseUrl: await cloudBaseUrl() });
      const token = result !== null && typeof result === "object" ? (result as { token?: unknown }).token : undefined;
      return token ? "ok" : "rejected";
    } catch (error) {
      return error instanceof HostError && error.kind === ("rejected" satisfies RefreshFailureKind) ? "rejected" : "offline";
    } finally {
      refreshInFlight = null;
    }
  })();
  return refreshInFlight;
}

let desktopVersion: string | null = null;
let versionRead: Promise<string | null> | null = null;

function readDesktopVersion(): Promise<string | null> {
  if (desktopVersion !== null) return Promise.resolve(desktopVersion);
  versionRead ??= hostInvoke("update_current_version")
    .then((answer: unknown) => {
      const text = typeof answer === "string" ? answer.trim() : "";
      if (text !== "") desktopVersion = text;
      return text !== "" ? text : null;
    })
    .catch(() => null)
    .finally(() => {
      versionRead = null;
    });
  return versionRead;
}

async function sessionToken(): Promise<string | null> {
  try {
    const token: unknown = await hostInvoke("cloud_get_jwt");
    return typeof token === "string" && token !== "" ? token : null;
  } catch {
    return null;
  }
}

function timeZone(): string | null {
  try {
    return Intl.DateTimeFormat().resolvedOptions().timeZone || null;
  } catch {
    return null;
  }
}

function isAbsoluteUrl(path: string): boolean {
  return /^[a-z][a-z0-9+.-]*:\/\//i.test(path);
}

function requestUrl(base: string, path: string): string {
  if (isAbsoluteUrl(path)) return path;
  return base + (path.startsWith("/") ? path : "/" + path);
}

function originOf(url: string): string | null {
  try {
    return new URL(url).origin;
  } catch {
    return null;
  }
}

function isAuthPath(url: string): boolean {
  let path = url;
  try {
    path = new URL(url).pathname;
  } catch {
    // keep the text as given
  }
  const lower = path.toLowerCase();
  return authPaths.some((p) => lower.endsWith(p));
}

function isAbort(error: unknown, signal: AbortSignal | undefined): boolean {
  return (signal?.aborted ?? false) || (error instanceof DOMException && error.name === "AbortError");
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

/**
 * One request to the cloud service; resolves to the successful response. Without the service's
 * address (the program could not answer it) the request fails as offline, sending nothing.
 */
export async function cloudRequest(path: string, options: CloudRequestOptions = {}, isRetry = false): Promise<ShellResponse> {
  let base: string;
  try {
    base = await cloudBaseUrl();
  } catch (error) {
    throw new ApiError(0, errorText(error), undefined, "offline");
  }
  const url = requestUrl(base, path);
  // The session token only ever goes to the cloud service itself, never to another origin.
  const toCloud = originOf(url) === base;
  const useSession = !options.skipAuth && toCloud;

  let body: string | null = null;
  let isJson = false;
  if (options.json !== undefined) {
    body = JSON.stringify(options.json);
    isJson = true;
  } else if (options.rawBody !== undefined) {
    body = options.rawBody;
  }

  const [token, version] = await Promise.all([useSession ? sessionToken() : null, readDesktopVersion()]);
  const headers: [string, string][] = Object.entries(options.headers ?? {});
  const has = (name: string) => headers.some(([n]) => n.toLowerCase() === name.toLowerCase());
  const addMissing = (name: string, value: string | null) => {
    if (value !== null && !has(name)) headers.push([name, value]);
  };
  if (isJson) addMissing("Content-Type", "application/json");
  if (token) addMissing("Authorization", `Bearer ${token}`);
  addMissing("X-Timezone", timeZone());
  addMissing("X-Desktop-Version", version);

  const method = options.method ?? (body !== null ? "POST" : "GET");
  let response: ShellResponse;
  try {
    response = await shellFetch(url, { method, headers, body, signal: options.signal });
  } catch (error) {
    if (isAbort(error, options.signal)) throw error;
    tell(reachability.failure);
    throw new ApiError(0, errorText(error), undefined, "offline");
  }
  tell(reachability.success);

  if (response.status >= 200 && response.status < 300) return response;

  const text = await response.text();
  if (response.status === 401 && !isRetry && useSession && !isAuthPath(url)) {
    const outcome = await refreshSessionOnce();
    if (outcome === "ok") return cloudRequest(path, options, true);
    if (outcome === "offline") {
      tell(reachability.failure);
      throw new ApiError(0, "Couldn't refresh the session — server unreachable.", undefined, "offline");
    }
    tell(sessionLost);
    throw new ApiError(401, text);
  }
  throw new ApiError(response.status, text, replyCode(text));
}

async function requestJson<T>(path: string, options: CloudRequestOptions): Promise<T> {
  const response = await cloudRequest(path, options);
  return JSON.parse(await response.text()) as T;
}

export function cloudGet<T = unknown>(path: string, options: CloudRequestOptions = {}): Promise<T> {
  return requestJson<T>(path, { ...options, method: "GET" });
}

export function cloudPost<T = unknown>(path: string, body?: unknown, options: CloudRequestOptions = {}): Promise<T> {
  return requestJson<T>(path, { ...options, method: "POST", json: body });
}

export function cloudPut<T = unknown>(path: string, body: unknown, options: CloudRequestOptions = {}): Promise<T> {
  return requestJson<T>(path, { ...options, method: "PUT", json: body });
}

export function cloudPatch<T = unknown>(path: string, body: unknown, options: CloudRequestOptions = {}): Promise<T> {
  return requestJson<T>(path, { ...options, method: "PATCH", json: body });
}

export function cloudDelete<T = unknown>(path: string, options: CloudRequestOptions = {}): Promise<T> {
  return requestJson<T>(path, { ...options, method: "DELETE" });
}

/** The signed-in user's account. */
export function fetchCurrentUser<T = unknown>(): Promise<T> {
  return cloudGet<T>("/api/auth/me");
}

/** Records an onboarding step; failures are of no interest to the caller. */
export async function reportOnboardingProgress(surface: string, key: string): Promise<void> {
  try {
    await cloudPost("/api/onboarding/progress", { surface, key });
  } catch {
    // progress is best effort
  }
}

/** Confirms the first look with nothing picked. */
export function confirmFirstLookWithNothing<T = unknown>(): Promise<T> {
  return cloudPost<T>("/api/onboarding/first-look/confirm", {
    confirmedVipEmails: [],
    confirmedNewsletterFilters: [],
    quietHoursEnabled: false,
    quietHoursStart: null,
    quietHoursEnd: null,
    role: null,
    company: null,
  });
}

/** Forgets the kept address and desktop version and every listener (tests). */
export function resetCloudClientForTests(): void {
  forgetCloudBaseUrl();
  desktopVersion = null;
  versionRead = null;
  refreshInFlight = null;
  reachability.failure.length = 0;
  reachability.success.length = 0;
  sessionLost.length = 0;
}
