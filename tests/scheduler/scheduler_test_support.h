// The scheduler's test fixture: a migrated vault, a manual clock, a headless shell that records
// what reaches the windows, a loopback relay, and the program's pieces as test doubles.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/state_store.h"
#include "scheduler/env.h"
#include "shell/headless_shell.h"
#include "storage/content_test_support.h"
#include "storage/query_rows.h"
#include "storage/schedules.h"
#include "support/log_capture.h"
#include "support/scripted_http_server.h"
#include "vault/registry.h"

namespace vantlecor::scheduler::test {

using storage::test::must;

// 2026-03-02 08:00:00 UTC, a Monday.
inline constexpr std::int64_t kMondayEight = 1772438400;

struct RecordingPages final : shell::PageHost {
  std::string open_page(std::string_view, std::string_view path) override { return std::string(path); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view label, std::string_view event, const std::string& payload) override {
    std::lock_guard lock(mutex);
    pushed.emplace_back(std::string(label), std::string(event), payload);
  }
  // Payloads of one event, in order.
  std::vector<std::string> payloads(std::string_view event) {
    std::lock_guard lock(mutex);
    std::vector<std::string> out;
    for (const auto& [label, name, payload] : pushed) {
      if (name == event) out.push_back(payload);
    }
    return out;
  }
  std::mutex mutex;
  std::vector<std::tuple<std::string, std::string, std::string>> pushed;
};

// An agent run that answers as scripted.
struct ScriptedAgent final : ScheduledAgentRunner {
  RunOutcome outcome{"done", std::string("Three new messages from Ada."), std::nullopt, std::string("cloud")};
  std::vector<std::string> runs;  // "cloud:<token>" or "local"
  RunOutcome run_agent_cloud(const AgentRun& run) override {
    runs.push_back("cloud:" + run.token);
    return outcome;
  }
  RunOutcome run_agent_local(const AgentRun&) override {
    runs.push_back("local");
    RunOutcome local = outcome;
    local.used_backend = "local";
    return local;
  }
};

class SchedulerFixture : public storage::test::VaultTest {
 protected:
  void SetUp() override {
    VaultTest::SetUp();
    ASSERT_TRUE(shell_.create_window({.label = "main", .url = "/index.html", .title = "Main"}).has_value());
    relay_ = std::make_unique<vantlecor::test::ScriptedHttpServer>([this](const vantlecor::test::ScriptedRequest&) {
      std::lock_guard lock(relay_mutex_);
      return relay_answer_;
    });
    settings_.enabled = true;
    settings_.api_base_url = relay_->url();
    env_.clock = &clock_;
    env_.shell = &shell_;
    env_.vault = [this]() -> std::optional<MountedVault> {
      if (!mounted_) return std::nullopt;
      return MountedVault{"user-1", storage_};
    };
    env_.cloud_settings = [this] { return std::optional(settings_); };
    env_.stored_jwt = [this] { return token_; };
    env_.valid_jwt = [this](std::string_view) -> base::Result<std::string> {
      if (refresh_error_) return base::fail(*refresh_error_);
      return token_.value_or("");
    };
    env_.local_model_ready = [this] { return local_ready_; };
    env_.resolve_base_url = [](std::string_view configured) { return std::string(configured); };
    env_.agent_runner = [this] { return agent_; };
    env_.relay_timeout = std::chrono::seconds(5);
  }

  void set_relay(int status, std::string body) {
    std::lock_guard lock(relay_mutex_);
    relay_answer_ = vantlecor::test::ScriptedResponse{};
    relay_answer_.status = status;
    relay_answer_.pieces = {{std::move(body)}};
    relay_answer_.length = relay_answer_.pieces[0].bytes.size();
  }

  std::int64_t now() const {
    return std::chrono::floor<std::chrono::seconds>(clock_.now().time_since_epoch()).count();
  }
  void set_now(std::int64_t at) { clock_.set(base::SystemTime{std::chrono::seconds(at)}); }

