// A migrated in-memory vault for the time-window retrievers, with a manual clock, a scripted
// step runner and seeding of the records they read: calendar events, activity cards and
// segments, focus sessions and content items. Values are bound, never spliced into SQL.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "retrieval/candidate.h"
#include "retrieval/steps.h"
#include "storage/content_test_support.h"
#include "storage/search_fixture.h"
#include "support/log_capture.h"
#include "support/scripted_steps.h"

namespace vantlecor::retrieval::window_test {

using storage::test::must;
using Step = vantlecor::test::ScriptedSteps::Step;

inline base::SystemTime instant_of(std::string_view rfc3339) { return must(base::parse_rfc3339(rfc3339)); }

// Texts of `n` characters, for the length floors of the listings.
inline std::string filled_text(std::size_t n, char c = 'x') { return std::string(n, c); }

// A window of the two bounds given (either may be absent).
inline std::optional<TimeWindow> window_of(std::optional<std::string> min, std::optional<std::string> max) {
  return TimeWindow{std::move(min), std::move(max)};
}

struct EventRow {
  std::string id;
  std::optional<std::string> title;
  std::string start;
  std::string end = "2026-12-31T00:00:00+00:00";
  std::optional<std::string> location = std::nullopt;
  std::optional<std::string> description = std::nullopt;
  bool all_day = false;
  std::optional<std::string> organizer = std::nullopt;
};

struct CardRow {
  std::string start;
  std::string end;
  std::string title;
  std::int64_t salience = 0;
  std::int64_t active_seconds = 0;
  std::string category = "Work";
  std::string summary = "";
  std::optional<std::string> detail = std::nullopt;
  std::string app = "";
};

struct SegmentRow {
  std::string bucket;
  std::string start;
  std::string end;
  std::string summary;
  std::int64_t salience = 0;
  std::int64_t active_seconds = 0;
  std::string app = "";
  std::optional<std::string> detail = std::nullopt;
};

class WindowVault {
 public:
  // The clock starts at `now`.
  explicit WindowVault(std::string_view now = "2026-03-10T12:00:00Z") : clock(instant_of(now)) {}

  void event(const EventRow& e) {
    insert("INSERT INTO channel_calendar_events (server_event_id, title, start_at, end_at, location, description, "
           "all_day, organizer_email, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, '2026-01-01T00:00:00Z')",
           [&](storage::Statement& s) {
             s.bind(1, e.id).bind(3, e.start).bind(4, e.end).bind(7, std::int64_t{e.all_day});
             bind_optional(s, 2, e.title);
             bind_optional(s, 5, e.location);
             bind_optional(s, 6, e.description);
             bind_optional(s, 8, e.organizer);
           });
  }

  void card(const CardRow& c) {
    insert("INSERT INTO activity_cards (started_at, ended_at, title, salience, active_seconds, category, summary, "
           "detail, primary_app, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 'x', 'x')",
           [&](storage::Statement& s) {
             s.bind(1, c.start).bind(2, c.end).bind(3, c.title).bind(4, c.salience).bind(5, c.active_seconds);
             s.bind(6, c.category).bind(7, c.summary).bind(9, c.app);
             bind_optional(s, 8, c.detail);
           });
  }

  void segment(const SegmentRow& g) {
    insert("INSERT INTO activity_segments (bucket_start, started_at, ended_at, summary, salience, active_seconds, "
           "primary_app, detail, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 'x', 'x')",
           [&](storage::Statement& s) {
             s.bind(1, g.bucket).bind(2, g.start).bind(3, g.end).bind(4, g.summary).bind(5, g.salience);
             s.bind(6, g.active_seconds).bind(7, g.app);
             bind_optional(s, 8, g.detail);
           });
  }

  void focus(const std::string& app, const std::string& gained, std::int64_t active_seconds) {
    insert("INSERT INTO app_focus_sessions (app_name, gained_at, lost_at, active_seconds) VALUES (?1, ?2, ?2, ?3)",
           [&](storage::Statement& s) { s.bind(1, app).bind(2, gained).bind(3, active_seconds); });
  }

  void item(const storage::test::Item& item) { vault.add_item(item); }

  void exec(const std::string& sql) { vault.exec(sql); }

  // The sources the retrievers read, running steps through `steps`.
  StorageSources sources() { return {.storage = shared_storage(), .steps = &steps, .clock = &clock}; }
  // The same over a database without tables: every read fails to prepare.
  StorageSources broken_sources() {
    return {.storage = std::shared_ptr<storage::Storage>(broken_.get(), [](storage::Storage*) {}),
            .steps = &steps,
            .clock = &clock};
  }
  std::shared_ptr<storage::Storage> shared_storage() {
    return std::shared_ptr<storage::Storage>(std::shared_ptr<void>(), &vault.storage);
  }

  storage::test::SearchVault vault;
  base::ManualClock clock;
  vantlecor::test::ScriptedSteps steps;

 private:
  static void bind_optional(storage::Statement& s, int index, const std::optional<std::string>& text) {
    text ? s.bind(index, *text) : s.bind_null(index);
  }
  template <class Bind>
  void insert(const char* sql, Bind&& bind) {
    auto conn = vault.storage.writer.lock();
    auto stmt = must(storage::Statement::prepare(*conn, sql));
    bind(stmt);
    ASSERT_FALSE(must(stmt.step()));
  }

  std::unique_ptr<storage::Storage> broken_ = storage::test::unmigrated_storage();
};

// The ids of a list, in order.
inline std::vector<std::string> candidate_ids(const std::vector<RetrievalCandidate>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

// One way a retriever's read fails: the step script (or a vault without tables), and the one
// warning it must leave, with the start of its `error` field.
struct ReadFailure {
  std::vector<Step> script;
  bool broken_store;
  std::string message;
  std::string error_prefix;
};

// For each failure: a vault seeded by `seed`, `retrieve` run on its sources, no candidates and
// exactly the failure's warning under the retrieval target.
template <class Seed, class Retrieve>
void expect_logged_failures(const std::vector<ReadFailure>& failures, Seed&& seed, Retrieve&& retrieve) {
  for (const auto& f : failures) {
    SCOPED_TRACE(f.message);
    WindowVault v;
    seed(v);
    v.steps = vantlecor::test::ScriptedSteps(f.script);
    vantlecor::test::LogCapture log;
    EXPECT_TRUE(retrieve(f.broken_store ? v.broken_sources() : v.sources()).empty());
    EXPECT_EQ(log.messages(kRetrievalTarget), std::vector<std::string>{f.message});
    const auto warning = log.find(f.message);
    ASSERT_TRUE(warning);
    EXPECT_EQ(warning->level, log::Level::Warn);
    EXPECT_TRUE(warning->fields.at("error").starts_with(f.error_prefix)) << warning->fields.at("error");
  }
}

}  // namespace vantlecor::retrieval::window_test
