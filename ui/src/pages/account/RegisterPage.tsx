// "/register": a new account with name, e-mail and password, the terms accepted and the captcha
// solved; or through the browser with Google or Microsoft.
import { useCallback, useState, type FormEvent, type MouseEvent } from "react";
import { useNavigate } from "react-router";
import { openUrl } from "../../host/bridge";
import { useAuthStore } from "../../stores/authStore";
import { AccountCard, AccountField, AccountLink } from "./AccountCard";
import { BrowserSignInButtons, OrDivider } from "./BrowserSignInButtons";
import { CaptchaWidget } from "./CaptchaWidget";
import { productSitePage } from "./siteConfig";

export const captchaMissingText = "Please complete the verification.";

/** A page of the product's web site, opened in the system browser rather than in the app. */
function SiteLink({ path, children }: { path: "/terms" | "/privacy"; children: string }) {
  const href = productSitePage(path);
  const open = (event: MouseEvent) => {
    event.preventDefault();
    openUrl(href).catch((error: unknown) => console.warn("[RegisterPage] couldn't open", href, error));
  };
  return (
    <a href={href} target="_blank" rel="noreferrer" onClick={open}>
      {children}
    </a>
  );
}

export function RegisterPage() {
  const navigate = useNavigate();
  const error = useAuthStore((s) => s.error);
  const isLoading = useAuthStore((s) => s.isLoading);
  const [name, setName] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [captchaToken, setCaptchaToken] = useState<string | null>(null);
  const [captchaMissing, setCaptchaMissing] = useState(false);

  const onToken = useCallback((token: string | null) => {
    setCaptchaToken(token);
    if (token) setCaptchaMissing(false);
  }, []);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!termsAccepted) return;
    if (!captchaToken) {
      setCaptchaMissing(true);
      return;
    }
    try {
      await useAuthStore.getState().register({ name, email, password, termsAccepted, captchaToken });
    } catch {
      return; // the store shows the failure
    }
    const pending = useAuthStore.getState().pendingVerificationEmail;
    if (pending) void navigate(`/verify-email?email=${encodeURIComponent(pending)}`);
    else void navigate("/home", { replace: true });
  };

  return (
    <AccountCard route="register" title="Create your account" lead="Set up Vantlecor and let your AI orvane take over your inbox." error={error}>
      <BrowserSignInButtons page="RegisterPage" />
      <OrDivider />
      <form className="account-form" onSubmit={(event) => void submit(event)}>
        <AccountField label="Name" type="text" autoComplete="name" value={name} onChange={setName} />
        <AccountField label="Email" type="email" autoComplete="email" value={email} onChange={setEmail} />
        <AccountField
          label="Password"
          type="password"
          minLength={8}
          autoComplete="new-password"
          value={password}
          onChange={setPassword}
        />
        <label className="account-terms">
          <input type="checkbox" required checked={termsAccepted} onChange={(e) => setTermsAccepted(e.target.checked)} />
          <span>
            I accept the Vantlecor <SiteLink path="/terms">Terms of Service</SiteLink> and{" "}
            <SiteLink path="/privacy">Privacy Policy</SiteLink>.
          </span>
        </label>
        <CaptchaWidget onToken={onToken} />
        {captchaMissing ? (
          <p className="account-field-error" role="alert">
            {captchaMissingText}
          </p>
        ) : null}
        <button type="submit" className="account-submit" disabled={!termsAccepted || isLoading}>
          {isLoading ? "Creating account…" : "Create account"}
        </button>
      </form>
      <p className="account-footer">
        Already have an account? <AccountLink to="/sign-in">Sign in</AccountLink>
      </p>
    </AccountCard>
  );
}
