// The main window's application: an in-memory router that starts at the home page. It tells
// the program once it has painted, so the hidden main window can be shown.
import { useEffect, useMemo } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { reportMainWindowReady } from "../host/bridge";

let readyReported = false;

function HomePlaceholder() {
  return <div className="route-placeholder" data-testid="route-home" />;
}

export function MainWindowApp() {
  const router = useMemo(
    () =>
      createMemoryRouter([{ path: "/home", element: <HomePlaceholder /> }, { path: "*", element: <HomePlaceholder /> }], {
        initialEntries: ["/home"],
      }),
    [],
  );
  useEffect(() => {
    if (readyReported) return;
    readyReported = true;
    requestAnimationFrame(() => {
      reportMainWindowReady().catch((error: unknown) => console.warn("main_window_ready failed:", error));
    });
  }, []);
  return (
    <div className="main-window-app" data-testid="window-root-main">
      <RouterProvider router={router} />
    </div>
  );
}
