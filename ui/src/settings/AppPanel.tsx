// The App tab. Its "Version & updates" section: the automatic check switch, the running version
// and the update's check, download and install.
import { useEffect } from "react";
import { progressText } from "../shell/UpdateToast";
import { updatesUnavailableText, useUpdateStore } from "../stores/updateStore";
import type { SettingsPanelProps } from "./panel";

function UpdateState() {
  const update = useUpdateStore();
  const check = () => void update.checkForUpdate();
  switch (update.phase) {
    case "idle":
    case "up-to-date":
      return (
        <div className="update-row">
          <button type="button" className="btn-secondary" onClick={check}>
            Check for updates
          </button>
          {update.phase === "up-to-date" && <span className="update-ok">You&apos;re up to date</span>}
        </div>
      );
    case "checking":
      return <div className="update-row">Checking for updates…</div>;
    case "unavailable":
      return <div className="update-row update-unavailable">{updatesUnavailableText}</div>;
    case "available":
      return (
        <div className="update-available">
          <button type="button" className="update-dismiss" aria-label="Dismiss" onClick={() => update.dismiss()}>
            ×
          </button>
          <div className="update-available-title">Vantlecor Desktop {update.latestVersion} is available</div>
          {update.releaseNotes && <div className="update-notes">{update.releaseNotes}</div>}
          <button type="button" className="btn-primary" onClick={() => void update.downloadAndInstall()}>
            Download &amp; Install
          </button>
        </div>
      );
    case "downloading": {
      const progress = progressText(update.downloadedBytes, update.totalBytes);
      return (
        <div className="update-downloading">
          <div>Downloading {update.latestVersion}…</div>
          <div className="update-progress">
            <div className="update-progress-bar" style={{ width: `${progress.width}%` }} />
          </div>
          <div className="update-progress-text">
            {update.totalBytes ? progress.text : `${progress.text} downloaded`}
          </div>
        </div>
      );
    }
    case "installing":
      return <div className="update-row">Installing — the app will restart automatically.</div>;
    case "error":
      return (
        <div className="update-error" role="alert">
          <div>{update.error ?? "Update failed."}</div>
          {update.errorDetail && <div className="update-error-detail">{update.errorDetail}</div>}
          <button type="button" className="btn-secondary" onClick={check}>
            Retry
          </button>
          <button type="button" className="btn-secondary" onClick={() => update.dismiss()}>
            Dismiss
          </button>
        </div>
      );
  }
}

export function AppPanel({ config, update }: SettingsPanelProps) {
  const currentVersion = useUpdateStore((s) => s.currentVersion);
  const phase = useUpdateStore((s) => s.phase);
  const latest = useUpdateStore((s) => s.latestVersion);
  useEffect(() => {
    const store = useUpdateStore.getState();
    void store.loadCurrentVersion();
    // Whether this build has updates at all shows at once, not only after a click.
    if (store.phase === "idle") void store.checkForUpdate();
  }, []);
  const autoCheck = config.auto_check_updates !== false;
  return (
    <div className="settings-app-panel">
      <section className="settings-section">
        <h3>Version &amp; updates</h3>
        <label className="settings-switch">
          <input
            type="checkbox"
            role="switch"
            checked={autoCheck}
            onChange={(e) => {
              const checked = e.target.checked;
              update((record) => ({ ...record, auto_check_updates: checked }));
            }}
          />
          Check for updates automatically
        </label>
        <div className="settings-row">
          <span className="settings-row-label">Version</span>
          <span className="settings-version">{currentVersion ?? "—"}</span>
          {phase === "available" && latest && <span className="update-badge">{latest} available</span>}
        </div>
        <UpdateState />
      </section>
    </div>
  );
}
