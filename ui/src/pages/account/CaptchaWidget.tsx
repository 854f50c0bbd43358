// The captcha widget of the registration form: rendered with the product's site key and the
// theme "auto"; a solved challenge hands its token up, expiry or an error (a script that could
// not load included) takes it back. The widget is removed when the form goes.
import { useEffect, useRef } from "react";
import { loadCaptcha, type CaptchaApi } from "./captcha";
import { captchaSiteKey } from "./siteConfig";

export function CaptchaWidget({ onToken }: { onToken: (token: string | null) => void }) {
  const container = useRef<HTMLDivElement>(null);
  const report = useRef(onToken);
  useEffect(() => {
    report.current = onToken;
  }, [onToken]);

  useEffect(() => {
    let gone = false;
    let rendered: { api: CaptchaApi; id: string } | null = null;
    loadCaptcha().then(
      (api) => {
        if (gone || !container.current) return;
        const id = api.render(container.current, {
          sitekey: captchaSiteKey,
          theme: "auto",
          callback: (token) => report.current(token),
          "expired-callback": () => report.current(null),
          "error-callback": () => report.current(null),
        });
        if (typeof id === "string") rendered = { api, id };
      },
      (error: unknown) => {
        console.warn("[RegisterPage] captcha unavailable:", error);
        if (!gone) report.current(null);
      },
    );
    return () => {
      gone = true;
      if (rendered) {
        try {
          rendered.api.remove(rendered.id);
        } catch {
          // the widget is gone with the page either way
        }
      }
    };
  }, []);

  return <div className="captcha-widget" ref={container} data-testid="captcha-widget" />;
}