  // Stores a schedule row as given.
  void put(const storage::Schedule& s) {
    auto guard = storage_->writer.lock();
    auto stmt = must(storage::Statement::prepare(
        *guard, "INSERT INTO schedules (" + std::string(storage::kScheduleColumns) +
                    ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17)"));
    stmt.bind(1, s.id).bind(2, s.name).bind(4, s.instructions).bind(5, s.cron_expression).bind(6, s.start_at_unix);
    storage::bind_optional_text(stmt, 3, s.description);
    if (s.end_at_unix) {
      stmt.bind(7, *s.end_at_unix);
    } else {
      stmt.bind_null(7);
    }
    stmt.bind(8, std::int64_t{s.paused});
    if (s.last_run_at_unix) {
      stmt.bind(9, *s.last_run_at_unix);
    } else {
      stmt.bind_null(9);
    }
    stmt.bind(10, s.next_run_at_unix).bind(11, s.created_at_unix);
    storage::bind_optional_text(stmt, 12, s.delivery_channel);
    stmt.bind(13, std::int64_t{s.delivery_business_hours_only});
    storage::bind_optional_text(stmt, 14, s.delivery_window_start);
    storage::bind_optional_text(stmt, 15, s.delivery_window_end);
    stmt.bind(16, s.kind);
    storage::bind_optional_text(stmt, 17, s.delivery_fallback);
    ASSERT_TRUE(stmt.step());
  }

  // A schedule due now unless changed: a one-shot reminder created an hour ago.
  storage::Schedule schedule(std::string id, std::string kind = "reminder") {
    storage::Schedule s;
    s.id = id;
    s.name = "Name of " + id;
    s.instructions = "Do " + id;
    s.cron_expression = "0 * * * *";
    s.start_at_unix = now() - 3600;
    s.next_run_at_unix = now();
    s.created_at_unix = now() - 3600;
    s.kind = std::move(kind);
    return s;
  }

  void set_profile(const std::string& json) {
    exec("INSERT OR REPLACE INTO identity_profile (id, profile_json, updated_at_utc) VALUES (1, '" + json +
         "', '2026-01-01T00:00:00Z')");
  }

  // The runs of a schedule as "status|result|error|backend|note", oldest first.
  std::vector<std::string> runs(const std::string& schedule_id) {
    return texts(
        "SELECT status || '|' || COALESCE(result_markdown, '-') || '|' || COALESCE(error_message, '-') || '|' || "
        "COALESCE(used_backend, '-') || '|' || COALESCE(delivery_note, '-') FROM schedule_runs WHERE schedule_id = '" +
        schedule_id + "' ORDER BY started_at_unix, rowid");
  }
  // "paused|last|next" of a schedule.
  std::string times(const std::string& id) {
    const auto rows = texts("SELECT paused || '|' || COALESCE(last_run_at_unix, 'NULL') || '|' || next_run_at_unix "
                            "FROM schedules WHERE id = '" + id + "'");
    return rows.empty() ? "" : rows[0];
  }

  // Mounts the vault and registers what every command reads of the program: the vault registry
  // and the clock.
  void serve_commands() {
    registry_->install(vault::MountedVault{"user-1", storage_, nullptr, nullptr});
    app_->manage(registry_);
    app_->manage(std::shared_ptr<base::Clock>(&clock_, [](base::Clock*) {}));
  }

  base::ManualClock clock_{base::SystemTime{std::chrono::seconds(kMondayEight)}};
  std::shared_ptr<vault::VaultRegistry> registry_ = std::make_shared<vault::VaultRegistry>();
  std::shared_ptr<base::StateStore> app_ = std::make_shared<base::StateStore>();
  RecordingPages pages_;
  shell::HeadlessShell shell_{pages_};
  std::mutex relay_mutex_;
  vantlecor::test::ScriptedResponse relay_answer_{};
  std::unique_ptr<vantlecor::test::ScriptedHttpServer> relay_;  // after what its script reads
  inbound::CloudSettingsCopy settings_;
  std::optional<std::string> token_ = std::string("session-token");
  std::optional<std::string> refresh_error_;
  bool local_ready_ = false;
  bool mounted_ = true;
  std::shared_ptr<ScheduledAgentRunner> agent_;
  SchedulerEnv env_;
  vantlecor::test::LogCapture log_;
};

}  // namespace vantlecor::scheduler::test
