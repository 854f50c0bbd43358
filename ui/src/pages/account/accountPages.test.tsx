// @vitest-environment jsdom
// The account pages over a faked program and cloud: what each shows, what it sends, and where it
// goes next.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { createMemoryRouter, RouterProvider, type RouteObject } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudClientForTests } from "../../cloud/client";
import { setHostTransport } from "../../host/bridge";
import { RedirectIfSignedIn } from "../../shell/guards";
import { RoutePlaceholder } from "../../shell/RoutePlaceholder";
import { useAuthStore } from "../../stores/authStore";
import { resetSettingsForTests } from "../../stores/settings";
import { setStorageAccount } from "../../stores/userScopedStorage";
import { FakeHost, hostFailure } from "../../test/fakeHost";
import { httpHost, type ScriptedReply, type SentRequest } from "../../test/httpFacility";
import { browserNotOpenedText } from "./browserSignIn";
import { resetCaptchaForTests, type CaptchaRenderOptions } from "./captcha";
import { ForgotPasswordPage } from "./ForgotPasswordPage";
import { RegisterPage } from "./RegisterPage";
import { SignInPage } from "./SignInPage";
import { VerifyEmailPage } from "./VerifyEmailPage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const base = "https://api.vantlecor.app";
const initialAuth = useAuthStore.getState();
type Reply = ScriptedReply | ((request: SentRequest) => ScriptedReply);
const json = (status: number, body: unknown): ScriptedReply => ({ status, body: JSON.stringify(body) });

let host: FakeHost;
let requests: SentRequest[];
let header: (request: SentRequest, name: string) => string[];
let replies: Record<string, Reply>;

beforeEach(() => {
  localStorage.clear();
  resetCloudClientForTests();
  resetSettingsForTests();
  resetCaptchaForTests();
  setStorageAccount(null);
  useAuthStore.setState({ ...initialAuth, isInitializing: false }, true);
  replies = { "/api/auth/me": json(200, { email: "ann@example.test", name: "Ann", isApproved: true }) };
  const fake = httpHost((request) => {
    const reply = replies[new URL(request.url).pathname] ?? json(404, {});
    return typeof reply === "function" ? reply(request) : reply;
  });
  ({ host, requests, header } = fake);
  host
    .on("config_load", () => ({ setup_complete: true, cloud_inference: { enabled: true, api_base_url: base } }))
    .on("cloud_get_jwt", () => null)
    .on("update_current_version", () => "1.9.6")
    .on("cloud_sign_in", () => ({ signed_in: true, email: "ann@example.test" }))
    .on("cloud_set_credentials", () => null)
    .on("cloud_start_oauth_server", () => ({ port: 17380, csrf_state: "a/b+c=", scheme: "vantlecor" }))
    .on("plugin:opener|open_url", () => null);
  setHostTransport(host);
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.restoreAllMocks();
});

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

function mount(entry: string | { pathname: string; search?: string; state?: unknown }) {
  const guarded = (page: ReactNode) => <RedirectIfSignedIn>{page}</RedirectIfSignedIn>;
  const routes: RouteObject[] = [
    { path: "/sign-in", element: guarded(<SignInPage />) },
    { path: "/register", element: guarded(<RegisterPage />) },
    { path: "/verify-email", element: guarded(<VerifyEmailPage />) },
    { path: "/forgot-password", element: guarded(<ForgotPasswordPage />) },
    { path: "*", element: <RoutePlaceholder name="elsewhere" /> },
  ];
  const router = createMemoryRouter(routes, { initialEntries: [entry] });
  render(<RouterProvider router={router} />);
  return router;
}

const where = (router: ReturnType<typeof mount>) => router.state.location.pathname + router.state.location.search;
const alert = () => document.querySelector(".account-error")?.textContent ?? null;
const sent = (path: string) => requests.filter((r) => new URL(r.url).pathname === path);
const bodyOf = (request: SentRequest) => JSON.parse(request.data ?? "null") as unknown;

function fill(label: string, value: string) {
  fireEvent.change(screen.getByLabelText(label), { target: { value } });
}

async function submit(name: RegExp | string) {
  fireEvent.submit(screen.getByRole("button", { name }).closest("form")!);
  await settle();
}

async function click(name: RegExp | string) {
  fireEvent.click(screen.getByRole("button", { name }));
  await settle();
}

function typeCode(digits: string) {
  digits.split("").forEach((d, i) => fireEvent.change(screen.getByLabelText(`Digit ${i + 1}`), { target: { value: d } }));
}

