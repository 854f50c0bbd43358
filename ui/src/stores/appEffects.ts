// The app-wide effects set up as the page loads, in every window: the hub's forwarding
// subscriptions, the settings listeners, leaving offline mode when the hub connects, the
// classifying flag mirrored to the tray and the title, the sources summary following every save,
// the reachability listeners and the update check on a release announced by the hub.
import { leaveOfflineModeOnHubConnect } from "./authStore";
import { useActivityStore } from "./activityStore";
import { mirrorClassifying } from "./classifyingStore";
import { onDesktopReleasePublished, reidentifyOnCloudAiChange, subscribePhoneForwarding } from "./notificationStore";
import { followCloudReachability } from "./reachabilityStore";
import { useSourcesStore } from "../shell/shellStores";
import { onConfigSaved } from "./settings";
import { useUpdateStore } from "./updateStore";

/** A release announced by the hub runs the update check at once; returns the remover. */
function checkForUpdateOnRelease(): () => void {
  onDesktopReleasePublished(() => void useUpdateStore.getState().maybeAutoCheck({ force: true }));
  return () => onDesktopReleasePublished(null);
}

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
    onConfigSaved((record) => useSourcesStore.getState().applyRecord(record)),
    leaveOfflineModeOnHubConnect(),
    mirrorClassifying(),
    followCloudReachability(),
    checkForUpdateOnRelease(),
  ];
  return () => {
    ended = true;
    offForwarding?.();
    for (const remove of removers) remove();
  };
}
