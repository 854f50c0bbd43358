// Drives vantlecor_mcp with the reference MCP client over stdio, against a scripted
// loopback endpoint: initialize, tools/list and tools/call through the endpoint, then the
// same calls answered by the bridge itself once the endpoint has gone away.
// Usage: node drive-bridge.mjs <path to vantlecor_mcp>
import http from "node:http";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import assert from "node:assert/strict";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { StdioClientTransport } from "@modelcontextprotocol/sdk/client/stdio.js";

const bridge = process.argv[2];
const token = "vtl_test_token";
const tools = [{ name: "search", description: "Search the vault", inputSchema: { type: "object", properties: { query: { type: "string" } } } }];

const server = http.createServer((req, res) => {
  let body = "";
  req.on("data", (c) => (body += c));
  req.on("end", () => {
    if (req.headers.authorization !== `Bearer ${token}`) {
      res.writeHead(401, { "www-authenticate": "Bearer" }).end();
      return;
    }
    const msg = JSON.parse(body);
    if (msg.id === undefined || msg.id === null) {
      res.writeHead(202).end();
      return;
    }
    let result;
    if (msg.method === "initialize") {
      result = { protocolVersion: "2025-06-18", capabilities: { tools: {} }, serverInfo: { name: "Vantlecor Vault MCP", version: "1.9.6" } };
    } else if (msg.method === "tools/list") {
      result = { tools };
    } else if (msg.method === "tools/call") {
      result = { content: [{ type: "text", text: `found: ${msg.params.arguments.query}` }], isError: false };
    } else if (msg.method === "ping") {
      result = {};
    }
    const reply = result
      ? { jsonrpc: "2.0", id: msg.id, result }
      : { jsonrpc: "2.0", id: msg.id, error: { code: -32601, message: `method not found: ${msg.method}` } };
    res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(reply));
  });
});
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const endpoint = `http://127.0.0.1:${server.address().port}/mcp`;
const dataHome = fs.mkdtempSync(path.join(os.tmpdir(), "mcp-client-test-"));

let failed = 0;
let passed = 0;
async function check(name, fn) {
  try {
    await fn();
    passed++;
  } catch (e) {
    failed++;
    console.error(`FAIL ${name}: ${e.stack ?? e}`);
  }
}

const transport = new StdioClientTransport({
  command: bridge,
  args: ["--endpoint", endpoint],
  env: { PATH: process.env.PATH ?? "/usr/bin:/bin", HOME: dataHome, XDG_DATA_HOME: dataHome, VANTLECOR_MCP_TOKEN: token },
  stderr: "pipe",
});
let stderr = "";
transport.stderr?.on("data", (c) => (stderr += c));
const client = new Client({ name: "bridge-test", version: "1.0.0" });

try {
  await check("initialize", async () => {
    await client.connect(transport);
    assert.equal(client.getServerVersion()?.name, "Vantlecor Vault MCP");
  });
  await check("tools/list through the endpoint", async () => {
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map((t) => t.name), ["search"]);
  });
  await check("tools/call through the endpoint", async () => {
    const called = await client.callTool({ name: "search", arguments: { query: "budget" } });
    assert.equal(called.isError, false);
    assert.equal(called.content[0].text, "found: budget");
  });
  await check("ping", async () => {
    await client.ping();
  });

  // The endpoint goes away: the bridge answers by itself from what it remembered.
  server.closeAllConnections();
  await new Promise((r) => server.close(r));
  await check("tools/list from the cache", async () => {
    const listed = await client.listTools();
    assert.deepEqual(listed.tools.map((t) => t.name), ["search"]);
  });
  await check("tools/call while the endpoint is down", async () => {
    const called = await client.callTool({ name: "search", arguments: { query: "budget" } });
    assert.equal(called.isError, true);
    assert.equal(called.content[0].text, "Vantlecor isn't running, or Vault MCP is switched off. Open Vantlecor, then Settings \u2192 Connections.");
  });
  await check("the cache file", async () => {
    const cached = JSON.parse(fs.readFileSync(path.join(dataHome, "VantlecorDesktop", "mcp-tools-cache.json"), "utf8"));
    assert.deepEqual(cached, { tools });
  });
} finally {
  await client.close();
  fs.rmSync(dataHome, { recursive: true, force: true });
}
if (failed > 0) console.error(`bridge stderr:\n${stderr}`);
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed === 0 ? 0 : 1);