describe("sign-in page", () => {
  it.each([false, true])("shows its texts (offline %s)", (offlineMode) => {
    useAuthStore.setState({ offlineMode });
    mount("/sign-in");
    expect(screen.getByRole("heading").textContent).toBe("Welcome back");
    expect(screen.getByText("Sign in to your Vantlecor account.")).toBeTruthy();
    expect(document.querySelector(".account-brand-name")!.textContent).toBe("Vantlecor.ai");
    const notice = document.querySelector(".account-offline")?.textContent ?? null;
    expect(notice).toBe(
      offlineMode
        ? "You're offline. Your data is safe on this device — sign in again once you're back online to reconnect cloud features."
        : null,
    );
    expect(screen.queryByText("We'll connect once you're back online.") !== null).toBe(offlineMode);
    expect(screen.getByRole("link", { name: "Forgot password?" }).getAttribute("href")).toBe("/forgot-password");
    expect(screen.getByRole("link", { name: "Create one" }).getAttribute("href")).toBe("/register");
  });

  it.each([
    ["the program's sentence as it stands", hostFailure("Too many sign-in attempts. Please wait 2s."), "Too many sign-in attempts. Please wait 2s."],
    ["the wrong-password sentence", hostFailure("Invalid email or password."), "Invalid email or password."],
    ["an answer that is no sentence", hostFailure({ kind: "network" }), "Login failed"],
  ])("a failed sign-in shows %s and stays", async (_, failure, text) => {
    host.on("cloud_sign_in", () => failure);
    const router = mount("/sign-in");
    fill("Email", "ann@example.test");
    fill("Password", "pw");
    await submit("Sign in");
    expect(alert()).toBe(text);
    expect(where(router)).toBe("/sign-in");
    expect(useAuthStore.getState().isLoading).toBe(false);
  });

  it.each([
    {
      name: "an approved account goes home",
      me: json(200, { email: "ann@example.test", isApproved: true }),
      pending: null,
      landing: "/elsewhere",
      text: null,
    },
    {
      name: "an approved account returns where the sign-in was asked for",
      me: json(200, { email: "ann@example.test", isApproved: true }),
      pending: null,
      from: "/settings/app",
      landing: "/settings/app",
      text: null,
    },
    {
      name: "an account awaiting approval stays with the text",
      me: json(200, { email: "ann@example.test", isApproved: false }),
      pending: null,
      landing: "/sign-in",
      text: "Your account is awaiting approval. We'll email you when it's ready.",
      footer: true,
    },
    {
      name: "a failed account load counts as awaiting approval",
      me: json(500, {}),
      pending: null,
      landing: "/sign-in",
      text: "Your account is awaiting approval. We'll email you when it's ready.",
    },
    {
      name: "a pending verification goes to the code page",
      me: json(500, {}),
      pending: "a+b@example.test",
      landing: "/verify-email?email=a%2Bb%40example.test",
      text: null,
    },
  ])("$name", async ({ me, pending, from, landing, text, footer }) => {
    replies["/api/auth/me"] = me;
    useAuthStore.setState({ pendingVerificationEmail: pending });
    const router = mount({ pathname: "/sign-in", state: from ? { from } : null });
    fill("Email", "ann@example.test");
    fill("Password", "secret-pw");
    await submit("Sign in");
    expect(host.callsOf("cloud_sign_in")).toEqual([{ apiBaseUrl: base, email: "ann@example.test", password: "secret-pw" }]);
    expect(where(router)).toBe(landing === "/elsewhere" ? "/home" : landing);
    expect(alert()).toBe(text);
    // Only a signed-in account is told that it awaits approval.
    expect(screen.queryByText("Awaiting approval — we'll let you know.") !== null).toBe(footer === true);
  });

  it("opens the provider's address with the listener's scheme, state and port, in order and encoded", async () => {
    mount("/sign-in");
    await click("Continue with Google");
    await click("Continue with Microsoft");
    expect(host.callsOf("plugin:opener|open_url")).toEqual([
      { url: `${base}/api/auth/google/redirect?returnScheme=vantlecor&termsAccepted=true&desktopCsrf=a%2Fb%2Bc%3D&desktopPort=17380` },
      { url: `${base}/api/auth/microsoft/redirect?returnScheme=vantlecor&termsAccepted=true&desktopCsrf=a%2Fb%2Bc%3D&desktopPort=17380` },
    ]);
    expect(alert()).toBeNull();
  });

  it.each([
    ["google", "a sentence as it stands", "cloud_start_oauth_server", hostFailure("Couldn't start the sign-in listener on 127.0.0.1:17380: Address already in use"), "Couldn't start the sign-in listener on 127.0.0.1:17380: Address already in use"],
    ["microsoft", "the provider's text and the message", "cloud_start_oauth_server", hostFailure({ kind: "bind", message: "port busy" }), "Microsoft sign-in failed: port busy"],
  ])("a failed %s start shows %s", async (provider, _, cmd, failure, text) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    host.on(cmd, () => failure);
    mount("/sign-in");
    const name = provider === "google" ? "Google" : "Microsoft";
    await click(`Continue with ${name}`);
    expect(alert()).toBe(text);
    expect(logged.mock.calls[0][0]).toBe(`[SignInPage] ${name} sign-in failed:`);
  });

  it("a browser that cannot be opened leaves the address to open by hand", async () => {
    const warned = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    host.on("plugin:opener|open_url", () => hostFailure("xdg-open ended with status 3"));
    mount("/sign-in");
    await click("Continue with Google");
    const offered = screen.getByTestId("browser-fallback");
    expect(offered.textContent).toContain(browserNotOpenedText);
    expect(screen.getByLabelText<HTMLInputElement>("Sign-in address").value).toBe(
      `${base}/api/auth/google/redirect?returnScheme=vantlecor&termsAccepted=true&desktopCsrf=a%2Fb%2Bc%3D&desktopPort=17380`,
    );
    expect(useAuthStore.getState().error).toBeNull();
    expect(warned.mock.calls[0][0]).toBe("[SignInPage] the browser could not be opened for Google sign-in:");
  });

  it("leaves its error behind when the user moves to another account page", async () => {
    useAuthStore.setState({ error: "Invalid email or password." });
    const router = mount("/sign-in");
    fireEvent.click(screen.getByRole("link", { name: "Create one" }));
    await settle();
    expect(where(router)).toBe("/register");
    expect(alert()).toBeNull();
  });
});

