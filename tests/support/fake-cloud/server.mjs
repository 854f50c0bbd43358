// Runs the fake cloud: node tests/support/fake-cloud/server.mjs [--port N]
// Listens on 127.0.0.1 (and ::1 where it exists); port 0 picks a free one. Prints its address;
// exits with status 1, naming the port, when the port is taken. Stops on SIGINT or SIGTERM.
import { startFakeCloud } from "./cloud.mjs";

function portArgument(argv) {
  const at = argv.indexOf("--port");
  if (at === -1) return 5000;
  const port = Number(argv[at + 1]);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`fake-cloud: --port needs a number from 0 to 65535`);
    process.exit(2);
  }
  return port;
}

const port = portArgument(process.argv.slice(2));
let cloud;
try {
  cloud = await startFakeCloud({ port });
} catch (error) {
  console.error(`fake-cloud: ${error.message}`);
  process.exit(1);
}
console.log(`fake-cloud listening on ${cloud.url}`);
const stop = async () => {
  await cloud.close();
  process.exit(0);
};
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
