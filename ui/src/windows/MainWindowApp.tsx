// The main window's application: a router that owns the page's history (Back and Forward move
// between the app's own views, and a reload stays on the view it shows), around `App` and its
// route table; and the notice of a window whose events went to another tab.
import { useEffect, useMemo, useState } from "react";
import { createBrowserRouter, RouterProvider } from "react-router";
import { resumeWindowEventsHere } from "../host/bridge";
import { windowElsewhereEvent } from "../host/channel";
import { App } from "../shell/App";
import { appRoutes } from "../shell/routes";

/** Shown while another tab of this browser holds the window: its events go there. */
export function WindowElsewhereNotice() {
  const [elsewhere, setElsewhere] = useState(false);
  useEffect(() => {
    const show = () => setElsewhere(true);
    window.addEventListener(windowElsewhereEvent, show);
    return () => window.removeEventListener(windowElsewhereEvent, show);
  }, []);
  if (!elsewhere) return null;
  return (
    <div className="window-elsewhere" role="alert" data-testid="window-elsewhere">
      <span>This window is open in another tab. Updates go to that tab.</span>
      <button
        type="button"
        className="btn-secondary"
        onClick={() => {
          setElsewhere(false);
          resumeWindowEventsHere();
        }}
      >
        Use it here
      </button>
    </div>
  );
}

export function MainWindowApp() {
  const router = useMemo(() => createBrowserRouter([{ element: <App />, children: appRoutes }]), []);
  return (
    <div className="main-window-app" data-testid="window-root-main">
      <WindowElsewhereNotice />
      <RouterProvider router={router} />
    </div>
  );
}
