// Runs the real program, signed in from a stored session, on a vault whose screen frames the
// real store wrote from synthetic window images before the start, and drives the screen-memory
// views: Settings → Screen Capture switched on with its storage line and picture count, the
// Didoveduv ribbon with the representative's picture and the viewer, a frame stored while the
// page is open reloading the ribbon after its delay, and deleting every frame after the typed
// confirmation. The fake cloud (port 5000) issues the session. Run by ctest under a resource
// lock on the port.
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  check,
  closeMainWindow,
  cloudUrl,
  finishRun,
  openMainWindow,
  programEnv,
  programOrSkip,
  reportRunFailure,
  seedSession,
  sleep,
  startCloud,
  waitFor,
} from "./harness.mjs";

const program = programOrSkip();
const seeder = process.env.VANTLECOR_PRIVACY_SEED;
const screenshots = process.env.VANTLECOR_SCREENSHOTS;

const root = mkdtempSync(join(tmpdir(), "vantlecor-frames-"));
const env = { ...programEnv(root, cloudUrl), VANTLECOR_CREDENTIAL_STORE: "file" };
const errors = [];
const run = {};
let cloud;
try {
  if (!seeder) throw new Error("VANTLECOR_PRIVACY_SEED is not set");
  cloud = await startCloud();
  const { seedArgs, output: seeded } = await seedSession(seeder, env, "frames");
  check("three frames are stored before the start", seeded.startsWith("seeded "), seeded);
  const invoke = await openMainWindow(run, program, env, root, errors);
  const { page } = run;

  // Settings → Screen Capture: switched on, the storage line counts the stored pictures.
  await page.click(".app-settings-link");
  await page.click('[data-testid="settings-tab-screen-capture"]');
  await page.getByRole("switch", { name: "Didoveduv" }).check();
  const line = page.getByTestId("screen-capture-storage");
  await waitFor("the storage line", async () => /· 3 pictures/.test((await line.textContent()) ?? ""), 10000);
  check("the tab shows the storage line and the pictures count", /^\d+ MB of 15 GB cap · 3 pictures/.test(await line.textContent()), await line.textContent());
  const enabled = await waitFor("the saved switch", async () => (await invoke("config_load")).screenshot_capture?.enabled === true, 10000).catch(() => false);
  check("switching on reaches the saved settings with the consent time", enabled && typeof (await invoke("config_load")).screenshot_capture?.consented_at === "string");

  // Didoveduv: the day's ribbon, the newest picture on the stage, the viewer.
  await page.click('[data-testid="nav-didoveduv"]');
  await page.waitForSelector('[data-testid="didoveduv-ribbon"]', { timeout: 15000 });
  const bars = page.locator(".didoveduv-bar");
  check("the ribbon has the day's 96 buckets", (await bars.count()) === 96);
  const framesInRibbon = async () =>
    (await bars.evaluateAll((all) => all.map((b) => Number(b.getAttribute("data-count"))))).reduce((a, b) => a + b, 0);
  check("the ribbon counts the three stored frames", (await framesInRibbon()) === 3);
  const picture = page.getByAltText("Screen at this moment").first();
  await waitFor("the full picture", async () => (await picture.getAttribute("data-full")) === "true", 10000).catch(() => undefined);
  const src = (await picture.getAttribute("src")) ?? "";
  check("the stage shows the representative's decrypted picture", src.startsWith("data:image/jpeg;base64,/9j/"), src.slice(0, 40));
  check("the caption names the application and window", /Gedit · notes-3\.txt/.test((await page.getByTestId("didoveduv-caption").textContent()) ?? ""), await page.getByTestId("didoveduv-caption").textContent());
  if (screenshots) await page.screenshot({ path: join(screenshots, "didoveduv.png") });

  await page.locator(".didoveduv-expand").click();
  const viewer = page.getByRole("dialog", { name: "From your screen" });
  await viewer.waitFor({ timeout: 10000 });
  check("the viewer opens at the shown frame", (await viewer.locator(".frame-viewer-foot span").textContent()) === "3 / 3");
  await page.keyboard.press("Escape");
  await viewer.waitFor({ state: "detached", timeout: 5000 });

  // A frame stored while the page is open: the ribbon reloads once the delay has passed.
  const loadsBefore = await framesInRibbon();
  const more = execFileSync(seeder, [...seedArgs, "one-frame"], { env }).toString();
  check("one more frame is stored while the program runs", more.startsWith("stored "), more);
  await page.evaluate(() => window.vantlecorHost.hostEmit("screenshots:frame_stored", { capturedAt: new Date().toISOString() }));
  await sleep(600);
  check("the ribbon waits for the delay", (await framesInRibbon()) === loadsBefore);
  const reloaded = await waitFor("the reloaded ribbon", async () => (await framesInRibbon()) === 4, 10000).catch(() => false);
  check("the new frame reloads the ribbon after its delay", reloaded);

  // Delete every frame after the typed confirmation; the statistics come back as zero.
  await page.click(".app-settings-link");
  await page.click('[data-testid="settings-tab-screen-capture"]');
  await waitFor("the storage line", async () => /· 4 pictures/.test((await line.textContent()) ?? ""), 10000);
  await page.getByRole("button", { name: "Delete all screenshots" }).click();
  check("the confirmation asks about every picture", (await page.getByText("Permanently delete 4 pictures from this device?").count()) === 1);
  const deleteButton = page.getByRole("button", { name: "Delete permanently" });
  check("the delete waits for the typed confirmation", await deleteButton.isDisabled());
  await page.fill('input[placeholder="DELETE"]', "DELETE");
  await deleteButton.click();
  const emptied = await waitFor("the emptied store", async () => /^0 MB of 15 GB cap · 0 pictures/.test((await line.textContent()) ?? ""), 10000).catch(() => false);
  check("after the deletion the tab shows no pictures", emptied, await line.textContent());
  const stats = await invoke("screenshot_storage_stats");
  check("the statistics come back as zero", stats.frameCount === 0 && stats.bytes === 0, JSON.stringify(stats));
  check("deleting keeps screen memory on", (await invoke("config_load")).screenshot_capture?.enabled === true);

  await closeMainWindow(run, errors);
} catch (error) {
  await reportRunFailure(run, "screen memory run", error, screenshots && join(screenshots, "didoveduv-failure.png"));
} finally {
  await finishRun({ browser: run.browser, processes: [run.app, cloud], root });
}
