// Mounts the view of the window this page runs in, chosen once by the window's label.
import { useLayoutEffect, useState } from "react";
import { windowLabel } from "../host/bridge";
import { MainWindowApp } from "../windows/MainWindowApp";
import { WindowPlaceholder } from "../windows/WindowPlaceholder";
import { applyWindowSurface, windowRootFor } from "./windowRoots";

export function WindowRoot({ label: given }: { label?: string }) {
  const [spec] = useState(() => windowRootFor(given ?? windowLabel()));
  useLayoutEffect(() => {
    if (spec) applyWindowSurface(spec);
  }, [spec]);
  if (!spec) return <MainWindowApp />;
  return <WindowPlaceholder label={spec.label} />;
}
