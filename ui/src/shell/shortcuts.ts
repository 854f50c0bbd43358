// The global shortcuts: their defaults, the names the user reads for them, and their
// registration when the shell mounts.
import { hostInvoke } from "../host/bridge";
import { loadConfig, updateConfig } from "../stores/settings";

export const defaultShortcuts: Readonly<Record<string, string>> = {
  recording_toggle: "Ctrl+Shift+R",
  recording_mark: "Ctrl+Shift+M",
  sidekick_invoke: "Ctrl+Shift+S",
  dictate_verbatim: "Ctrl+Win",
  dictate_command: "Alt+Win",
  dictate_translate: "Shift+Win",
  dictate_system_audio: "Ctrl+Alt+G",
  compose: "LeftCtrl",
};

const actionLabels: Readonly<Record<string, string>> = {
  recording_toggle: "Toggle recording",
  recording_mark: "Mark moment in recording",
  sidekick_invoke: "Invoke Sidekick",
  dictate_verbatim: "Voice dictation — hold to talk, or double-tap for hands-free",
  dictate_command: "Voice command — push-to-talk (hold)",
  dictate_translate: "Voice dictation — translate (hold, or double-tap for hands-free)",
  dictate_system_audio: "Transcribe system audio (toggle)",
  compose: "Quillora",
};

/** The label of a shortcut's action; an unknown action reads as its own name. */
export function actionLabel(action: string): string {
  return Object.hasOwn(actionLabels, action) ? actionLabels[action] : action;
}

function isShortcutMap(value: unknown): value is Record<string, string> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

/**
 * Registers the saved shortcuts with the program; without saved ones, resolves the defaults and
 * saves the resolved set as `shortcuts` alone, so a change saved meanwhile is kept.
 */
export async function registerShortcuts(): Promise<void> {
  try {
    const record = await loadConfig();
    if (isShortcutMap(record?.shortcuts)) {
      await hostInvoke("shortcuts_apply", { shortcuts: record.shortcuts });
      return;
    }
    const resolved = await hostInvoke("shortcuts_resolve", { shortcuts: { ...defaultShortcuts } });
    await updateConfig({ shortcuts: resolved });
  } catch (error) {
    console.warn("Couldn't set up saved shortcuts on mount:", error);
  }
}
