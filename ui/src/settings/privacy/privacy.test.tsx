// @vitest-environment jsdom
// The Privacy tab's rules and its deletion tool over a faked program: the executable key, the
// excluded-application edits, the domain checks, the ranges' windows and the tool's states.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setHostTransport } from "../../host/bridge";
import { FakeHost, hostFailure } from "../../test/fakeHost";
import { ActivityLog } from "./ActivityLog";
import { DeleteData } from "./DeleteData";
import { ExcludeApps } from "./ExcludeApps";
import {
  addExcluded,
  appIcon,
  appRows,
  checkDomain,
  deleteStep,
  executableKey,
  idle,
  mergeApps,
  rangeBounds,
  toggleExcluded,
  type Counts,
} from "./privacyLogic";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

describe("applications", () => {
  it("compares executables by a trimmed, lower-cased key without .exe", () => {
    for (const name of [" Slack.EXE ", "slack", "SLACK.exe"]) expect(executableKey(name)).toBe("slack");
    expect(executableKey("Proton Pass.exe")).toBe("proton pass");
    expect(executableKey("app.exe.exe")).toBe("app.exe");
  });

  it("merges installed before recent, first entry per key", () => {
    const merged = mergeApps(
      [{ executable: "gedit", display_name: "Text Editor" }],
      [
        { executable: "GEDIT.exe", display_name: "gedit" },
        { executable: "firefox", display_name: "firefox" },
      ],
    );
    expect(merged.map((a) => a.display_name)).toEqual(["Text Editor", "firefox"]);
  });

  it("lists the excluded first, marks the forced ones by key, then the rest", () => {
    const rows = appRows(["BITWARDEN.EXE", "slack.exe"], [
      { executable: "Slack", display_name: "Slack" },
      { executable: "zed", display_name: "Zed" },
    ], ["bitwarden.exe"]);
    expect(rows).toEqual([
      { executable: "BITWARDEN.EXE", displayName: "BITWARDEN.EXE", excluded: true, forced: true },
      { executable: "slack.exe", displayName: "Slack", excluded: true, forced: false },
      { executable: "zed", displayName: "Zed", excluded: false, forced: false },
    ]);
  });

  it("toggles by key, never unlocks a forced application, and adds typed names once", () => {
    const forced = ["bitwarden.exe"];
    expect(toggleExcluded(["Slack.exe", "a"], "slack", true, forced)).toEqual(["a", "slack"]);
    expect(toggleExcluded(["Slack.exe", "SLACK", "a"], "slack.exe", false, forced)).toEqual(["a"]);
    expect(toggleExcluded(["Bitwarden.exe"], "BITWARDEN", false, forced)).toEqual(["Bitwarden.exe"]);
    expect(addExcluded(["slack.exe"], "  Slack ")).toEqual(["slack.exe"]);
    expect(addExcluded(["slack.exe"], " Zoom.exe ")).toEqual(["slack.exe", "Zoom.exe"]);
    expect(addExcluded([], "   ")).toEqual([]);
    expect([appIcon("zoom.exe"), appIcon(".exe"), appIcon("écran")]).toEqual(["Z", "•", "É"]);
  });
});

describe("domains", () => {
  it.each([
    ["Example.COM", { domain: "example.com" }],
    ["*.example.com", { domain: "*.example.com" }],
    ["exa mple.com", { error: "Domains can't contain spaces." }],
    ["https://example.com", { error: "Drop the scheme — enter just the domain (e.g. example.com)." }],
    ["HTTP://example.com", { error: "Drop the scheme — enter just the domain (e.g. example.com)." }],
    ["example.com/path", { error: "Drop any path — enter just the domain." }],
    ["*.ab", { error: "Enter a valid domain (e.g. example.com)." }],
    ["localhost", { error: "Enter a valid domain (e.g. example.com)." }],
    ["ex_ample.com", { error: "Domains can only contain letters, numbers, dots, and dashes." }],
  ])("%s", (typed, want) => {
    expect(checkDomain(typed)).toEqual(want);
  });
});

