// The fake cloud's update routes, as the program's updater reaches them on the web origin.
import { afterEach, beforeEach, expect, it } from "vitest";
import { startFakeCloud, type FakeCloud } from "../../../tests/support/fake-cloud/cloud.mjs";

let cloud: FakeCloud;

beforeEach(async () => {
  cloud = await startFakeCloud({ port: 0, ipv6: false });
});
afterEach(async () => {
  await cloud.close();
});

it("publishes nothing until a release is set, then its manifest and artefact", async () => {
  expect((await fetch(`${cloud.url}/desktop/latest.json`)).status).toBe(404);
  cloud.state.release = {
    manifest: {
      version: "1.10.0",
      notes: "Faster search.",
      pub_date: "2025-01-02T04:05:03Z",
      platforms: { "linux-x86_64": { signature: "c2lnbmF0dXJl" } },
    },
    artefact: "#!/bin/sh\necho new\n",
  };
  const manifest = (await (await fetch(`${cloud.url}/desktop/latest.json`)).json()) as {
    version: string;
    platforms: Record<string, { url: string; signature: string }>;
  };
  expect(manifest.version).toBe("1.10.0");
  expect(manifest.platforms["linux-x86_64"]).toEqual({
    url: `${cloud.url}/desktop/artefact`,
    signature: "c2lnbmF0dXJl",
  });
  const artefact = await fetch(manifest.platforms["linux-x86_64"].url);
  expect(artefact.status).toBe(200);
  expect(await artefact.text()).toBe("#!/bin/sh\necho new\n");
});
