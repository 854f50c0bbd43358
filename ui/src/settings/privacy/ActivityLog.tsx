// The Activity sub-tab: what was read from the screen, newest first, in pages of 50, grouped
// by local day, with per-entry removal and a shortcut to stop watching an application.
import { useCallback, useEffect, useRef, useState } from "react";
import type { ScreenActivityRow } from "../../host/commands";
import { hostInvoke } from "../../host/bridge";
import { ConfirmDeleteButton } from "../../shared/ConfirmDeleteButton";
import { executableKey, watchName } from "./privacyLogic";

export const activityPageSize = 50;

function cut(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}…` : text;
}

function dayLabel(iso: string): string {
  return new Date(iso).toLocaleDateString(undefined, { day: "numeric", month: "long", year: "numeric" });
}

function timeLabel(iso: string): string {
  return new Date(iso).toLocaleTimeString(undefined, { hour: "2-digit", minute: "2-digit" });
}

export interface ActivityLogProps {
  excluded: readonly string[];
  onExclude: (name: string) => void;
}

function ActivityEntry({ row, watched, onExclude, onDeleted }: {
  row: ScreenActivityRow;
  watched: boolean;
  onExclude: (name: string) => void;
  onDeleted: (id: number) => void;
}) {
  const [deleting, setDeleting] = useState(false);
  const remove = () => {
    setDeleting(true);
    hostInvoke("delete_screen_activity_row", { id: row.id }).then(
      () => onDeleted(row.id),
      () => setDeleting(false),
    );
  };
  return (
    <li className="privacy-activity-row" data-id={row.id}>
      <div className="privacy-activity-head">
        <span className="privacy-activity-app">{row.app_name}</span>
        {row.window_title && <span className="privacy-activity-title">{cut(row.window_title, 60)}</span>}
        <span className="privacy-activity-time">{timeLabel(row.timestamp)}</span>
      </div>
      {row.detectors_fired.length > 0 && (
        <div className="privacy-activity-badges">
          {row.detectors_fired.map((d) => (
            <span key={d} className="privacy-badge">
              {d.replaceAll("_", " ")}
            </span>
          ))}
        </div>
      )}
      {row.snippet && <p className="privacy-activity-snippet">{cut(row.snippet, 120)}</p>}
      <div className="privacy-activity-actions">
        {!watched && (
          <ConfirmDeleteButton
            className="btn-secondary privacy-stop-watching"
            label={`Stop watching ${row.app_name}`}
            confirmLabel="Click again to stop watching"
            armedContent="Click again to stop"
            onConfirm={() => onExclude(watchName(row.app_name))}
          >
            Stop watching {row.app_name}
          </ConfirmDeleteButton>
        )}
        <ConfirmDeleteButton
          className="btn-secondary privacy-delete-entry"
          label="Delete this entry"
          confirmLabel="Click again to delete this entry"
          armedContent="Click again to delete"
          disabled={deleting}
          onConfirm={remove}
        >
          {deleting ? "Deleting…" : "Delete this entry"}
        </ConfirmDeleteButton>
      </div>
    </li>
  );
}

export function ActivityLog({ excluded, onExclude }: ActivityLogProps) {
  const [rows, setRows] = useState<ScreenActivityRow[] | null>(null);
  const [more, setMore] = useState(false);
  const [loading, setLoading] = useState(false);
  const live = useRef(true);

  // Sets state only once the page has come back; "Load more" marks the loading itself.
  const load = useCallback((offset: number) => {
    void hostInvoke("get_screen_activity", { limit: activityPageSize, offset, since: null })
      .then(
        (page) => {
          if (!live.current) return;
          setRows((before) => [...(offset === 0 ? [] : (before ?? [])), ...page]);
          setMore(page.length === activityPageSize);
        },
        () => live.current && setRows((before) => before ?? []),
      )
      .finally(() => live.current && setLoading(false));
  }, []);

  useEffect(() => {
    live.current = true;
    load(0);
    return () => {
      live.current = false;
    };
  }, [load]);

  if (rows === null) return <p className="privacy-empty">Loading activity log...</p>;
  if (rows.length === 0)
    return (
      <p className="privacy-empty">
        No screen activity logged yet. Vantlecor records captures once the first detection cycle runs.
      </p>
    );

  const excludedKeys = new Set(excluded.map(executableKey));
  const groups: { day: string; rows: ScreenActivityRow[] }[] = [];
  for (const row of rows) {
    const day = dayLabel(row.timestamp);
    if (groups.length === 0 || groups[groups.length - 1].day !== day) groups.push({ day, rows: [] });
    groups[groups.length - 1].rows.push(row);
  }
  return (
    <div className="privacy-activity">
      {groups.map((g) => (
        <section key={g.day} className="privacy-activity-day">
          <h4>{g.day}</h4>
          <ul>
            {g.rows.map((row) => (
              <ActivityEntry
                key={row.id}
                row={row}
                watched={excludedKeys.has(executableKey(row.app_name))}
                onExclude={onExclude}
                onDeleted={(id) => setRows((before) => (before ?? []).filter((r) => r.id !== id))}
              />
            ))}
          </ul>
        </section>
      ))}
      {more && (
        <button type="button" className="btn-secondary" disabled={loading} onClick={() => {
            setLoading(true);
            load(rows.length);
          }}
        >
          {loading ? "Loading…" : "Load more"}
        </button>
      )}
    </div>
  );
}
