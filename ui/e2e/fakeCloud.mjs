// Runs the real program against the fake cloud started as a process on port 5000 (the only
// loopback port the cloud allowlist admits besides the UI development server's): with
// VANTLECOR_API_BASE_URL the probe answers true, a password sign-in through the main page's
// bridge mounts the vault, and no settings file holds the override; an address
// outside the allowlist is ignored with a warning. Run by ctest with VANTLECOR_DESKTOP_EXE
// naming the built program, under a resource lock on the port.
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import {
  browserPath,
  check,
  cloudUrl,
  fakeCloudServer,
  launcherUrl,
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
const account = seededLogin;

/** Every regular file under `dir` whose bytes contain `needle`. */
function filesHolding(dir, needle) {
  const found = [];
  const walk = (d) => {
    for (const name of readdirSync(d)) {
      const path = join(d, name);
      const info = statSync(path, { throwIfNoEntry: false });
      if (!info) continue;
      if (info.isDirectory()) walk(path);
      else if (info.isFile() && readFileSync(path).includes(needle)) found.push(path);
    }
  };
  walk(dir);
  return found;
}

const roots = [];
const newRoot = () => {
  const root = mkdtempSync(join(tmpdir(), "vantlecor-fake-cloud-"));
  roots.push(root);
  return root;
};

let cloud;
let app;
let browser;
try {
  cloud = await startCloud();
  const second = start("node", [fakeCloudServer, "--port", "5000"], { PATH: process.env.PATH ?? "/usr/bin:/bin" });
  const secondCode = await Promise.race([second.exited, sleep(10000).then(() => "timeout")]);
  check("a second fake cloud exits naming the port taken", secondCode === 1 && second.text.includes("port 5000"), second.text);

  // 1. Pointed at the fake cloud.
  const root = newRoot();
  app = start(program, [], programEnv(root, cloudUrl));
  const url = await waitFor("the main window's launcher page", () => launcherUrl(join(root, "run"), "main"), 15000);
  check("the override is taken", app.text.includes("cloud address overridden for this run"), app.text.slice(-2000));
  check("the page address names the cloud", new URL(url).searchParams.get("cloud") === cloudUrl, url);

  browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  const page = await (await browser.newContext()).newPage();
  await page.goto(url);
  await page.waitForSelector('[data-testid="window-root-main"]', { state: "attached", timeout: 10000 });
  const invoke = (cmd, args = {}) =>
    page.evaluate(([c, a]) => window.vantlecorHost.hostInvoke(c, a), [cmd, args]).catch((e) => `error: ${e.message}`);

  check("cloud_probe answers true", (await invoke("cloud_probe")) === true);
  const before = await invoke("config_load");
  check("no vault before the sign-in", typeof before === "object" && !before.db_path, JSON.stringify(before).slice(0, 200));
  const signedIn = await invoke("cloud_sign_in", { apiBaseUrl: cloudUrl, ...account });
  check("password sign-in through the bridge", signedIn?.signed_in === true, JSON.stringify(signedIn));
  const after = await invoke("config_load");
  check("the sign-in mounted the vault", typeof after?.db_path === "string" && after.db_path !== "", JSON.stringify(after).slice(0, 200));
  // The settings record (kept encrypted) still names the built-in address after a save.
  const saved = await invoke("config_update", { patch: { cloud_inference: { enabled: false } } });
  check(
    "the saved settings keep the built-in cloud address",
    saved?.cloud_inference?.api_base_url === "https://api.vantlecor.app" && saved.cloud_inference.enabled === false,
    JSON.stringify(saved?.cloud_inference),
  );
  const identity = await invoke("daemon_identity");
  check(
    "daemon_identity follows the saved cloud flag",
    identity?.clientVersion === "1.9.6" && identity.cloudInferenceEnabled === false,
    JSON.stringify(identity),
  );
  const requests = await (await fetch(`${cloudUrl}/__fake/requests`)).json();
  check(
    "the sign-in reached the fake cloud",
    requests.some((r) => r.method === "POST" && r.path === "/api/auth/login"),
    JSON.stringify(requests),
  );
  check("the program never printed the password", !app.text.includes(account.password));
  // The session lives in the session bus's keyring, which the other browser runs share.
  check("signed out at the end", (await invoke("cloud_sign_out")) === null);
  await browser.close();
  browser = undefined;
  check("the program stopped cleanly", (await stop(app)) === 0, app.text.slice(-2000));
  app = undefined;
  // The log names the override it took; no settings file (nor any other file kept) may.
  const holding = filesHolding(root, "localhost:5000").filter(
    (p) => !p.startsWith(join(root, "run")) && !p.includes("/logs/"),
  );
  check("no settings file holds the override", holding.length === 0, holding.join(", "));

  // 2. An address outside the allowlist is ignored with a warning.
  const other = newRoot();
  app = start(program, [], programEnv(other, "http://192.0.2.1:5000"));
  await waitFor("the main window's launcher page", () => launcherUrl(join(other, "run"), "main"), 15000);
  check(
    "an address outside the allowlist is ignored with a warning",
    app.text.includes("cloud address override is not in the allowlist — ignored"),
    app.text.slice(-2000),
  );
  check("its pages name no cloud", new URL(launcherUrl(join(other, "run"), "main")).searchParams.get("cloud") === null);
  check("the second program stopped cleanly", (await stop(app)) === 0);
  app = undefined;

  // 3. With --state-file, the fake cloud keeps its signing key, accounts and sessions across a
  // restart (the demo's runs), in a private file.
  const stateFile = join(newRoot(), "fake-cloud.json");
  const stateCloud = async () => {
    const seed = ["--email", "keep@example.test", "--password", "first-password"];
    const args = [fakeCloudServer, "--port", "0", "--state-file", stateFile, ...seed];
    const handle = start("node", args, { PATH: process.env.PATH ?? "/usr/bin:/bin" });
    const url = await waitFor("a fake cloud with a state file", () => /listening on (\S+)/.exec(handle.text)?.[1], 10000);
    return { handle, url };
  };
  const post = (url, path, body, headers = {}) => fetch(`${url}${path}`, { method: "POST", headers, body: JSON.stringify(body) });
  const login = (url, password) => post(url, "/api/auth/login", { email: "keep@example.test", password });
  const earlier = await stateCloud();
  const first = await (await login(earlier.url, "first-password")).json();
  await post(earlier.url, "/api/auth/forgot-password", { email: "keep@example.test" });
  const [mail] = await (await fetch(`${earlier.url}/__fake/mailbox`)).json();
  await post(earlier.url, "/api/auth/reset-password", { email: "keep@example.test", code: mail.code, newPassword: "second-password" });
  const kept = await (await login(earlier.url, "second-password")).json();
  check("the first state cloud stopped cleanly", (await stop(earlier.handle)) === 0);
  check("the state file is private", (statSync(stateFile).mode & 0o777) === 0o600);
  const later = await stateCloud();
  try {
    const me = await (await fetch(`${later.url}/api/auth/me`, { headers: { Authorization: `Bearer ${kept.token}` } })).json();
    check(
      "a session outlives the restart, with the same account",
      me.email === "keep@example.test" && me.id === first.user.id,
      JSON.stringify(me),
    );
    check("the reset password outlives it", (await login(later.url, "second-password")).status === 200);
    check("the old password stays refused", (await login(later.url, "first-password")).status === 401);
    const refreshed = async (token) => (await post(later.url, "/api/auth/refresh", { refreshToken: token })).status;
    check("a kept refresh token works", (await refreshed(kept.refreshToken)) === 200);
    check("one the reset revoked stays revoked", (await refreshed(first.refreshToken)) === 401);
  } finally {
    await stop(later.handle);
  }
} catch (error) {
  check("fake cloud run", false, String(error?.stack ?? error));
} finally {
  await browser?.close().catch(() => undefined);
  if (app) await stop(app);
  if (cloud) await stop(cloud);
  if (tally.failed > 0) console.log(`--- program output ---\n${app?.text ?? ""}\n--- fake cloud ---\n${cloud?.text ?? ""}`);
  for (const root of roots) rmSync(root, { recursive: true, force: true });
}
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(tally.failed === 0 ? 0 : 1);
