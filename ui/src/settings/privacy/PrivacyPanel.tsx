// The Privacy tab: what screen capture may read (the screen-image text switch, excluded
// applications and websites), the log of what it read, the deletion tool and the polling
// interval. Settings change through the page's update function.
import { useEffect, useState } from "react";
import type { InstalledApp, SettingsRecord } from "../../host/commands";
import { hostInvoke } from "../../host/bridge";
import type { SettingsPanelProps } from "../panel";
import { ActivityLog } from "./ActivityLog";
import { DeleteData } from "./DeleteData";
import { ExcludeApps } from "./ExcludeApps";
import { ExcludeWebsites } from "./ExcludeWebsites";
import { executableKey, mergeApps } from "./privacyLogic";

interface PrivacyControls {
  excluded_apps?: string[];
  excluded_domains?: string[];
}

function controls(record: SettingsRecord): PrivacyControls {
  return (record.privacy_controls as PrivacyControls | undefined) ?? {};
}

function withControls(record: SettingsRecord, change: PrivacyControls): SettingsRecord {
  return { ...record, privacy_controls: { ...controls(record), ...change } };
}

const orEmpty = <T,>(p: Promise<T[]>) => p.catch(() => [] as T[]);

type SubTab = "apps" | "websites" | "activity";

export function PrivacyPanel({ config, update }: SettingsPanelProps) {
  const [apps, setApps] = useState<InstalledApp[] | null>(null);
  const [forced, setForced] = useState<string[]>([]);
  const [sub, setSub] = useState<SubTab>("apps");
  const [polling, setPolling] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    void Promise.all([orEmpty(hostInvoke("list_installed_apps")), orEmpty(hostInvoke("list_recently_seen_apps"))]).then(
      ([installed, recent]) => live && setApps(mergeApps(installed, recent)),
    );
    void orEmpty(hostInvoke("list_forced_excluded_apps")).then((list) => live && setForced(list));
    return () => {
      live = false;
    };
  }, []);

  const excludedApps = controls(config).excluded_apps ?? [];
  const excludedDomains = controls(config).excluded_domains ?? [];
  const setExcludedApps = (next: string[]) => update((r) => withControls(r, { excluded_apps: next }));
  const ocr = config.ocr_enabled !== false;
  const interval = typeof config.polling_interval_seconds === "number" ? config.polling_interval_seconds : 10;

  const subTabs: { id: SubTab; label: string }[] = [
    { id: "apps", label: `Exclude Apps (${excludedApps.length})` },
    { id: "websites", label: `Exclude Websites (${excludedDomains.length})` },
    { id: "activity", label: "Activity" },
  ];

  return (
    <div className="settings-privacy-panel" data-testid="settings-panel-privacy">
      <section className="settings-section">
        <h3>Screen text</h3>
        <label className="settings-switch">
          <input
            type="checkbox"
            role="switch"
            checked={ocr}
            onChange={(e) => {
              const checked = e.target.checked;
              update((r) => ({ ...r, ocr_enabled: checked }));
            }}
          />
          Read text from screen images
        </label>
        <p className="settings-hint">
          When a window won&apos;t hand over its text, Vantlecor reads a momentary snapshot of it on this device. Only
          the text is kept, with secrets redacted; no picture is saved unless Didoveduv is on.
        </p>
      </section>
      <section className="settings-section">
        <div className="privacy-subtabs" role="tablist">
          {subTabs.map((t) => (
            <button
              key={t.id}
              type="button"
              role="tab"
              aria-selected={sub === t.id}
              className={sub === t.id ? "privacy-subtab active" : "privacy-subtab"}
              data-testid={`privacy-subtab-${t.id}`}
              onClick={() => setSub(t.id)}
            >
              {t.label}
            </button>
          ))}
        </div>
        {sub === "apps" && (
          <ExcludeApps excluded={excludedApps} apps={apps} forced={forced} onChange={setExcludedApps} />
        )}
        {sub === "websites" && (
          <ExcludeWebsites
            domains={excludedDomains}
            onChange={(next) => update((r) => withControls(r, { excluded_domains: next }))}
          />
        )}
        {sub === "activity" && (
          <ActivityLog
            excluded={excludedApps}
            onExclude={(name) =>
              update((r) => {
                const list = controls(r).excluded_apps ?? [];
                if (list.some((e) => executableKey(e) === executableKey(name))) return r;
                return withControls(r, { excluded_apps: [...list, name] });
              })
            }
          />
        )}
      </section>
      <DeleteData />
      <section className="settings-section">
        <h3>Advanced</h3>
        <label className="settings-row">
          <span className="settings-row-label">Polling interval (seconds)</span>
          <input
            type="number"
            min={1}
            max={300}
            value={polling ?? String(interval)}
            onChange={(e) => {
              const text = e.target.value;
              setPolling(text);
              if (!/^\s*-?\d+\s*$/.test(text)) return;
              const seconds = Math.min(300, Math.max(1, Number.parseInt(text, 10)));
              update((r) => ({ ...r, polling_interval_seconds: seconds }));
            }}
            onBlur={() => setPolling(null)}
          />
        </label>
        <p className="settings-hint">
          Applies while the foreground window stays the same; switching windows still triggers a capture at once.
        </p>
      </section>
    </div>
  );
}