describe("ranges", () => {
  const now = new Date("2026-03-10T15:30:00Z");
  it("gives each range its window", () => {
    expect(rangeBounds("hour", now)).toEqual({ since: "2026-03-10T14:30:00.000Z", until: null });
    expect(rangeBounds("7d", now)).toEqual({ since: "2026-03-03T15:30:00.000Z", until: null });
    expect(rangeBounds("30d", now)).toEqual({ since: "2026-02-08T15:30:00.000Z", until: null });
    expect(rangeBounds("all", now)).toEqual({ since: null, until: null });
    const midnight = new Date(now);
    midnight.setHours(0, 0, 0, 0);
    expect(rangeBounds("today", now)).toEqual({ since: midnight.toISOString(), until: null });
  });
  it("reads a custom range as local date-times, an empty end as open", () => {
    expect(rangeBounds("custom", now, "", "2026-03-01T09:15")).toEqual({
      since: null,
      until: new Date(2026, 2, 1, 9, 15).toISOString(),
    });
    expect(rangeBounds("custom", now, "2026-03-01T09:15", "")).toEqual({
      since: new Date(2026, 2, 1, 9, 15).toISOString(),
      until: null,
    });
  });
});

const counts = (over: Partial<Counts> = {}): Counts => ({
  screen_captures: 0,
  screen_images: 0,
  activity_log: 0,
  meetings: 0,
  channel_messages: 0,
  documents: 0,
  ...over,
});

describe("delete tool states", () => {
  it("ignores answers that no longer belong to the state", () => {
    const reviewing = deleteStep(idle, { type: "review" });
    expect(deleteStep(idle, { type: "counted", counts: counts() })).toBe(idle);
    expect(deleteStep(reviewing, { type: "confirm" })).toBe(reviewing); // nothing counted yet
    const counted = deleteStep(reviewing, { type: "counted", counts: counts({ meetings: 2 }) });
    const deleting = deleteStep(counted, { type: "confirm" });
    expect(deleting.phase).toBe("deleting");
    expect(deleteStep(deleting, { type: "deleteFailed", error: "boom" })).toEqual({
      phase: "reviewing",
      counts: counts({ meetings: 2 }),
      error: "boom",
    });
    expect(deleteStep(deleting, { type: "deleted", counts: counts({ meetings: 2, documents: 1 }) })).toEqual({
      phase: "done",
      result: 3,
    });
    expect(deleteStep(reviewing, { type: "countFailed", error: "x" })).toEqual({ phase: "idle", error: "x", result: null });
  });
});

