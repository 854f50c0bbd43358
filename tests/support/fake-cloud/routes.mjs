// The fake cloud's REST routes. Each module below registers its routes with
// `route(method, path, handler, {auth})`: `path` is a text or a RegExp with named groups, a
// handler gets {body, params, query, account} and answers {status, body}. Routes need a valid
// session token unless `auth` is false. A handler may also answer `headers`. A new family of
// routes adds its module to `routeModules`, the one list the server reads.

const badRequest = (message) => ({ status: 400, body: { message } });
const invalidCode = "That code is invalid or has expired.";
const emailPattern = /^[^\s@]+@[^\s@]+\.[^\s@]+$/;
const isEmail = (value) => typeof value === "string" && emailPattern.test(value.trim());

function authRoutes(route, cloud) {
  route("HEAD", "/", () => ({ status: 200 }), { auth: false });
  route("GET", "/", () => ({ status: 200, body: { service: "fake-cloud" } }), { auth: false });
  route(
    "POST",
    "/api/auth/login",
    ({ body }) => {
      const account = cloud.state.accounts.get(String(body?.email ?? "").toLowerCase());
      if (!account || account.password !== body?.password) return { status: 401, body: { message: "Invalid email or password." } };
      if (account.requiresVerification) return { status: 403, body: { message: "Please verify your email before signing in." } };
      return { body: cloud.issueSession(account) };
    },
    { auth: false },
  );
  route(
    "POST",
    "/api/auth/refresh",
    ({ body }) => {
      const email = cloud.state.refreshTokens.get(body?.refreshToken);
      const account = email ? cloud.state.accounts.get(email) : undefined;
      if (!account) return { status: 401, body: { message: "Refresh token rejected." } };
      cloud.state.refreshTokens.delete(body.refreshToken);
      return { body: cloud.issueSession(account) };
    },
    { auth: false },
  );
  route("GET", "/api/auth/me", ({ account }) => {
    // eslint-disable-next-line no-unused-vars
    const { password, ...user } = account;
    return { body: user };
  });
}

// Registration, e-mail verification and password reset, with codes sent to the mailbox (cloud.mjs).
// Bad input answers 400 with a `message`; a request about an address with no account answers as
// one about an address with an account, so that the routes tell nobody who has one.
function accountRoutes(route, cloud) {
  const accountOf = (email) => (typeof email === "string" ? cloud.state.accounts.get(email.trim().toLowerCase()) : undefined);
  const open = { auth: false };
  route(
    "POST",
    "/api/auth/register",
    ({ body }) => {
      const name = typeof body?.name === "string" ? body.name.trim() : "";
      if (name === "") return badRequest("Please enter your name.");
      if (!isEmail(body?.email)) return badRequest("Please enter a valid email address.");
      if (typeof body?.password !== "string" || body.password.length < 8) {
        return badRequest("Password must be at least 8 characters.");
      }
      if (body?.termsAccepted !== true) return badRequest("Please accept the Terms of Service and Privacy Policy.");
      if (typeof body?.captchaToken !== "string" || body.captchaToken === "") {
        return badRequest("Captcha verification failed. Please try again.");
      }
      if (accountOf(body.email)) return badRequest("An account with this email already exists.");
      const account = cloud.addAccount({
        email: body.email.trim(),
        password: body.password,
        name,
        requiresVerification: true,
        onboardingCompleted: false,
      });
      cloud.sendMail(account.email, "verification");
      return { body: { requiresVerification: true, email: account.email } };
    },
    open,
  );
  route(
    "POST",
    "/api/auth/verify-email",
    ({ body }) => {
      const account = accountOf(body?.email);
      if (!account || !account.requiresVerification || !cloud.takeCode(account.email, "verification", body?.code)) {
        return badRequest(invalidCode);
      }
      account.requiresVerification = false;
      const { token, refreshToken, user } = cloud.issueSession(account);
      return { body: { token, refreshToken, ...user } };
    },
    open,
  );
  route(
    "POST",
    "/api/auth/resend-verification",
    ({ body }) => {
      if (!isEmail(body?.email)) return badRequest("Please enter a valid email address.");
      const account = accountOf(body.email);
      if (account?.requiresVerification) cloud.sendMail(account.email, "verification");
      return { body: { ok: true } };
    },
    open,
  );
  route(
    "POST",
    "/api/auth/forgot-password",
    ({ body }) => {
      if (!isEmail(body?.email)) return badRequest("Please enter a valid email address.");
      const account = accountOf(body.email);
      if (account) cloud.sendMail(account.email, "password-reset");
      return { body: { ok: true } };
    },
    open,
  );
  route(
    "POST",
    "/api/auth/reset-password",
    ({ body }) => {
      if (typeof body?.newPassword !== "string" || body.newPassword.length < 8) {
        return badRequest("Password must be at least 8 characters.");
      }
      const account = accountOf(body?.email);
      if (!account || !cloud.takeCode(account.email, "password-reset", body?.code)) return badRequest(invalidCode);
      account.password = body.newPassword;
      // Signed out everywhere: no refresh token of the account still works.
      for (const [refresh, email] of cloud.state.refreshTokens) {
        if (email === account.email.toLowerCase()) cloud.state.refreshTokens.delete(refresh);
      }
      return { body: { ok: true } };
    },
    open,
  );
}

