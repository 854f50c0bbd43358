// The main window's application: an in-memory router whose history starts at the home page,
// around `App` and its route table.
import { useMemo } from "react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { App } from "../shell/App";
import { appRoutes } from "../shell/routes";

export function MainWindowApp() {
  const router = useMemo(() => createMemoryRouter([{ element: <App />, children: appRoutes }], { initialEntries: ["/home"] }), []);
  return (
    <div className="main-window-app" data-testid="window-root-main">
      <RouterProvider router={router} />
    </div>
  );
}
