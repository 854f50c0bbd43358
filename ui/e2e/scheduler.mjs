// Runs the real program's scheduler across kills: a reminder that came due while the program
// was killed runs once after the restart (one "done" run, one request to the delivery relay,
// one "suggestion:show" on the suggestion-toast window's event stream), a further restart adds
// nothing, a kill while the relay holds the delivery sends no second one, and a run a killed
// program left "running" is closed as failed. The schedule commands then create a reminder due
// in an hour, run it now (one "done" run, one delivery), refuse to run it paused and delete it
// with its runs, and a reminder made from one sentence is listed, toasted within two minutes and
// then no longer pending. The vault is seeded with the program stopped; the
// fake cloud (port 5000) issues the session and records the relay's requests.
// Run by ctest under a resource lock on the port.
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  check,
  cloudUrl,
  commandRequest,
  launcherUrl,
  programEnv,
  programOrSkip,
  seedSession,
  sleep,
  start,
  startCloud,
  stop,
  tally,
  waitFor,
} from "./harness.mjs";

const program = programOrSkip();
const seeder = process.env.VANTLECOR_PRIVACY_SEED;

// The scheduler's first tick comes 5 s after its start; this is well past it on a loaded machine.
const pastFirstTickMs = 15000;

/** The relay requests the fake cloud received for the reminder of `text`. */
async function deliveries(text) {
  const requests = await fetch(`${cloudUrl}/__fake/requests`).then((r) => r.json());
  return requests.filter((r) => r.path === "/api/proactive/deliver" && r.body?.body === text);
}

/**
 * Starts the program and reads its suggestion-toast window's event stream from the moment the
 * window exists (events wait for their stream, within a bound): `run.events` grows with it.
 */
let lastToastAddress = null;
async function startProgram(root, env) {
  const run = { app: start(program, [], env), events: "", reader: new AbortController() };
  // A killed run leaves its launcher page behind: this run's is the one with a new address.
  const address = await waitFor(
    "the toast window's launcher page",
    () => {
      const found = launcherUrl(join(root, "run"), "suggestion-toast");
      return found !== lastToastAddress && found;
    },
    30000,
  );
  lastToastAddress = address;
  const origin = new URL(address).origin;
  const token = /#token=([^&]+)/.exec(address)[1];
  const response = await fetch(`${origin}/ipc/events`, {
    headers: { "X-Vantlecor-Window-Token": token },
    signal: run.reader.signal,
  });
  check("the toast window's event stream opens", response.ok, String(response.status));
  run.reading = (async () => {
    const decoder = new TextDecoder();
    try {
      for await (const chunk of response.body) run.events += decoder.decode(chunk, { stream: true });
    } catch {
      // The stream ends with the program or with the reader's abort.
    }
  })();
  return run;
}

const toastsOf = (run, text) => run.events.split("\n\n").filter((e) => e.startsWith("event: suggestion:show") && e.includes(text));

async function kill(run) {
  run.app.child.kill("SIGKILL");
  await run.app.exited;
  run.reader.abort();
  await run.reading;
}

async function stopCleanly(run, what) {
  check(`${what}: the program stops cleanly`, (await stop(run.app)) === 0, run.app.text.slice(-2000));
  run.reader.abort();
  await run.reading;
}

async function seed(env, mode) {
  const { output } = await seedSession(seeder, env, mode);
  return output;
}

