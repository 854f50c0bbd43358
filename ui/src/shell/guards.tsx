// The route guards: the signed-in pages send a signed-out user to the sign-in page, and the
// account pages send a signed-in user on.
import type { ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { AppBootSplash } from "../boot/AppBootSplash";
import { useAuthStore } from "../stores/authStore";

/** The navigation state the sign-in redirect carries. */
export interface FromState {
  from?: unknown;
}

export function RequireAuth({ children }: { children: ReactNode }) {
  const isInitializing = useAuthStore((s) => s.isInitializing);
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const location = useLocation();
  if (isInitializing) return <AppBootSplash />;
  if (isAuthenticated) return children;
  const state: FromState = { from: location.pathname + location.search };
  return <Navigate to="/sign-in" replace state={state} />;
}

/** The address to return to: `from` when it is a path of this app, else the home page. */
export function returnPath(state: unknown): string {
  const from = (state as FromState | null)?.from;
  return typeof from === "string" && from.startsWith("/") ? from : "/home";
}

/**
 * Sends a signed-in user on from an account page. An account still awaiting approval stays: the
 * sign-in page tells its user so.
 */
export function RedirectIfSignedIn({ children }: { children: ReactNode }) {
  const isInitializing = useAuthStore((s) => s.isInitializing);
  const signedIn = useAuthStore((s) => s.isAuthenticated && s.isApproved);
  const location = useLocation();
  if (isInitializing) return <AppBootSplash />;
  if (signedIn) return <Navigate to={returnPath(location.state)} replace />;
  return children;
}