describe("delete data", () => {
  let host: FakeHost;
  let answers: { count: unknown; remove: unknown };

  beforeEach(() => {
    vi.useFakeTimers({ now: new Date("2026-03-10T15:30:00Z"), toFake: ["Date"] });
    answers = { count: counts({ screen_captures: 1200, activity_log: 3 }), remove: counts({ screen_captures: 1200, activity_log: 3 }) };
    host = new FakeHost()
      .on("count_privacy_data", () => answers.count)
      .on("delete_privacy_data", () => answers.remove);
    setHostTransport(host);
  });
  afterEach(() => {
    cleanup();
    vi.useRealTimers();
  });

  async function settle() {
    await act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
  }
  const button = (name: string) => screen.getByRole<HTMLButtonElement>("button", { name });
  const tool = () => document.querySelector(".privacy-delete-tool") as HTMLElement;
  const box = () => screen.getByPlaceholderText("DELETE");

  it("reviews, asks for the typed confirmation, deletes with the same scope and window, and reports", async () => {
    render(<DeleteData />);
    fireEvent.click(button("Review deletion"));
    expect(tool().textContent).toContain("Checking how much matches…");
    await settle();
    const scope = {
      screen_captures: true,
      screen_images: false,
      activity_log: true,
      meetings: false,
      channel_messages: false,
      documents: false,
    };
    expect(host.callsOf("count_privacy_data")).toEqual([{ scope, since: "2026-03-10T14:30:00.000Z", until: null }]);
    expect(document.querySelector(".privacy-question")?.textContent).toBe(
      `Permanently delete ${(1203).toLocaleString()} items from last hour?`,
    );
    expect([...document.querySelectorAll(".privacy-breakdown li")].map((l) => l.textContent)).toEqual([
      `${(1200).toLocaleString()} — Screen text`,
      "3 — Activity & app usage",
    ]);

    for (const [typed, enabled] of [["delete", false], ["DELETE!", false], [" DELETE ", true]] as const) {
      fireEvent.change(box(), { target: { value: typed } });
      expect(button("Delete permanently").disabled).toBe(!enabled);
    }
    fireEvent.keyDown(box(), { key: "Enter" });
    expect(tool().dataset.phase).toBe("deleting");
    await settle();
    expect(host.callsOf("delete_privacy_data")).toEqual(host.callsOf("count_privacy_data"));
    expect(document.querySelector(".privacy-result")?.textContent).toBe(`Deleted ${(1203).toLocaleString()} items.`);
    expect(button("Review deletion")).toBeTruthy();

    answers.count = counts();
    fireEvent.click(button("Review deletion"));
    await settle();
    expect(document.querySelector(".privacy-nothing")?.textContent).toBe("Nothing matches that selection for Last hour.");
    fireEvent.click(button("Back"));
    expect(tool().dataset.phase).toBe("idle");
  });

  it("shows failures: a count returns to idle, a delete to the review", async () => {
    render(<DeleteData />);
    answers.count = hostFailure("invalid timestamp 'x': trailing input");
    fireEvent.click(button("Review deletion"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("invalid timestamp 'x': trailing input");
    expect(tool().dataset.phase).toBe("idle");

    answers.count = counts({ activity_log: 1 });
    answers.remove = hostFailure("screen images: disk full");
    fireEvent.click(button("Review deletion"));
    await settle();
    fireEvent.change(box(), { target: { value: "DELETE" } });
    fireEvent.click(button("Delete permanently"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("screen images: disk full");
    expect(tool().dataset.phase).toBe("reviewing");
    expect(document.querySelector(".privacy-question")?.textContent).toBe("Permanently delete 1 item from last hour?");
  });

  it("a change of category or range hides the counts; no category or an empty custom range disables the review", async () => {
    render(<DeleteData />);
    fireEvent.click(button("Review deletion"));
    await settle();
    expect(document.querySelector(".privacy-question")).not.toBeNull();
    fireEvent.click(screen.getByRole("checkbox", { name: /Meeting transcripts/ }));
    expect(document.querySelector(".privacy-question")).toBeNull();
    expect(tool().dataset.phase).toBe("idle");

    fireEvent.click(screen.getByRole("radio", { name: "Custom range" }));
    expect(button("Review deletion").disabled).toBe(true);
    fireEvent.change(document.querySelectorAll<HTMLInputElement>('input[type="datetime-local"]')[1], {
      target: { value: "2026-03-01T09:15" },
    });
    expect(button("Review deletion").disabled).toBe(false);
    fireEvent.click(button("Review deletion"));
    await settle();
    expect(host.callsOf("count_privacy_data").at(-1)).toMatchObject({
      since: null,
      until: new Date(2026, 2, 1, 9, 15).toISOString(),
    });

    for (const name of [/Screen text/, /Activity & app usage/, /Meeting transcripts/])
      fireEvent.click(screen.getByRole("checkbox", { name }));
    expect(button("Review deletion").disabled).toBe(true);
    expect(screen.getByText("Select at least one category above.")).toBeTruthy();
  });
});

describe("activity", () => {
  afterEach(cleanup);

  it("offers Stop watching only for applications whose key is not excluded, and pages by 50", async () => {
    const row = (id: number, app: string) => ({
      id,
      timestamp: "2026-03-10T15:00:00+00:00",
      app_name: app,
      window_title: "w".repeat(70),
      category: "other",
      snippet: "",
      detectors_evaluated: [],
      detectors_fired: ["actionable_item"],
      action_taken: null,
      created_at: "c",
    });
    const page = Array.from({ length: 50 }, (_, i) => row(100 - i, i === 0 ? "firefox" : "gedit"));
    const host = new FakeHost().on("get_screen_activity", (args) => (args.offset === 0 ? page : [row(1, "gedit")]));
    setHostTransport(host);
    const excluded: string[] = [];
    render(<ActivityLog excluded={["GEDIT.exe"]} onExclude={(name) => excluded.push(name)} />);
    await act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
    const stops = screen.getAllByRole("button", { name: /^Stop watching/ });
    expect(stops.map((b) => b.getAttribute("aria-label"))).toEqual(["Stop watching firefox"]);
    fireEvent.click(stops[0]);
    fireEvent.click(stops[0]);
    expect(excluded).toEqual(["firefox.exe"]);
    expect(document.querySelector(".privacy-activity-title")?.textContent).toBe(`${"w".repeat(60)}…`);
    expect(document.querySelector(".privacy-badge")?.textContent).toBe("actionable item");

    fireEvent.click(screen.getByRole("button", { name: "Load more" }));
    await act(async () => {
      for (let i = 0; i < 10; i++) await Promise.resolve();
    });
    expect(host.callsOf("get_screen_activity")).toEqual([
      { limit: 50, offset: 0, since: null },
      { limit: 50, offset: 50, since: null },
    ]);
    expect(document.querySelectorAll(".privacy-activity-row")).toHaveLength(51);
    expect(screen.queryByRole("button", { name: "Load more" })).toBeNull();
  });
});

describe("exclude apps", () => {
  afterEach(cleanup);

  it("locks the forced rows, filters by name or executable, and adds a typed name once", () => {
    const changes: string[][] = [];
    const apps = [
      { executable: "bitwarden", display_name: "Bitwarden" },
      { executable: "gedit", display_name: "Text Editor" },
    ];
    const view = (excluded: string[]) => (
      <ExcludeApps excluded={excluded} apps={apps} forced={["bitwarden.exe"]} onChange={(next) => changes.push(next)} />
    );
    const { rerender } = render(view(["Bitwarden.exe"]));
    expect(document.querySelector(".privacy-forced")?.textContent).toContain("Bitwarden");
    expect(screen.queryByRole("switch", { name: "Exclude Bitwarden" })).toBeNull();
    fireEvent.click(screen.getByRole("switch", { name: "Exclude Text Editor" }));
    expect(changes.at(-1)).toEqual(["Bitwarden.exe", "gedit"]);

    const search = screen.getByPlaceholderText("Search applications...");
    fireEvent.change(search, { target: { value: "GEDIT" } });
    expect(screen.getAllByRole("switch").map((s) => s.getAttribute("aria-label"))).toEqual(["Exclude Text Editor"]);
    fireEvent.change(search, { target: { value: "bitw" } });
    expect(screen.getByText(/^Only always-protected apps match/)).toBeTruthy();
    fireEvent.change(search, { target: { value: "nothing" } });
    expect(screen.getByText("No matching apps. Type an executable name below to add it manually.")).toBeTruthy();

    const typed = screen.getByPlaceholderText<HTMLInputElement>("app.exe");
    fireEvent.change(typed, { target: { value: " GEDIT.exe " } });
    rerender(view(["Bitwarden.exe", "gedit"]));
    const saves = changes.length;
    fireEvent.keyDown(typed, { key: "Enter" });
    expect(changes).toHaveLength(saves); // already excluded by key: nothing to save
    expect(typed.value).toBe("");
    fireEvent.change(typed, { target: { value: " Zoom " } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    expect(changes.at(-1)).toEqual(["Bitwarden.exe", "gedit", "Zoom"]);
  });

  it("says when it is loading and when nothing was found", () => {
    const { rerender } = render(<ExcludeApps excluded={[]} apps={null} forced={[]} onChange={() => undefined} />);
    expect(screen.getByText("Loading installed apps...")).toBeTruthy();
    rerender(<ExcludeApps excluded={[]} apps={[]} forced={[]} onChange={() => undefined} />);
    expect(screen.getByText("No installed apps detected.")).toBeTruthy();
  });
});
