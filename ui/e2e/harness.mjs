// What the browser runs of the real program share: the pass/fail tally, waiting, starting and
// stopping a process, the program's environment, its development console's shell requests, and
// the page address a window's launcher page forwards to.
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const tally = { passed: 0, failed: 0 };

export const browserPath = "/usr/bin/chromium";
/** The fake cloud's server, its address (port 5000) and its seeded account. */
export const fakeCloudServer = join(dirname(fileURLToPath(import.meta.url)), "..", "..", "tests", "support", "fake-cloud", "server.mjs");
export const cloudUrl = "http://localhost:5000";
export const seededLogin = { email: "demo@vantlecor.test", password: "demo-password" };

/** The program named by VANTLECOR_DESKTOP_EXE; without it or the browser the run is skipped (77). */
export function programOrSkip() {
  const program = process.env.VANTLECOR_DESKTOP_EXE;
  if (!program || !existsSync(browserPath)) {
    console.log(`skipped: ${program ? browserPath : "VANTLECOR_DESKTOP_EXE"} missing`);
    process.exit(77);
  }
  return program;
}

export function check(what, ok, detail = "") {
  if (ok) tally.passed++;
  else tally.failed++;
  console.log(`${ok ? "ok  " : "FAIL"} ${what}${ok || !detail ? "" : `: ${detail}`}`);
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export async function waitFor(what, probe, timeoutMs) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

/** The page address (with its token) that the program's launcher page for `label` forwards to. */
export function launcherUrl(runtime, label) {
  const file = join(runtime, "ai.vantlecor.desktop", `window-${label}.html`);
  if (!existsSync(file)) return null;
  const match = /url=([^"]+)"/.exec(readFileSync(file, "utf8"));
  return match ? match[1] : null;
}

// Children still running when this test program ends, however it ends, are killed with it: a
// program left behind would keep port 5000 (and whatever else it holds) from the next test.
const running = new Set();
process.on("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});
for (const signal of ["SIGTERM", "SIGINT"]) process.on(signal, () => process.exit(128 + (signal === "SIGTERM" ? 15 : 2)));

/** Starts a child whose output is collected (`text`, and its standard output alone in `out`). */
export function start(command, args, env) {
  const child = spawn(command, args, { env, stdio: ["pipe", "pipe", "pipe"] });
  running.add(child);
  child.on("exit", () => running.delete(child));
  const handle = { child, text: "", out: "" };
  child.stdout.on("data", (d) => {
    handle.text += d.toString();
    handle.out += d.toString();
  });
  child.stderr.on("data", (d) => (handle.text += d.toString()));
  handle.exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));
  return handle;
}

export async function stop(handle) {
  handle.child.kill("SIGTERM");
  const code = await Promise.race([handle.exited, sleep(10000).then(() => "timeout")]);
  if (code === "timeout") handle.child.kill("SIGKILL");
  return code;
}

/**
 * The program's environment for a run in `root`: its own folders, the development console, and
 * the cloud address `override` when given.
 */
export function programEnv(root, override) {
  const runtime = join(root, "run");
  mkdirSync(runtime, { recursive: true, mode: 0o700 });
  return {
    PATH: "/usr/bin:/bin",
    HOME: root,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(root, "data"),
    XDG_CONFIG_HOME: join(root, "config"),
    DBUS_SESSION_BUS_ADDRESS: process.env.DBUS_SESSION_BUS_ADDRESS ?? "",
    VANTLECOR_DEV_COMMANDS: "1",
    VANTLECOR_LOG: "info",
    NO_COLOR: "1",
    ...(override === undefined ? {} : { VANTLECOR_API_BASE_URL: override }),
  };
}

let shellRequests = 0;

/** One development-console request line to a program started by `start`; its answer line, parsed. */
async function consoleRequest(handle, request, what) {
  // The console's answer carries the request's "id", which a tray-menu request uses for the item.
  const id = typeof request.id === "string" ? request.id : `e2e-shell-${++shellRequests}`;
  const before = handle.out.length;
  handle.child.stdin.write(`${JSON.stringify({ id, ...request })}\n`);
  const line = await waitFor(
    what,
    () => handle.out.slice(before).split("\n").find((l) => l.startsWith("{") && answerId(l) === id),
    10000,
  );
  return JSON.parse(line);
}

// The "id" of a console answer line (its keys come sorted, so "error" stands before it).
function answerId(line) {
  try {
    return JSON.parse(line).id;
  } catch {
    return undefined;
  }
}

/** Asks a program started by `start` about its shell (windows, tray, notifications), or acts on it. */
export async function shellRequest(handle, request) {
  return consoleRequest(handle, request, `the shell's answer to ${request.shell}`);
}

/** Calls a command of the program started by `start` as a window would: {"ok": …} or {"error": …}. */
export async function commandRequest(handle, cmd, args = {}) {
  return consoleRequest(handle, { cmd, args }, `the answer to ${cmd}`);
}

/**
 * How long a run waits for port 5000 while a test run of another checkout on this machine holds
 * it (ctest's resource lock keeps the runs of one suite apart).
 */
export const cloudPortWaitSeconds = 240;

/** Starts the fake cloud on port 5000 as a process; throws (with the process stopped) when it does not listen. */
export async function startCloud() {
  const cloud = start("node", [fakeCloudServer, "--port", "5000", "--wait-for-port", String(cloudPortWaitSeconds)], {
    PATH: process.env.PATH ?? "/usr/bin:/bin",
  });
  const listening = () => cloud.text.includes("listening on");
  await waitFor("the fake cloud", () => listening() || cloud.child.exitCode !== null, cloudPortWaitSeconds * 1000 + 10000).catch(
    () => undefined,
  );
  if (!listening()) {
    await stop(cloud);
    throw new Error(`the fake cloud did not start: ${cloud.text.trim()}`);
  }
  return cloud;
}

/**
 * Opens the main window's page of a program run in `root`: the launcher page other than the
 * `previous` run's, in a browser context of its own (`viewport`; `init` runs in the page before
 * its scripts, with `initArg`). Console errors and page errors go to `errors`.
 */
export async function openMainPage(browser, root, errors, { previous = null, viewport, init, initArg } = {}) {
  const url = await waitFor(
    "the main window's launcher page",
    () => {
      const found = launcherUrl(join(root, "run"), "main");
      return found !== previous && found;
    },
    15000,
  );
  const context = await browser.newContext(viewport ? { viewport } : {});
  if (init) await context.addInitScript(init, initArg);
  const page = await context.newPage();
  page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('[data-testid="window-root-main"]', { state: "attached", timeout: 10000 });
  return { page, url };
}

/** Closes what a run left open (a browser, processes), removes its folder, reports the tally and exits. */
export async function finishRun({ browser, processes, root }) {
  await browser?.close().catch(() => undefined);
  for (const handle of processes) if (handle) await stop(handle);
  rmSync(root, { recursive: true, force: true });
  console.log(`${tally.passed} passed, ${tally.failed} failed`);
  process.exit(tally.failed === 0 ? 0 : 1);
}

/**
 * Signs the seeded user in at the fake cloud and runs `seeder` with that session (and `mode`, a
 * word or a list of words, when given) before the program starts; answers the seeder's arguments
 * and its output.
 */
export async function seedSession(seeder, env, mode) {
  const login = await fetch(`${cloudUrl}/api/auth/login`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(seededLogin),
  }).then((r) => r.json());
  const seedArgs = [seededLogin.email, login.token, login.refreshToken];
  const output = execFileSync(seeder, mode ? [...seedArgs, ...[mode].flat()] : seedArgs, { env }).toString();
  return { seedArgs, output };
}

/**
 * Starts the program and opens its main window's page in headless Chromium, once the shell
 * shows. The handles go into `run` as they are made (`app`, `browser`, `page`) so a failure
 * half-way still lets finishRun close them; console errors are added to `errors`. Answers a
 * function that invokes a command from the page.
 */
export async function openMainWindow(run, program, env, root, errors) {
  run.app = start(program, [], env);
  run.browser = await chromium.launch({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  const url = await waitFor("the main window's launcher page", () => launcherUrl(join(root, "run"), "main"), 15000);
  run.page = await (await run.browser.newContext({ viewport: { width: 1280, height: 900 } })).newPage();
  run.page.on("console", (m) => m.type() === "error" && errors.push(m.text()));
  run.page.on("pageerror", (e) => errors.push(String(e)));
  await run.page.goto(url);
  await run.page.waitForSelector(".app-shell", { timeout: 15000 });
  return (cmd, args) =>
    run.page
      .evaluate(([c, a]) => window.vantlecorHost.hostInvoke(c, a), [cmd, args ?? {}])
      .catch((e) => ({ error: e.message }));
}

/** The end of a run opened by openMainWindow: no console errors, then a clean stop of the program. */
export async function closeMainWindow(run, errors) {
  check("no console errors in the main window", errors.length === 0, errors.join("\n"));
  await run.browser.close();
  run.browser = null;
  check("the program stopped cleanly", (await stop(run.app)) === 0, run.app.text.slice(-2000));
  run.app = null;
}

/** A run that threw: the failure with the program's last output, and a picture of the page when asked. */
export async function reportRunFailure(run, what, error, screenshotPath) {
  check(what, false, `${String(error?.stack ?? error)}\n${run.app?.text.slice(-3000) ?? ""}`);
  if (screenshotPath) await run.page?.screenshot({ path: screenshotPath }).catch(() => undefined);
}
