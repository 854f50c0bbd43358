// Sign-in through the system browser: the program starts its callback listener, and the
// provider's sign-in address on the cloud service opens in the browser. When the browser comes
// back, the program stores the session and says "auth:signed-in" (heard by the main window).
import { cloudBaseUrl } from "../../cloud/client";
import { HostError, hostInvoke, openUrl } from "../../host/bridge";
import type { OAuthStartInfo } from "../../host/commands";

export type SignInProvider = "google" | "microsoft";

export const providerNames: Record<SignInProvider, string> = { google: "Google", microsoft: "Microsoft" };

/** The provider's sign-in address on the service, its query in the order the service reads it. */
export function browserSignInUrl(base: string, provider: SignInProvider, listener: OAuthStartInfo): string {
  const query = [
    `returnScheme=${encodeURIComponent(listener.scheme)}`,
    "termsAccepted=true",
    `desktopCsrf=${encodeURIComponent(listener.csrf_state)}`,
    `desktopPort=${encodeURIComponent(String(listener.port))}`,
  ].join("&");
  return `${base}/api/auth/${provider}/redirect?${query}`;
}

/** The system browser could not be opened; the sign-in address still works when opened by hand. */
export class BrowserNotOpenedError extends Error {
  readonly address: string;
  constructor(address: string, cause: unknown) {
    super(cause instanceof Error ? cause.message : String(cause));
    this.name = "BrowserNotOpenedError";
    this.address = address;
  }
}

export async function startBrowserSignIn(provider: SignInProvider): Promise<void> {
  const listener = await hostInvoke("cloud_start_oauth_server");
  const address = browserSignInUrl(await cloudBaseUrl(), provider, listener);
  try {
    await openUrl(address);
  } catch (error) {
    throw new BrowserNotOpenedError(address, error);
  }
}

export const browserNotOpenedText = "Your browser couldn't be opened. Open this address in a browser on this computer to continue:";

/** What a failed start shows: the failure when it is a sentence, else the provider's text and the message. */
export function browserSignInFailure(provider: SignInProvider, error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof HostError && error.isSentence) return error.message;
  const text = `${providerNames[provider]} sign-in failed`;
  const message = error instanceof Error ? error.message : "";
  return message !== "" ? `${text}: ${message}` : text;
}
