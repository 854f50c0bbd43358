// Prepares a signed-in start for a browser test, before the program runs: stores the session it
// is given in the program's credential store, mounts that user's vault the way the program does
// (creating it), seeds data around the current time and unmounts.
//   privacy_seed <email> <session token> <refresh token> [frames | one-frame | many | delete | check]
// Without a mode it seeds the privacy data; "frames" stores three screen frames through the
// real store instead; "one-frame", while the program runs, only opens the vault's frames.db
// beside it and stores one more frame at the current time. "many" seeds many conversations,
// "delete" runs the privacy delete of the last day's channel messages on them (for a test to
// kill at any point), and "check" prints what is left: "window=<messages of the last day>
// empty=<threads without a message> stale=<threads still dated in the last day>
// integrity=<the integrity check's answer> foreign=<foreign-key violations>".
// For the scheduler: "reminder <text>" stores a one-time reminder that came due two minutes ago;
// "orphan-run" stores a reminder due tomorrow with a run of it left "running" an hour ago, as a
// killed program leaves one; "runs" prints every run, oldest first, a line each:
// "<reminder text>|<status>|<error message>".
// The environment (data folders, credential store choice) is the program's.
#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>

#include "auth/token_store.h"
#include "base/local_time.h"
#include "base/clock.h"
#include "base/state_store.h"
#include "platform/credential_store.h"
#include "platform/paths.h"
#include "storage/vector_extension.h"
#include "support/frames_data.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/privacy_window.h"
#include "storage/reminders.h"
#include "storage/schedules.h"
#include "support/privacy_data.h"
#include "vault/frames.h"
#include "vault/lifecycle/activation.h"
#include "vault/lifecycle/gate.h"
#include "vault/paths.h"
#include "vault/registry.h"
#include "vault/secrets.h"
#include "vault/token_subject.h"

