// The Account tab: who is signed in, and signing out behind a confirmation. Opening the tab with
// "?confirm=signout" opens the confirmation at once.
import { useEffect, useState } from "react";
import { useNavigate, useSearchParams } from "react-router";
import { useAuthStore } from "../stores/authStore";

export const signOutNote =
  "Each Vantlecor account has its own encrypted local vault. Signing out keeps your captured data on this device — signing back in restores access. To switch accounts, sign out and then sign in with a different email.";

function SignOutDialog({ onClose }: { onClose: () => void }) {
  const navigate = useNavigate();
  const [signingOut, setSigningOut] = useState(false);
  const confirm = async () => {
    setSigningOut(true);
    await useAuthStore.getState().logout();
    void navigate("/sign-in", { replace: true });
  };
  return (
    <div className="dialog-backdrop" onClick={() => !signingOut && onClose()}>
      <div
        className="dialog"
        role="dialog"
        aria-modal="true"
        aria-labelledby="sign-out-title"
        onClick={(e) => e.stopPropagation()}
      >
        <h3 id="sign-out-title">Sign out of Vantlecor?</h3>
        <p>Your captured data stays on this device. You can sign back in any time to restore access.</p>
        <div className="dialog-actions">
          <button type="button" className="btn-secondary" onClick={onClose} disabled={signingOut}>
            Cancel
          </button>
          <button type="button" className="btn-danger" onClick={() => void confirm()} disabled={signingOut}>
            {signingOut ? "Signing out…" : "Sign out"}
          </button>
        </div>
      </div>
    </div>
  );
}

export function AccountPanel() {
  const isInitializing = useAuthStore((s) => s.isInitializing);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const email = useAuthStore((s) => s.user?.email ?? null);
  const [params, setParams] = useSearchParams();
  const [confirming, setConfirming] = useState(() => params.get("confirm") === "signout");

  useEffect(() => {
    if (params.get("confirm") !== "signout") return;
    const rest = new URLSearchParams(params);
    rest.delete("confirm");
    setParams(rest, { replace: true });
  }, [params, setParams]);

  if (isInitializing || !isAuthenticated) {
    return (
      <div className="settings-account-panel" data-testid="settings-panel-account">
        <p className="settings-account-state">
          {isInitializing ? "Checking session…" : "You are not currently signed in. Sign in to continue."}
        </p>
      </div>
    );
  }
  return (
    <div className="settings-account-panel" data-testid="settings-panel-account">
      <section className="settings-section">
        <div className="settings-row">
          <span className="settings-row-label">Signed in as</span>
          <span className="settings-account-email">{email}</span>
        </div>
        <div className="settings-row">
          <span className="settings-row-label">Connection</span>
          <span className="settings-connection">
            <span className="status-dot is-connected" aria-hidden="true" /> Connected to Vantlecor.AI
          </span>
        </div>
      </section>
      <section className="settings-section">
        <h3>Session</h3>
        <button type="button" className="btn-secondary" onClick={() => setConfirming(true)}>
          Sign out
        </button>
        <p className="settings-hint">{signOutNote}</p>
      </section>
      {confirming && <SignOutDialog onClose={() => setConfirming(false)} />}
    </div>
  );
}
