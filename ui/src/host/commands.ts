// The program commands this page calls, each with the arguments the program decodes (camelCase
// names) and the answer it sends. `hostInvoke` takes only these names; a command the page starts
// using gets its entry here first.

/** A command that takes no arguments. */
export type NoArgs = Record<string, never>;

export interface FileDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  defaultPath?: string;
  filters?: { name: string; extensions: string[] }[];
}

/** A request for the program's HTTP facility; `data` is the body text. */
export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  data: string | null;
}

/** The head of a response, once it has arrived. */
export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

/** The cloud section of the settings record. */
export interface CloudInferenceSettings {
  enabled: boolean;
  /** The cloud service's origin, already checked by the program against its allowlist. */
  api_base_url: string;
}

/**
 * The vault's settings record, or its defaults while nobody is signed in. Only the sections the
 * page reads are spelled out.
 */
export interface SettingsRecord {
  cloud_inference: CloudInferenceSettings;
  [section: string]: unknown;
}

/** The `kind` of a failed session refresh: the service refused the session, or was not reached. */
export type RefreshFailureKind = "network" | "rejected";

/** The sign-in state the program keeps (snake case as the program writes it). */
export interface CloudAuthStatus {
  signed_in: boolean;
  email: string | null;
  offline_mode?: boolean;
  offline_grace_until?: number;
  offline_reason?: "unreachable" | "session_rejected";
}

/** The browser sign-in's callback listener (snake case as the program writes it). */
export interface OAuthStartInfo {
  port: number;
  csrf_state: string;
  scheme: string;
}

/** What the desktop tells the notification hub about itself. */
export interface DaemonIdentity {
  clientVersion: string;
  deviceId: string;
  capabilities: string[];
  cloudInferenceEnabled: boolean;
}

/** The hub connection's state as the program's sync status names it. */
export type SignalrHostState = "Connected" | "Reconnecting" | "Disconnected";

/** An answer the page does not read beyond its being JSON. */
export type JsonAnswer = string | number | boolean | null | object;

/** What `update_check` answers: `version`, `notes` and `pub_date` are null without an update. */
export interface UpdateCheckResult {
  available: boolean;
  version: string | null;
  notes: string | null;
  pub_date: string | null;
  /** false for a build that has no updates at all (no signing key); absent otherwise. */
  configured?: boolean;
}

/** The brief the program shows a few minutes before a meeting. */
export interface MeetingBriefPayload {
  eventId: string;
  eventTitle: string;
  minutesUntil: number;
  attendeesJson: string | null;
  organizerEmail: string | null;
  unreadFromAttendees: number;
  hasDraftForAttendee: boolean;
}

/** An application the program offers for exclusion (snake case as the program writes it). */
export interface InstalledApp {
  display_name: string;
  executable: string;
}

/** The six classes of stored data the privacy tools count and delete. */
export interface PrivacyScope {
  screen_captures: boolean;
  screen_images: boolean;
  activity_log: boolean;
  meetings: boolean;
  channel_messages: boolean;
  documents: boolean;
}
export type PrivacyDataCounts = { [K in keyof PrivacyScope]: number };

/** One entry of the screen activity log, newest first. */
/** The figures of stored screen pictures. */
export interface ScreenshotStorageStats {
  bytes: number;
  frameCount: number;
  freeDiskBytes: number | null;
  maxStorageMb: number;
  minFreeDiskMb: number;
  retentionDays: number;
}

/** One stored screen picture as the lookups list it. */
export interface ScreenFrame {
  id: string;
  capturedAt: string;
  appName: string | null;
  windowTitle: string | null;
  monitor: string | null;
  width: number;
  height: number;
  thumbDataUrl: string | null;
}

/** One time bucket of the screen-picture timeline. */
export interface RewindBucket {
  bucketStart: string;
  bucketEnd: string;
  count: number;
  repId: string | null;
  repCapturedAt: string | null;
  appName: string | null;
  windowTitle: string | null;
  thumbDataUrl: string | null;
}

export interface ScreenActivityRow {
  id: number;
  timestamp: string;
  app_name: string;
  window_title: string;
  category: string;
  snippet: string;
  detectors_evaluated: string[];
  detectors_fired: string[];
  action_taken: unknown;
  created_at: string;
}

