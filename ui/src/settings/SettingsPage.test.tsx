// @vitest-environment jsdom
// The Settings frame over a faked program: the tab order and selection, loading, the saves of
// each change in order with the status bar, and the App tab's version and updates section.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { SettingsRecord } from "../host/commands";
import { useAuthStore } from "../stores/authStore";
import { updateConfig } from "../stores/settings";
import { useUpdateStore } from "../stores/updateStore";
import { hostFailure } from "../test/fakeHost";
import { resetShellStores, shellHost } from "../test/shellHost";
import type { SettingsPanelProps } from "./panel";
import { SettingsPage } from "./SettingsPage";
import { orderTabs, settingsTabs } from "./tabs";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let program: ReturnType<typeof shellHost>;

beforeEach(() => {
  vi.useFakeTimers();
  program = shellHost({ theme: "dark", notifications: { sound: true, badge: true } });
});
afterEach(() => {
  cleanup();
  resetShellStores();
  vi.useRealTimers();
});

async function settle() {
  await act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
}

async function open(path: string) {
  const router = createMemoryRouter(
    [
      { path: "/settings", element: <SettingsPage /> },
      { path: "/settings/:tab", element: <SettingsPage /> },
      { path: "/sign-in", element: <div data-testid="sign-in" /> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  await settle();
  return router;
}

const tabLabels = () => [...document.querySelectorAll(".settings-tab")].map((t) => t.textContent);
const status = () => document.querySelector(".settings-status")?.textContent ?? null;

describe("tabs", () => {
  it("lists the tabs in order, Account first and Support last, the rest by label ignoring case and accents", async () => {
    await open("/settings");
    expect(tabLabels()).toEqual([
      "👤Account",
      "▶Tutorials",
      "✦AI",
      "ⓘApp",
      "🎨Appearance",
      "📡Channels",
      "🗣Dictation",
      "📄Documents",
      "🕘Insights",
      "⌨Keybindings",
      "🔌MCP Server",
      "🎙Meeting Transcription",
      "✨Nudges",
      "📱Phone",
      "🔒Privacy",
      "📞Reach me",
      "🖥Screen Capture (Beta)",
      "🛡Security",
      "🗂Time",
      "🛟Support",
    ]);
    const panel = () => null;
    const ordered = orderTabs([
      { id: "support", label: "Support", icon: "", panel },
      { id: "z", label: "zebra", icon: "", panel },
      { id: "e", label: "Éclair", icon: "", panel },
      { id: "tutorials", label: "Tutorials", icon: "", panel },
      { id: "a", label: "apple", icon: "", panel },
      { id: "account", label: "Account", icon: "", panel },
    ]);
    expect(ordered.map((t) => t.id)).toEqual(["account", "tutorials", "a", "e", "z", "support"]);
  });

  it.each([
    ["/settings", "account", "POP"],
    ["/settings/app", "app", "POP"],
    ["/settings/reach-me", "reach-me", "POP"],
    ["/settings/nope", "account", "REPLACE"],
  ])("%s shows the %s tab", async (path, id, action) => {
    const router = await open(path);
    const active = document.querySelectorAll(".settings-tab.active");
    expect(active).toHaveLength(1);
    expect(active[0].getAttribute("href")).toBe(`/settings/${id}`);
    expect(active[0].getAttribute("aria-current")).toBe("page");
    expect(router.state.historyAction).toBe(action);
    if (action === "REPLACE") expect(router.state.location.pathname).toBe("/settings/account");
    if (id !== "app") expect(screen.getByTestId(`settings-panel-${id}`)).toBeTruthy();
  });

  it("a click opens the tab's address without loading the record again", async () => {
    const router = await open("/settings");
    fireEvent.click(screen.getByText("Privacy"));
    await settle();
    expect(router.state.location.pathname).toBe("/settings/privacy");
    expect(screen.getByTestId("settings-panel-privacy")).toBeTruthy();
    expect(program.host.callsOf("config_load")).toHaveLength(1);
  });

  it("the tab table holds twenty tabs with unique ids", () => {
    expect(new Set(settingsTabs.map((t) => t.id)).size).toBe(20);
  });
});

describe("loading", () => {
  it("shows Catching up while loading, then the panel", async () => {
    let answer!: (record: unknown) => void;
    program.host.on("config_load", () => new Promise((resolve) => (answer = resolve)));
    await open("/settings/account");
    expect(document.querySelector(".settings-panel")!.textContent).toBe("Catching up…");
    answer({ theme: "dark" });
    await settle();
    expect(screen.getByTestId("settings-panel-account")).toBeTruthy();
  });

  it("a failed load shows the error and does not retry", async () => {
    program.host.on("config_load", () => hostFailure("vault is not mounted"));
    await open("/settings");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(60_000);
    });
    expect(document.querySelector(".settings-load-error")!.textContent).toBe(
      "I couldn't load your settings: Couldn't load settings. Please restart the app.",
    );
    expect(program.host.callsOf("config_load")).toHaveLength(1);
  });
});

describe("saving", () => {
  // A panel with two toggles, standing in for the tab panels.
  let panel: SettingsPanelProps;
  function TogglePanel(props: SettingsPanelProps) {
    panel = props;
    const notifications = props.config.notifications as { sound: boolean; badge: boolean };
    return (
      <div data-testid="toggles">
        {String(notifications.sound)}/{String(notifications.badge)}/{String(props.config.theme)}
      </div>
    );
  }
  const flip = (key: "sound" | "badge") =>
    act(() =>
      panel.update((record: SettingsRecord) => {
        const notifications = record.notifications as Record<string, boolean>;
        return { ...record, notifications: { ...notifications, [key]: !notifications[key] } };
      }),
    );

  beforeEach(() => {
    const app = settingsTabs.find((t) => t.id === "account")!;
    const original = app.panel;
    app.panel = TogglePanel;
    return () => {
      app.panel = original;
    };
  });

  it("two quick changes show at once and give two saves in order, each with its own change", async () => {
    program.holdSaves();
    await open("/settings");
    flip("sound");
    flip("badge");
    expect(screen.getByTestId("toggles").textContent).toBe("false/false/dark");
    expect(status()).toBe("Saving…");
    await settle();
    program.releaseSave();
    await settle();
    program.releaseSave();
    await settle();
    expect(program.host.callsOf("config_update")).toEqual([
      { patch: { notifications: { sound: false } } },
      { patch: { notifications: { badge: false } } },
    ]);
    expect(program.record().notifications).toEqual({ sound: false, badge: false });
    expect(screen.getByTestId("toggles").textContent).toBe("false/false/dark");
    expect(status()).toBe("Saved");
  });

  it("Saved clears 1.5 s after the last successful save", async () => {
    await open("/settings");
    flip("sound");
    await settle();
    expect(status()).toBe("Saved");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    flip("badge");
    await settle();
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(status()).toBe("Saved");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(500);
    });
    expect(status()).toBeNull();
  });

  it("a failed save keeps the change and says so; the next change sends it again", async () => {
    program.holdSaves();
    await open("/settings");
    flip("sound");
    await settle();
    program.releaseSave(true);
    await settle();
    expect(status()).toBe("Couldn't save settings. Please try again.");
    expect(screen.getByTestId("toggles").textContent).toBe("false/true/dark");
    await act(async () => {
      await vi.advanceTimersByTimeAsync(5000);
    });
    expect(status()).toBe("Couldn't save settings. Please try again.");
    flip("badge");
    await settle();
    program.releaseSave();
    await settle();
    expect(program.record().notifications).toEqual({ sound: false, badge: false });
    expect(status()).toBe("Saved");
  });

  it("a save refused because nobody is signed in shows the stored value again and says why", async () => {
    await open("/settings");
    program.host.on("config_update", () => hostFailure("not signed in"));
    flip("sound");
    expect(screen.getByTestId("toggles").textContent).toBe("false/true/dark");
    await settle();
    expect(screen.getByTestId("toggles").textContent).toBe("true/true/dark");
    expect(status()).toBe("You're signed out, so this change wasn't saved. Sign in again to change settings.");
  });

  it("a save made elsewhere shows in the open page", async () => {
    await open("/settings");
    await act(async () => {
      await updateConfig({ theme: "light" });
    });
    expect(screen.getByTestId("toggles").textContent).toBe("true/true/light");
  });
});

