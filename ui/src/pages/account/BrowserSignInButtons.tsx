// "Continue with Google" and "Continue with Microsoft": sign-in through the system browser. A
// failed start is logged under the page's name and shown as the account error.
import { useAuthStore } from "../../stores/authStore";
import { browserSignInFailure, providerNames, startBrowserSignIn, type SignInProvider } from "./browserSignIn";

export function BrowserSignInButtons({ page }: { page: string }) {
  const isLoading = useAuthStore((s) => s.isLoading);
  const start = async (provider: SignInProvider) => {
    try {
      await startBrowserSignIn(provider);
    } catch (error) {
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