namespace {

using namespace vantlecor;

int fail(const std::string& what) {
  std::fprintf(stderr, "privacy_seed: %s\n", what.c_str());
  return 1;
}

std::int64_t unix_seconds(base::SystemTime t) {
  return std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The scheduler's modes (see the top of this file); false when `mode` is none of them.
base::Result<bool> seed_schedules(storage::Storage& storage, const std::string& mode, const std::string& text,
                                  base::SystemTime now) {
  const std::int64_t at = unix_seconds(now);
  if (mode == "reminder") {
    VTRY(storage::insert_schedule(storage, {.body = text, .when_human = "two minutes ago", .cron_expression = {},
                                            .next_run_at_unix = at - 120}));
    return true;
  }
  if (mode == "orphan-run") {
    VTRY(storage::insert_schedule(storage, {.body = "Water the plants", .when_human = "tomorrow",
                                            .cron_expression = {}, .next_run_at_unix = at + 86400}));
    for (const storage::Schedule& s : VTRY(storage::list_schedules(storage))) {
      if (s.instructions == "Water the plants")
        VTRY(storage::insert_schedule_run_running(storage, "seeded-running-run", s.id, at - 3600));
    }
    return true;
  }
  if (mode == "runs") {
    auto conn = storage.writer.lock();
    auto stmt = VTRY(storage::Statement::prepare(
        *conn,
        "SELECT s.instructions, r.status, COALESCE(r.error_message, '') FROM schedule_runs r "
        "JOIN schedules s ON s.id = r.schedule_id ORDER BY r.started_at_unix, r.id"));
    while (VTRY(stmt.step())) {
      std::printf("%s|%s|%s\n", stmt.column_text(0).c_str(), stmt.column_text(1).c_str(), stmt.column_text(2).c_str());
    }
    return true;
  }
  return false;
}

}  // namespace

// The newest of three frames 16 minutes apart: now, unless that would put the oldest on the
// day before (the page shows today's ribbon), then 33 minutes past the local midnight.
static base::SystemTime frames_day_end(base::SystemTime now) {
  const auto day = base::local_date(now);
  if (!day) return now;
  const auto midnight = base::local_midnight(*day);
  if (!midnight) return now;
  return std::max(now, *midnight + std::chrono::minutes(33));
}

int main(int argc, char** argv) {
  if (argc < 4 || argc > 6)
    return fail(
        "usage: privacy_seed <email> <session token> <refresh token> [frames | one-frame | many | delete | check | "
        "reminder <text> | orphan-run | runs]");
  const std::string mode = argc >= 5 ? argv[4] : "";
  const std::string mode_text = argc == 6 ? argv[5] : "";
  const std::string email = argv[1];
  const std::string token = argv[2];
  const std::string refresh = argv[3];
  if (auto registered = storage::register_vector_extension(); !registered) return fail(registered.error().chain());
  auto root = platform::app_data_dir();
  if (!root) return fail(root.error().chain());
  std::shared_ptr<platform::CredentialStore> store = platform::open_credential_store(*root);

  auth::SessionTokens tokens(store, base::real_clock());
  for (const auto& [name, secret] :
       {std::pair{std::string(auth::kEmailEntry), email}, std::pair{auth::auth_jwt_key(email), token},
        std::pair{auth::auth_refresh_key(email), refresh}}) {
    if (auto stored = tokens.keyring_set_password(name, secret); !stored) return fail(stored.error().chain());
  }
  // The vault user the program mounts for this session at start.
  const auto user_id = vault::jwt_subject_claim(token);
  if (!user_id) return fail("the session token names no subject");
  const std::string user = *user_id;

  if (mode == "one-frame") {
    auto frames = vault::frames_db_open(*store, user);
    if (!frames) return fail(frames.error().chain());
    auto stored = test::seed_stored_frames(**frames, *store, user, base::real_clock().now(), 1);
    if (!stored) return fail(stored.error().chain());
    std::printf("stored %s\n", user.c_str());
    return 0;
  }

  base::StateStore app;
  auto registry = std::make_shared<vault::VaultRegistry>();
  app.manage(registry);
  app.manage<platform::CredentialStore>(store);
  if (auto mounted = vault::lifecycle::vault_activate(app, user); !mounted) return fail(mounted.error().chain());
  auto snapshot = vault::vault_active_snapshot(*registry);
  if (!snapshot || !snapshot->storage || !snapshot->frames_db) return fail("the vault mounted without its databases");
  const auto paths = vault::vault_paths(user);
  if (!paths) return fail(paths.error().chain());
  const base::SystemTime now = base::real_clock().now();
  if (auto scheduled = seed_schedules(*snapshot->storage, mode, mode_text, now); !scheduled) {
    return fail(scheduled.error().chain());
  } else if (*scheduled) {
    std::printf("%s\n", mode == "runs" ? "end of runs" : ("seeded " + user).c_str());
    return 0;
  }
  if (mode == "delete") {
    const storage::PrivacyWindow window{test::seed_delete_since(now), std::nullopt};
    std::printf("deleting\n");
    std::fflush(stdout);
    auto deleted = storage::privacy_bulk_delete(*snapshot->storage, {.channel_messages = true}, window);
    if (!deleted) return fail(deleted.error().chain());
    std::printf("deleted %llu\n", static_cast<unsigned long long>(deleted->channel_messages));
    return 0;
  }
  if (mode == "check") {
    const std::string since = test::seed_delete_since(now);
    auto writer = snapshot->storage->writer.lock();
    const auto number = [&](const std::string& sql) {
      return storage::query_int64(*writer, sql).value_or(std::nullopt).value_or(-1);
    };
    std::string integrity = "unreadable";
    if (auto stmt = storage::Statement::prepare(*writer, "PRAGMA integrity_check"); stmt && stmt->step().value_or(false))
      integrity = stmt->column_text(0);
    std::printf("window=%lld empty=%lld stale=%lld integrity=%s foreign=%lld\n",
                static_cast<long long>(number("SELECT COUNT(*) FROM content_items WHERE source_type = "
                                              "'ChannelEmail' AND timestamp >= '" + since + "'")),
                static_cast<long long>(number("SELECT COUNT(*) FROM channel_threads WHERE NOT EXISTS (SELECT 1 "
                                              "FROM channel_messages_index WHERE thread_id = server_thread_id)")),
                static_cast<long long>(
                    number("SELECT COUNT(*) FROM channel_threads WHERE last_message_at >= '" + since + "'")),
                integrity.c_str(),
                static_cast<long long>(number("SELECT COUNT(*) FROM pragma_foreign_key_check")));
    return 0;
  }
  auto seeded = mode == "frames" ? test::seed_stored_frames(*snapshot->frames_db, *store, user, frames_day_end(now), 3)
                : mode == "many" ? test::seed_many_conversations(*snapshot->storage, now, 150)
                                 : test::seed_privacy_data(*snapshot->storage, *snapshot->frames_db, paths->dir, now);
  snapshot.reset();
  {
    std::lock_guard gate(vault::lifecycle::lifecycle_gate());
    vault::vault_unmount(app);
  }
  if (!seeded) return fail(seeded.error().chain());
  std::printf("seeded %s\n", user.c_str());
  return 0;
}