describe("registration page", () => {
  /** A stand-in widget: `solve` hands a token to the form, `expire` takes it back. */
  function standInCaptcha() {
    const widget = { options: null as CaptchaRenderOptions | null, removed: [] as string[] };
    window.turnstile = {
      render: (_container, options) => {
        widget.options = options;
        return "w1";
      },
      remove: (id) => widget.removed.push(id),
    };
    return {
      widget,
      solve: async (token = "captcha-ok") => {
        act(() => widget.options!.callback(token));
        await settle();
      },
      expire: async () => {
        act(() => widget.options!["expired-callback"]());
        await settle();
      },
    };
  }

  function fillForm() {
    fill("Name", "Ann");
    fill("Email", "ann@example.test");
    fill("Password", "long-enough");
  }

  const tick = () => fireEvent.click(screen.getByRole("checkbox"));

  it("renders the widget with the site key and the automatic theme, and removes it when the page goes", async () => {
    const captcha = standInCaptcha();
    mount("/register");
    await settle();
    expect(screen.getByRole("heading").textContent).toBe("Create your account");
    expect(captcha.widget.options).toMatchObject({ sitekey: "test-site-key", theme: "auto" });
    cleanup();
    expect(captcha.widget.removed).toEqual(["w1"]);
  });

  it("sends nothing while the terms are unticked, nor without a captcha token", async () => {
    const captcha = standInCaptcha();
    mount("/register");
    await settle();
    fillForm();
    expect(screen.getByRole<HTMLButtonElement>("button", { name: "Create account" }).disabled).toBe(true);
    await submit("Create account");
    expect(sent("/api/auth/register")).toEqual([]);
    expect(screen.queryByText("Please complete the verification.")).toBeNull();

    tick();
    await submit("Create account");
    expect(screen.getByText("Please complete the verification.")).toBeTruthy();
    expect(sent("/api/auth/register")).toEqual([]);

    await captcha.solve();
    await captcha.expire();
    await submit("Create account");
    expect(sent("/api/auth/register")).toEqual([]);
  });

  it.each([
    {
      name: "a pending verification leads to the code page",
      reply: json(200, { requiresVerification: true, email: "ann@example.test" }),
      landing: "/verify-email?email=ann%40example.test",
      credentials: [],
      text: null,
    },
    {
      name: "a session signs in and goes home",
      reply: json(200, { token: "T", refreshToken: "R", email: "ann@example.test", name: "Ann", isApproved: true, orvaneMode: "watch" }),
      landing: "/home",
      credentials: [{ token: "T", refreshToken: "R", email: "ann@example.test" }],
      text: null,
    },
    {
      name: "the cloud's message is shown",
      reply: json(400, { message: "An account with this email already exists." }),
      landing: "/register",
      credentials: [],
      text: "An account with this email already exists.",
    },
    {
      name: "a reply with neither a session nor a pending verification is a failure",
      reply: json(200, {}),
      landing: "/register",
      credentials: [],
      text: "Registration failed",
    },
  ])("$name", async ({ reply, landing, credentials, text }) => {
    replies["/api/auth/register"] = reply;
    const captcha = standInCaptcha();
    const router = mount("/register");
    await settle();
    fillForm();
    tick();
    await captcha.solve("tok-1");
    await submit("Create account");
    const [request] = sent("/api/auth/register");
    expect(bodyOf(request)).toEqual({
      name: "Ann",
      email: "ann@example.test",
      password: "long-enough",
      termsAccepted: true,
      captchaToken: "tok-1",
    });
    expect(header(request, "Authorization")).toEqual([]);
    expect(where(router)).toBe(landing === "/home" ? "/home" : landing);
    expect(host.callsOf("cloud_set_credentials")).toEqual(credentials);
    expect(alert()).toBe(text);
    expect(useAuthStore.getState().isAuthenticated).toBe(credentials.length > 0);
    if (credentials.length > 0) expect(useAuthStore.getState().user).toMatchObject({ name: "Ann", orvaneMode: "watch" });
  });

  it("opens the terms and the privacy policy on the product's site, outside the app", async () => {
    standInCaptcha();
    mount("/register");
    fireEvent.click(screen.getByRole("link", { name: "Terms of Service" }));
    fireEvent.click(screen.getByRole("link", { name: "Privacy Policy" }));
    await settle();
    expect(host.callsOf("plugin:opener|open_url")).toEqual([{ url: "https://site.test/terms" }, { url: "https://site.test/privacy" }]);
  });
});

