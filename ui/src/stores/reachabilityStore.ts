// Whether the cloud service answered the last request: a transport failure marks it
// unreachable, any response reachable again.
import { create } from "zustand";
import { onCloudReachability } from "../cloud/client";

export interface ReachabilityState {
  reachable: boolean;
  lastFailureAt: number | null;
}

export const useReachabilityStore = create<ReachabilityState>()(() => ({ reachable: true, lastFailureAt: null }));

/** Follows the cloud client's reachability listeners; returns the remover. */
export function followCloudReachability(): () => void {
  const offFailure = onCloudReachability("failure", () =>
    useReachabilityStore.setState({ reachable: false, lastFailureAt: Date.now() }),
  );
  const offSuccess = onCloudReachability("success", () => {
    if (!useReachabilityStore.getState().reachable) useReachabilityStore.setState({ reachable: true });
  });
  return () => {
    offFailure();
    offSuccess();
  };
}
