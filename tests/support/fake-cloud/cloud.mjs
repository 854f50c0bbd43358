// A stand-in for the cloud service: REST routes (routes.mjs), the notification hub over the
// SignalR JSON protocol, a mailbox for the e-mail codes, and a control API under /__fake/
// through which tests and the demo script replies, send hub messages and read what the desktop
// sent and the mail the service sent. Tokens are JWTs signed with a key made for each run.
// Nothing here ever prints a password or a token.
import { createHmac, randomBytes, randomInt, randomUUID, timingSafeEqual } from "node:crypto";
import { existsSync, readFileSync, renameSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { WebSocketServer } from "ws";
import { routeModules } from "./routes.mjs";

const recordSeparator = "\u001e";
export const hubPath = "/hubs/notifications";
export const seededAccount = Object.freeze({
  email: "demo@vantlecor.test",
  password: "demo-password",
  name: "Demo User",
});

const b64url = (data) => Buffer.from(data).toString("base64url");

/** A JWT signer and checker with its own key (`key`, else a new one). */
function makeTokens(key = randomBytes(32)) {
  const sign = (text) => createHmac("sha256", key).update(text).digest();
  return {
    key,
    issue(claims) {
      const head = b64url(JSON.stringify({ alg: "HS256", typ: "JWT" }));
      const body = b64url(JSON.stringify(claims));
      return `${head}.${body}.${b64url(sign(`${head}.${body}`))}`;
    },
    /** The claims of a token this run signed and that has not expired; else null. */
    check(token) {
      const parts = typeof token === "string" ? token.split(".") : [];
      if (parts.length !== 3) return null;
      const expected = sign(`${parts[0]}.${parts[1]}`);
      const given = Buffer.from(parts[2], "base64url");
      if (given.length !== expected.length || !timingSafeEqual(given, expected)) return null;
      try {
        const claims = JSON.parse(Buffer.from(parts[1], "base64url").toString("utf8"));
        return typeof claims.exp === "number" && claims.exp > Date.now() / 1000 ? claims : null;
      } catch {
        return null;
      }
    },
  };
}

function freshState() {
  return {
    accounts: new Map(),
    tokenLifetimeSecs: 3600,
    refreshTokens: new Map(), // refresh token -> email
    scripts: [], // {method, path, status, body, delayMs, remaining}
    requests: [],
    notifications: [],
    profiles: new Map(),
    firstLookConfirmed: new Set(),
    progress: [],
    release: null, // {manifest, artefact}: the published desktop release (routes.mjs)
    mailbox: [], // {to, kind, code, at}: every mail sent, oldest first
    codes: new Map(), // "kind:email" -> the code last sent, until it is used
    inference: {
      chatScripts: [], // the chat's next answers, oldest first (routes.mjs)
      chats: [], // what each chat request sent, without its token
      limits: null, // {status, body}: the limits lookup's answer; null: the default numbers
      prompts: new Map(), // prompt key -> {status, body}
    },
    feed: {
      items: [], // the feed's items, newest first (routes.mjs)
      reply: null, // {status, body}: the feed's next answers instead of its items; null: the items
      requests: [], // the query of each feed request, decoded
    },
    agent: {
      chatScripts: [], // the agent chat's next answers, oldest first (routes.mjs)
      chats: [], // what each agent chat request sent, without its token
    },
    web: {
      scripts: { search: [], fetch: [] }, // the web relay's next answers, oldest first (routes.mjs)
      requests: [], // what each web relay request sent, without its token
    },
    hub: {
      refuseHandshakes: 0, // how many handshakes to refuse next (-1: all)
      answers: { StreamMobileChatChunk: ["ok"], PushToMobile: ["delivered"] },
      invocations: [],
      handshakes: [], // {at, accepted}
    },
  };
}

function addAccount(state, account) {
  const record = {
    id: account.id ?? randomUUID(),
    email: account.email,
    password: account.password,
    name: account.name ?? "",
    avatarUrl: account.avatarUrl ?? null,
    isAdmin: account.isAdmin ?? false,
    isApproved: account.isApproved ?? true,
    onboardingCompleted: account.onboardingCompleted ?? true,
    requiresVerification: account.requiresVerification ?? false,
  };
  state.accounts.set(record.email.toLowerCase(), record);
  return record;
}

/** The account record as /api/auth/me answers it (never the password). */
export function publicAccount(account) {
  // eslint-disable-next-line no-unused-vars
  const { password, ...rest } = account;
  return rest;
}

async function readBody(req) {
  const chunks = [];
  for await (const chunk of req) chunks.push(chunk);
  const text = Buffer.concat(chunks).toString("utf8");
  if (text === "") return undefined;
  try {
    return JSON.parse(text);
  } catch {
    return text;
  }
}

// Keys whose values are never recorded or printed.
const secretKeys = new Set(["password", "newPassword", "token", "refreshToken", "access_token"]);
function redact(value) {
  if (Array.isArray(value)) return value.map(redact);
  if (value === null || typeof value !== "object") return value;
  return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, secretKeys.has(k) ? "<redacted>" : redact(v)]));
}