describe("verification page", () => {
  it.each([
    ["the pending address", "pending@example.test", "/verify-email", "pending@example.test"],
    ["the query's address, kept as pending", null, "/verify-email?email=q%40example.test", "q@example.test"],
    ["the pending address before the query's", "pending@example.test", "/verify-email?email=q%40example.test", "pending@example.test"],
  ])("uses %s", (_, pending, path, address) => {
    useAuthStore.setState({ pendingVerificationEmail: pending });
    mount(path);
    expect(screen.getByText(`We sent a 8-digit code to ${address}. Enter it below to finish creating your account.`)).toBeTruthy();
    expect(useAuthStore.getState().pendingVerificationEmail).toBe(address);
  });

  it.each([
    ["no address", null, "/verify-email", "/register"],
    ["a signed-in user", "p@example.test", "/verify-email", "/home"],
  ])("with %s it goes on", (name, pending, path, landing) => {
    useAuthStore.setState({ pendingVerificationEmail: pending, isAuthenticated: name === "a signed-in user" });
    const router = mount(path);
    expect(where(router)).toBe(landing);
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it.each([
    ["12345678", "12345678"],
    ["1234567", "________"],
    ["1234567a", "________"],
  ])("a code %s in the query fills the boxes as %s", (code, shown) => {
    mount(`/verify-email?email=a%40example.test&code=${code}`);
    const boxes = screen.getAllByRole("textbox").map((b) => (b as HTMLInputElement).value || "_");
    expect(boxes.join("")).toBe(shown);
  });

  it("verifies the complete code, signs in with the reply and goes home", async () => {
    replies["/api/auth/verify-email"] = json(200, { token: "T", refreshToken: "R", email: "a@example.test", isApproved: true });
    useAuthStore.setState({ pendingVerificationEmail: "a@example.test" });
    const router = mount("/verify-email");
    const verify = () => screen.getByRole<HTMLButtonElement>("button", { name: "Verify" });
    typeCode("1234567");
    expect(verify().disabled).toBe(true);
    typeCode("12345678");
    expect(verify().disabled).toBe(false);
    await submit("Verify");
    expect(sent("/api/auth/verify-email").map(bodyOf)).toEqual([{ email: "a@example.test", code: "12345678" }]);
    expect(host.callsOf("cloud_set_credentials")).toEqual([{ token: "T", refreshToken: "R", email: "a@example.test" }]);
    expect(where(router)).toBe("/home");
    expect(useAuthStore.getState()).toMatchObject({ isAuthenticated: true, pendingVerificationEmail: null, desktopSetupComplete: true });
  });

  it("shows a wrong code's message and stays", async () => {
    replies["/api/auth/verify-email"] = json(400, { message: "That code is invalid or has expired." });
    useAuthStore.setState({ pendingVerificationEmail: "a@example.test" });
    const router = mount("/verify-email?code=00000000");
    await submit("Verify");
    expect(alert()).toBe("That code is invalid or has expired.");
    expect(where(router)).toBe("/verify-email?code=00000000");
  });

  it("resends the code and counts down from 60 s, one second at a time", async () => {
    vi.useFakeTimers();
    replies["/api/auth/resend-verification"] = json(200, { ok: true });
    useAuthStore.setState({ pendingVerificationEmail: "a@example.test" });
    mount("/verify-email");
    await click("Resend code");
    expect(sent("/api/auth/resend-verification").map(bodyOf)).toEqual([{ email: "a@example.test" }]);
    const resend = () => screen.getByRole<HTMLButtonElement>("button", { name: /^Resend/ });
    expect([resend().textContent, resend().disabled]).toEqual(["Resend in 60s", true]);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(999);
    });
    expect(resend().textContent).toBe("Resend in 60s");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1);
    });
    expect(resend().textContent).toBe("Resend in 59s");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(58_000);
    });
    expect(resend().textContent).toBe("Resend in 1s");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect([resend().textContent, resend().disabled]).toEqual(["Resend code", false]);
  });
});

