// Opens every window of the real program in headless Chromium: each page must mount its root
// without console errors, answer a command through its own bridge, and receive an event sent
// from another window. Run by ctest with VANTLECOR_DESKTOP_EXE naming the built program.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { chromium } from "playwright-core";
import { check, launcherUrl, programEnv, sleep, tally, waitFor } from "./harness.mjs";

const browserPath = "/usr/bin/chromium";
const program = process.env.VANTLECOR_DESKTOP_EXE;
// Each window and the class its page puts on the body.
const bodyClasses = {
  main: "",
  "suggestion-toast": "is-toast-window",
  "recording-toast": "is-recording-toast-window",
  "dictate-hud": "is-dictate-hud-window",
  "compose-caret": "is-caret-dot-window",
  "launcher-dock": "is-launcher-dock-window",
  "sidekick-panel": "is-panel-window",
  "onboarding-coach": "is-onboarding-coach-window",
  "meeting-hud": "is-meeting-hud-window",
};
const labels = Object.keys(bodyClasses);
// Windows whose pages may not use events at all.
const withoutEvents = new Set(["compose-caret"]);

if (!program || !existsSync(browserPath)) {
  console.log(`skipped: ${program ? browserPath : "VANTLECOR_DESKTOP_EXE"} missing`);
  process.exit(77);
}

const root = mkdtempSync(join(tmpdir(), "vantlecor-ui-windows-"));
const runtime = join(root, "run");
const output = [];
const child = spawn(program, [], {
  env: { ...programEnv(root), VANTLECOR_DEV_WINDOWS: "meeting-hud" },
  // With development commands on, the program reads commands on its standard input and stops
  // when it ends: keep it open.
  stdio: ["pipe", "pipe", "pipe"],
});
let consoleText = "";
child.stdout.on("data", (d) => {
  output.push(d);
  consoleText += d.toString();
});

// Asks the program's development console about its shell (windows, tray, notifications).
let shellRequests = 0;
async function shellState() {
  const id = `e2e-shell-${++shellRequests}`;
  child.stdin.write(`${JSON.stringify({ id, shell: "state" })}\n`);
  const line = await waitFor(
    "the shell's state",
    () => consoleText.split("\n").find((l) => l.startsWith(`{"id":"${id}"`)),
    10000,
  );
  return JSON.parse(line).ok;
}
child.stderr.on("data", (d) => output.push(d));
const exited = new Promise((resolve) => child.on("exit", (code, signal) => resolve(code ?? signal)));

let browser;
try {
  const urls = {};
  await waitFor("the main window's launcher page", () => launcherUrl(runtime, "main"), 15000);
  // The auxiliary windows are created right after the main one.
  await waitFor(
    "every window's launcher page",
    () => labels.every((label) => (urls[label] = launcherUrl(runtime, label))),
    10000,
  ).catch(() => undefined);
  for (const label of labels) check(`${label}: launcher page written`, Boolean(urls[label]));

  browser = await chromium.launch({
    executablePath: browserPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });

  const pages = {};
  const errors = {};
  for (const label of labels.filter((l) => urls[l])) {
    // Each window gets a browser context of its own, as each native window has its own web
    // view: one context allows only six connections per host, and every window keeps one
    // open for its event stream.
    const page = await (await browser.newContext()).newPage();
    errors[label] = [];
    page.on("console", (m) => m.type() === "error" && errors[label].push(m.text()));
    page.on("pageerror", (e) => errors[label].push(String(e)));
    await page.goto(urls[label]);
    const mounted = await page
      .waitForSelector(`[data-testid="window-root-${label}"]`, { state: "attached", timeout: 10000 })
      .then(() => true, () => false);
    check(`${label}: root mounted`, mounted);
    const state = await page.evaluate(() => ({
      href: location.href,
      bodyClass: document.body.className,
      label: window.vantlecorHost.windowLabel(),
    }));
    check(`${label}: token taken out of the address`, !state.href.includes("token"), state.href);
    check(`${label}: knows its label`, state.label === label, state.label);
    check(`${label}: body class`, state.bodyClass === bodyClasses[label], state.bodyClass);
    const version = await page.evaluate(() => window.vantlecorHost.hostInvoke("update_current_version")).catch(String);
    check(`${label}: command round trip`, version === "1.9.6", JSON.stringify(version));
    pages[label] = page;
  }

  // Every window that may listen subscribes; the main window sends one event to all.
  for (const [label, page] of Object.entries(pages)) {
    const listened = await page
      .evaluate(async () => {
        window.e2eEvents = [];
        await window.vantlecorHost.hostListen("e2e:ping", (payload) => window.e2eEvents.push(payload));
        return "ok";
      })
      .catch((e) => String(e.message ?? e));
    if (withoutEvents.has(label)) {
      check(`${label}: events refused`, listened.includes("Command plugin:event|listen not allowed by ACL"), listened);
    } else {
      check(`${label}: subscribed`, listened === "ok", listened);
    }
  }
  if (pages.main) {
    await pages.main.evaluate(() => window.vantlecorHost.hostEmit("e2e:ping", { from: "main", n: 1 }));
    for (const [label, page] of Object.entries(pages)) {
      if (withoutEvents.has(label)) continue;
      const got = await page
        .waitForFunction(() => window.e2eEvents.length > 0, undefined, { timeout: 5000 })
        .then(() => page.evaluate(() => window.e2eEvents))
        .catch(() => []);
      check(`${label}: event delivered`, JSON.stringify(got) === '[{"from":"main","n":1}]', JSON.stringify(got));
    }
  }
  // The main page's own ready call shows and focuses its window (created hidden).
  if (pages.main) {
    const shown = await waitFor(
      "the main window shown",
      async () => {
        const main = (await shellState()).windows.find((w) => w.label === "main");
        return main?.visible && main?.focused ? main : undefined;
      },
      10000,
    ).catch(() => undefined);
    check("main: shown and focused after its first render", Boolean(shown));
  }
  for (const label of Object.keys(pages)) {
    check(`${label}: no console errors`, errors[label].length === 0, errors[label].join(" | "));
  }
} catch (error) {
  check("browser run", false, String(error?.stack ?? error));
} finally {
  await browser?.close().catch(() => undefined);
  child.kill("SIGTERM");
  const code = await Promise.race([exited, sleep(10000).then(() => "timeout")]);
  if (code === "timeout") child.kill("SIGKILL");
  check("program stopped cleanly", code === 0, String(code));
  if (tally.failed > 0) console.log(Buffer.concat(output).toString().slice(-4000));
  rmSync(root, { recursive: true, force: true });
}
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(tally.failed === 0 ? 0 : 1);