export interface HostCommands {
  app_dev_marker: { args: NoArgs; answer: string | null };
  main_window_ready: { args: NoArgs; answer: null };
  update_current_version: { args: NoArgs; answer: string };
  update_check: { args: NoArgs; answer: UpdateCheckResult };
  /** Answers only on failure: on success the program restarts into the new version. */
  update_download_and_install: { args: NoArgs; answer: null };
  set_tray_channel_error: { args: { error: boolean }; answer: null };
  set_tray_classifying: { args: { classifying: boolean }; answer: null };
  config_load: { args: NoArgs; answer: SettingsRecord };
  /** A JSON merge patch; answers the committed record. */
  config_update: { args: { patch: Record<string, unknown> }; answer: SettingsRecord };
  cloud_auth_status: { args: NoArgs; answer: CloudAuthStatus };
  cloud_auth_status_cached: { args: NoArgs; answer: CloudAuthStatus };
  cloud_sign_out: { args: NoArgs; answer: null };
  cloud_sign_in: { args: { apiBaseUrl: string; email: string; password: string }; answer: CloudAuthStatus };
  /** Stores a session the page was handed (registration, e-mail verification) and mounts its vault. */
  cloud_set_credentials: { args: { token: string; refreshToken?: string; email?: string }; answer: null };
  cloud_start_oauth_server: { args: NoArgs; answer: OAuthStartInfo };
  cloud_probe: { args: NoArgs; answer: boolean };
  daemon_identity: { args: NoArgs; answer: DaemonIdentity };
  recording_status: { args: NoArgs; answer: JsonAnswer };
  document_indexer_stats: { args: NoArgs; answer: JsonAnswer };
  download_models: { args: { tier: string }; answer: JsonAnswer };
  /** The stored owner profile as JSON text, or null. */
  identity_profile_load: { args: NoArgs; answer: string | null };
  identity_profile_save: { args: { profileJson: string }; answer: null };
  sync_set_signalr_state: { args: { state: SignalrHostState }; answer: null };
  notify_channel_data_updated: { args: NoArgs; answer: null };
  prompt_cache_invalidate: { args: { key: string }; answer: null };
  show_urgent_notification: {
    args: { payload: { id: unknown; title: unknown; body: unknown; relatedItemId: unknown } };
    answer: null;
  };
  daemon_handle_mobile_chat_question: { args: { payload: unknown }; answer: JsonAnswer };
  daemon_handle_proxied_question: { args: { payload: unknown }; answer: JsonAnswer };
  daemon_abort_mobile_chat: { args: { correlationId: unknown }; answer: JsonAnswer };
  daemon_mobile_push_result: { args: { eventId: unknown; serverResult: string }; answer: JsonAnswer };
  pairing_handle_claim: { args: { payload: unknown }; answer: JsonAnswer };
  pairing_handle_revoked: { args: { deviceId: string }; answer: JsonAnswer };
  cloud_get_jwt: { args: NoArgs; answer: string | null };
  /** Fails with {kind: RefreshFailureKind, message}. */
  cloud_refresh_jwt: { args: { apiBaseUrl: string }; answer: { token: string } };

  list_installed_apps: { args: NoArgs; answer: InstalledApp[] };
  list_recently_seen_apps: { args: NoArgs; answer: InstalledApp[] };
  list_forced_excluded_apps: { args: NoArgs; answer: string[] };
  get_screen_activity: { args: { limit: number; offset: number; since: string | null }; answer: ScreenActivityRow[] };
  delete_screen_activity_row: { args: { id: number }; answer: null };
  count_privacy_data: {
    args: { scope: PrivacyScope; since: string | null; until: string | null };
    answer: PrivacyDataCounts;
  };
  delete_privacy_data: {
    args: { scope: PrivacyScope; since: string | null; until: string | null };
    answer: PrivacyDataCounts;
  };

  screenshot_storage_stats: { args: NoArgs; answer: ScreenshotStorageStats };
  delete_all_screenshots: { args: NoArgs; answer: number };
  rewind_buckets: { args: { since: string; until: string; bucketCount: number; app: string | null }; answer: RewindBucket[] };
  screen_frames_in_window: { args: { since: string; until: string }; answer: ScreenFrame[] };
  screen_frame_image: { args: { id: string }; answer: string | null };

  shortcuts_apply: { args: { shortcuts: Record<string, string> }; answer: JsonAnswer };
  shortcuts_resolve: { args: { shortcuts: Record<string, string> }; answer: Record<string, string> };
  notes_list: { args: { status: string }; answer: unknown[] };
  brainstorm_available: { args: NoArgs; answer: boolean };
  brainstorm_refresh_available: { args: NoArgs; answer: boolean };
  show_meeting_brief: { args: { payload: MeetingBriefPayload }; answer: JsonAnswer };
  "plugin:window|set_title": { args: { value: string }; answer: null };
  /** null follows the system's theme. */
  "plugin:window|set_theme": { args: { theme: "light" | "dark" | null }; answer: null };
  "plugin:window|start_dragging": { args: NoArgs; answer: null };
  "plugin:opener|open_url": { args: { url: string; with?: string }; answer: null };
  "plugin:dialog|open": { args: { options: FileDialogOptions }; answer: string | string[] | null };
  "plugin:notification|is_permission_granted": { args: NoArgs; answer: boolean };
  "plugin:notification|notify": { args: { options: { title: string; body: string } }; answer: null };

  /** Answers the request's id. */
  "plugin:http|fetch": { args: { clientConfig: HttpClientConfig }; answer: number };
  "plugin:http|fetch_send": { args: { rid: number }; answer: HttpResponseHead };
  /** The body, base64-encoded. */
  "plugin:http|fetch_read_body": { args: { rid: number }; answer: string };
  "plugin:http|fetch_cancel": { args: { rid: number }; answer: null };

  /** Answers the subscription's id. */
  "plugin:event|listen": { args: { event: string; target: { kind: "Any" }; handler: number }; answer: number };
  "plugin:event|unlisten": { args: { event: string; eventId: number }; answer: null };
  "plugin:event|emit": { args: { event: string; payload: unknown }; answer: null };
}

export type HostCommand = keyof HostCommands;
export type CommandArgs<C extends HostCommand> = HostCommands[C]["args"];
export type CommandAnswer<C extends HostCommand> = HostCommands[C]["answer"];

/** The arguments parameter: optional when the command needs none. */
export type ArgsParameter<C extends HostCommand> =
  Record<never, never> extends CommandArgs<C> ? [args?: CommandArgs<C>] : [args: CommandArgs<C>];
