// The Settings page: the tab list, the selected tab's panel and the save status. The record is
// loaded once per visit; each change shows at once and is saved at once, one save per change,
// in the order made (the settings helpers send each as a patch of what it changed).
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, Navigate, useParams } from "react-router";
import { HostError } from "../host/bridge";
import type { SettingsRecord } from "../host/commands";
import { loadConfig, onConfigSaved, saveConfig } from "../stores/settings";
import type { SaveStatus } from "./panel";
import { defaultTab, settingsTabs } from "./tabs";

export const savedNoticeMs = 1500;
export const loadErrorText = "Couldn't load settings. Please restart the app.";
export const saveErrorText = "Couldn't save settings. Please try again.";
export const signedOutSaveText = "You're signed out, so this change wasn't saved. Sign in again to change settings.";

/** The program refused the save because nobody is signed in (no vault is mounted). */
function refusedSignedOut(error: unknown): boolean {
  return error instanceof HostError && error.message === "not signed in";
}

function statusText(status: NonNullable<SaveStatus>): string {
  if (status.kind === "saving") return "Saving…";
  if (status.kind === "saved") return "Saved";
  return status.message;
}

export function SettingsPage() {
  const { tab: tabId } = useParams();
  const [config, setConfig] = useState<SettingsRecord | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [status, setStatusState] = useState<SaveStatus>(null);
  const current = useRef<SettingsRecord | null>(null);
  // The record as the program last stored it: what a refused change goes back to.
  const stored = useRef<SettingsRecord | null>(null);
  const ownSaves = useRef(0);
  const clearTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const show = useCallback((record: SettingsRecord) => {
    current.current = record;
    setConfig(record);
  }, []);

  const setStatus = useCallback((next: SaveStatus) => {
    if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    clearTimer.current = null;
    setStatusState(next);
    if (next?.kind === "saved") {
      clearTimer.current = setTimeout(() => {
        clearTimer.current = null;
        setStatusState(null);
      }, savedNoticeMs);
    }
  }, []);

  useEffect(() => {
    let live = true;
    loadConfig().then(
      (record) => {
        if (!live) return;
        stored.current = record;
        show(record);
      },
      () => live && setLoadError(loadErrorText),
    );
    // A save made elsewhere replaces the page's copy; while this page's own saves are on their
    // way, the page already shows a newer record than the one just committed.
    const off = onConfigSaved((record) => {
      if (!live) return;
      stored.current = record;
      if (ownSaves.current === 0) show(record);
    });
    return () => {
      live = false;
      off();
      if (clearTimer.current !== null) clearTimeout(clearTimer.current);
    };
  }, [show]);

  const update = useCallback(
    (change: (record: SettingsRecord) => SettingsRecord) => {
      if (current.current === null) return;
      const next = change(current.current);
      show(next);
      setStatus({ kind: "saving" });
      ownSaves.current++;
      saveConfig(next)
        .then(
          () => {
            stored.current = next;
            setStatus({ kind: "saved" });
          },
          (error: unknown) => {
            if (!refusedSignedOut(error)) {
              setStatus({ kind: "error", message: saveErrorText });
              return;
            }
            // Signed out (in another tab, or by the program): the change cannot be kept, so the
            // page shows what is stored instead of a value nobody saved.
            if (stored.current !== null) show(stored.current);
            setStatus({ kind: "error", message: signedOutSaveText });
          },
        )
        .finally(() => ownSaves.current--);
    },
    [setStatus, show],
  );

  const known = tabId === undefined ? defaultTab : settingsTabs.find((t) => t.id === tabId);
  const tab = known ?? defaultTab;
  const Panel = tab.panel;

  return (
    <div className="settings-page">
      {!known && <Navigate to="/settings/account" replace />}
      <nav className="settings-tabs" aria-label="Settings">
        {settingsTabs.map((t) => (
          <Link
            key={t.id}
            to={`/settings/${t.id}`}
            className={t.id === tab.id ? "settings-tab active" : "settings-tab"}
            aria-current={t.id === tab.id ? "page" : undefined}
            data-testid={`settings-tab-${t.id}`}
          >
            <span className="settings-tab-icon" aria-hidden="true">
              {t.icon}
            </span>
            {t.label}
          </Link>
        ))}
      </nav>
      <section className="settings-panel">
        {loadError !== null ? (
          <p className="settings-load-error">I couldn&apos;t load your settings: {loadError}</p>
        ) : config === null ? (
          <p className="settings-loading">Catching up…</p>
        ) : (
          <>
            <Panel config={config} update={update} setStatus={setStatus} />
            {status && (
              <div className={`settings-status is-${status.kind}`} role="status" aria-live="polite">
                {statusText(status)}
              </div>
            )}
          </>
        )}
      </section>
    </div>
  );
}
