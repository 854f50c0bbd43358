// Types of the fake cloud's module, for the web UI's TypeScript tests.
export declare const hubPath: string;
export declare const seededAccount: Readonly<{ email: string; password: string; name: string }>;

export interface HubHandshake {
  at: number;
  accepted: boolean;
}

export interface HubInvocation {
  target: string;
  arguments: unknown[];
  at: number;
}

export interface FakeMail {
  to: string;
  kind: "verification" | "password-reset";
  /** Eight digits. */
  code: string;
  at: string;
}

export interface FakeCloudState {
  accounts: Map<string, Record<string, unknown>>;
  tokenLifetimeSecs: number;
  requests: { method: string; path: string; query: Record<string, string>; authorized: boolean; body: unknown }[];
  notifications: Record<string, unknown>[];
  profiles: Map<string, unknown>;
  /** The published desktop release; the manifest's artefact `url` is filled in when left out. */
  release: { manifest: Record<string, unknown>; artefact?: string } | null;
  /** Every mail sent, oldest first. */
  mailbox: FakeMail[];
  /** The message feed's items, its fixed answer and each request's query (routes.mjs). */
  feed: {
    items: Record<string, unknown>[];
    reply: { status: number; body: unknown } | null;
    requests: Record<string, string>[];
  };
  /** The model calls' scripts and what the chat requests sent (routes.mjs). */
  inference: {
    chatScripts: Record<string, unknown>[];
    chats: {
      client: string | null;
      contentType: string | null;
      promptKey: string | null;
      body: unknown;
      status: number;
      ended: string;
    }[];
    limits: { status: number; body: unknown } | null;
    prompts: Map<string, { status: number; body: unknown }>;
  };
  /** The agent chat's scripts and what each agent turn sent (routes.mjs). */
  agent: {
    chatScripts: Record<string, unknown>[];
    chats: {
      client: string | null;
      accept: string | null;
      contentType: string | null;
      bearer: boolean;
      body: unknown;
      status: number;
      ended: string;
    }[];
  };
  /** The web relay's scripts and what each search and fetch sent (routes.mjs). */
  web: {
    scripts: { search: Record<string, unknown>[]; fetch: Record<string, unknown>[] };
    requests: { path: string; bearer: boolean; body: unknown; status: number; ended: string }[];
  };
  hub: {
    refuseHandshakes: number;
    answers: Record<string, unknown[]>;
    invocations: HubInvocation[];
    handshakes: HubHandshake[];
  };
}

export interface FakeCloud {
  port: number;
  url: string;
  /** The seeded account's e-mail, password and name. */
  seeded: Readonly<{ email: string; password: string; name: string }>;
  readonly state: FakeCloudState;
  issueSession(account: Record<string, unknown>): { token: string; refreshToken: string; user: Record<string, unknown> };
  hubSend(target: string, args: unknown[]): number;
  /** Ends every hub connection abruptly. */
  dropHub(): number;
  close(): Promise<void>;
}

export declare function startFakeCloud(options?: {
  port?: number;
  host?: string;
  ipv6?: boolean;
  pingIntervalMs?: number;
  seed?: { email?: string; password?: string };
  onMail?: (mail: FakeMail) => void;
  stateFile?: string | null;
}): Promise<FakeCloud>;
