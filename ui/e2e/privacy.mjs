// Runs the real program, signed in from a stored session, on a vault a small program seeded
// before the start, with fixture desktop entries in its XDG folders, and drives Settings →
// Privacy: the applications offered (the password manager locked under "Always protected"), an
// exclusion that reaches the saved settings, the Activity sub-tab's rows and their removal, and
// the delete-data tool from review to result. The fake cloud (port 5000) issues the session.
// Run by ctest under a resource lock on the port.
import { chmodSync, mkdirSync, mkdtempSync, symlinkSync, writeFileSync } from "node:fs";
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
  startCloud,
  waitFor,
} from "./harness.mjs";

const program = programOrSkip();
const seeder = process.env.VANTLECOR_PRIVACY_SEED;
const screenshots = process.env.VANTLECOR_SCREENSHOTS;

/** Desktop entries in a user folder and a system folder, with their programs on PATH. */
function fixtureApps(root) {
  const bin = join(root, "bin");
  mkdirSync(bin, { recursive: true });
  for (const name of ["gedit", "firefox-esr", "bitwarden"]) {
    writeFileSync(join(bin, name), "#!/bin/sh\n");
    chmodSync(join(bin, name), 0o755);
  }
  symlinkSync(join(bin, "firefox-esr"), join(bin, "firefox"));
  const entry = (dir, file, body) => {
    mkdirSync(join(dir, "applications"), { recursive: true });
    writeFileSync(join(dir, "applications", file), `[Desktop Entry]\n${body}`);
  };
  const user = join(root, "data");
  const system = join(root, "sysdata");
  entry(system, "org.gnome.gedit.desktop", "Type=Application\nName=Text Editor\nExec=gedit %U\n");
  entry(system, "firefox.desktop", "Type=Application\nName=Firefox Web Browser\nExec=firefox %u\n");
  entry(system, "bitwarden.desktop", "Type=Application\nName=Bitwarden\nExec=bitwarden %U\n");
  entry(system, "hidden.desktop", "Type=Application\nName=Hidden Tool\nExec=gedit\n");
  entry(user, "hidden.desktop", "Type=Application\nHidden=true\n");
  return { PATH: `${bin}:/usr/bin:/bin`, XDG_DATA_DIRS: system };
}

const root = mkdtempSync(join(tmpdir(), "vantlecor-privacy-"));
const env = {
  ...programEnv(root, cloudUrl),
  ...fixtureApps(root),
  VANTLECOR_CREDENTIAL_STORE: "file",
};
const errors = [];
const run = {};
let cloud;
try {
  if (!seeder) throw new Error("VANTLECOR_PRIVACY_SEED is not set");
  cloud = await startCloud();

  // The session the cloud issued, stored with the seeded vault before the program starts.
  const { output: seeded } = await seedSession(seeder, env);
  check("the vault is seeded before the start", seeded.startsWith("seeded "), seeded);

  const invoke = await openMainWindow(run, program, env, root, errors);
  const { page } = run;
  check("the stored session opens the shell", true);

  await page.click(".app-settings-link");
  await page.click('[data-testid="settings-tab-privacy"]');
  await page.waitForSelector(".privacy-app-row", { timeout: 10000 });

  // Applications: the fixture's, by the real file their Exec line starts; the password manager locked.
  const rowText = async (selector) => (await page.locator(selector).allTextContents()).join(" | ");
  const open = await rowText(".privacy-app-row:not(.is-forced)");
  check(
    "the tab lists the fixture applications",
    open.includes("Text Editorgedit") && open.includes("Firefox Web Browserfirefox-esr") && !open.includes("Hidden Tool"),
    open,
  );
  const forced = await rowText(".privacy-forced .privacy-app-row");
  check(
    "the password manager is locked under Always protected",
    (await page.locator(".privacy-forced h4").textContent()) === "Always protected" &&
      forced.includes("Bitwarden") &&
      forced.includes("🔒 Protected") &&
      (await page.locator('.privacy-forced input[role="switch"]').count()) === 0,
    forced,
  );

  if (screenshots) await page.screenshot({ path: join(screenshots, "privacy-apps.png") });

  await page.getByRole("switch", { name: "Exclude Text Editor" }).check();
  const saved = await waitFor(
    "the saved exclusion",
    async () => ((await invoke("config_load")).privacy_controls?.excluded_apps ?? []).includes("gedit"),
    10000,
  ).catch(() => false);
  check("excluding an application shows in config_load", saved);

  // Activity: the seeded rows, newest first; one deleted for good.
  await page.click('[data-testid="privacy-subtab-activity"]');
  await page.waitForSelector(".privacy-activity-row", { timeout: 10000 });
  const apps = await page.locator(".privacy-activity-app").allTextContents();
  check("the Activity sub-tab shows the seeded rows", apps.join(",") === "firefox,gedit,thunderbird,firefox", apps.join(","));
  const newest = page.locator(".privacy-activity-row").first();
  const newestId = Number(await newest.getAttribute("data-id"));
  await newest.locator(".privacy-delete-entry").click();
  await newest.locator(".privacy-delete-entry").click();
  await waitFor("the row to go", async () => (await page.locator(`.privacy-activity-row[data-id="${newestId}"]`).count()) === 0, 10000);
  const stored = await invoke("get_screen_activity", { limit: 50, offset: 0, since: null });
  check(
    '"Delete this entry" removes the row for good',
    Array.isArray(stored) && stored.length === 3 && !stored.some((r) => r.id === newestId),
    JSON.stringify(stored),
  );

  // Delete data: every class over the last hour.
  for (const name of ["Screen images", "Meeting transcripts", "Synced messages", "Indexed documents"]) {
    await page.locator(".privacy-category", { hasText: name }).locator("input").check();
  }
  await page.click('button:text("Review deletion")');
  await page.waitForSelector(".privacy-question", { timeout: 10000 });
  const breakdown = await page.locator(".privacy-breakdown li").allTextContents();
  check(
    "the review shows the counts per category",
    breakdown.join("|") ===
      "2 — Screen text|2 — Screen images|5 — Activity & app usage|1 — Meeting transcripts|2 — Synced messages|1 — Indexed documents",
    breakdown.join("|"),
  );
  check(
    "the review asks about the total",
    (await page.locator(".privacy-question").textContent()) === "Permanently delete 13 items from last hour?",
  );
  const deleteButton = page.locator('button:text("Delete permanently")');
  check("the delete waits for the typed confirmation", await deleteButton.isDisabled());
  await page.fill('input[placeholder="DELETE"]', "DELETE");
  check("typing DELETE enables the delete", await deleteButton.isEnabled());
  await deleteButton.click();
  await page.waitForSelector(".privacy-result", { timeout: 15000 });
  check("the result line gives the total", (await page.locator(".privacy-result").textContent()) === "Deleted 13 items.");
  await page.click('button:text("Review deletion")');
  await page.waitForSelector(".privacy-nothing", { timeout: 10000 });
  check(
    "a second review finds nothing",
    (await page.locator(".privacy-nothing").textContent()) === "Nothing matches that selection for Last hour.",
  );
  if (screenshots) await page.screenshot({ path: join(screenshots, "privacy.png"), fullPage: true });

  await closeMainWindow(run, errors);
} catch (error) {
  await reportRunFailure(run, "privacy run", error, screenshots && join(screenshots, "privacy-failure.png"));
} finally {
  await finishRun({ browser: run.browser, processes: [run.app, cloud], root });
}