describe("the App tab's version and updates", () => {
  it("the switch reads absent as on and saves only its own key", async () => {
    program.host.on("update_check", () => ({ available: false, version: null, notes: null, pub_date: null }));
    await open("/settings/app");
    const toggle = screen.getByRole("switch");
    expect((toggle as HTMLInputElement).checked).toBe(true);
    fireEvent.click(toggle);
    await settle();
    expect(program.host.callsOf("config_update")).toEqual([{ patch: { auto_check_updates: false } }]);
    expect(screen.getByRole<HTMLInputElement>("switch").checked).toBe(false);
    expect(document.querySelector(".settings-version")!.textContent).toBe("1.9.6");
    fireEvent.click(screen.getByText("Check for updates"));
    await settle();
    expect(screen.getByText("You're up to date")).toBeTruthy();
  });

  it.each([
    [{ phase: "checking" }, ["Checking for updates…"]],
    [
      { phase: "available", latestVersion: "1.10.0", releaseNotes: "Faster search.\nFewer crashes." },
      ["1.10.0 available", "Vantlecor Desktop 1.10.0 is available", "Faster search.\nFewer crashes.", "Download & Install"],
    ],
    [
      { phase: "downloading", latestVersion: "1.10.0", downloadedBytes: 250, totalBytes: 1000 },
      ["Downloading 1.10.0…", "25%"],
    ],
    [
      { phase: "downloading", latestVersion: "1.10.0", downloadedBytes: 3_250_000, totalBytes: null },
      ["Downloading 1.10.0…", "3.1 MB downloaded"],
    ],
    [{ phase: "installing" }, ["Installing — the app will restart automatically."]],
    [{ phase: "error", error: null, errorDetail: "install: no image" }, ["Update failed.", "install: no image", "Retry", "Dismiss"]],
  ] as const)("phase %j shows its texts", async (state, texts) => {
    program.host.on("update_current_version", () => hostFailure("gone"));
    await open("/settings/app");
    act(() => useUpdateStore.setState(state));
    const section = document.querySelector(".settings-app-panel")!;
    for (const text of texts) expect(section.textContent).toContain(text);
    expect(document.querySelector(".settings-version")!.textContent).toBe("—");
    if (state.phase === "downloading") {
      const width = (document.querySelector(".update-progress-bar") as HTMLElement).style.width;
      expect(width).toBe(state.totalBytes ? "25%" : "10%");
    }
  });
});

describe("the Account tab", () => {
  beforeEach(() => {
    useAuthStore.setState({ isInitializing: false, isAuthenticated: true, user: { email: "ann@example.test" } });
  });
  const dialog = () => screen.queryByRole("dialog");

  it("opens the sign-out confirmation once for ?confirm=signout and takes the parameter out of the address", async () => {
    const router = await open("/settings/account?confirm=signout");
    expect(dialog()?.textContent).toContain("Sign out of Vantlecor?");
    expect(router.state.location.search).toBe("");
    expect(router.state.historyAction).toBe("REPLACE");
    fireEvent.click(screen.getByText("Cancel"));
    await settle();
    expect(dialog()).toBeNull();
  });

  it("signs out through the program and goes to the sign-in page", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const router = await open("/settings/account");
    expect(screen.getByText("ann@example.test")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Sign out" }));
    const confirm = screen.getAllByRole("button", { name: "Sign out" }).at(-1)!;
    fireEvent.click(confirm);
    await settle();
    await settle();
    expect(program.host.callsOf("cloud_sign_out")).toHaveLength(1);
    expect(useAuthStore.getState().isAuthenticated).toBe(false);
    expect(router.state.location.pathname).toBe("/sign-in");
  });
});
