// "/sign-in": password sign-in, or through the browser with Google or Microsoft.
import { useState, type FormEvent } from "react";
import { useLocation, useNavigate } from "react-router";
import { returnPath } from "../../shell/guards";
import { useAuthStore } from "../../stores/authStore";
import { AccountCard, AccountField, AccountLink } from "./AccountCard";
import { BrowserSignInButtons, OrDivider } from "./BrowserSignInButtons";

export const awaitingApprovalText = "Your account is awaiting approval. We'll email you when it's ready.";

export function SignInPage() {
  const navigate = useNavigate();
  const location = useLocation();
  const error = useAuthStore((s) => s.error);
  const isLoading = useAuthStore((s) => s.isLoading);
  const offlineMode = useAuthStore((s) => s.offlineMode);
  const awaitingApproval = useAuthStore((s) => s.isAuthenticated && !s.isApproved);
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    try {
      await useAuthStore.getState().login(email, password);
    } catch {
      return; // the store shows the failure
    }
    const { pendingVerificationEmail, isApproved } = useAuthStore.getState();
    if (pendingVerificationEmail) {
      void navigate(`/verify-email?email=${encodeURIComponent(pendingVerificationEmail)}`);
    } else if (!isApproved) {
      useAuthStore.setState({ error: awaitingApprovalText });
    } else {
      void navigate(returnPath(location.state), { replace: true });
    }
  };

  return (
    <AccountCard route="sign-in" title="Welcome back" lead="Sign in to your Vantlecor account." error={error}>
      {offlineMode ? (
        <div className="account-offline" role="status">
          <strong>You're offline.</strong> Your data is safe on this device — sign in again once you're back online to reconnect cloud
          features.
        </div>
      ) : null}
      <BrowserSignInButtons page="SignInPage" />
      <OrDivider />
      <form className="account-form" onSubmit={(event) => void submit(event)}>
        <AccountField label="Email" type="email" autoComplete="email" value={email} onChange={setEmail} />
        <AccountField
          label="Password"
          type="password"
          autoComplete="current-password"
          value={password}
          onChange={setPassword}
        />
        <div className="account-row-end">
          <AccountLink to="/forgot-password">Forgot password?</AccountLink>
        </div>
        <button type="submit" className="account-submit" disabled={isLoading}>
          {isLoading ? "Signing in…" : "Sign in"}
        </button>
        {offlineMode ? <p className="account-hint">We'll connect once you're back online.</p> : null}
      </form>
      <p className="account-footer">
        Don't have an account? <AccountLink to="/register">Create one</AccountLink>
      </p>
      {awaitingApproval ? <p className="account-footer">Awaiting approval — we'll let you know.</p> : null}
    </AccountCard>
  );
}
