// The Exclude Apps sub-tab: the excluded executables and the applications on this machine, the
// always-protected ones locked, a search box and a manual entry.
import { useState } from "react";
import { addExcluded, appIcon, appRows, filterRows, toggleExcluded, type AppEntry, type AppRow } from "./privacyLogic";

export interface ExcludeAppsProps {
  excluded: readonly string[];
  apps: readonly AppEntry[] | null;
  forced: readonly string[];
  onChange: (next: string[]) => void;
}

function Row({ row, onToggle }: { row: AppRow; onToggle: (on: boolean) => void }) {
  return (
    <li className={row.forced ? "privacy-app-row is-forced" : "privacy-app-row"} data-executable={row.executable}>
      <span className="privacy-app-icon" aria-hidden="true">
        {appIcon(row.displayName)}
      </span>
      <span className="privacy-app-name">{row.displayName}</span>
      <span className="privacy-app-exe">{row.executable}</span>
      {row.forced ? (
        <span className="privacy-app-lock">🔒 Protected</span>
      ) : (
        <input
          type="checkbox"
          role="switch"
          aria-label={`Exclude ${row.displayName}`}
          checked={row.excluded}
          onChange={(e) => onToggle(e.target.checked)}
        />
      )}
    </li>
  );
}

export function ExcludeApps({ excluded, apps, forced, onChange }: ExcludeAppsProps) {
  const [search, setSearch] = useState("");
  const [typed, setTyped] = useState("");
  const rows = filterRows(appRows(excluded, apps ?? [], forced), search);
  const locked = rows.filter((r) => r.forced);
  const open = rows.filter((r) => !r.forced);
  const add = () => {
    const next = addExcluded(excluded, typed);
    if (next.length !== excluded.length) onChange(next);
    setTyped("");
  };

  let empty: string | null = null;
  if (apps === null) empty = "Loading installed apps...";
  else if (rows.length === 0)
    empty = search.trim() ? "No matching apps. Type an executable name below to add it manually." : "No installed apps detected.";
  else if (open.length === 0 && search.trim())
    empty = "Only always-protected apps match. Type an executable name below to add another manually.";

  return (
    <div className="privacy-apps">
      <input
        type="search"
        className="privacy-search"
        placeholder="Search applications..."
        value={search}
        onChange={(e) => setSearch(e.target.value)}
      />
      {locked.length > 0 && (
        <section className="privacy-forced">
          <h4>Always protected</h4>
          <p className="settings-hint">Password managers and apps we never read. Locked on by design.</p>
          <ul className="privacy-app-list">
            {locked.map((row) => (
              <Row key={`f:${row.executable}`} row={row} onToggle={() => undefined} />
            ))}
          </ul>
        </section>
      )}
      {empty !== null && <p className="privacy-empty">{empty}</p>}
      {open.length > 0 && (
        <ul className="privacy-app-list">
          {open.map((row) => (
            <Row
              key={`${row.excluded ? "x" : "a"}:${row.executable}`}
              row={row}
              onToggle={(on) => onChange(toggleExcluded(excluded, row.executable, on, forced))}
            />
          ))}
        </ul>
      )}
      <div className="privacy-manual">
        <label htmlFor="privacy-manual-app">Don&apos;t see your app? Type its executable name…</label>
        <div className="privacy-add-row">
          <input
            id="privacy-manual-app"
            placeholder="app.exe"
            value={typed}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => e.key === "Enter" && add()}
          />
          <button type="button" className="btn-secondary" onClick={add}>
            Add
          </button>
        </div>
      </div>
    </div>
  );
}
