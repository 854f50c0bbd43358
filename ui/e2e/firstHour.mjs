// A new user's first hour with the real program against the fake cloud (port 5000): the main
// window's page survives a reload on the sign-in page and in the shell, Back stays within the
// app, and a second tab of the same window takes its events while the first says so plainly;
// with no browser to open, browser sign-in offers its address to copy and the log says why; the
// App tab of a build without an update key says that updates are not available, and a real
// check error shows its cause; signing out from the Account tab returns to the sign-in page and
// removes the autostart entry, and a setting changed afterwards in a stale tab is refused with
// the stored value shown. Run by ctest under a resource lock on the port.
import { existsSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import {
  browserPath,
  check,
  cloudUrl,
  finishRun,
  openMainPage,
  programEnv,
  programOrSkip,
  seededLogin,
  startCloud,
  start,
  stop,
  waitFor,
} from "./harness.mjs";

const program = programOrSkip();
const screenshots = process.env.VANTLECOR_SCREENSHOTS;

const root = mkdtempSync(join(tmpdir(), "vantlecor-first-hour-"));
// The desktop's opener stand-in: it cannot open anything, and says why.
const opener = join(root, "no-browser");
writeFileSync(opener, "#!/bin/sh\necho 'no browser on this test machine' >&2\nexit 3\n", { mode: 0o700 });
const env = { ...programEnv(root, cloudUrl), VANTLECOR_OPENER: opener };
const autostartEntry = join(root, "config", "autostart", "vantlecor-desktop.desktop");
const errors = [];

let cloud;
let app = null;
let browser;
let page = null;

const invoke = (p, cmd, args = {}) =>
  p.evaluate(([c, a]) => window.vantlecorHost.hostInvoke(c, a), [cmd, args]).catch((e) => ({ error: e.message }));
const route = (p, name, timeout = 10000) =>
  p.waitForSelector(`[data-route="${name}"]`, { state: "attached", timeout }).then(
    () => true,
    () => false,
  );
const path = (p) => new URL(p.url()).pathname;

async function signIn(p) {
  await p.fill('label:has-text("Email") input', seededLogin.email);
  await p.fill('label:has-text("Password") input', seededLogin.password);
  await p.click('button[type="submit"]');
  await p.waitForSelector(".app-shell", { timeout: 15000 });
}

async function openSettingsTab(p, tab) {
  await p.click(".app-settings-link");
  await p.click(`[data-testid="settings-tab-${tab}"]`);
  await p.waitForFunction((t) => window.location.pathname === `/settings/${t}`, tab, { timeout: 5000 });
}

try {
  cloud = await startCloud();
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });

  // 1. Reload on the sign-in page: the window's token is kept by the tab, never by the address.
  app = start(program, [], env);
  const opened = await openMainPage(browser, root, errors, { viewport: { width: 1200, height: 860 } });
  page = opened.page;
  const launchUrl = opened.url;
  const token = new URLSearchParams(new URL(launchUrl).hash.slice(1)).get("token");
  check("a signed-out start shows the sign-in page", await route(page, "sign-in", 15000));
  check("the token is gone from the address after load", !page.url().includes(token) && !page.url().includes("#"), page.url());
  await page.reload();
  check("after a reload the sign-in page is back", await route(page, "sign-in"));
  check("and the page still reaches the program", (await invoke(page, "update_current_version")) === "1.9.6");

  // 2. Browser sign-in without a browser: the address to copy, and the reason in the log.
  await page.click('button:text("Continue with Google")');
  const fallback = await page.waitForSelector('[data-testid="browser-fallback"]', { timeout: 10000 }).then(
    () => true,
    () => false,
  );
  check("a browser that cannot be opened is said on the page", fallback);
  const offered = await page.locator('[data-testid="browser-fallback"] input').inputValue().catch(() => "");
  check(
    "with the sign-in address to copy",
    offered.startsWith(`${cloudUrl}/api/auth/google/redirect?returnScheme=vantlecor&termsAccepted=true&desktopCsrf=`),
    offered,
  );
  check(
    "the log says why",
    await waitFor("the opener's reason", () => app.text.includes("no browser could be opened reason=") &&
      app.text.includes("ended with status 3: no browser on this test machine"), 5000).then(() => true, () => false),
    app.text.slice(-1500),
  );
  if (screenshots) await page.screenshot({ path: join(screenshots, "browser-fallback.png") });

  // 3. Signed in: Back moves between the app's own views; a reload keeps the view.
  await signIn(page);
  await page.click('[data-testid="nav-calendar"]');
  await route(page, "calendar", 5000);
  await openSettingsTab(page, "app");
  await page.goBack();
  check("Back returns to the settings tab before", await page.waitForFunction(() => window.location.pathname === "/settings/account" || window.location.pathname === "/settings", null, { timeout: 5000 }).then(() => true, () => false), path(page));
  await page.goBack();
  check("Back again returns to the calendar", await route(page, "calendar", 5000), path(page));
  check("and the shell is still there", (await page.locator(".app-shell").count()) === 1);
  await openSettingsTab(page, "app");
  await page.reload();
  await page.waitForSelector(".settings-app-panel", { timeout: 15000 }).catch(() => undefined);
  check("a reload in the shell keeps the view", path(page) === "/settings/app" && (await page.locator(".app-shell").count()) === 1, path(page));

  // 4. This build has no update key: one neutral line, never an error.
  const unavailable = await page.waitForSelector(".update-unavailable", { timeout: 10000 }).then(
    (e) => e.textContent(),
    () => null,
  );
  check("the App tab says updates are not available in this build", unavailable === "Updates are not available in this build.", String(unavailable));
  check("and shows no update error", (await page.locator(".update-error").count()) === 0);

  // 5. A second tab of the same window takes the window's events; the first says so and can take them back.
  const second = await page.context().newPage();
  second.on("pageerror", (e) => errors.push(String(e)));
  await second.goto(launchUrl);
  await second.waitForSelector(".app-shell", { timeout: 15000 });
  check("a second tab of the window works", (await invoke(second, "update_current_version")) === "1.9.6");
  check(
    "the first tab says the window is open elsewhere",
    await page.waitForSelector('[data-testid="window-elsewhere"]', { timeout: 10000 }).then(() => true, () => false),
  );
  if (screenshots) await page.screenshot({ path: join(screenshots, "window-elsewhere.png") });
  await page.click('[data-testid="window-elsewhere"] button');
  check(
    "taking the window back tells the second tab",
    await second.waitForSelector('[data-testid="window-elsewhere"]', { timeout: 10000 }).then(() => true, () => false),
  );
  check("and the first tab's notice is gone", (await page.locator('[data-testid="window-elsewhere"]').count()) === 0);
  await openSettingsTab(second, "app");

  // 6. Autostart asked for in the settings writes the entry; signing out removes it.
  await invoke(page, "config_update", { patch: { autostart_enabled: false } });
  await invoke(page, "config_update", { patch: { autostart_enabled: true } });
  check("turning autostart on writes its entry", existsSync(autostartEntry));
  await openSettingsTab(page, "account");
  check("the Account tab names the account", (await page.locator(".settings-account-email").textContent()) === seededLogin.email);
  await page.click('.settings-account-panel button:text("Sign out")');
  await page.waitForSelector('[role="dialog"]:has-text("Sign out of Vantlecor?")', { timeout: 5000 });
  if (screenshots) await page.screenshot({ path: join(screenshots, "sign-out.png") });
  await page.click('[role="dialog"] button:text("Sign out")');
  check("signing out returns to the sign-in page", await route(page, "sign-in"), path(page));
  check("the program is signed out", (await invoke(page, "cloud_auth_status"))?.signed_in === false);
  check("the autostart entry is removed", !existsSync(autostartEntry));
  check(
    "no account state is left in the page",
    (await page.evaluate(() => Object.keys(localStorage).filter((k) => k.includes(seededLogin.email)))).length === 0,
  );

  // 7. A stale tab still showing settings: the change is refused and the stored value shown.
  const toggle = second.locator('.settings-app-panel input[role="switch"]');
  const before = await toggle.isChecked();
  await toggle.click();
  const refused = await second.waitForSelector(".settings-status.is-error", { timeout: 10000 }).then(
    (e) => e.textContent(),
    () => null,
  );
  check(
    "a setting changed after sign-out is refused in plain words",
    refused === "You're signed out, so this change wasn't saved. Sign in again to change settings.",
    String(refused),
  );
  check("and the switch shows the stored value", (await toggle.isChecked()) === before);
  await second.close();
  await page.context().close();
  page = null;
  check("the program stopped cleanly", (await stop(app)) === 0, app.text.slice(-2000));
  check("the window's token never reached the log", !app.text.includes(token));
  app = null;

  // 8. A build with an update key whose check fails: the App tab shows the cause.
  const publicKey = Buffer.from(
    `untrusted comment: test key\n${Buffer.concat([Buffer.from("Ed"), Buffer.alloc(40, 7)]).toString("base64")}\n`,
  ).toString("base64");
  app = start(program, [], {
    ...env,
    VANTLECOR_UPDATE_ENDPOINT: `${cloudUrl}/no-such-manifest.json`,
    VANTLECOR_UPDATE_PUBKEY: publicKey,
  });
  ({ page } = await openMainPage(browser, root, errors, { previous: launchUrl, viewport: { width: 1200, height: 860 } }));
  const signedIn = await invoke(page, "cloud_sign_in", { apiBaseUrl: cloudUrl, ...seededLogin });
  check("signed in through the bridge", signedIn?.signed_in === true, JSON.stringify(signedIn));
  await page.goto(new URL("/settings/app", page.url()).href);
  const cause = await page.waitForSelector(".update-error-detail", { timeout: 15000 }).then(
    (e) => e.textContent(),
    () => null,
  );
  check("a real check error shows its cause", cause?.startsWith("check: ") && cause.includes("404"), String(cause));
  check("signed out at the end", (await invoke(page, "cloud_sign_out")) === null);
  check("no console errors in the main window", errors.length === 0, errors.join("\n"));
  await page.context().close();
  page = null;
  check("the second program stopped cleanly", (await stop(app)) === 0, app.text.slice(-2000));
  app = null;
} catch (error) {
  check("first-hour run", false, `${String(error?.stack ?? error)}\n${app?.text.slice(-2000) ?? ""}`);
  if (screenshots) await page?.screenshot({ path: join(screenshots, "first-hour-failure.png") }).catch(() => undefined);
  // The session lives in the session bus's keyring, which the other runs share.
  if (page) await invoke(page, "cloud_sign_out");
}
await finishRun({ browser, processes: [app, cloud], root });
