// Mounts the view of the window this page runs in, chosen once by the window's label.
import { useLayoutEffect, useState } from "react";
import { windowLabel } from "../host/bridge";
import { MainWindowApp } from "../windows/MainWindowApp";
import { WindowPlaceholder } from "../windows/WindowPlaceholder";
import { applyWindowSurface, windowRootFor } from "./windowRoots";

export function WindowRoot({ label: given }: { label?: string }) {
  const [root] = useState(() => windowRootFor(given ?? windowLabel()));
  useLayoutEffect(() => {
    if (root) applyWindowSurface(root);
  }, [root]);
  if (!root) return <MainWindowApp />;
  return <WindowPlaceholder label={root.label} />;
}
