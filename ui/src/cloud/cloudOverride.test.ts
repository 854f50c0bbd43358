// @vitest-environment jsdom
// A run pointed at a stand-in cloud hands its pages the address ("&cloud=…"); the page takes it
// only when the program's allowlist would.
import { afterEach, describe, expect, it } from "vitest";
import { setHostTransport } from "../host/bridge";
import { FakeHost } from "../test/fakeHost";
import { cloudBaseUrl, pageCloudOverride, resetCloudClientForTests } from "./client";

afterEach(() => {
  window.history.replaceState(null, "", "/");
  resetCloudClientForTests();
});

describe("the page's cloud address", () => {
  const cases: { given: string; taken: string | null }[] = [
    { given: "http://localhost:5000", taken: "http://localhost:5000" },
    { given: "http://127.0.0.1:5173/", taken: "http://127.0.0.1:5173" },
    { given: "https://eu.api.vantlecor.app", taken: "https://eu.api.vantlecor.app" },
    { given: "http://localhost:8080", taken: null },
    { given: "http://192.0.2.1:5000", taken: null },
    { given: "https://api.vantlecor.app.evil.test", taken: null },
    { given: "http://user:pw@localhost:5000", taken: null },
    { given: "javascript:alert(1)", taken: null },
  ];
  for (const c of cases) {
    it(`${c.given} is ${c.taken ? "taken" : "ignored"}`, () => {
      window.history.replaceState(null, "", `/?label=main&cloud=${encodeURIComponent(c.given)}`);
      expect(pageCloudOverride()).toBe(c.taken);
    });
  }

  it("wins over the settings record's address", async () => {
    setHostTransport(new FakeHost().on("config_load", () => ({ cloud_inference: { api_base_url: "https://api.vantlecor.app" } })));
    window.history.replaceState(null, "", "/?label=main&cloud=http://localhost:5000");
    await expect(cloudBaseUrl()).resolves.toBe("http://localhost:5000");
    resetCloudClientForTests();
    window.history.replaceState(null, "", "/?label=main");
    await expect(cloudBaseUrl()).resolves.toBe("https://api.vantlecor.app");
  });
});
