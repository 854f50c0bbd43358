// The Settings page's tabs and their order: Account and Tutorials first, Support last, the rest
// by label as a reader of the user's language sorts them.
import type { ComponentType } from "react";
import type { SettingsPanelProps } from "./panel";
import { AccountPanel } from "./AccountPanel";
import { AppPanel } from "./AppPanel";
import { panelPlaceholder } from "./panel";
import { PrivacyPanel } from "./privacy/PrivacyPanel";
import { ScreenCapturePanel } from "./screenCapture/ScreenCapturePanel";

export interface SettingsTab {
  id: string;
  label: string;
  icon: string;
  panel: ComponentType<SettingsPanelProps>;
}

const tabs: SettingsTab[] = [
  { id: "account", label: "Account", icon: "👤", panel: AccountPanel },
  { id: "tutorials", label: "Tutorials", icon: "▶", panel: panelPlaceholder("tutorials") },
  { id: "ai", label: "AI", icon: "✦", panel: panelPlaceholder("ai") },
  { id: "app", label: "App", icon: "ⓘ", panel: AppPanel },
  { id: "appearance", label: "Appearance", icon: "🎨", panel: panelPlaceholder("appearance") },
  { id: "channels", label: "Channels", icon: "📡", panel: panelPlaceholder("channels") },
  { id: "dictation", label: "Dictation", icon: "🗣", panel: panelPlaceholder("dictation") },
  { id: "documents", label: "Documents", icon: "📄", panel: panelPlaceholder("documents") },
  { id: "activity", label: "Insights", icon: "🕘", panel: panelPlaceholder("activity") },
  { id: "keybindings", label: "Keybindings", icon: "⌨", panel: panelPlaceholder("keybindings") },
  { id: "connections", label: "MCP Server", icon: "🔌", panel: panelPlaceholder("connections") },
  { id: "meetings", label: "Meeting Transcription", icon: "🎙", panel: panelPlaceholder("meetings") },
  { id: "nudges", label: "Nudges", icon: "✨", panel: panelPlaceholder("nudges") },
  { id: "phone", label: "Phone", icon: "📱", panel: panelPlaceholder("phone") },
  { id: "privacy", label: "Privacy", icon: "🔒", panel: PrivacyPanel },
  { id: "reach-me", label: "Reach me", icon: "📞", panel: panelPlaceholder("reach-me") },
  { id: "screen-capture", label: "Screen Capture (Beta)", icon: "🖥", panel: ScreenCapturePanel },
  { id: "security", label: "Security", icon: "🛡", panel: panelPlaceholder("security") },
  { id: "projects", label: "Time", icon: "🗂", panel: panelPlaceholder("projects") },
  { id: "support", label: "Support", icon: "🛟", panel: panelPlaceholder("support") },
];

const first = ["account", "tutorials"];
const last = "support";

/** The tabs in display order. */
export function orderTabs(list: readonly SettingsTab[]): SettingsTab[] {
  const collator = new Intl.Collator(undefined, { sensitivity: "base" });
  const leading = first.flatMap((id) => list.filter((tab) => tab.id === id));
  const middle = list
    .filter((tab) => !first.includes(tab.id) && tab.id !== last)
    .sort((a, b) => collator.compare(a.label, b.label));
  return [...leading, ...middle, ...list.filter((tab) => tab.id === last)];
}

export const settingsTabs: readonly SettingsTab[] = orderTabs(tabs);
export const defaultTab: SettingsTab = settingsTabs[0];
