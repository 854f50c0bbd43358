// The fake cloud's REST routes. Each module below registers its routes with
// `route(method, path, handler, {auth})`: `path` is a text or a RegExp with named groups, a
// handler gets {body, params, query, account} and answers {status, body}. Routes need a valid
// session token unless `auth` is false. A new family of routes adds its module to
// `routeModules`, the one list the server reads.

function authRoutes(route, cloud) {
  route("HEAD", "/", () => ({ status: 200 }), { auth: false });
  route("GET", "/", () => ({ status: 200, body: { service: "fake-cloud" } }), { auth: false });
  route(
    "POST",
    "/api/auth/login",
    ({ body }) => {
      const account = cloud.state.accounts.get(String(body?.email ?? "").toLowerCase());
      if (!account || account.password !== body?.password) return { status: 401, body: { message: "Invalid email or password." } };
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

export const routeModules = [authRoutes, activityRoutes, notificationRoutes, onboardingRoutes, updateRoutes];
