// Runs the real program against the fake cloud (port 5000) and drives the main window's shell:
// signed in through the bridge, the program is restarted on the same folders and the page opens
// straight into the shell; then the sidebar, the tray's Today item, the tray tooltip for a
// channel that needs reconnecting, the window title while the hub's channels sync, and the
// Settings tabs, the App tab's update section and the update toast against the fake cloud's
// published releases (signed at run time with minisign), with no console errors. Screenshots of the shell and of Settings go to
// VANTLECOR_SCREENSHOTS when set. Run by ctest under a resource lock on the port.
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import {
  browserPath,
  check,
  cloudUrl,
  openMainPage,
  programEnv,
  programOrSkip,
  seededLogin,
  startCloud,
  shellRequest,
  start,
  stop,
  tally,
  waitFor,
} from "./harness.mjs";

const program = programOrSkip();
const account = seededLogin;
const screenshots = process.env.VANTLECOR_SCREENSHOTS;

async function control(path, body) {
  const res = await fetch(`${cloudUrl}/__fake/${path}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body ?? {}),
  });
  return res.json();
}

/** Opens the main window's page of this run: a launcher page other than the `previous` run's. */
function openMain(browser, root, errors, previous = null) {
  return openMainPage(browser, root, errors, { previous, viewport: { width: 1280, height: 820 } });
}

/** Signs out through the page's bridge, so no stored session outlives the run. */
function signOut(page) {
  return page?.evaluate(() => window.vantlecorHost.hostInvoke("cloud_sign_out")).catch((e) => `error: ${e.message}`);
}

/**
 * A signing key made for this run and a release signed with it: the public key's base64 for the
 * program, and `release(version, text, signedText)` giving the control's body, whose signature
 * covers `signedText` (the artefact's own text unless a wrong signature is wanted).
 */
function updateSigning(folder) {
  const pub = join(folder, "update.pub");
  const sec = join(folder, "update.key");
  execFileSync("minisign", ["-G", "-W", "-p", pub, "-s", sec], { stdio: "ignore" });
  // The trusted comment names the release: the program installs only the version it signs.
  const sign = (text, version) => {
    const file = join(folder, "artefact");
    writeFileSync(file, text);
    execFileSync("minisign", ["-S", "-s", sec, "-m", file, "-t", `timestamp:1 file:artefact version:${version}`], {
      stdio: "ignore",
    });
    return readFileSync(`${file}.minisig`).toString("base64");
  };
  return {
    publicKey: readFileSync(pub).toString("base64"),
    release: (version, text, signedText = text) => ({
      version,
      notes: `What is new in ${version}.`,
      artefact: text,
      signature: sign(signedText, version),
    }),
  };
}

/** Shows the App tab's update state after a check: the phase's element, or the error's text. */
async function checkForUpdate(page) {
  await page.click('.settings-app-panel button:text-matches("Check for updates|Retry")');
  await page.waitForSelector(".update-available, .update-error, .update-ok", { timeout: 10000 });
}

/** Downloads and installs the offered update; true when the downloading state was shown on the way. */
async function downloadAndInstall(page) {
  await page.evaluate(() => {
    window.__sawDownloading = false;
    new MutationObserver(() => {
      if (document.querySelector(".update-downloading")) window.__sawDownloading = true;
    }).observe(document.body, { subtree: true, childList: true });
  });
  await page.click('.update-available button:text("Download & Install")');
  await page.waitForSelector(".update-error", { timeout: 15000 });
  return page.evaluate(() => window.__sawDownloading);
}

const root = mkdtempSync(join(tmpdir(), "vantlecor-shell-"));
const signing = updateSigning(root);
const updateEnv = {
  VANTLECOR_UPDATE_ENDPOINT: `${cloudUrl}/desktop/latest.json`,
  VANTLECOR_UPDATE_PUBKEY: signing.publicKey,
};
const errors = [];
let cloud;
let app;
let browser;
let shownPage = null;
try {
  cloud = await startCloud();
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });

  // 1. Signed in through the bridge, then the program stops.
  app = start(program, [], programEnv(root, cloudUrl));
  const { page: first, url: firstUrl } = await openMain(browser, root, []);
  const signedIn = await first
    .evaluate((a) => window.vantlecorHost.hostInvoke("cloud_sign_in", a), { apiBaseUrl: cloudUrl, ...account })
    .catch((e) => `error: ${e.message}`);
  check("password sign-in through the bridge", signedIn?.signed_in === true, JSON.stringify(signedIn));
  await first.context().close();
  check("the first run stopped cleanly", (await stop(app)) === 0, app.text.slice(-2000));

  // 2. The same folders again: the page opens straight into the shell.
  await control("script", {
    method: "GET",
    path: "/api/activity/snapshot",
    body: {
      channelStatuses: [
        { id: "slack-1", name: "Slack", accountLabel: "Acme", isConnected: false, needsReconnect: true },
      ],
    },
  });
  // A newer release, with a large artefact so the download shows its progress.
  const artefact = `#!/bin/sh\n# ${"x".repeat(4 * 1024 * 1024)}\necho updated\n`;
  await control("release", signing.release("9.9.9", artefact));
  app = start(program, [], { ...programEnv(root, cloudUrl), ...updateEnv });
  const { page } = await openMain(browser, root, errors, firstUrl);
  shownPage = page;
  await page.waitForSelector(".app-shell", { timeout: 15000 });
  check("the page opens into the shell", (await page.locator('[data-route="home"]').count()) === 1);
  const activeHref = () => page.locator(".app-nav-link.active").getAttribute("href");
  check("Home is the active entry", (await activeHref()) === "/home");

  await page.click('[data-testid="nav-calendar"]');
  await page.waitForSelector('[data-route="calendar"]', { state: "attached", timeout: 5000 });
  check("a sidebar click changes the view and the active entry", (await activeHref()) === "/calendar");
  check(
    "the calendar view is flush",
    (await page.locator("main").getAttribute("class")) === "app-content app-content-flush",
  );

  const tray = await shellRequest(app, { shell: "tray-menu", id: "nav-today" });
  check("the tray's Today item is chosen", tray.ok === null, JSON.stringify(tray));
  await page.waitForSelector('[data-route="home"]', { state: "attached", timeout: 5000 }).then(
    () => check("the tray's Today item brings the page home", true),
    () => check("the tray's Today item brings the page home", false),
  );

  const tooltip = await waitFor(
    "the tray tooltip",
    async () => {
      const state = (await shellRequest(app, { shell: "state" })).ok;
      return state?.tray?.tooltip === "Vantlecor Desktop — channel disconnected" ? state.tray.tooltip : null;
    },
    15000,
  ).catch(() => null);
  check("a channel needing reconnection shows in the tray tooltip", tooltip !== null);

  const mainTitle = async () =>
    (await shellRequest(app, { shell: "state" })).ok?.windows?.find((w) => w.label === "main")?.title;
  await waitFor("the hub connection", async () => (await fetch(`${cloudUrl}/__fake/hub/connections`).then((r) => r.json())).connected > 0, 15000);
  await control("hub/send", { target: "ChannelSyncStarted", payload: {} });
  const checking = await waitFor("the checking title", async () => (await mainTitle()) === "Vantlecor · checking…", 10000).then(
    () => true,
    () => false,
  );
  check("the hub's sync start sets the window title", checking);
  await control("hub/send", { target: "ChannelSyncCompleted", payload: { messagesFound: 0 } });
  const restored = await waitFor("the plain title", async () => (await mainTitle()) === "Vantlecor", 10000).then(
    () => true,
    () => false,
  );
  check("the hub's sync end restores the window title", restored);
  if (screenshots) await page.screenshot({ path: join(screenshots, "shell.png") });

  await page.click(".app-settings-link");
  await page.waitForSelector(".settings-tab", { state: "attached", timeout: 5000 });
  const tabs = await page.locator(".settings-tab").allTextContents();
  check(
    "Settings lists its tabs in order",
    tabs.join("|") ===
      "👤Account|▶Tutorials|✦AI|ⓘApp|🎨Appearance|📡Channels|🗣Dictation|📄Documents|🕘Insights|⌨Keybindings|🔌MCP Server|🎙Meeting Transcription|✨Nudges|📱Phone|🔒Privacy|📞Reach me|🖥Screen Capture (Beta)|🛡Security|🗂Time|🛟Support",
    tabs.join("|"),
  );
  await page.click('[data-testid="settings-tab-app"]');
  await page.waitForSelector(".settings-version", { state: "attached", timeout: 5000 });
  check("the App tab shows the version", (await page.locator(".settings-version").textContent()) === "1.9.6");
  if (screenshots) await page.screenshot({ path: join(screenshots, "settings.png") });

  check("no console errors in the main window", errors.length === 0, errors.join("\n"));

  // Updates: the toast offers the release the automatic check found; the App tab shows it with
  // its notes; this build is not a self-updating image, so the install fails in plain words.
  await page.waitForSelector(".update-toast", { timeout: 20000 });
  check(
    "the toast offers the update",
    (await page.locator(".update-toast-body").textContent()) === "Vantlecor Desktop 9.9.9 is ready to install.",
  );
  if ((await page.locator(".update-available").count()) === 0) await checkForUpdate(page);
  check(
    "the App tab shows the newer version",
    (await page.locator(".update-available-title").textContent()) === "Vantlecor Desktop 9.9.9 is available",
  );
  check("the App tab shows the release notes", (await page.locator(".update-notes").textContent()) === "What is new in 9.9.9.");
  const sawProgress = await downloadAndInstall(page);
  check("the download shows its progress", sawProgress);
  const installError = await page.locator(".update-error > div").first().textContent();
  check(
    "a copy that is not an image gives the friendly install error",
    installError === "The update downloaded but could not be installed. Please try again later.",
    installError,
  );

  // A release whose signature does not match its artefact.
  await control("release", signing.release("9.9.10", artefact, "something else"));
  await checkForUpdate(page);
  await downloadAndInstall(page);
  const securityError = await page.locator(".update-error > div").first().textContent();
  check("a wrongly signed artefact gives the security-check sentence", securityError.startsWith("This update failed its security check"), securityError);
  if (screenshots) await page.screenshot({ path: join(screenshots, "update.png") });

  check("signed out at the end", (await signOut(page)) === null);
  await browser.close();
  browser = null;
  check("the program stopped cleanly", (await stop(app)) === 0, app.text.slice(-2000));
  app = null;
} catch (error) {
  // The session lives in the session bus's keyring, which the other runs share.
  await signOut(shownPage);
  check("shell run", false, `${String(error?.stack ?? error)}\n${app?.out.slice(-1500) ?? ""}`);
  if (screenshots) await shownPage?.screenshot({ path: join(screenshots, "failure.png") }).catch(() => undefined);
} finally {
  await browser?.close().catch(() => undefined);
  if (app) await stop(app);
  if (cloud) await stop(cloud);
  rmSync(root, { recursive: true, force: true });
}

console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(tally.failed === 0 ? 0 : 1);