function send(res, status, body, headers = {}) {
  if (body === undefined || body === null) {
    res.writeHead(status, headers);
    res.end();
    return;
  }
  const text = typeof body === "string" ? body : JSON.stringify(body);
  res.writeHead(status, { "Content-Type": typeof body === "string" ? "text/plain" : "application/json", ...headers });
  res.end(text);
}

/** Eight random digits, as the service mails them. */
function mailCode() {
  return String(randomInt(0, 100_000_000)).padStart(8, "0");
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** What a state file keeps: the signing key, the accounts and the refresh tokens; null without one. */
function readStateFile(file) {
  if (!file || !existsSync(file)) return null;
  const saved = JSON.parse(readFileSync(file, "utf8"));
  return {
    key: Buffer.from(saved.key, "base64"),
    accounts: Array.isArray(saved.accounts) ? saved.accounts : [],
    refreshTokens: Array.isArray(saved.refreshTokens) ? saved.refreshTokens : [],
  };
}

function writeStateFile(file, key, state) {
  const text = JSON.stringify({
    key: key.toString("base64"),
    accounts: [...state.accounts.values()],
    refreshTokens: [...state.refreshTokens],
  });
  // Test data only, but sessions all the same: private, and replaced whole.
  writeFileSync(`${file}.tmp`, text, { mode: 0o600 });
  renameSync(`${file}.tmp`, file);
}

/**
 * Starts the fake cloud. `port` 0 picks a free one. `seed` replaces the seeded account's e-mail
 * and password; `onMail` hears every mail sent ({to, kind, code, at}). With `stateFile`, the
 * signing key, the accounts and the refresh tokens are read from that file at start and written
 * back after every request that may change them, so sessions and accounts outlive a restart (the
 * demo's). Resolves to its handle; rejects with an error naming the port when it is taken.
 */
export async function startFakeCloud({
  port = 0,
  host = "127.0.0.1",
  ipv6 = true,
  pingIntervalMs = 15000,
  seed = {},
  onMail = null,
  stateFile = null,
} = {}) {
  const saved = readStateFile(stateFile);
  const tokens = makeTokens(saved?.key);
  const seeded = { ...seededAccount, ...seed };
  let state = freshState();
  addAccount(state, seeded);
  for (const account of saved?.accounts ?? []) state.accounts.set(String(account.email).toLowerCase(), account);
  for (const [refresh, email] of saved?.refreshTokens ?? []) state.refreshTokens.set(refresh, email);
  const save = () => {
    if (stateFile) writeStateFile(stateFile, tokens.key, state);
  };
  const hubClients = new Set();

  const issueSession = (account) => {
    const refreshToken = b64url(randomBytes(24));
    state.refreshTokens.set(refreshToken, account.email.toLowerCase());
    const token = tokens.issue({
      sub: account.id,
      email: account.email,
      exp: Math.floor(Date.now() / 1000) + state.tokenLifetimeSecs,
    });
    return { token, refreshToken, user: publicAccount(account) };
  };
  /** The account a request's bearer token names, or null. */
  const caller = (req) => {
    const match = /^Bearer (.+)$/.exec(req.headers.authorization ?? "");
    const claims = match ? tokens.check(match[1]) : null;
    return claims ? (state.accounts.get(String(claims.email).toLowerCase()) ?? null) : null;
  };

  // The route table: each module registers its routes through `route`.
  const routes = [];
  const route = (method, path, handler, { auth = true } = {}) => routes.push({ method, path, handler, auth });
  // Control routes of a route module ("METHOD /__fake/…" → handler({body, query}) answering {status, body}).
  const controls = new Map();
  const controlRoute = (method, path, handler) => controls.set(`${method} ${path}`, handler);
  /** Mails `to` a fresh code of `kind` ("verification" or "password-reset"); the older one is void. */
  const sendMail = (to, kind) => {
    const mail = { to, kind, code: mailCode(), at: new Date().toISOString() };
    state.mailbox.push(mail);
    state.codes.set(`${kind}:${to.toLowerCase()}`, mail.code);
    onMail?.(mail);
    return mail;
  };
  /** Uses up the code of `kind` mailed to `email` when `code` is it; false otherwise. */
  const takeCode = (email, kind, code) => {
    const key = `${kind}:${String(email).toLowerCase()}`;
    const expected = state.codes.get(key);
    if (typeof code !== "string" || expected === undefined || code.length !== expected.length) return false;
    if (!timingSafeEqual(Buffer.from(code), Buffer.from(expected))) return false;
    state.codes.delete(key);
    return true;
  };
  const context = {
    get state() {
      return state;
    },
    issueSession,
    addAccount: (account) => addAccount(state, account),
    hubSend: (target, args) => hubSend(target, args),
    controlRoute,
    seeded,
    sendMail,
    takeCode,
  };
  for (const register of routeModules) register(route, context);

  function findRoute(method, path) {
    for (const r of routes) {
      if (r.method !== method && !(r.method === "GET" && method === "HEAD")) continue;
      if (typeof r.path === "string" && r.path === path) return { r, params: {} };
      if (r.path instanceof RegExp) {
        const m = r.path.exec(path);
        if (m) return { r, params: m.groups ?? {} };
      }
    }
    return null;
  }

  function takeScript(method, path) {
    const script = state.scripts.find((s) => (s.method ?? method) === method && s.path === path && s.remaining !== 0);
    if (!script) return null;
    if (script.remaining > 0) script.remaining--;
    return script;
  }

  async function control(req, res, path, body) {
    const hub = state.hub;
    switch (`${req.method} ${path}`) {
      case "POST /__fake/reset": {
        state = freshState();
        addAccount(state, seeded);
        for (const client of hubClients) client.socket.close(1000, "reset");
        return send(res, 200, { ok: true });
      }
      case "POST /__fake/accounts":
        if (!body?.email || !body?.password) return send(res, 400, { error: "email and password are required" });
        return send(res, 200, publicAccount(addAccount(state, body)));
      case "POST /__fake/token-lifetime":
        state.tokenLifetimeSecs = Number(body?.seconds ?? 3600);
        return send(res, 200, { ok: true });
      case "POST /__fake/script":
        state.scripts.unshift({
          method: body?.method,
          path: body?.path,
          status: body?.status ?? 200,
          body: body?.body,
          delayMs: body?.delayMs ?? 0,
          remaining: body?.count ?? -1,
        });
        return send(res, 200, { ok: true });
      case "POST /__fake/release":
        // Publishes a release of the desktop program: its manifest fields, the base64 of its
        // signature file and the artefact's text; an empty body withdraws it.
        state.release = body?.version
          ? {
              manifest: {
                version: body.version,
                notes: body.notes ?? "",
                pub_date: body.pub_date ?? new Date().toISOString(),
                platforms: { "linux-x86_64": { signature: body.signature } },
              },
              artefact: body.artefact,
            }
          : null;
        return send(res, 200, { ok: true });
      case "GET /__fake/requests":
        return send(res, 200, state.requests);
      case "GET /__fake/mailbox": {
        // The mail sent, oldest first; `?to=` keeps one address's.
        const to = new URL(req.url ?? "/", "http://fake-cloud").searchParams.get("to")?.toLowerCase();
        return send(res, 200, to ? state.mailbox.filter((m) => m.to.toLowerCase() === to) : state.mailbox);
      }
      case "POST /__fake/hub/send":
        return send(res, 200, { sent: hubSend(body?.target, body?.arguments ?? [body?.payload ?? null]) });
      case "POST /__fake/notify": {
        // A notification for the seeded account (or `email`): kept in the list and pushed.
        const notification = {
          id: body?.id ?? randomUUID(),
          title: body?.title ?? "",
          body: body?.body ?? "",
          type: body?.type ?? "info",
          read: false,
          createdAt: new Date().toISOString(),
          ...(body?.relatedItemId ? { relatedItemId: body.relatedItemId } : {}),
        };
        state.notifications.unshift({ ...notification, email: body?.email ?? seededAccount.email });
        return send(res, 200, { sent: hubSend("Notification", [notification]), notification });
      }
      case "POST /__fake/hub/drop":
        return send(res, 200, { dropped: dropHub() });
      case "GET /__fake/hub/handshakes":
        return send(res, 200, hub.handshakes);
      case "POST /__fake/hub/refuse":
        hub.refuseHandshakes = body?.count ?? -1;
        return send(res, 200, { ok: true });
      case "POST /__fake/hub/answers":
        hub.answers[body?.method] = Array.isArray(body?.results) ? body.results : [body?.result];
        return send(res, 200, { ok: true });
      case "GET /__fake/hub/invocations":
        return send(res, 200, hub.invocations);
      case "GET /__fake/hub/connections":
        return send(res, 200, { connected: [...hubClients].filter((c) => c.handshaken).length });
      default: {
        const handler = controls.get(`${req.method} ${path}`);
        if (!handler) return send(res, 404, { error: "no such control" });
        const query = new URL(req.url ?? "/", "http://fake-cloud").searchParams;
        const answer = await handler({ body, query });
        return send(res, answer?.status ?? 200, answer?.body ?? { ok: true });
      }
    }
  }

  const server = createServer(async (req, res) => {
    try {
      const url = new URL(req.url ?? "/", "http://fake-cloud");
      const path = url.pathname;
      const body = await readBody(req);
      if (path.startsWith("/__fake/")) {
        await control(req, res, path, body);
        if (req.method !== "GET") save();
        return;
      }
      state.requests.push({
        method: req.method,
        path,
        query: Object.fromEntries(url.searchParams),
        authorized: caller(req) !== null,
        body: redact(body),
      });
      const script = takeScript(req.method, path);
      if (script) {
        if (script.delayMs > 0) await sleep(script.delayMs);
        return send(res, script.status, script.body);
      }
      const found = findRoute(req.method, path);
      if (!found) return send(res, 404, { error: "not found" });
      const account = caller(req);
      if (found.r.auth && !account) return send(res, 401, { error: "unauthorized" });
      const answer = await found.r.handler({ req, body, params: found.params, query: url.searchParams, account });
      if (req.method !== "GET" && req.method !== "HEAD") save();
      // A streamed answer writes its own head and body.
      if (answer?.stream) return await answer.stream(res);
      const status = answer?.status ?? 200;
      return send(res, status, req.method === "HEAD" ? undefined : answer?.body, answer?.headers);
    } catch (error) {
      return send(res, 500, { error: String(error?.message ?? error) });
    }
  });

  // The hub: SignalR's JSON protocol over a WebSocket, the token checked at the upgrade.
  const wss = new WebSocketServer({ noServer: true });
  server.on("upgrade", (req, socket, head) => {
    const url = new URL(req.url ?? "/", "http://fake-cloud");
    const bearer = /^Bearer (.+)$/.exec(req.headers.authorization ?? "")?.[1];
    const claims = url.pathname === hubPath ? tokens.check(url.searchParams.get("access_token") ?? bearer) : null;
    if (!claims) {
      socket.end(`HTTP/1.1 ${url.pathname === hubPath ? "401 Unauthorized" : "404 Not Found"}\r\n\r\n`);
      return;
    }
    wss.handleUpgrade(req, socket, head, (ws) => openHubClient(ws, claims));
  });

  function dropHub() {
    const dropped = hubClients.size;
    for (const client of hubClients) client.socket.terminate();
    return dropped;
  }

  function hubSend(target, args) {
    let sent = 0;
    for (const client of hubClients) {
      if (!client.handshaken) continue;
      client.send({ type: 1, target, arguments: args });
      sent++;
    }
    return sent;
  }

  function nextAnswer(method) {
    const list = state.hub.answers[method];
    if (!list || list.length === 0) return null;
    return list.length > 1 ? list.shift() : list[0];
  }

  function openHubClient(socket, claims) {
    const client = {
      socket,
      email: claims.email,
      handshaken: false,
      send: (message) => socket.send(JSON.stringify(message) + recordSeparator),
    };
    hubClients.add(client);
    const ping = setInterval(() => client.handshaken && client.send({ type: 6 }), pingIntervalMs);
    let buffer = "";
    socket.on("message", (data) => {
      buffer += data.toString();
      let cut;
      while ((cut = buffer.indexOf(recordSeparator)) !== -1) {
        const text = buffer.slice(0, cut);
        buffer = buffer.slice(cut + 1);
        let message;
        try {
          message = JSON.parse(text);
        } catch {
          socket.close(1002, "bad frame");
          return;
        }
        handleHubMessage(client, message);
      }
    });
    socket.on("close", () => {
      clearInterval(ping);
      hubClients.delete(client);
    });
  }

  function handleHubMessage(client, message) {
    const hub = state.hub;
    if (!client.handshaken) {
      const refused = hub.refuseHandshakes !== 0;
      hub.handshakes.push({ at: Date.now(), accepted: !refused });
      if (refused) {
        if (hub.refuseHandshakes > 0) hub.refuseHandshakes--;
        client.socket.send(JSON.stringify({ error: "handshake refused" }) + recordSeparator);
        client.socket.close(1000);
        return;
      }
      if (message.protocol !== "json") {
        client.socket.send(JSON.stringify({ error: `protocol ${message.protocol} is not supported` }) + recordSeparator);
        client.socket.close(1000);
        return;
      }
      client.handshaken = true;
      client.socket.send("{}" + recordSeparator);
      return;
    }
    if (message.type === 6) return; // ping
    if (message.type === 7) {
      client.socket.close(1000);
      return;
    }
    if (message.type !== 1) return;
    hub.invocations.push({ target: message.target, arguments: message.arguments ?? [], at: Date.now() });
    if (message.invocationId === undefined) return;
    let result = null;
    if (message.target === "StreamMobileChatChunk" || message.target === "PushToMobile") result = nextAnswer(message.target);
    client.send({ type: 3, invocationId: message.invocationId, result });
  }

  await new Promise((resolve, reject) => {
    server.once("error", (error) => {
      const taken = error?.code === "EADDRINUSE";
      reject(new Error(taken ? `port ${port} is already in use` : `cannot listen on port ${port}: ${error.message}`));
    });
    server.listen(port, host, resolve);
  });
  const bound = server.address().port;
  // Also on ::1 where this machine has it, so "localhost" reaches the cloud either way.
  let server6 = null;
  if (ipv6) {
    server6 = createServer((req, res) => server.emit("request", req, res));
    server6.on("upgrade", (...args) => server.emit("upgrade", ...args));
    // A port another run still holds on ::1 is taken: its "localhost" requests would reach that
    // run's cloud, not this one.
    const taken6 = await new Promise((resolve) => {
      server6.once("error", (error) => {
        server6 = null;
        resolve(error?.code === "EADDRINUSE");
      });
      server6.listen(bound, "::1", () => resolve(false));
    });
    if (taken6 && port !== 0) {
      await new Promise((resolve) => server.close(resolve));
      throw new Error(`port ${port} is already in use`);
    }
  }

  return {
    port: bound,
    url: `http://${host}:${bound}`,
    seeded,
    get state() {
      return state;
    },
    issueSession,
    hubSend,
    dropHub,
    async close() {
      for (const client of hubClients) client.socket.terminate();
      wss.close();
      await Promise.all(
        [server, server6].filter(Boolean).map(
          (s) =>
            new Promise((resolve) => {
              s.close(() => resolve());
              s.closeAllConnections();
            }),
        ),
      );
    },
  };
}