const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

/** The desktop's callback port, when `value` is one. */
function desktopPort(value) {
  const port = Number(value);
  return /^[0-9]{1,5}$/.test(String(value ?? "")) && port >= 1 && port <= 65535 ? port : null;
}

// The browser sign-in providers' stand-ins: the redirect path shows a page with a "Continue as
// {e-mail}" button for the seeded account, which posts back here; the answer sends the browser
// to the desktop's callback listener with a new session and the desktop's own state.
function providerRoutes(route, cloud) {
  const html = (status, text) => ({ status, body: text, headers: { "Content-Type": "text/html; charset=utf-8" } });
  for (const [provider, title] of [
    ["google", "Google"],
    ["microsoft", "Microsoft"],
  ]) {
    route(
      "GET",
      `/api/auth/${provider}/redirect`,
      ({ query }) => {
        const port = desktopPort(query.get("desktopPort"));
        const state = query.get("desktopCsrf") ?? "";
        if (port === null || state === "") return html(400, "<!doctype html><p>desktopPort and desktopCsrf are required.</p>");
        const email = escapeHtml(cloud.seeded.email);
        return html(
          200,
          `<!doctype html><html><head><meta charset="utf-8"><title>${title} sign-in (stand-in)</title></head>` +
            `<body><h1>${title} sign-in (stand-in)</h1>` +
            `<form method="post" action="/api/auth/${provider}/continue">` +
            `<input type="hidden" name="desktopPort" value="${port}">` +
            `<input type="hidden" name="desktopCsrf" value="${escapeHtml(state)}">` +
            `<button type="submit">Continue as ${email}</button></form></body></html>`,
        );
      },
      { auth: false },
    );
    route(
      "POST",
      `/api/auth/${provider}/continue`,
      ({ body }) => {
        const form = new URLSearchParams(typeof body === "string" ? body : "");
        const port = desktopPort(form.get("desktopPort"));
        const state = form.get("desktopCsrf") ?? "";
        if (port === null || state === "") return html(400, "<!doctype html><p>desktopPort and desktopCsrf are required.</p>");
        const account = cloud.state.accounts.get(cloud.seeded.email.toLowerCase());
        const { token, refreshToken, user } = cloud.issueSession(account);
        const query = new URLSearchParams({ token, refreshToken, state, email: user.email });
        return { status: 303, headers: { Location: `http://127.0.0.1:${port}/?${query}` } };
      },
      { auth: false },
    );
  }
}

function activityRoutes(route) {
  route("GET", "/api/activity/snapshot", () => ({
    body: {
      channelStatuses: [
        { id: "gmail-1", name: "Gmail", accountLabel: "demo@vantlecor.test", isConnected: true, needsReconnect: false },
      ],
    },
  }));
  route("GET", "/api/inference/usage", () => ({
    body: { currentCount: 12, limit: 500, period: "month", unlimited: false, resetsAt: null, metric: "Requests" },
  }));
}

function notificationRoutes(route, cloud) {
  const mine = (account) => cloud.state.notifications.filter((n) => n.email === account.email);
  const shown = (n) => {
    const copy = { ...n };
    delete copy.email;
    return copy;
  };
  route("GET", "/api/notification", ({ account }) => {
    const items = mine(account).map(shown);
    return { body: { items, unreadCount: items.filter((n) => !n.read).length } };
  });
  route("POST", "/api/notification/read-all", ({ account }) => {
    for (const n of mine(account)) n.read = true;
    return { body: { ok: true } };
  });
  route("POST", /^\/api\/notification\/(?<id>[^/]+)\/read$/, ({ account, params }) => {
    const found = mine(account).find((n) => n.id === params.id);
    if (!found) return { status: 404, body: { message: "No such notification." } };
    found.read = true;
    return { body: { ok: true } };
  });
}