describe("password reset page", () => {
  beforeEach(() => {
    replies["/api/auth/forgot-password"] = json(200, { ok: true });
    replies["/api/auth/reset-password"] = json(200, { ok: true });
  });

  async function requestCode(email = "ann@example.test") {
    fill("Email", email);
    await submit("Send reset code");
  }

  it("goes through its three steps with their texts", async () => {
    const router = mount("/forgot-password");
    expect(screen.getByRole("heading").textContent).toBe("Forgot your password?");
    expect(screen.getByText("Enter your account email and we'll send you an 8-digit reset code.")).toBeTruthy();
    await requestCode();
    expect(sent("/api/auth/forgot-password").map(bodyOf)).toEqual([{ email: "ann@example.test" }]);
    expect(screen.getByRole("heading").textContent).toBe("Check your email");
    expect(
      screen.getByText("If an account exists for ann@example.test, we've sent an 8-digit code. Enter it below and choose a new password."),
    ).toBeTruthy();
    expect(screen.getByRole("group", { name: "Reset code" })).toBeTruthy();
    expect(screen.getByRole("button", { name: /^Resend/ }).textContent).toBe("Resend in 60s");
    const reset = () => screen.getByRole<HTMLButtonElement>("button", { name: "Reset password" });
    expect(reset().disabled).toBe(true);
    typeCode("87654321");
    fill("New password", "Better-pw1!");
    expect(reset().disabled).toBe(false);
    await submit("Reset password");
    expect(sent("/api/auth/reset-password").map(bodyOf)).toEqual([
      { email: "ann@example.test", code: "87654321", newPassword: "Better-pw1!" },
    ]);
    expect(screen.getByRole("heading").textContent).toBe("Password updated");
    expect(
      screen.getByText(
        "Your password has been changed and you've been signed out everywhere. Sign in with your new password to continue.",
      ),
    ).toBeTruthy();
    await click("Go to sign in");
    expect(where(router)).toBe("/sign-in");
  });

  it("shows a failed reset's message, and a different email clears the code, the password and the error", async () => {
    replies["/api/auth/reset-password"] = json(400, { message: "That code is invalid or has expired." });
    mount("/forgot-password");
    await requestCode();
    typeCode("11111111");
    fill("New password", "Better-pw1!");
    await submit("Reset password");
    expect(alert()).toBe("That code is invalid or has expired.");
    await click("Use a different email");
    expect(screen.getByRole("heading").textContent).toBe("Forgot your password?");
    expect(alert()).toBeNull();
    await requestCode("other@example.test");
    expect(screen.getAllByRole("textbox").map((b) => (b as HTMLInputElement).value).join("")).toBe("");
    expect(screen.getByLabelText<HTMLInputElement>("New password").value).toBe("");
  });

  it("keeps a failed request's message on the request step", async () => {
    replies["/api/auth/forgot-password"] = json(429, {});
    mount("/forgot-password");
    await requestCode();
    expect(screen.getByRole("heading").textContent).toBe("Forgot your password?");
    expect(alert()).toBe("Slow down a moment — too many requests. Try again shortly.");
  });
});
