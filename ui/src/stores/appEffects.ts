// The app-wide effects set up as the page loads, in every window: the hub's forwarding
// subscriptions, the settings listeners, leaving offline mode when the hub connects, the
// classifying flag mirrored to the tray and the title, and the reachability listeners.
import { leaveOfflineModeOnHubConnect } from "./authStore";
import { useActivityStore } from "./activityStore";
import { mirrorClassifying } from "./classifyingStore";
import { reidentifyOnCloudAiChange, subscribePhoneForwarding } from "./notificationStore";
import { followCloudReachability } from "./reachabilityStore";
import { onConfigSaved } from "./settings";

/** Installs the effects; returns their remover (tests). */
export function installAppEffects(): () => void {
  let offForwarding: (() => void) | null = null;
  let ended = false;
  // The compose caret window may not use events at all: its subscriptions fail, and that is fine.
  subscribePhoneForwarding().then(
    (off) => (ended ? off() : (offForwarding = off)),
    () => undefined,
  );
  const removers = [
    onConfigSaved(reidentifyOnCloudAiChange),
    onConfigSaved(() => void useActivityStore.getState().refresh()),
    leaveOfflineModeOnHubConnect(),
    mirrorClassifying(),
    followCloudReachability(),
  ];
  return () => {
    ended = true;
    offForwarding?.();
    for (const remove of removers) remove();
  };
}