function onboardingRoutes(route, cloud) {
  route("GET", "/api/onboarding/profile", ({ account }) => ({ body: cloud.state.profiles.get(account.email) ?? null }));
  route("PUT", "/api/onboarding/profile", ({ account, body }) => {
    cloud.state.profiles.set(account.email, body);
    return { body: { ok: true } };
  });
  route("GET", "/api/onboarding/first-look/result", () => ({
    body: {
      status: "complete",
      totalScanned: 120,
      urgentCount: 3,
      canWaitCount: 40,
      noiseCount: 77,
      topContacts: [{ name: "Ada", email: "ada@example.test", messageCount: 9, suggestedVip: true }],
      sampleDrafts: [{ senderName: "Ada", subject: "Friday" }],
      newslettersDetected: [],
    },
  }));
  route("POST", "/api/onboarding/first-look/confirm", ({ account }) => {
    account.onboardingCompleted = true;
    return { body: { ok: true } };
  });
  route("POST", "/api/onboarding/progress", ({ account, body }) => {
    cloud.state.progress.push({ email: account.email, surface: body?.surface, key: body?.key });
    return { body: { ok: true } };
  });
}

// The desktop program's updates on the web origin: the manifest of the published release and its
// artefact. Nothing is published until a test sets `state.release` ({manifest, artefact}); then
// the manifest's artefact address is filled in from the request's own origin when left out.
function updateRoutes(route, cloud) {
  route(
    "GET",
    "/desktop/latest.json",
    ({ req }) => {
      const origin = `http://${req.headers.host}`;
      const release = cloud.state.release;
      if (!release) return { status: 404, body: { message: "No release is published." } };
      const manifest = structuredClone(release.manifest);
      const entry = manifest.platforms?.["linux-x86_64"];
      if (entry && entry.url === undefined) entry.url = `${origin}/desktop/artefact`;
      return { body: manifest };
    },
    { auth: false },
  );
  route(
    "GET",
    "/desktop/artefact",
    () => {
      const release = cloud.state.release;
      if (!release?.artefact) return { status: 404, body: { message: "No artefact is published." } };
      return { body: release.artefact };
    },
    { auth: false },
  );
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The model calls: the streamed chat, the limits lookup and the prompts by key. Tests script them
// through /__fake/: POST /__fake/inference/chat queues one answer (used once; `count` repeats
// it) of {status, chunks: [{content, stop, delayMs}], lines (raw lines sent after the chunks),
// stallMs (held open after the last line, or until the desktop goes), abort (the connection
// is cut after the lines, the answer left unfinished), metric, reason,
// maxContentChars (the three headers), headers, message or body, tooLong (a 400 saying the
// request is too long, max that many characters), promptKey (only a request with that prompt
// key takes it; a request takes the oldest script of its key, else the oldest without one)};
// without one the chat streams a short greeting. GET /__fake/inference/chats lists what each
// chat sent (never its token), its prompt key and how it ended. POST /__fake/inference/limits sets the limits answer ({maxContentChars, maxMessages},
// or {status, body}); POST /__fake/prompts sets one key's answer ({key, promptText, model,
// maxTokens, temperature}, or {key, status, body}).
const refusalMessages = {
  401: "Unauthorized",
  403: "Cloud AI isn't available on this plan.",
  429: "Rate limit reached.",
  500: "Internal server error.",
  503: "Service unavailable.",
};

function chatHeaders(script) {
  const headers = { ...(script.headers ?? {}) };
  if (script.metric !== undefined) headers["X-Usage-Metric"] = script.metric;
  if (script.reason !== undefined) headers["X-Limit-Reason"] = script.reason;
  if (script.maxContentChars !== undefined) headers["x-max-content-chars"] = String(script.maxContentChars);
  return headers;
}

// Writes `blocks` ({text, delayMs}) as an event stream, each followed by a blank line, then holds
// the answer open for `stallMs` (or until the desktop goes), or with `abort` cuts the connection
// mid-answer; `record.ended` says how it ended.
function streamBlocks(blocks, stallMs, headers, record, abort = false) {
  return async (res) => {
    let gone = false;
    res.on("close", () => {
      gone = !res.writableFinished;
      if (gone) record.ended = "closed by the desktop";
    });
    res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache", ...headers });
    for (const block of blocks) {
      if (block.delayMs > 0) await pause(block.delayMs);
      if (gone) return;
      res.write(`${block.text}\n\n`);
    }
    const stallEnd = Date.now() + (stallMs ?? 0);
    while (!gone && Date.now() < stallEnd) await pause(Math.min(20, stallEnd - Date.now()));
    if (gone) return;
    if (abort) {
      record.ended = "cut by the fake";
      res.socket?.end(); // pending writes go out, then the connection closes mid-answer
      return;
    }
    record.ended = "complete";
    res.end();
  };
}

function streamChat(script, record) {
  const lines = (script.chunks ?? []).map((c) => ({
    text: `data: ${JSON.stringify({ content: c.content ?? "", stop: c.stop ?? false })}`,
    delayMs: c.delayMs ?? 0,
  }));
  for (const text of script.lines ?? []) lines.push({ text, delayMs: 0 });
  return streamBlocks(lines, script.stallMs, chatHeaders(script), record, script.abort === true);
}

function inferenceRoutes(route, cloud) {
  const inference = () => cloud.state.inference;
  const greeting = { chunks: [{ content: "Hello" }, { content: " from the fake cloud.", stop: true }] };

  cloud.controlRoute("POST", "/__fake/inference/chat", ({ body }) => {
    const count = Number.isInteger(body?.count) && body.count > 0 ? body.count : 1;
    for (let i = 0; i < count; i++) inference().chatScripts.push({ ...body });
    return { body: { queued: inference().chatScripts.length } };
  });
  cloud.controlRoute("GET", "/__fake/inference/chats", () => ({ body: inference().chats }));
  cloud.controlRoute("POST", "/__fake/inference/limits", ({ body }) => {
    inference().limits =
      body?.status !== undefined
        ? { status: body.status, body: body.body ?? null }
        : { status: 200, body: { maxContentChars: body?.maxContentChars, maxMessages: body?.maxMessages } };
    return { body: { ok: true } };
  });
  cloud.controlRoute("POST", "/__fake/prompts", ({ body }) => {
    if (typeof body?.key !== "string" || body.key === "") return { status: 400, body: { error: "key is required" } };
    const { key, status, body: answer, ...prompt } = body;
    inference().prompts.set(key, status !== undefined ? { status, body: answer ?? null } : { status: 200, body: prompt });
    return { body: { ok: true } };
  });

  route("POST", "/api/inference/chat", ({ req, body }) => {
    const scripts = inference().chatScripts;
    const promptKey = typeof body?.promptKey === "string" ? body.promptKey : null;
    let at = scripts.findIndex((s) => s.promptKey !== undefined && s.promptKey === promptKey);
    if (at < 0) at = scripts.findIndex((s) => s.promptKey === undefined);
    const script = at >= 0 ? scripts.splice(at, 1)[0] : greeting;
    const record = {
      client: req.headers["x-vantlecor-client"] ?? null,
      contentType: req.headers["content-type"] ?? null,
      promptKey,
      body,
      status: script.status ?? 200,
      ended: "answered",
    };
    inference().chats.push(record);
    const status = script.status ?? 200;
    if (status >= 200 && status <= 299) return { stream: streamChat(script, record) };
    const message =
      script.tooLong !== undefined
        ? `Request too long: ${JSON.stringify(body ?? "").length} characters, max ${script.tooLong}.`
        : (script.message ?? refusalMessages[status] ?? "The request was refused.");
    return { status, body: script.body ?? { message }, headers: chatHeaders(script) };
  });
  route("GET", "/api/inference/limits", () => inference().limits ?? { body: { maxContentChars: 120000, maxMessages: 40 } });
  route("GET", /^\/api\/prompts\/(?<key>[^/]+)$/, ({ params }) => {
    let key;
    try {
      key = decodeURIComponent(params.key);
    } catch {
      return { status: 400, body: { message: "Bad prompt key." } };
    }
    return inference().prompts.get(key) ?? { status: 404, body: { message: "No such prompt." } };
  });
}

// The message feed the retrievers read. Tests script it through /__fake/: POST /__fake/feed sets
// its items ({items: [...]}, each a feed item with an optional `needsAttention` flag) or a fixed
// answer ({status, body}); GET /__fake/feed/requests lists each request's decoded query. The
// route pages, searches (subject, preview and sender, ignoring case), filters by "receivedAt"
// between dateFrom and dateTo, drops "Noise" items on excludeNoise=true and keeps the flagged
// ones on actionFilter=needsAttention.
function feedRoutes(route, cloud) {
  const feed = () => cloud.state.feed;
  cloud.controlRoute("POST", "/__fake/feed", ({ body }) => {
    if (body?.status !== undefined) {
      feed().reply = { status: body.status, body: body.body ?? null };
    } else {
      feed().reply = null;
      feed().items = Array.isArray(body?.items) ? body.items : [];
    }
    return { body: { ok: true } };
  });
  cloud.controlRoute("GET", "/__fake/feed/requests", () => ({ body: feed().requests }));

  route("GET", "/api/orvane/feed", ({ query }) => {
    const asked = Object.fromEntries(query);
    feed().requests.push(asked);
    if (feed().reply) return feed().reply;
    const search = (asked.search ?? "").toLowerCase();
    const size = Math.min(Math.max(Number.parseInt(asked.pageSize ?? "25", 10) || 1, 1), 100);
    const items = feed()
      .items.filter((item) => asked.actionFilter !== "needsAttention" || item.needsAttention === true)
      .filter((item) => asked.excludeNoise !== "true" || item.interruptionLevel !== "Noise")
      .filter((item) => asked.dateFrom === undefined || item.receivedAt >= asked.dateFrom)
      .filter((item) => asked.dateTo === undefined || item.receivedAt <= asked.dateTo)
      .filter(
        (item) =>
          search === "" ||
          [item.subject, item.bodyPreview, item.senderDisplayName].some((t) => String(t ?? "").toLowerCase().includes(search)),
      )
      .slice(0, size)
      // eslint-disable-next-line no-unused-vars
      .map(({ needsAttention, ...item }) => item);
    return { body: { items } };
  });
}

// The agent chat: one turn answered as a stream of agent events. Tests queue answers through
// POST /__fake/agent/chat: {status, message or body (a refusal), events: [{type, text,
// toolCallId, toolName, toolArguments, finishReason, delayMs}], lines (raw data sent after the
// events, each followed by a blank line), stallMs (held open after the last block, or until the
// desktop goes), count (the same answer that many times)}. Without one the turn answers one
// content event and stop. GET /__fake/agent/chats lists each request's body, its client headers,
// whether a bearer token came (never the token) and how the answer ended.
const agentEventKeys = ["type", "text", "toolCallId", "toolName", "toolArguments", "finishReason"];

function streamAgentChat(script, record) {
  const blocks = (script.events ?? []).map((e) => ({
    text: `data: ${JSON.stringify(Object.fromEntries(agentEventKeys.filter((k) => e[k] !== undefined).map((k) => [k, e[k]])))}`,
    delayMs: e.delayMs ?? 0,
  }));
  for (const text of script.lines ?? []) blocks.push({ text, delayMs: 0 });
  return streamBlocks(blocks, script.stallMs, {}, record);
}

function agentRoutes(route, cloud) {
  const agent = () => cloud.state.agent;
  const hello = {
    events: [
      { type: "content", text: "Hello from the fake cloud." },
      { type: "stop", finishReason: "stop" },
    ],
  };
  cloud.controlRoute("POST", "/__fake/agent/chat", ({ body }) => {
    const count = Number.isInteger(body?.count) && body.count > 0 ? body.count : 1;
    for (let i = 0; i < count; i++) agent().chatScripts.push({ ...body });
    return { body: { queued: agent().chatScripts.length } };
  });
  cloud.controlRoute("GET", "/__fake/agent/chats", () => ({ body: agent().chats }));

  route(
    "POST",
    "/api/agent/chat",
    ({ req, body, account }) => {
      const record = {
        client: req.headers["x-vantlecor-client"] ?? null,
        accept: req.headers.accept ?? null,
        contentType: req.headers["content-type"] ?? null,
        bearer: /^Bearer ./.test(req.headers.authorization ?? ""),
        body,
        status: 401,
        ended: "answered",
      };
      agent().chats.push(record);
      if (!account) return { status: 401, body: { message: "Unauthorized" } };
      const script = agent().chatScripts.shift() ?? hello;
      record.status = script.status ?? 200;
      if (record.status >= 200 && record.status <= 299) return { stream: streamAgentChat(script, record) };
      return { status: record.status, body: script.body ?? { message: script.message ?? refusalMessages[record.status] ?? "The request was refused." } };
    },
    { auth: false },
  );
}

// The web relay: a search of the public web and the fetch of one page. Tests queue answers
// through POST /__fake/web/search and POST /__fake/web/fetch: {status, body (sent as JSON) or
// raw (sent as text), delayMs (before the reply head), stallMs (after the head, before the
// body, or until the desktop goes)}, each used once. Without one, a search answers a short
// synthesised answer and "maxResults" hits, and a fetch answers the page's address and a line
// of text naming it and the query. GET /__fake/web/requests lists each request: its path, its
// body, whether a bearer token came (never the token) and how the answer ended.
function relayAnswer(script, record) {
  return async (res) => {
    let gone = false;
    res.on("close", () => {
      gone = !res.writableFinished;
      if (gone) record.ended = "closed by the desktop";
    });
    if (script.delayMs > 0) await pause(script.delayMs);
    if (gone) return;
    const raw = script.raw !== undefined;
    const text = raw ? String(script.raw) : JSON.stringify(script.body ?? null);
    res.writeHead(script.status ?? 200, { "Content-Type": raw ? "text/plain" : "application/json" });
    res.flushHeaders();
    const stallEnd = Date.now() + (script.stallMs ?? 0);
    while (!gone && Date.now() < stallEnd) await pause(Math.min(20, stallEnd - Date.now()));
    if (gone) return;
    record.ended = "complete";
    res.end(text);
  };
}

function defaultSearch(body) {
  const query = String(body?.query ?? "");
  const count = Number.isInteger(body?.maxResults) ? body.maxResults : 5;
  const results = [];
  for (let i = 1; i <= count; i++) {
    results.push({
      title: `${query} result ${i}`,
      url: `https://web.example/${i}`,
      snippet: `Snippet ${i} about ${query}.`,
      content: `Content ${i} about ${query}.`,
    });
  }
  return { answer: `A short answer about ${query}.`, results };
}

function defaultFetch(body) {
  const url = String(body?.url ?? "");
  const query = body?.query === undefined ? "" : ` (looking for ${body.query})`;
  return { url, text: `The visible text of ${url}${query}.` };
}

function webRoutes(route, cloud) {
  const web = () => cloud.state.web;
  for (const [kind, answer] of [
    ["search", defaultSearch],
    ["fetch", defaultFetch],
  ]) {
    cloud.controlRoute("POST", `/__fake/web/${kind}`, ({ body }) => {
      web().scripts[kind].push({ ...body });
      return { body: { queued: web().scripts[kind].length } };
    });
    route(
      "POST",
      `/api/web/${kind}`,
      ({ req, body, account }) => {
        const record = {
          path: `/api/web/${kind}`,
          bearer: /^Bearer ./.test(req.headers.authorization ?? ""),
          body,
          status: 401,
          ended: "answered",
        };
        web().requests.push(record);
        if (!account) return { status: 401, body: { message: "Unauthorized" } };
        const script = web().scripts[kind].shift() ?? { body: answer(body) };
        record.status = script.status ?? 200;
        return { stream: relayAnswer(script, record) };
      },
      { auth: false },
    );
  }
  cloud.controlRoute("GET", "/__fake/web/requests", () => ({ body: web().requests }));
}

// The delivery relay of scheduled results and reminders: every request is in /__fake/requests,
// and POST /__fake/script {path: "/api/proactive/deliver", status, body, delayMs} scripts the
// answer (a delay holds the delivery, as a slow messaging service would).
function proactiveRoutes(route) {
  route("POST", "/api/proactive/deliver", ({ body }) => {
    if (typeof body?.title !== "string" || typeof body?.body !== "string") return badRequest("title and body are required.");
    return { body: { channel: typeof body.channel === "string" ? body.channel : "email" } };
  });
}

export const routeModules = [
  authRoutes,
  accountRoutes,
  providerRoutes,
  activityRoutes,
  notificationRoutes,
  onboardingRoutes,
  updateRoutes,
  inferenceRoutes,
  feedRoutes,
  agentRoutes,
  webRoutes,
  proactiveRoutes,
];
