// The desktop shell against the headless shell with headless Chromium, in one run each, on an
// Xvfb display of its own: the time from the program's start until the main page first shows
// something (its root holds an element), and the resident memory of the program with its web
// view processes (or with Chromium's processes) two seconds later, signed out.
//   node bench/desktop_shell_bench.mjs <build folder>
import { createRequire } from "node:module";
import { mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { browserPath, launcherUrl, programEnv, sleep, start, stop, waitFor } from "../ui/e2e/harness.mjs";

const here = dirname(fileURLToPath(import.meta.url));
const { chromium } = createRequire(join(here, "..", "ui", "package.json"))("playwright-core");
const build = process.argv[2] ?? join(here, "..", "build");
const program = join(build, "bin", "vantlecor_desktop");

/** Resident kilobytes of `pid` and every process below it. */
function treeRssKb(pid) {
  const parents = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) for (const [child, parent] of parents) if (parent === tree[i]) tree.push(child);
  let total = 0;
  for (const p of tree) {
    try {
      total += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${p}/status`, "utf8"))?.[1] ?? 0);
    } catch {
      // ended meanwhile
    }
  }
  return { kb: total, processes: tree.length };
}

const xvfb = start("Xvfb", ["-displayfd", "1", "-screen", "0", "1600x1200x24", "-nolisten", "tcp"], { PATH: "/usr/bin:/bin" });
const display = `:${(await waitFor("Xvfb", () => xvfb.out.trim(), 10000)).trim()}`;
const results = {};

// The desktop shell: the program paints its own window.
{
  const root = mkdtempSync(join(tmpdir(), "vantlecor-bench-desktop-"));
  const env = { ...programEnv(root), DISPLAY: display, VANTLECOR_CREDENTIAL_STORE: "file" };
  delete env.VANTLECOR_DEV_COMMANDS;
  const started = performance.now();
  const app = start(program, [], env);
  await waitFor("the main window's paint", () => /window painted window="main"/.test(app.text), 60000);
  const ms = performance.now() - started;
  await sleep(2000);
  results.desktop = { firstPaintMs: Math.round(ms), ...treeRssKb(app.child.pid) };
  await stop(app);
  rmSync(root, { recursive: true, force: true });
}

// The headless shell, its main page in headless Chromium.
{
  const root = mkdtempSync(join(tmpdir(), "vantlecor-bench-headless-"));
  const env = { ...programEnv(root), VANTLECOR_HEADLESS: "1", VANTLECOR_CREDENTIAL_STORE: "file" };
  delete env.VANTLECOR_DEV_COMMANDS;
  const server = await chromium.launchServer({ executablePath: browserPath, headless: true, args: ["--no-sandbox", "--disable-gpu"] });
  const browser = await chromium.connect(server.wsEndpoint());
  const page = await (await browser.newContext()).newPage();
  const started = performance.now();
  const app = start(program, [], env);
  const url = await waitFor("the main window's launcher page", () => launcherUrl(join(root, "run"), "main"), 15000);
  await page.goto(url);
  await page.waitForFunction(() => (document.getElementById("root")?.childElementCount ?? 0) > 0, null, { timeout: 30000 });
  const ms = performance.now() - started;
  await sleep(2000);
  const program_ = treeRssKb(app.child.pid);
  const chrome = treeRssKb(server.process().pid);
  results.headlessChromium = { firstPaintMs: Math.round(ms), kb: program_.kb + chrome.kb, processes: program_.processes + chrome.processes };
  await browser.close();
  await server.close();
  await stop(app);
  rmSync(root, { recursive: true, force: true });
}

await stop(xvfb);
const ratio = (a, b) => (a / b).toFixed(2);
console.log(JSON.stringify(results, null, 2));
console.log(`first paint: desktop ${results.desktop.firstPaintMs} ms, headless + Chromium ${results.headlessChromium.firstPaintMs} ms (${ratio(results.desktop.firstPaintMs, results.headlessChromium.firstPaintMs)}x)`);
console.log(`resident memory: desktop ${Math.round(results.desktop.kb / 1024)} MiB in ${results.desktop.processes} processes, headless + Chromium ${Math.round(results.headlessChromium.kb / 1024)} MiB in ${results.headlessChromium.processes} (${ratio(results.desktop.kb, results.headlessChromium.kb)}x)`);
process.exit(0);
