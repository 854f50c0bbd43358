// A FakeHost whose HTTP facility reaches the fake cloud through Node's fetch, signed in to the
// fake cloud's seeded account, with the commands the stores call answered and recorded.
import { seededAccount, startFakeCloud, type FakeCloud } from "../../../tests/support/fake-cloud/cloud.mjs";
import { resetCloudClientForTests } from "../cloud/client";
import { setHostTransport } from "../host/bridge";
import { resetNotificationStoreForTests } from "../stores/notificationStore";
import { resetSettingsForTests } from "../stores/settings";
import { FakeHost } from "./fakeHost";
import { httpHost } from "./httpFacility";

export function fakeCloudHost(cloud: FakeCloud, host = new FakeHost()) {
  const session = cloud.issueSession(cloud.state.accounts.get(seededAccount.email)!);
  const record = { setup_complete: true, cloud_inference: { enabled: true, api_base_url: cloud.url } };
  const fake = httpHost(async (request) => {
    const res = await fetch(request.url, {
      method: request.method,
      headers: request.headers,
      body: request.data ?? undefined,
    });
    return { status: res.status, body: await res.text() };
  }, host);
  const events: { event: string; payload: unknown }[] = [];
  host
    .on("config_load", () => structuredClone(record))
    .on("config_update", (args) => {
      const patch = args.patch as { cloud_inference?: { enabled?: boolean } };
      if (patch.cloud_inference?.enabled !== undefined) record.cloud_inference.enabled = patch.cloud_inference.enabled;
      return structuredClone(record);
    })
    .on("cloud_get_jwt", () => session.token)
    .on("update_current_version", () => "1.9.6")
    .on("daemon_identity", () => ({
      clientVersion: "1.9.6",
      deviceId: "0190aaaa-bbbb-7ccc-8ddd-eeeeffff0000",
      capabilities: ["agent-loop-v1", "mobile-chat-v1"],
      cloudInferenceEnabled: record.cloud_inference.enabled,
    }))
    .on("plugin:event|emit", (args) => {
      events.push({ event: args.event as string, payload: args.payload });
      return null;
    })
    .on("plugin:event|listen", () => 1)
    .on("plugin:notification|is_permission_granted", () => true)
    .on("plugin:notification|notify", () => null);
  for (const cmd of [
    "sync_set_signalr_state",
    "notify_channel_data_updated",
    "prompt_cache_invalidate",
    "show_urgent_notification",
    "daemon_handle_mobile_chat_question",
    "daemon_handle_proxied_question",
    "daemon_abort_mobile_chat",
    "daemon_mobile_push_result",
    "pairing_handle_claim",
    "pairing_handle_revoked",
    "set_tray_channel_error",
    "recording_status",
    "document_indexer_stats",
  ]) {
    if (!hostHas(host, cmd)) host.on(cmd, () => null);
  }
  return { ...fake, record, session, events };
}

function hostHas(host: FakeHost, cmd: string): boolean {
  return (host as unknown as { commands: Map<string, unknown> }).commands.has(cmd);
}

/** A fresh fake cloud on a free port and a page whose program reaches it, the stores reset. */
export async function startCloudPage() {
  const cloud = await startFakeCloud({ port: 0 });
  resetCloudClientForTests();
  resetSettingsForTests();
  resetNotificationStoreForTests();
  const fake = fakeCloudHost(cloud);
  setHostTransport(fake.host);
  return { cloud, fake };
}
