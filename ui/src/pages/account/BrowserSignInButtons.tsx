// "Continue with Google" and "Continue with Microsoft": sign-in through the system browser. A
// failed start is logged under the page's name and shown as the account error; when only the
// browser could not be opened, the page offers the sign-in address to open by hand (the program
// keeps waiting for the browser's return).
import { useState } from "react";
import { useAuthStore } from "../../stores/authStore";
import {
  BrowserNotOpenedError,
  browserNotOpenedText,
  browserSignInFailure,
  providerNames,
  startBrowserSignIn,
  type SignInProvider,
} from "./browserSignIn";

function AddressToOpen({ address }: { address: string }) {
  const [copied, setCopied] = useState(false);
  const copy = () => {
    navigator.clipboard.writeText(address).then(
      () => setCopied(true),
      (error: unknown) => console.warn("the address could not be copied:", error),
    );
  };
  return (
    <div className="account-offline browser-fallback" role="alert" data-testid="browser-fallback">
      <div>{browserNotOpenedText}</div>
      <input type="text" readOnly value={address} aria-label="Sign-in address" onFocus={(e) => e.currentTarget.select()} />
      <button type="button" className="btn-secondary" onClick={copy}>
        {copied ? "Copied" : "Copy address"}
      </button>
    </div>
  );
}

export function BrowserSignInButtons({ page }: { page: string }) {
  const isLoading = useAuthStore((s) => s.isLoading);
  const [address, setAddress] = useState<string | null>(null);
  const start = async (provider: SignInProvider) => {
    setAddress(null);
    try {
      await startBrowserSignIn(provider);
    } catch (error) {
      if (error instanceof BrowserNotOpenedError) {
        console.warn(`[${page}] the browser could not be opened for ${providerNames[provider]} sign-in:`, error.message);
        setAddress(error.address);
        return;
      }
      console.error(`[${page}] ${providerNames[provider]} sign-in failed:`, error);
      useAuthStore.setState({ error: browserSignInFailure(provider, error) });
    }
  };
  return (
    <div className="account-providers">
      {(["google", "microsoft"] as const).map((provider) => (
        <button key={provider} type="button" className="account-provider" disabled={isLoading} onClick={() => void start(provider)}>
          Continue with {providerNames[provider]}
        </button>
      ))}
      {address !== null && <AddressToOpen address={address} />}
    </div>
  );
}

export function OrDivider() {
  return (
    <div className="account-divider">
      <span>or</span>
    </div>
  );
}
