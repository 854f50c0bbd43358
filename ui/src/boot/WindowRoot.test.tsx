// @vitest-environment jsdom
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { setHostTransport } from "../host/bridge";
import { useAuthStore } from "../stores/authStore";
import { FakeHost } from "../test/fakeHost";
import { WindowRoot } from "./WindowRoot";
import { applyWindowSurface, windowRoots } from "./windowRoots";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let container: HTMLDivElement;
let root: Root;
beforeEach(() => {
  document.head.innerHTML = "";
  document.body.className = "";
  container = document.body.appendChild(document.createElement("div"));
  container.id = "root";
  root = createRoot(container);
});
afterEach(() => {
  act(() => root.unmount());
  container.remove();
});

function mount(label: string) {
  setHostTransport(new FakeHost(label).on("main_window_ready", () => null));
  act(() => root.render(<WindowRoot />));
}

describe("window roots", () => {
  it.each([
    ["suggestion-toast", "is-toast-window", null, null],
    ["recording-toast", "is-recording-toast-window", null, null],
    ["dictate-hud", "is-dictate-hud-window", "dictate-hud-transparent-rules", "transparent"],
    ["compose-caret", "is-caret-dot-window", "caret-dot-transparent-rules", "transparent"],
    ["launcher-dock", "is-launcher-dock-window", "launcher-dock-transparent-rules", "transparent"],
    ["sidekick-panel", "is-panel-window", null, null],
    ["onboarding-coach", "is-onboarding-coach-window", "onboarding-coach-surface-rules", "#f1efe9"],
    ["meeting-hud", "is-meeting-hud-window", "meeting-hud-surface-rules", "#faf9f6"],
  ])("%s gets the body class %s and its surface", (label, bodyClass, styleId, surface) => {
    mount(label);
    expect(document.body.className).toBe(bodyClass);
    expect(container.querySelector(`[data-testid="window-root-${label}"]`)).not.toBeNull();
    const styles = document.head.querySelectorAll("style");
    if (styleId === null) {
      expect(styles).toHaveLength(0);
      return;
    }
    expect(styles).toHaveLength(1);
    expect(styles[0].id).toBe(styleId);
    expect(styles[0].textContent).toBe(
      `html, body, #root { background: ${surface} !important; background-color: ${surface} !important; ` +
        "margin: 0 !important; padding: 0 !important; overflow: hidden !important; }",
    );
  });

  it.each(["main", "settings", ""])("the label %j mounts the main application at the home page", (label) => {
    useAuthStore.setState({ isAuthenticated: true, isInitializing: false });
    mount(label);
    expect(document.body.className).toBe("");
    expect(document.head.querySelectorAll("style")).toHaveLength(0);
    expect(container.querySelector('[data-testid="window-root-main"] [data-testid="route-home"]')).not.toBeNull();
  });

  it("applying a surface twice adds nothing more", () => {
    const hud = windowRoots.find((r) => r.label === "meeting-hud")!;
    applyWindowSurface(hud);
    applyWindowSurface(hud);
    expect(document.head.querySelectorAll("style")).toHaveLength(1);
    expect(document.body.classList.length).toBe(1);
  });
});
