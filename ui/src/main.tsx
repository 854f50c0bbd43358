// Page start-up, the same in every window: take the window's token, ask for the development
// marker, then mount the view of this window's label.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { connectHost, hostEmit, hostInvokeUnchecked, hostListen, windowLabel } from "./host/bridge";
import { devMarker } from "./boot/devMarker";
import { WindowRoot } from "./boot/WindowRoot";
import { installAppEffects } from "./stores/appEffects";
import "./styles.css";

connectHost();
installAppEffects();
void devMarker();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <WindowRoot />
  </StrictMode>,
);

// The page's own bridge, read by the browser tests that drive each window. It gives a page
// script nothing it could not already do by loading this module.
Object.defineProperty(window, "vantlecorHost", {
  value: Object.freeze({ hostInvoke: hostInvokeUnchecked, hostListen, hostEmit, windowLabel }),
});
