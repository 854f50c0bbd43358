// The captcha provider's widget: its script is added to the page once (explicit rendering,
// asynchronous) and its global widget object used from then on. When that object is already
// on the page (a test's stand-in put there first), it is used without loading anything. A
// script that fails to load makes the next page that asks try again.
import { captchaScriptUrl } from "./siteConfig";

export interface CaptchaRenderOptions {
  sitekey: string;
  theme: "auto" | "light" | "dark";
  callback: (token: string) => void;
  "expired-callback": () => void;
  "error-callback": () => void;
}

/** The provider's widget object, as its script puts it on the page. */
export interface CaptchaApi {
  render(container: HTMLElement, options: CaptchaRenderOptions): string | null | undefined;
  remove(widgetId: string): void;
}

declare global {
  interface Window {
    turnstile?: CaptchaApi;
  }
}

let loading: Promise<CaptchaApi> | null = null;

/** The script's address with explicit rendering asked for. */
export function captchaScriptAddress(address: string): string {
  const url = new URL(address);
  url.searchParams.set("render", "explicit");
  return url.toString();
}

/** The widget object: the one on the page, else the provider's script loaded once. */
export function loadCaptcha(): Promise<CaptchaApi> {
  if (window.turnstile) return Promise.resolve(window.turnstile);
  loading ??= new Promise<CaptchaApi>((resolve, reject) => {
    let src: string;
    try {
      src = captchaScriptAddress(captchaScriptUrl);
    } catch {
      reject(new Error("no captcha script is configured"));
      return;
    }
    const script = document.createElement("script");
    script.src = src;
    script.async = true;
    script.defer = true;
    const fail = (why: string) => {
      script.remove();
      reject(new Error(why));
    };
    script.onload = () => {
      if (window.turnstile) resolve(window.turnstile);
      else fail("the captcha script loaded without its widget");
    };
    script.onerror = () => fail("the captcha script failed to load");
    document.head.appendChild(script);
  }).catch((error: unknown) => {
    loading = null;
    throw error;
  });
  return loading;
}

/** Forgets the script (tests). */
export function resetCaptchaForTests(): void {
  loading = null;
  delete window.turnstile;
}
