// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { createMemoryRouter, RouterProvider } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { resetCloudClientForTests } from "../../cloud/client";
import { setHostTransport } from "../../host/bridge";
import { RoutePlaceholder } from "../../shell/RoutePlaceholder";
import { useOnboardingStore, type FirstLookResult } from "../../stores/onboardingStore";
import { resetSettingsForTests } from "../../stores/settings";
import { FakeHost, hostFailure } from "../../test/fakeHost";
import { httpHost } from "../../test/httpFacility";
import { WelcomePage } from "./WelcomePage";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const initialOnboarding = useOnboardingStore.getState();
let record: Record<string, unknown>;
let host: FakeHost;
let firstLookRequests: number;
let cloudResult: FirstLookResult | null;

beforeEach(() => {
  resetCloudClientForTests();
  resetSettingsForTests();
  useOnboardingStore.setState(initialOnboarding, true);
  record = { has_seen_welcome: false, capture_enabled: false, cloud_inference: { enabled: true, api_base_url: "https://api.vantlecor.app" } };
  firstLookRequests = 0;
  cloudResult = null;
  ({ host } = httpHost((request) => {
    if (new URL(request.url).pathname !== "/api/onboarding/first-look/result") return { status: 404, body: "{}" };
    firstLookRequests++;
    return cloudResult ? { status: 200, body: JSON.stringify(cloudResult) } : { status: 500, body: "{}" };
  }));
  host
    .on("config_load", () => structuredClone(record))
    .on("config_update", (args) => {
      Object.assign(record, args.patch);
      return structuredClone(record);
    })
    .on("cloud_get_jwt", () => "T")
    .on("update_current_version", () => "1.9.6");
  setHostTransport(host);
});
afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

async function settle() {
  await act(async () => {
    for (let i = 0; i < 20; i++) await Promise.resolve();
  });
}

async function mount() {
  const router = createMemoryRouter(
    [
      { path: "/welcome", element: <WelcomePage /> },
      { path: "*", element: <RoutePlaceholder name="elsewhere" /> },
    ],
    { initialEntries: ["/welcome"] },
  );
  render(<RouterProvider router={router} />);
  await settle();
  return router;
}

const complete = (fields: Partial<FirstLookResult> = {}): FirstLookResult => ({
  status: "complete",
  totalScanned: 12345,
  urgentCount: 3,
  canWaitCount: 40,
  noiseCount: 77,
  topContacts: [],
  sampleDrafts: [],
  newslettersDetected: [],
  ...fields,
});

const vip = (name: string, messageCount: number) => ({ name, email: `${name.toLowerCase()}@example.test`, messageCount, suggestedVip: true });

describe("welcome page", () => {
  it("goes straight home when the welcome was seen", async () => {
    record.has_seen_welcome = true;
    const router = await mount();
    expect(router.state.location.pathname).toBe("/home");
    expect(router.state.historyAction).toBe("REPLACE");
    expect(firstLookRequests).toBe(0);
  });

  const cases: { name: string; stored: FirstLookResult | null; cloud: FirstLookResult | null; requests: number }[] = [
    { name: "nothing from the cloud", stored: null, cloud: null, requests: 1 },
    { name: "a scan still running", stored: null, cloud: { status: "scanning" }, requests: 1 },
    { name: "a failed scan", stored: { status: "failed" }, cloud: null, requests: 1 },
    { name: "a scan that found nothing", stored: complete({ urgentCount: 0, canWaitCount: 0, noiseCount: 0 }), cloud: null, requests: 0 },
  ];
  it.each(cases)("with $name it says Orvane is ready", async ({ stored, cloud, requests }) => {
    useOnboardingStore.setState({ firstLookResult: stored });
    cloudResult = cloud;
    const router = await mount();
    expect(screen.getByRole("heading").textContent).toBe("Orvane is ready.");
    expect(screen.getByText("Connect a channel to let Orvane start watching your inbox.")).toBeTruthy();
    expect(firstLookRequests).toBe(requests);
    fireEvent.click(screen.getByRole("button", { name: "Connect channels →" }));
    await settle();
    expect(router.state.location.pathname).toBe("/settings/channels");
  });

  it("shows a complete scan's cards: counts, the first five VIPs and the rest counted, the draft and the newsletters", async () => {
    cloudResult = complete({
      topContacts: [vip("Ada", 9), vip("Bo", 1), { ...vip("Cy", 4), suggestedVip: false }, vip("Di", 2), vip("Ed", 3), vip("Flo", 5), vip("Gus", 6), vip("Hal", 7)],
      sampleDrafts: [{ senderName: "Ada", subject: "Friday plans" }],
      newslettersDetected: [{ sender: "news@example.test" }],
    });
    await mount();
    expect(firstLookRequests).toBe(1);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Orvane has read your inbox.");
    expect(screen.getByText("Scanned 12,345 messages. Here's what we found.")).toBeTruthy();
    const section = (name: string) => screen.getByRole("region", { name });
    expect([...section("Your inbox").querySelectorAll(".welcome-count")].map((c) => c.textContent)).toEqual([
      "3 urgent",
      "40 important",
      "77 noise",
    ]);
    expect([...section("Your VIPs").querySelectorAll("li")].map((li) => li.textContent)).toEqual([
      "AAda9 msgs",
      "BBo1 msg",
      "DDi2 msgs",
      "EEd3 msgs",
      "FFlo5 msgs",
    ]);
    expect(section("Your VIPs").querySelector(".welcome-more")!.textContent).toBe("+2 more");
    expect(section("First draft ready").querySelector("p")!.innerHTML).toBe(
      'Orvane drafted a reply to <strong>Ada</strong>\'s email about <em>"Friday plans"</em>',
    );
    expect(section("Newsletters quieted").querySelector("p")!.textContent).toBe("1 newsletter moved to Can Wait. They won't interrupt you.");
  });

  it("uses the onboarding store's complete result without asking the cloud, and leaves out empty cards", async () => {
    useOnboardingStore.setState({ firstLookResult: complete({ newslettersDetected: [{}, {}] }) });
    await mount();
    expect(firstLookRequests).toBe(0);
    expect(screen.queryByRole("region", { name: "Your VIPs" })).toBeNull();
    expect(screen.queryByRole("region", { name: "First draft ready" })).toBeNull();
    expect(screen.getByRole("region", { name: "Newsletters quieted" }).querySelector("p")!.textContent).toBe(
      "2 newsletters moved to Can Wait. They won't interrupt you.",
    );
  });

  it("finishing records only that the welcome was seen, so a change made meanwhile stays", async () => {
    useOnboardingStore.setState({ firstLookResult: complete() });
    const router = await mount();
    // Another part of the program changes a setting while the page is open.
    record.capture_enabled = true;
    fireEvent.click(screen.getByRole("button", { name: "Go to Orvane →" }));
    expect(screen.getByRole("button", { name: "Opening Orvane…" })).toBeTruthy();
    await settle();
    expect(host.callsOf("config_update")).toEqual([{ patch: { has_seen_welcome: true } }]);
    expect(host.callsOf("config_save")).toEqual([]);
    expect(record).toMatchObject({ has_seen_welcome: true, capture_enabled: true });
    expect(router.state.location.pathname).toBe("/home");
    expect(router.state.historyAction).toBe("REPLACE");
  });

  it("goes home even when the save fails", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    host.on("config_update", () => hostFailure("vault is not mounted"));
    const router = await mount();
    fireEvent.click(screen.getByRole("button", { name: "Skip for now" }));
    await settle();
    expect(router.state.location.pathname).toBe("/home");
  });
});
