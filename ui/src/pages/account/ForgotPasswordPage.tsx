// "/forgot-password": ask for a reset code by e-mail, set a new password with it, and then sign
// in again.
import { useState, type FormEvent } from "react";
import { useNavigate } from "react-router";
import { useAuthStore } from "../../stores/authStore";
import { AccountCard, AccountField, AccountLink } from "./AccountCard";
import { useResendCountdown } from "./useResendCountdown";
import { emptyCode, isCodeComplete, VerificationCodeInput } from "./VerificationCodeInput";

type Step = "request" | "reset" | "done";

export function ForgotPasswordPage() {
  const navigate = useNavigate();
  const error = useAuthStore((s) => s.error);
  const isLoading = useAuthStore((s) => s.isLoading);
  const [step, setStep] = useState<Step>("request");
  const [email, setEmail] = useState("");
  const [code, setCode] = useState(emptyCode);
  const [newPassword, setNewPassword] = useState("");
  const countdown = useResendCountdown();

  const sendCode = async (): Promise<boolean> => {
    try {
      await useAuthStore.getState().forgotPassword(email);
    } catch {
      return false; // the store shows the failure
    }
    countdown.start();
    return true;
  };

  const request = async (event: FormEvent) => {
    event.preventDefault();
    if (await sendCode()) setStep("reset");
  };

  const reset = async (event: FormEvent) => {
    event.preventDefault();
    if (!isCodeComplete(code)) return;
    try {
      await useAuthStore.getState().resetPassword(email, code.join(""), newPassword);
    } catch {
      return;
    }
    setStep("done");
  };

  const differentEmail = () => {
    setCode(emptyCode());
    setNewPassword("");
    useAuthStore.setState({ error: null });
    setStep("request");
  };

  if (step === "done") {
    return (
      <AccountCard
        route="forgot-password"
        title="Password updated"
        lead="Your password has been changed and you've been signed out everywhere. Sign in with your new password to continue."
      >
        <button type="button" className="account-submit" onClick={() => void navigate("/sign-in")}>
          Go to sign in
        </button>
      </AccountCard>
    );
  }

  if (step === "reset") {
    return (
      <AccountCard
        route="forgot-password"
        title="Check your email"
        lead={`If an account exists for ${email}, we've sent an 8-digit code. Enter it below and choose a new password.`}
        error={error}
      >
        <form className="account-form" onSubmit={(event) => void reset(event)}>
          <VerificationCodeInput value={code} onChange={setCode} disabled={isLoading} label="Reset code" />
          <AccountField
            label="New password"
            type="password"
            minLength={8}
            autoComplete="new-password"
            placeholder="At least 8 characters"
            value={newPassword}
            onChange={setNewPassword}
          />
          <small className="account-hint">Use at least 8 characters, with upper and lower case letters, a number, and a symbol.</small>
          <button type="submit" className="account-submit" disabled={!isCodeComplete(code) || isLoading}>
            {isLoading ? "Resetting…" : "Reset password"}
          </button>
        </form>
        <p className="account-footer">
          Didn't receive a code?{" "}
          <button type="button" className="account-text-button" disabled={countdown.remaining > 0 || isLoading} onClick={() => void sendCode()}>
            {countdown.remaining > 0 ? `Resend in ${countdown.remaining}s` : "Resend code"}
          </button>
        </p>
        <p className="account-footer">
          <button type="button" className="account-text-button" onClick={differentEmail}>
            Use a different email
          </button>
        </p>
      </AccountCard>
    );
  }

  return (
    <AccountCard route="forgot-password" title="Forgot your password?" lead="Enter your account email and we'll send you an 8-digit reset code." error={error}>
      <form className="account-form" onSubmit={(event) => void request(event)}>
        <AccountField
          label="Email"
          type="email"
          autoFocus
          autoComplete="email"
          placeholder="you@example.com"
          value={email}
          onChange={setEmail}
        />
        <button type="submit" className="account-submit" disabled={isLoading}>
          {isLoading ? "Sending…" : "Send reset code"}
        </button>
      </form>
      <p className="account-footer">
        Remembered it? <AccountLink to="/sign-in">Sign in</AccountLink>
      </p>
    </AccountCard>
  );
}
