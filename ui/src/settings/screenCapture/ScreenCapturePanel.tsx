// The Screen Capture (Beta) tab: the switch with its consent, how long pictures are kept and
// how much space they may take, the space used, and deleting every picture after a typed
// confirmation.
import { useCallback, useEffect, useRef, useState } from "react";
import { hostInvoke } from "../../host/bridge";
import type { ScreenshotStorageStats } from "../../host/commands";
import type { SettingsPanelProps } from "../panel";
import { confirmed, TypedDeleteConfirm } from "../../shared/TypedDeleteConfirm";
import {
  capGb,
  deleteQuestion,
  diskLow,
  retentionChoices,
  screenshotSettings,
  spaceChoicesGb,
  storageLine,
  usedFraction,
  withEnabled,
  withScreenshotSettings,
} from "./screenCaptureLogic";

export function ScreenCapturePanel({ config, update }: SettingsPanelProps) {
  const settings = screenshotSettings(config);
  return (
    <div className="settings-screen-capture" data-testid="settings-panel-screen-capture">
      <section className="settings-section">
        <h3>Didoveduv</h3>
        <label className="settings-switch">
          <input
            type="checkbox"
            role="switch"
            aria-label="Didoveduv"
            checked={settings.enabled}
            onChange={(e) => {
              const on = e.target.checked;
              update((record) => withEnabled(record, on, new Date()));
            }}
          />
          Didoveduv
        </label>
        <p className="settings-hint">
          Keeps encrypted pictures of the window you are working in, so you can go back to any moment. Pictures stay on
          this device and are deleted after {settings.retention_days} days. Only the working window is captured.
          Turning Didoveduv off stops new pictures and hides the existing ones without deleting them (erase them in
          Privacy → Delete data → Screen images).
        </p>
      </section>
      {settings.enabled && <StorageSection {...{ config, update }} />}
    </div>
  );
}

function StorageSection({ config, update }: Pick<SettingsPanelProps, "config" | "update">) {
  const settings = screenshotSettings(config);
  const [stats, setStats] = useState<ScreenshotStorageStats | null>(null);
  const [asking, setAsking] = useState(false);
  const [typed, setTyped] = useState("");
  const [deleting, setDeleting] = useState(false);
  const live = useRef(true);

  const reload = useCallback(() => {
    hostInvoke("screenshot_storage_stats").then(
      (s) => live.current && setStats(s),
      () => undefined,
    );
  }, []);
  useEffect(() => {
    live.current = true;
    reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  const remove = () => {
    if (!confirmed(typed) || deleting) return;
    setDeleting(true);
    hostInvoke("delete_all_screenshots")
      .catch(() => undefined)
      .finally(() => {
        if (!live.current) return;
        setDeleting(false);
        setAsking(false);
        setTyped("");
        reload();
      });
  };

  const low = stats !== null && diskLow(stats, settings);
  return (
    <>
      <section className="settings-section">
        <h3>Storage used</h3>
        {stats === null ? (
          <p data-testid="screen-capture-storage">Loading…</p>
        ) : (
          <>
            <div className={low ? "storage-bar is-danger" : "storage-bar"} aria-hidden="true">
              <div className="storage-bar-fill" style={{ width: `${usedFraction(stats, settings) * 100}%` }} />
            </div>
            <p data-testid="screen-capture-storage">{storageLine(stats, settings)}</p>
            {low && <p className="settings-warning">Low disk space — capture is paused until more space is free.</p>}
          </>
        )}
      </section>
      <section className="settings-section">
        <label>
          Keep pictures for
          <select
            value={settings.retention_days}
            onChange={(e) => {
              const days = Number(e.target.value);
              update((record) => withScreenshotSettings(record, { retention_days: days }));
            }}
          >
            {retentionChoices.map((n) => (
              <option key={n} value={n}>
                {n} days
              </option>
            ))}
          </select>
        </label>
        <p className="settings-hint">Older pictures are deleted automatically.</p>
        <label>
          Maximum space
          <select
            value={capGb(settings.max_storage_mb)}
            onChange={(e) => {
              const gb = Number(e.target.value);
              update((record) => withScreenshotSettings(record, { max_storage_mb: gb * 1024 }));
            }}
          >
            {spaceChoicesGb.map((n) => (
              <option key={n} value={n}>
                {n} GB
              </option>
            ))}
          </select>
        </label>
        <p className="settings-hint">
          When full, the oldest pictures are removed first. Capture also pauses if the disk itself runs low on space.
        </p>
      </section>
      <section className="settings-section">
        {!asking ? (
          <button
            type="button"
            className="btn-danger"
            disabled={deleting || stats === null || stats.frameCount === 0}
            onClick={() => setAsking(true)}
          >
            Delete all screenshots
          </button>
        ) : (
          <div className="screen-capture-confirm">
            <p>{deleteQuestion(stats?.frameCount ?? 0)}</p>
            <TypedDeleteConfirm
              typed={typed}
              onTyped={setTyped}
              onConfirm={remove}
              busy={deleting}
              onCancel={() => {
                setAsking(false);
                setTyped("");
              }}
            />
          </div>
        )}
      </section>
    </>
  );
}
