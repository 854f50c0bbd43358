// The shell's sidebar: the brand, the navigation groups, the sources pill and the account footer.
import { useEffect, useState } from "react";
import { Link, NavLink } from "react-router";
import { devMarker } from "../boot/devMarker";
import { useActivityStore } from "../stores/activityStore";
import { useAuthStore } from "../stores/authStore";
import { useUpdateStore } from "../stores/updateStore";
import { useKnowledgePendingStore, useSourcesSummary } from "./shellStores";

interface NavEntry {
  path: string;
  label: string;
}

interface NavGroup {
  heading: string;
  entries: NavEntry[];
}

/** The navigation groups; Brainstorm only while brainstorming is available. */
export function navGroups(brainstorm: boolean): NavGroup[] {
  return [
    {
      heading: "Orvane",
      entries: [
        { path: "/home", label: "Home" },
        { path: "/chat", label: "Chat" },
        ...(brainstorm ? [{ path: "/brainstorm", label: "Brainstorm" }] : []),
        { path: "/search", label: "Search" },
        { path: "/messages", label: "Messages" },
        { path: "/knowledge", label: "Knowledge" },
      ],
    },
    {
      heading: "Your life",
      entries: [
        { path: "/calendar", label: "Calendar" },
        { path: "/meetings", label: "Meetings" },
        { path: "/dictation", label: "Dictation" },
        { path: "/didoveduv", label: "Didoveduv" },
        { path: "/insights", label: "Insights" },
        { path: "/time", label: "Time" },
        { path: "/commitments", label: "Commitments" },
      ],
    },
    {
      heading: "Automation",
      entries: [
        { path: "/schedules", label: "Schedule Agents" },
        { path: "/watches", label: "Watch Agents" },
      ],
    },
  ];
}

function KnowledgeBadge() {
  const count = useKnowledgePendingStore((s) => s.count);
  if (count <= 0) return null;
  return (
    <span className="app-nav-badge" aria-label={`Knowledge — ${count} ${count === 1 ? "fact" : "facts"} waiting for your review`}>
      {count > 99 ? "99+" : count}
    </span>
  );
}

const yesNo = (filled: boolean) => (filled ? "yes" : "no");

function SourcesPill() {
  const summary = useSourcesSummary();
  if (!summary.loaded || summary.filledCount >= 2) return null;
  const n = summary.filledCount;
  return (
    <button
      type="button"
      className={`sources-pill ${n === 0 ? "is-empty" : "is-partial"}`}
      title={`Channels: ${yesNo(summary.channels.filled)} · Indexing: ${yesNo(summary.documents.filled)} · Capture: ${yesNo(summary.capture.filled)}`}
      aria-label={`Sources connected: ${n} of 3. Open activity panel to set up.`}
      onClick={() => useActivityStore.getState().togglePanel()}
    >
      Sources {n}/3
    </button>
  );
}

function firstName(name: unknown): string | null {
  if (typeof name !== "string") return null;
  const first = name.trim().split(/\s+/)[0];
  return first ? first : null;
}

function AccountFooter() {
  const user = useAuthStore((s) => s.user);
  const version = useUpdateStore((s) => s.currentVersion);
  const updateAvailable = useUpdateStore((s) => s.phase === "available");
  const first = firstName(user?.name);
  const avatar = typeof user?.avatarUrl === "string" && user.avatarUrl !== "" ? user.avatarUrl : null;
  return (
    <div className="app-sidebar-footer">
      <Link to="/settings" className="app-account-link">
        {avatar ? (
          <img className="app-account-avatar" src={avatar} width={28} height={28} alt="" />
        ) : (
          <span className="app-account-avatar" aria-hidden="true">
            {first ? first[0].toUpperCase() : "?"}
          </span>
        )}
        <span className="app-account-name">{first ?? "Account"}</span>
        {version && (
          <span
            className={`app-version${updateAvailable ? " has-update" : ""}`}
            title={
              updateAvailable
                ? `Update available — open Settings to install (on v${version})`
                : `Vantlecor v${version}`
            }
          >
            v{version}
          </span>
        )}
      </Link>
      <Link
        to="/settings"
        className="app-settings-link"
        aria-label={updateAvailable ? "Settings — update available" : "Settings"}
        title={updateAvailable ? "Settings — an update is available" : "Settings"}
      >
        <span aria-hidden="true">⚙</span>
        {updateAvailable && <span className="app-update-dot" title="An update is available" />}
      </Link>
    </div>
  );
}

function DevMarkerBadge() {
  const [marker, setMarker] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    void devMarker().then((value) => live && setMarker(value));
    return () => {
      live = false;
    };
  }, []);
  if (!marker) return null;
  return (
    <span className="dev-marker-badge" title="Dev build — separate data dir, keyring and API">
      {marker}
    </span>
  );
}

export function Sidebar({ brainstormAvailable }: { brainstormAvailable: boolean }) {
  return (
    <nav className="app-sidebar" aria-label="Main">
      <div className="app-brand">
        <img src="/logo.svg" width={26} height={26} alt="" />
        <span className="app-brand-name">Vantlecor</span>
        <DevMarkerBadge />
      </div>
      {navGroups(brainstormAvailable).map((group) => (
        <div className="app-nav-group" key={group.heading}>
          <div className="app-nav-heading">{group.heading}</div>
          {group.entries.map((entry) => (
            <NavLink
              key={entry.path}
              to={entry.path}
              className={({ isActive }) => (isActive ? "app-nav-link active" : "app-nav-link")}
              data-testid={`nav-${entry.path.slice(1)}`}
            >
              <span className="app-nav-label">{entry.label}</span>
              {entry.path === "/knowledge" && <KnowledgeBadge />}
            </NavLink>
          ))}
        </div>
      ))}
      <SourcesPill />
      {/* The AI mode switch comes here. */}
      <AccountFooter />
    </nav>
  );
}
