// "/verify-email": the eight-digit code mailed at registration. The address is the pending one,
// else the `email` of the query (then kept as pending); a `code` of eight digits in the query
// fills the boxes.
import { useEffect, useState, type FormEvent } from "react";
import { Navigate, useNavigate, useSearchParams } from "react-router";
import { useAuthStore } from "../../stores/authStore";
import { AccountCard, AccountLink } from "./AccountCard";
import { useResendCountdown } from "./useResendCountdown";
import { codeLength, emptyCode, isCodeComplete, VerificationCodeInput } from "./VerificationCodeInput";

function codeFromQuery(value: string | null): string[] {
  return value !== null && new RegExp(`^\\d{${codeLength}}$`).test(value) ? value.split("") : emptyCode();
}

export function VerifyEmailPage() {
  const navigate = useNavigate();
  const [query] = useSearchParams();
  const pending = useAuthStore((s) => s.pendingVerificationEmail);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const error = useAuthStore((s) => s.error);
  const isLoading = useAuthStore((s) => s.isLoading);
  const fromQuery = query.get("email");
  const address = pending ?? (fromQuery !== null && fromQuery.trim() !== "" ? fromQuery.trim() : null);
  const [code, setCode] = useState(() => codeFromQuery(query.get("code")));
  const countdown = useResendCountdown();

  useEffect(() => {
    if (pending === null && address !== null) useAuthStore.setState({ pendingVerificationEmail: address });
  }, [pending, address]);

  if (isAuthenticated) return <Navigate to="/home" replace />;
  if (address === null) return <Navigate to="/register" replace />;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (!isCodeComplete(code)) return;
    try {
      await useAuthStore.getState().verifyEmail(address, code.join(""));
    } catch {
      return; // the store shows the failure
    }
    void navigate("/home", { replace: true });
  };

  const resend = async () => {
    try {
      await useAuthStore.getState().resendVerification(address);
    } catch {
      return;
    }
    countdown.start();
  };

  return (
    <AccountCard
      route="verify-email"
      title="Verify your email"
      lead={`We sent a 8-digit code to ${address}. Enter it below to finish creating your account.`}
      error={error}
    >
      <form className="account-form" onSubmit={(event) => void submit(event)}>
        <VerificationCodeInput value={code} onChange={setCode} disabled={isLoading} />
        <button type="submit" className="account-submit" disabled={!isCodeComplete(code) || isLoading}>
          {isLoading ? "Verifying…" : "Verify"}
        </button>
      </form>
      <p className="account-footer">
        Didn't receive it?{" "}
        <button type="button" className="account-text-button" disabled={countdown.remaining > 0 || isLoading} onClick={() => void resend()}>
          {countdown.remaining > 0 ? `Resend in ${countdown.remaining}s` : "Resend code"}
        </button>
      </p>
      <p className="account-note">Maybe your email is wrong. Double check the address you entered: {address}</p>
      <p className="account-footer">
        Wrong email? <AccountLink to="/register">Start over</AccountLink>
      </p>
    </AccountCard>
  );
}
