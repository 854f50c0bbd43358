// Runs the real program against the fake cloud (port 5000) and signs in through the account
// pages as a person would: a signed-out start shows the sign-in page; a wrong password shows
// the program's sentence and the right one lands in the shell with the vault folder made;
// browser sign-in goes through the opener (VANTLECOR_OPENER records the address) and the fake
// cloud's stand-in provider page, played by a page of its own, and lands in the shell without a
// reload; registration with a stand-in captcha widget and the mailed code signs in; a password
// reset with its code ends in "Password updated" and the new password signs in; a restart opens
// straight into the shell. The program is restarted on the same folders between the parts (a
// page cannot be reloaded into a window), signed out through the bridge each time. Screenshots
// go to VANTLECOR_SCREENSHOTS when set. Run by ctest under a resource lock on the port.
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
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
  sleep,
  start,
  stop,
  tally,
  waitFor,
} from "./harness.mjs";

const program = programOrSkip();
const screenshots = process.env.VANTLECOR_SCREENSHOTS;
const captchaToken = "stand-in-captcha-token";

// The captcha provider's widget object, there before the page's scripts run: a button that
// solves the challenge.
function standInCaptcha(token) {
  window.turnstile = {
    render(container, options) {
      const button = document.createElement("button");
      button.type = "button";
      button.className = "stand-in-captcha";
      button.textContent = "I am human";
      button.onclick = () => options.callback(token);
      container.appendChild(button);
      return "stand-in";
    },
    remove() {},
  };
}

async function mailedCode(to, kind) {
  const mail = await (await fetch(`${cloudUrl}/__fake/mailbox?to=${encodeURIComponent(to)}`)).json();
  return mail.filter((m) => m.kind === kind).at(-1)?.code ?? null;
}

const root = mkdtempSync(join(tmpdir(), "vantlecor-account-"));
const opened = join(root, "opened");
const opener = join(root, "record-open");
writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`, { mode: 0o700 });
const browsed = join(root, "browsed");
const pageBrowser = join(root, "record-browse");
writeFileSync(pageBrowser, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${browsed}'\n`, { mode: 0o700 });
const env = { ...programEnv(root, cloudUrl), VANTLECOR_OPENER: opener };
const errors = [];

let cloud;
let app = null;
let browser;
let page = null;
let previousUrl = null;

/** The program's children that have ended but were never reaped. */
function unreapedChildren(pid) {
  const children = readdirSync(`/proc/${pid}/task`).flatMap((tid) => {
    try {
      return readFileSync(`/proc/${pid}/task/${tid}/children`, "utf8").split(" ").filter(Boolean);
    } catch {
      return []; // a thread that ended between the listing and the read has no children
    }
  });
  return children.filter((child) => {
    try {
      const stat = readFileSync(`/proc/${child}/stat`, "utf8");
      return stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z");
    } catch {
      return false; // reaped meanwhile
    }
  });
}

/** Starts the program on the run's folders and opens its main window's page. */
async function startProgram(extraEnv = {}) {
  app = start(program, [], { ...env, ...extraEnv });
  ({ page, url: previousUrl } = await openMainPage(browser, root, errors, {
    previous: previousUrl,
    viewport: { width: 1100, height: 860 },
    init: standInCaptcha,
    initArg: captchaToken,
  }));
}

/** Signs out through the bridge, so no stored session outlives the part, and stops the program. */
async function stopProgram(what, { signOut = true } = {}) {
  if (signOut) await page.evaluate(() => window.vantlecorHost.hostInvoke("cloud_sign_out")).catch(() => undefined);
  await page.context().close();
  page = null;
  const code = await stop(app);
  check(`${what}: the program stopped cleanly`, code === 0, `ended with ${code}\n${app.text.slice(-2000)}`);
  app = null;
}

const heading = () => page.locator("h1").first().textContent();
const accountError = () => page.locator(".account-error").textContent({ timeout: 10000 });
const inShell = () => page.waitForSelector(".app-shell", { timeout: 15000 }).then(
  () => true,
  () => false,
);

async function signIn(email, password) {
  await page.fill('label:has-text("Email") input', email);
  await page.fill('label:has-text("Password") input', password);
  await page.click('button[type="submit"]');
}

async function typeCode(code) {
  await page.locator('[aria-label="Digit 1"]').focus();
  await page.keyboard.type(code);
}

