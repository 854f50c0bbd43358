// What the browser runs of the real program share: the pass/fail tally, waiting, and the page
// address a window's launcher page forwards to.
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";

export const tally = { passed: 0, failed: 0 };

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
