// Which view each window label mounts, and the page surface that window needs.

export interface WindowRootOptions {
  label: string;
  bodyClass: string;
  /** A style element forcing the page surface, for windows whose native frame shows through. */
  surface?: { id: string; background: string };
}

export const windowRoots: readonly WindowRootOptions[] = [
  { label: "suggestion-toast", bodyClass: "is-toast-window" },
  { label: "recording-toast", bodyClass: "is-recording-toast-window" },
  {
    label: "dictate-hud",
    bodyClass: "is-dictate-hud-window",
    surface: { id: "dictate-hud-transparent-rules", background: "transparent" },
  },
  {
    label: "compose-caret",
    bodyClass: "is-caret-dot-window",
    surface: { id: "caret-dot-transparent-rules", background: "transparent" },
  },
  {
    label: "launcher-dock",
    bodyClass: "is-launcher-dock-window",
    surface: { id: "launcher-dock-transparent-rules", background: "transparent" },
  },
  { label: "sidekick-panel", bodyClass: "is-panel-window" },
  {
    label: "onboarding-coach",
    bodyClass: "is-onboarding-coach-window",
    surface: { id: "onboarding-coach-surface-rules", background: "#f1efe9" },
  },
  {
    label: "meeting-hud",
    bodyClass: "is-meeting-hud-window",
    surface: { id: "meeting-hud-surface-rules", background: "#faf9f6" },
  },
];

/** The root of a label; undefined means the main application. */
export function windowRootFor(label: string): WindowRootOptions | undefined {
  return windowRoots.find((root) => root.label === label);
}

export function surfaceRule(background: string): string {
  return (
    `html, body, #root { background: ${background} !important; background-color: ${background} !important; ` +
    "margin: 0 !important; padding: 0 !important; overflow: hidden !important; }"
  );
}

/** Adds the window's body class and surface style element; doing it twice changes nothing. */
export function applyWindowSurface(root: WindowRootOptions, doc: Document = document): void {
  doc.body.classList.add(root.bodyClass);
  if (!root.surface || doc.getElementById(root.surface.id)) return;
  const style = doc.createElement("style");
  style.id = root.surface.id;
  style.textContent = surfaceRule(root.surface.background);
  doc.head.appendChild(style);
}
