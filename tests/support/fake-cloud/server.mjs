// Runs the fake cloud:
//   node tests/support/fake-cloud/server.mjs [--port N] [--email E --password P] [--state-file F]
// Listens on 127.0.0.1 (and ::1 where it exists); port 0 picks a free one. `--email` and
// `--password` replace the seeded account's (test data only); `--state-file` keeps the signing
// key, accounts and sessions in that file across runs. Prints its address, and every mail it
// sends with its code; exits with status 1, naming the port, when the port is taken, unless
// `--wait-for-port S` lets it wait up to S seconds for the port to come free (test runs of other
// checkouts on the same machine use port 5000 too). Stops on SIGINT or SIGTERM.
import { startFakeCloud } from "./cloud.mjs";

function option(argv, name) {
  const at = argv.indexOf(name);
  if (at === -1) return undefined;
  const value = argv[at + 1];
  if (value === undefined || value.startsWith("--")) {
    console.error(`fake-cloud: ${name} needs a value`);
    process.exit(2);
  }
  return value;
}

function portArgument(argv) {
  const given = option(argv, "--port");
  if (given === undefined) return 5000;
  const port = Number(given);
  if (!/^[0-9]+$/.test(given) || port > 65535) {
    console.error(`fake-cloud: --port needs a number from 0 to 65535`);
    process.exit(2);
  }
  return port;
}

const argv = process.argv.slice(2);
const port = portArgument(argv);
const seed = {};
const email = option(argv, "--email");
const password = option(argv, "--password");
if (email !== undefined) seed.email = email;
if (password !== undefined) seed.password = password;
const stateFile = option(argv, "--state-file") ?? null;
const waitGiven = option(argv, "--wait-for-port");
const waitSeconds = waitGiven === undefined ? 0 : Number(waitGiven);
if (!Number.isFinite(waitSeconds) || waitSeconds < 0) {
  console.error("fake-cloud: --wait-for-port needs a number of seconds");
  process.exit(2);
}

const mailKinds = { verification: "verification code", "password-reset": "password reset code" };
const onMail = (mail) => console.log(`fake-cloud: mail to ${mail.to}: ${mailKinds[mail.kind] ?? mail.kind} ${mail.code}`);

let cloud;
const giveUpAt = Date.now() + waitSeconds * 1000;
for (let told = false; ; ) {
  try {
    cloud = await startFakeCloud({ port, seed, onMail, stateFile });
    break;
  } catch (error) {
    const taken = error.message.endsWith("is already in use");
    if (!taken || Date.now() >= giveUpAt) {
      console.error(`fake-cloud: ${error.message}`);
      process.exit(1);
    }
    if (!told) console.log(`fake-cloud: port ${port} is in use; waiting for it`);
    told = true;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}
console.log(`fake-cloud listening on ${cloud.url}`);
const stop = async () => {
  await cloud.close();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
