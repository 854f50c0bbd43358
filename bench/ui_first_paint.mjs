// How soon the main window shows: page load to the main_window_ready call (a), and page load to
// the sidebar drawn with a stored session (b), against page load to the dictation HUD's root
// (the floor: the same bundle without the app frame); and (a) against the same page with its
// script and style files served uncompressed from the build folder's disk copy (the disk
// baseline: what the program's own serving of them costs). Ten runs of each in one program,
// signed in to the fake cloud on port 5000 and restarted on the same folders; also the brotli
// sizes of the embedded script and style sheet.
//   node bench/ui_first_paint.mjs <build folder>
import { createRequire } from "node:module";
import { mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { brotliCompressSync } from "node:zlib";
import {
  browserPath,
  cloudUrl,
  fakeCloudServer,
  launcherUrl,
  programEnv,
  seededLogin,
  start,
  stop,
  waitFor,
} from "../ui/e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const ui = join(here, "..", "ui");
const { chromium } = createRequire(join(ui, "package.json"))("playwright-core");
const build = process.argv[2] ?? join(here, "..", "build");
const program = join(build, "bin", "vantlecor_desktop");
const runs = 10;

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

/** Milliseconds from the start of the page load until `until` resolves on the page; with
 * `fromDisk`, the page's files under /assets/ come uncompressed from that folder instead. */
async function timeLoad(browser, url, until, fromDisk) {
  const context = await browser.newContext();
  const page = await context.newPage();
  if (fromDisk) {
    await page.route("**/assets/**", (route) => {
      const name = new URL(route.request().url()).pathname.replace(/^\/assets\//, "");
      const type = name.endsWith(".css") ? "text/css" : name.endsWith(".js") ? "text/javascript" : "application/octet-stream";
      route.fulfill({ status: 200, contentType: type, body: readFileSync(join(fromDisk, name)) });
    });
  }
  const started = performance.now();
  const done = until(page);
  done.catch(() => undefined);
  try {
    await page.goto(url, { waitUntil: "commit" });
  } catch (error) {
    throw new Error(`loading ${url.split("#")[0]} failed: ${error.message}`);
  }
  await done;
  const ms = performance.now() - started;
  await context.close();
  return ms;
}

const readyCall = (page) =>
  page.waitForRequest((r) => r.url().endsWith("/ipc/invoke") && r.postData()?.includes('"main_window_ready"'), {
    timeout: 30000,
  });
const sidebar = (page) => page.waitForSelector(".app-sidebar", { state: "attached", timeout: 30000 });
const hudRoot = (page) =>
  page.waitForSelector('[data-testid="window-root-dictate-hud"]', { state: "attached", timeout: 30000 });

const root = mkdtempSync(join(tmpdir(), "vantlecor-first-paint-"));
const runtime = join(root, "run");
let cloud;
let app;
let browser;
try {
  cloud = start("node", [fakeCloudServer, "--port", "5000"], { PATH: process.env.PATH ?? "/usr/bin:/bin" });
  await waitFor("the fake cloud", () => cloud.text.includes("listening on"), 10000);
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });

  app = start(program, [], programEnv(root, cloudUrl));
  const firstUrl = await waitFor("the main page", () => launcherUrl(runtime, "main"), 15000);
  const page = await (await browser.newContext()).newPage();
  await page.goto(firstUrl);
  await page.waitForSelector('[data-testid="window-root-main"]', { state: "attached" });
  const signedIn = await page.evaluate((login) => window.vantlecorHost.hostInvoke("cloud_sign_in", login), {
    apiBaseUrl: cloudUrl,
    ...seededLogin,
  });
  if (signedIn?.signed_in !== true) throw new Error(`sign-in failed: ${JSON.stringify(signedIn)}`);
  await page.context().close();
  const firstHud = launcherUrl(runtime, "dictate-hud");
  await stop(app);

  app = start(program, [], programEnv(root, cloudUrl));
  const mainUrl = await waitFor("the main page", () => launcherUrl(runtime, "main") !== firstUrl && launcherUrl(runtime, "main"), 15000);
  const hudUrl = await waitFor(
    "the HUD page",
    () => launcherUrl(runtime, "dictate-hud") !== firstHud && launcherUrl(runtime, "dictate-hud"),
    15000,
  );

  const disk = join(build, "ui-dist", "assets");
  const figures = { ready: [], sidebar: [], floor: [], disk: [] };
  // Interleaved, so a slow moment of the machine falls on every workload alike.
  for (let i = 0; i < runs; i++) {
    figures.floor.push(await timeLoad(browser, hudUrl, hudRoot));
    figures.ready.push(await timeLoad(browser, mainUrl, readyCall));
    figures.sidebar.push(await timeLoad(browser, mainUrl, sidebar));
    figures.disk.push(await timeLoad(browser, mainUrl, readyCall, disk));
  }
  const floor = median(figures.floor);
  const line = (name, values, aim) => {
    const m = median(values);
    const ratio = m / floor;
    console.log(
      `${name.padEnd(38)} median ${m.toFixed(1).padStart(7)} ms  ${ratio.toFixed(2)}× floor` +
        (aim ? `  (aim ≤ ${aim}×: ${ratio <= aim ? "met" : "missed"})` : ""),
    );
  };
  line("floor: dictate-hud root mounted", figures.floor);
  line("(a) load to main_window_ready", figures.ready, 1.5);
  line("(b) load to sidebar (stored session)", figures.sidebar, 3);
  line("disk: (a) with files uncompressed from disk", figures.disk);
  const served = median(figures.ready) / median(figures.disk);
  console.log(
    `(a) against the disk baseline: ${served.toFixed(2)}×  (aim ≤ 1.5×: ${served <= 1.5 ? "met" : "missed"})`,
  );

  // The session lives in the session bus's keyring: none outlives the run.
  const last = await (await browser.newContext()).newPage();
  await last.goto(mainUrl);
  await last.waitForSelector('[data-testid="window-root-main"]', { state: "attached" });
  await last.evaluate(() => window.vantlecorHost.hostInvoke("cloud_sign_out"));

  const assets = join(build, "ui-dist", "assets");
  for (const name of readdirSync(assets).filter((n) => /\.(js|css)$/.test(n))) {
    const bytes = readFileSync(join(assets, name));
    const brotli = brotliCompressSync(bytes).length;
    const aim = name.endsWith(".js") ? `  (aim < 300 KB: ${brotli < 300 * 1024 ? "met" : "missed"})` : "";
    console.log(`${name.padEnd(38)} ${(bytes.length / 1024).toFixed(1)} KB, brotli ${(brotli / 1024).toFixed(1)} KB${aim}`);
  }
} finally {
  await browser?.close().catch(() => undefined);
  if (app) await stop(app);
  if (cloud) await stop(cloud);
  rmSync(root, { recursive: true, force: true });
}
