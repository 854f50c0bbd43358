// What every settings panel receives: the record, the update function and the status setter.
import type { SettingsRecord } from "../host/commands";

export type SaveStatus = { kind: "saving" } | { kind: "saved" } | { kind: "error"; message: string } | null;

export interface SettingsPanelProps {
  config: SettingsRecord;
  /** Applies `change` at once and saves it. */
  update: (change: (record: SettingsRecord) => SettingsRecord) => void;
  setStatus: (status: SaveStatus) => void;
}

/** A panel that is not built yet, named after its tab. */
export function panelPlaceholder(id: string) {
  function PanelPlaceholder() {
    return <div className="settings-panel-placeholder" data-testid={`settings-panel-${id}`} />;
  }
  PanelPlaceholder.displayName = `PanelPlaceholder(${id})`;
  return PanelPlaceholder;
}