const root = mkdtempSync(join(tmpdir(), "vantlecor-scheduler-"));
const env = { ...programEnv(root, cloudUrl), VANTLECOR_CREDENTIAL_STORE: "file" };
let cloud;
let run;
try {
  if (!seeder) throw new Error("VANTLECOR_PRIVACY_SEED is not set");
  cloud = await startCloud();
  const seeded = await seed(env, "orphan-run");
  check("the vault is seeded before the start", seeded.startsWith("seeded "), seeded);

  // A first run, killed: what it leaves is what a crash leaves.
  run = await startProgram(root, env);
  await waitFor("the first run's set-up", () => run.app.text.includes("vault activated"), 60000);
  await kill(run);

  // The reminder comes due while the program is down.
  await seed(env, ["reminder", "Call the dentist"]);
  run = await startProgram(root, env);
  await waitFor("the due reminder's delivery", async () => (await deliveries("Call the dentist")).length > 0, 60000);
  await waitFor("the due reminder's toast", () => toastsOf(run, "Call the dentist").length > 0, 10000).catch(() => undefined);
  await sleep(pastFirstTickMs);
  check("the reminder is delivered once", (await deliveries("Call the dentist")).length === 1);
  check("the reminder is toasted once", toastsOf(run, "Call the dentist").length === 1, run.events.slice(-2000));
  await stopCleanly(run, "after the due reminder");

  // Another restart: nothing is due any more.
  run = await startProgram(root, env);
  await waitFor("the restart's set-up", () => run.app.text.includes("vault activated"), 60000);
  await sleep(pastFirstTickMs);
  check("a further restart delivers nothing", (await deliveries("Call the dentist")).length === 1);
  check("a further restart toasts nothing", toastsOf(run, "Call the dentist").length === 0, run.events.slice(-2000));
  await stopCleanly(run, "after the further restart");

  // The relay holds the next delivery; the program is killed while it waits.
  await fetch(`${cloudUrl}/__fake/script`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ method: "POST", path: "/api/proactive/deliver", delayMs: 120000, count: 1 }),
  });
  await seed(env, ["reminder", "Renew the passport"]);
  run = await startProgram(root, env);
  await waitFor("the held delivery", async () => (await deliveries("Renew the passport")).length > 0, 60000);
  await kill(run);
  run = await startProgram(root, env);
  await waitFor("the restart's set-up", () => run.app.text.includes("vault activated"), 60000);
  await sleep(pastFirstTickMs);
  check("a kill while the relay holds the delivery sends no second one", (await deliveries("Renew the passport")).length === 1);
  await stopCleanly(run, "after the held delivery");

  // The schedule commands, as the web UI calls them.
  run = await startProgram(root, env);
  await waitFor("the commands run's set-up", () => run.app.text.includes("vault activated"), 60000);
  const inAnHour = new Date(Date.now() + 3600 * 1000);
  const created = await commandRequest(run.app, "schedules_create", {
    request: {
      name: "Cat",
      instructions: "Feed the cat",
      cronExpression: `${inAnHour.getMinutes()} ${inAnHour.getHours()} * * *`,
      kind: "reminder",
      paused: false,
    },
  });
  const id = created.ok?.id;
  check("a reminder due in an hour is created", typeof id === "string" && created.ok.kind === "reminder", JSON.stringify(created));
  check("running it now answers null", (await commandRequest(run.app, "schedules_run_now", { id })).ok === null);
  const doneRuns = async () => ((await commandRequest(run.app, "schedules_list_runs", { id })).ok ?? []).filter((r) => r.status === "done");
  await waitFor("the run asked for by hand", async () => (await doneRuns()).length > 0, 10000);
  check("one done run", (await doneRuns()).length === 1);
  check("one delivery of the run", (await deliveries("Feed the cat")).length === 1);
  await commandRequest(run.app, "schedules_set_paused", { id, paused: true });
  check(
    "a paused schedule is not run now",
    (await commandRequest(run.app, "schedules_run_now", { id })).error === "This schedule is paused. Resume it before running now.",
  );
  check("deleting answers null", (await commandRequest(run.app, "schedules_delete", { id })).ok === null);
  const after = await commandRequest(run.app, "schedules_list_runs", { id });
  check("the deleted schedule has no runs", JSON.stringify(after.ok) === "[]", JSON.stringify(after));

  // A reminder from one sentence: listed while pending, toasted within two minutes, then gone from the list.
  const said = await commandRequest(run.app, "create_reminder_from_text", { utterance: "remind me in 1 minute to stand up" });
  check(
    "the sentence becomes a reminder",
    said.ok?.body === "stand up" && typeof said.ok?.whenHuman === "string" && said.ok.whenHuman.length > 0,
    JSON.stringify(said),
  );
  const pendingBodies = async () => ((await commandRequest(run.app, "list_pending_reminders", {})).ok ?? []).map((r) => r.body);
  check("the pending list shows it", (await pendingBodies()).includes("stand up"));
  await waitFor("the spoken reminder's toast", () => toastsOf(run, "stand up").length > 0, 120000);
  check("the spoken reminder is toasted once", toastsOf(run, "stand up").length === 1, run.events.slice(-2000));
  await waitFor("the fired reminder to leave the list", async () => !(await pendingBodies()).includes("stand up"), 10000).catch(
    () => undefined,
  );
  check("the fired reminder is no longer pending", !(await pendingBodies()).includes("stand up"));
  await stopCleanly(run, "after the schedule commands");
  run = undefined;

  const runs = (await seed(env, "runs")).trim().split("\n").filter((l) => l.includes("|"));
  const of = (text) => runs.filter((l) => l.startsWith(`${text}|`));
  check("one done run of the due reminder", JSON.stringify(of("Call the dentist")) === '["Call the dentist|done|"]', runs.join("\n"));
  check("one done run of the held reminder", JSON.stringify(of("Renew the passport")) === '["Renew the passport|done|"]', runs.join("\n"));
  check(
    "the run left running is closed as failed",
    JSON.stringify(of("Water the plants")) === '["Water the plants|failed|Run abandoned (app restart while running)."]',
    runs.join("\n"),
  );
} catch (error) {
  check("the scheduler run", false, `${String(error?.stack ?? error)}\n${run?.app.text.slice(-3000) ?? ""}`);
} finally {
  if (run) await kill(run).catch(() => undefined);
  if (cloud) await stop(cloud);
  rmSync(root, { recursive: true, force: true });
}
console.log(`${tally.passed} passed, ${tally.failed} failed`);
process.exit(tally.failed === 0 ? 0 : 1);
