// The main window's route table: the account pages, the welcome page, and the signed-in views
// inside the shell. A view not built yet shows a placeholder named after its route.
import type { ReactNode } from "react";
import { Navigate, type RouteObject } from "react-router";
import { ForgotPasswordPage } from "../pages/account/ForgotPasswordPage";
import { RegisterPage } from "../pages/account/RegisterPage";
import { SignInPage } from "../pages/account/SignInPage";
import { VerifyEmailPage } from "../pages/account/VerifyEmailPage";
import { WelcomePage } from "../pages/account/WelcomePage";
import { DidoveduvPage } from "../pages/didoveduv/DidoveduvPage";
import { SettingsPage } from "../settings/SettingsPage";
import { AppShell } from "./AppShell";
import { RedirectIfSignedIn, RequireAuth } from "./guards";
import { RoutePlaceholder } from "./RoutePlaceholder";

const redirect = (to: string) => <Navigate to={to} replace />;
const view = (name: string) => <RoutePlaceholder name={name} />;

function accountPage(path: string, page: ReactNode): RouteObject {
  return { path, element: <RedirectIfSignedIn>{page}</RedirectIfSignedIn> };
}

const shellRoutes: RouteObject[] = [
  { path: "/home", element: view("home") },
  { path: "/orvane", element: redirect("/home") },
  { path: "/today", element: redirect("/home") },
  { path: "/orvane/notes", element: redirect("/knowledge") },
  { path: "/notes", element: redirect("/knowledge") },
  { path: "/briefs", element: redirect("/knowledge") },
  { path: "/knowledge", element: view("knowledge") },
  { path: "/messages", element: view("messages") },
  { path: "/inbox", element: redirect("/messages") },
  { path: "/calendar", element: view("calendar") },
  { path: "/insights", element: view("insights") },
  { path: "/time", element: view("time") },
  { path: "/didoveduv", element: <DidoveduvPage /> },
  { path: "/contacts", element: view("contacts") },
  { path: "/contacts/:id/history", element: view("contact-history") },
  { path: "/commitments", element: view("commitments") },
  { path: "/channels", element: view("channels") },
  { path: "/chat", element: view("chat") },
  { path: "/search", element: view("search") },
  { path: "/meetings", element: view("meetings") },
  { path: "/meetings/:id", element: view("meeting-detail") },
  { path: "/dictation", element: view("dictation") },
  { path: "/brainstorm", element: view("brainstorm") },
  { path: "/brainstorm/:id", element: view("brainstorm-session") },
  { path: "/settings", element: <SettingsPage /> },
  { path: "/settings/:tab", element: <SettingsPage /> },
  { path: "/schedules", element: view("schedules") },
  { path: "/schedules/new", element: view("schedule-new") },
  { path: "/schedules/:id", element: view("schedule-editor") },
  { path: "/skills", element: view("skills") },
  { path: "/skills/new", element: view("skill-new") },
  { path: "/skills/:id", element: view("skill-editor") },
  { path: "/tasks", element: view("tasks") },
  { path: "/tasks/:id", element: view("task-detail") },
  { path: "/watches", element: view("watches") },
];

/** The routes under the main window's `App`, in the order they are tried. */
export const appRoutes: RouteObject[] = [
  accountPage("/sign-in", <SignInPage />),
  accountPage("/register", <RegisterPage />),
  accountPage("/verify-email", <VerifyEmailPage />),
  accountPage("/forgot-password", <ForgotPasswordPage />),
  { path: "/wizard", element: redirect("/home") },
  { path: "/welcome", element: <RequireAuth>{<WelcomePage />}</RequireAuth> },
  {
    element: (
      <RequireAuth>
        <AppShell />
      </RequireAuth>
    ),
    children: shellRoutes,
  },
  { path: "*", element: redirect("/home") },
];
