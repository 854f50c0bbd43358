// The fake cloud's model routes as the program reaches them: the streamed chat with its headers,
// pauses and stalls, every refusal the program reads, the limits and the prompts by key, all
// scripted through /__fake/ and recorded without the token.
import { afterEach, beforeEach, expect, it } from "vitest";
import { seededAccount, startFakeCloud, type FakeCloud } from "../../../tests/support/fake-cloud/cloud.mjs";

let cloud: FakeCloud;
let token: string;

beforeEach(async () => {
  cloud = await startFakeCloud({ port: 0, ipv6: false });
  token = cloud.issueSession(cloud.state.accounts.get(seededAccount.email)!).token;
});
afterEach(async () => {
  await cloud.close();
});

const script = (path: string, body: unknown) =>
  fetch(`${cloud.url}${path}`, { method: "POST", headers: { "content-type": "application/json" }, body: JSON.stringify(body) });
const chat = (signal?: AbortSignal) =>
  fetch(`${cloud.url}/api/inference/chat`, {
    method: "POST",
    headers: { Authorization: `Bearer ${token}`, "content-type": "application/json", "X-Vantlecor-Client": "desktop" },
    body: JSON.stringify({ messages: [{ role: "user", content: "hi" }], maxTokens: 8, temperature: 0.2 }),
    signal,
  });

it("streams scripted chunks with the three headers, and records the request without its token", async () => {
  await script("/__fake/inference/chat", {
    chunks: [{ content: "Hel", delayMs: 20 }, { content: "lo", stop: true }],
    metric: "QuilloraDrafts",
    reason: "credits",
    maxContentChars: 64000,
  });
  const answer = await chat();
  expect(answer.status).toBe(200);
  expect(answer.headers.get("x-usage-metric")).toBe("QuilloraDrafts");
  expect(answer.headers.get("x-limit-reason")).toBe("credits");
  expect(answer.headers.get("x-max-content-chars")).toBe("64000");
  expect(await answer.text()).toBe(
    'data: {"content":"Hel","stop":false}\n\ndata: {"content":"lo","stop":true}\n\n',
  );
  const chats = cloud.state.inference.chats;
  expect(chats).toHaveLength(1);
  expect(chats[0]).toMatchObject({ client: "desktop", status: 200, ended: "complete" });
  expect(JSON.stringify(cloud.state.requests)).not.toContain(token);
  // Without a script, a short greeting.
  expect(await (await chat()).text()).toContain("Hello");
});

it("answers every refusal the program reads", async () => {
  const rows: { script: Record<string, unknown>; status: number; message?: string; reason?: string }[] = [
    { script: { status: 400, tooLong: 80000 }, status: 400 },
    { script: { status: 401 }, status: 401 },
    { script: { status: 403, message: "Cloud AI is off for this account." }, status: 403, message: "Cloud AI is off for this account." },
    { script: { status: 429, reason: "credits", metric: "DesktopInference" }, status: 429, reason: "credits" },
    { script: { status: 429 }, status: 429 },
    { script: { status: 500 }, status: 500 },
    { script: { status: 503 }, status: 503 },
  ];
  for (const row of rows) await script("/__fake/inference/chat", row.script);
  for (const row of rows) {
    const answer = await chat();
    expect(answer.status).toBe(row.status);
    expect(answer.headers.get("x-limit-reason")).toBe(row.reason ?? null);
    const body = (await answer.json()) as { message: string };
    if (row.message) expect(body.message).toBe(row.message);
    if (row.script.tooLong) expect(body.message).toMatch(/too long.*max 80000/i);
  }
  // No session: refused before any script is used.
  const anonymous = await fetch(`${cloud.url}/api/inference/chat`, { method: "POST", body: "{}" });
  expect(anonymous.status).toBe(401);
});

it("stalls until the program goes, and records that it went", async () => {
  await script("/__fake/inference/chat", { chunks: [{ content: "a" }], stallMs: 60000 });
  const going = new AbortController();
  const answer = await chat(going.signal);
  const reader = answer.body!.getReader();
  expect(new TextDecoder().decode((await reader.read()).value)).toContain('"a"');
  going.abort();
  await expect.poll(() => cloud.state.inference.chats[0]?.ended, { timeout: 5000 }).toBe("closed by the desktop");
});

it("answers the limits and each prompt key as scripted", async () => {
  const auth = { headers: { Authorization: `Bearer ${token}` } };
  expect(await (await fetch(`${cloud.url}/api/inference/limits`, auth)).json()).toEqual({
    maxContentChars: 120000,
    maxMessages: 40,
  });
  await script("/__fake/inference/limits", { status: 500, body: { message: "down" } });
  expect((await fetch(`${cloud.url}/api/inference/limits`, auth)).status).toBe(500);

  await script("/__fake/prompts", { key: "meeting-title", promptText: "Name it.", maxTokens: 24 });
  await script("/__fake/prompts", { key: "meeting-brief", status: 503, body: null });
  expect(await (await fetch(`${cloud.url}/api/prompts/meeting-title`, auth)).json()).toEqual({
    promptText: "Name it.",
    maxTokens: 24,
  });
  expect((await fetch(`${cloud.url}/api/prompts/meeting-brief`, auth)).status).toBe(503);
  expect((await fetch(`${cloud.url}/api/prompts/unknown`, auth)).status).toBe(404);
  expect((await fetch(`${cloud.url}/api/prompts/meeting-title`)).status).toBe(401);
});
