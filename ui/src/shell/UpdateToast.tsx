// The card offering a program update, bottom right, with the download's progress once the user
// chose to update here. "Later" puts the offered version off for the life of the window.
import { useState } from "react";
import { useUpdateStore } from "../stores/updateStore";

// Put-off versions live as long as the page.
const putOff = new Set<string>();

/** Forgets the put-off versions (tests). */
export function resetUpdateToastForTests(): void {
  putOff.clear();
}

/** The download's progress: "{p}%" with a total, else megabytes with one decimal. */
export function progressText(downloaded: number, total: number | null): { width: number; text: string } {
  if (total && total > 0) {
    const percent = Math.min(100, Math.round((downloaded / total) * 100));
    return { width: percent, text: `${percent}%` };
  }
  return { width: 10, text: `${(downloaded / 1_048_576).toFixed(1)} MB` };
}

export function UpdateToast() {
  const phase = useUpdateStore((s) => s.phase);
  const version = useUpdateStore((s) => s.latestVersion);
  const downloaded = useUpdateStore((s) => s.downloadedBytes);
  const total = useUpdateStore((s) => s.totalBytes);
  const [started, setStarted] = useState(false);
  const [, setPutOffCount] = useState(0);

  const offered = phase === "available" && version !== null && !putOff.has(version);
  const working = started && (phase === "downloading" || phase === "installing");
  if (!offered && !working) return null;

  const later = () => {
    if (version) putOff.add(version);
    setPutOffCount((n) => n + 1);
  };

  if (working) {
    const progress = progressText(downloaded, total);
    return (
      <div className="update-toast" role="status">
        {phase === "installing" ? (
          <div className="update-toast-body">Installing — the app will restart automatically.</div>
        ) : (
          <>
            <div className="update-toast-title">Downloading {version}…</div>
            <div className="update-progress">
              <div className="update-progress-bar" style={{ width: `${progress.width}%` }} />
            </div>
            <div className="update-progress-text">{progress.text}</div>
          </>
        )}
      </div>
    );
  }
  return (
    <div className="update-toast" role="status">
      <button type="button" className="update-toast-close" aria-label="Dismiss" title="Later" onClick={later}>
        ×
      </button>
      <div className="update-toast-title">Update available</div>
      <div className="update-toast-body">Vantlecor Desktop {version} is ready to install.</div>
      <div className="update-toast-actions">
        <button
          type="button"
          className="btn-primary"
          onClick={() => {
            setStarted(true);
            void useUpdateStore.getState().downloadAndInstall();
          }}
        >
          Update now
        </button>
        <button type="button" className="btn-secondary" onClick={later}>
          Later
        </button>
      </div>
    </div>
  );
}