try {
  cloud = await startCloud();
  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });

  // 1. Password sign-in.
  await startProgram();
  await page.waitForSelector('[data-route="sign-in"]', { timeout: 15000 });
  check("a signed-out start shows the sign-in page", (await heading()) === "Welcome back");
  if (screenshots) await page.screenshot({ path: join(screenshots, "sign-in.png") });
  await signIn(seededLogin.email, "not-the-password");
  check("a wrong password shows the program's sentence", (await accountError()) === "Invalid email or password.");
  // Sign-in attempts are limited to one every 2 s.
  await sleep(2100);
  await signIn(seededLogin.email, seededLogin.password);
  check("the right password lands in the shell", await inShell());
  const record = await page.evaluate(() => window.vantlecorHost.hostInvoke("config_load"));
  check(
    "the vault folder exists",
    typeof record?.db_path === "string" && record.db_path.startsWith(root) && existsSync(dirname(record.db_path)),
    JSON.stringify(record?.db_path),
  );
  await stopProgram("password sign-in");

  // 2. Browser sign-in through the opener and the stand-in provider page.
  await startProgram();
  await page.waitForSelector('[data-route="sign-in"]', { timeout: 15000 });
  await page.evaluate(() => (window.__notReloaded = true));
  await page.click('button:text("Continue with Google")');
  const address = await waitFor("the opened address", () => existsSync(opened) && readFileSync(opened, "utf8").trim(), 10000);
  const query = new URL(address).search;
  check(
    "the opener got the provider's address with its query in order",
    address.startsWith(`${cloudUrl}/api/auth/google/redirect?`) &&
      /^\?returnScheme=vantlecor&termsAccepted=true&desktopCsrf=[^&]+&desktopPort=17380$/.test(query),
    address,
  );
  const browserPage = await (await browser.newContext()).newPage();
  await browserPage.goto(address);
  await browserPage.click(`button:text("Continue as ${seededLogin.email}")`);
  await browserPage.waitForLoadState("load");
  check("browser sign-in lands in the shell", await inShell());
  check("without a reload", (await page.evaluate(() => window.__notReloaded)) === true);
  await browserPage.context().close();
  await stopProgram("browser sign-in");

  // 3. Registration with the stand-in captcha, then the mailed code.
  const newcomer = { name: "Nia Newcomer", email: "nia@vantlecor.test", password: "nia-password" };
  await startProgram();
  await page.waitForSelector('[data-route="sign-in"]', { timeout: 15000 });
  await page.click('a:text("Create one")');
  await page.waitForSelector('[data-route="register"]', { timeout: 5000 });
  await page.fill('label:has-text("Name") input', newcomer.name);
  await page.fill('label:has-text("Email") input', newcomer.email);
  await page.fill('label:has-text("Password") input', newcomer.password);
  await page.check('input[type="checkbox"]');
  await page.click('button:text("Create account")');
  check(
    "registration without the captcha asks for it",
    (await page.locator(".account-field-error").textContent({ timeout: 5000 })) === "Please complete the verification.",
  );
  await page.click(".stand-in-captcha");
  await page.click('button:text("Create account")');
  await page.waitForSelector('[data-route="verify-email"]', { timeout: 10000 });
  const code = await mailedCode(newcomer.email, "verification");
  check("the verification code was mailed", /^\d{8}$/.test(code ?? ""), String(code));
  if (screenshots) await page.screenshot({ path: join(screenshots, "verify-email.png") });
  await typeCode(code);
  await page.click('button:text("Verify")');
  check("the verified account is signed in", await inShell());
  await stopProgram("registration");

  // 4. Password reset.
  const newPassword = "a-brand-new-password";
  await startProgram();
  await page.waitForSelector('[data-route="sign-in"]', { timeout: 15000 });
  await page.click('a:text("Forgot password?")');
  await page.fill('label:has-text("Email") input', seededLogin.email);
  await page.click('button:text("Send reset code")');
  await page.waitForSelector('h1:text("Check your email")', { timeout: 10000 });
  await typeCode(await mailedCode(seededLogin.email, "password-reset"));
  await page.fill('label:has-text("New password") input', newPassword);
  await page.click('button:text("Reset password")');
  await page.waitForSelector('h1:text("Password updated")', { timeout: 10000 }).then(
    () => check("the reset ends in Password updated", true),
    () => check("the reset ends in Password updated", false),
  );
  await page.click('button:text("Go to sign in")');
  await page.waitForSelector('[data-route="sign-in"]', { timeout: 5000 });
  await signIn(seededLogin.email, newPassword);
  check("the new password signs in", await inShell());
  await stopProgram("password reset", { signOut: false });

  // 5. A restart with the stored session opens straight into the shell; VANTLECOR_BROWSER gets
  // the main window's launcher page, and is reaped once it ends.
  await startProgram({ VANTLECOR_BROWSER: pageBrowser });
  check("a restart opens straight into the shell", await inShell());
  const handed = await waitFor("the page browser", () => existsSync(browsed) && readFileSync(browsed, "utf8"), 10000);
  check(
    "VANTLECOR_BROWSER got the main window's launcher page",
    handed === `${join(root, "run", "ai.vantlecor.desktop", "window-main.html")}\n`,
    handed,
  );
  const reaped = await waitFor("the page browser reaped", () => unreapedChildren(app.child.pid).length === 0, 5000).then(
    () => true,
    () => false,
  );
  check("the ended page browser leaves no unreaped child", reaped, unreapedChildren(app.child.pid).join(" "));
  check("no console errors in the main window", errors.length === 0, errors.join("\n"));
  check("the program never printed a password", ![seededLogin.password, newPassword, newcomer.password].some((p) => app.text.includes(p)));
  await stopProgram("restart");
} catch (error) {
  check("account run", false, `${String(error?.stack ?? error)}\n${app?.out.slice(-1500) ?? ""}`);
  if (screenshots) await page?.screenshot({ path: join(screenshots, "account-failure.png") }).catch(() => undefined);
  // The session lives in the session bus's keyring, which the other runs share.
  await page?.evaluate(() => window.vantlecorHost.hostInvoke("cloud_sign_out")).catch(() => undefined);
} finally {
  await browser?.close().catch(() => undefined);
  if (app) await stop(app);
  if (cloud) await stop(cloud);
  if (tally.failed > 0) console.log(`--- fake cloud ---\n${cloud?.text ?? ""}`);
  rmSync(root, { recursive: true, force: true });
}

console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(tally.failed === 0 ? 0 : 1);
