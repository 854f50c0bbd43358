// The Home view's tell queries on an encrypted vault holding three years of calendar (20k
// events: weekly series, some flagged recurring and some not, and one-offs with money,
// milestone and plain titles), 100k messages in 10k threads, and 2k commitments. Prints
// p50/p95 of the seven tell queries and of the calendar window listing (limit 200), and the
// floor each is held to: one full scan of the table it groups or ranks.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/time.h"
#include "storage/calendar_events.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/tell_queries.h"
#include "storage/transaction.h"
#include "storage/vector_extension.h"

namespace {

using namespace vantlecor;
using namespace vantlecor::storage;

constexpr int kTellsWeeklySeries = 60;
constexpr int kTellsWeeks = 156;  // three years
constexpr int kTellsEvents = 20'000;
constexpr int kTellsMessages = 100'000;
constexpr int kTellsThreads = 10'000;
constexpr int kTellsCommitments = 2'000;
constexpr int kTellsRuns = 40;

const std::filesystem::path kTellsBenchDir = std::filesystem::temp_directory_path() / "vantlecor-tells-bench";

// 2024-03-11T00:00:00Z, the first day of the calendar; "now" is two years in.
constexpr std::int64_t kTellsFirstDay = 1710115200;

void tells_must(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "%s\n", what.c_str()), std::abort();
}

std::string tells_stamp(std::int64_t unix_seconds) {
  return base::format_rfc3339(base::SystemTime{std::chrono::seconds{unix_seconds}});
}

void seed_tells_calendar(const Connection& c, std::mt19937& rng) {
  auto ev = Statement::prepare(c,
                               "INSERT INTO channel_calendar_events (server_event_id, title, start_at, end_at, "
                               "is_recurring, all_day, location, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                               "'2024-01-01T00:00:00Z')");
  tells_must(ev.has_value(), "prepare event");
  int n = 0;
  const auto add = [&](const std::string& title, std::int64_t start, int minutes, int recurring, int all_day) {
    tells_must(ev->reset().has_value(), "reset");
    ev->bind(1, "ev-" + std::to_string(n++)).bind(2, title).bind(3, tells_stamp(start));
    ev->bind(4, tells_stamp(start + minutes * 60)).bind(5, std::int64_t{recurring}).bind(6, std::int64_t{all_day});
    ev->bind(7, "Room " + std::to_string(rng() % 40));
    tells_must(ev->step().has_value(), "insert event");
  };
  for (int s = 0; s < kTellsWeeklySeries; ++s) {
    const std::int64_t first = kTellsFirstDay + (s % 5) * 86'400 + (8 + s % 9) * 3'600 + (s % 2) * 1'800;
    for (int w = 0; w < kTellsWeeks; ++w)
      add(fmt::format("Series {} sync", s), first + w * 7 * 86'400, 30 + 15 * (s % 3), s % 2, 0);
  }
  static const char* kinds[] = {"Dinner with friend {}", "Pay rent {}", "Birthday of {}", "Dentist {}",
                                "Car insurance due {}",  "Workshop {}", "Flight {}",      "Coffee with {}"};
  while (n < kTellsEvents) {
    const std::int64_t start =
        kTellsFirstDay + static_cast<std::int64_t>(rng() % (kTellsWeeks * 7)) * 86'400 + (7 + rng() % 13) * 3'600;
    add(fmt::format(fmt::runtime(kinds[rng() % 8]), rng() % 3'000), start, 15 + static_cast<int>(rng() % 8) * 15, 0,
        rng() % 20 == 0 ? 1 : 0);
  }
}

void seed_tells_messages(const Connection& c, std::mt19937& rng) {
  auto item = Statement::prepare(c,
                                 "INSERT INTO content_items (id, source_type, source_id, timestamp, title, "
                                 "text_content, source_metadata, hash_for_dedup) VALUES (?1, 'Email', ?1, ?2, ?3, ?4, "
                                 "'{}', ?1)");
  auto index = Statement::prepare(c,
                                  "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, "
                                  "received_at, thread_id, direction, sender_email_lower) VALUES (?1, ?1, 'email', ?2, "
                                  "?3, ?4, ?5)");
  tells_must(item.has_value() && index.has_value(), "prepare messages");
  const std::int64_t span = kTellsWeeks * 7 * 86'400;
  for (int i = 0; i < kTellsMessages; ++i) {
    const std::string id = fmt::format("msg-{:06}", i);
    const int thread = i % kTellsThreads;
    const std::string at = tells_stamp(kTellsFirstDay + static_cast<std::int64_t>(rng() % span));
    tells_must(item->reset().has_value() && index->reset().has_value(), "reset");
    item->bind(1, id).bind(2, at).bind(3, "Subject " + std::to_string(thread));
    item->bind(4, std::string(40 + rng() % 80, 'x'));
    tells_must(item->step().has_value(), "insert item");
    index->bind(1, id).bind(2, at).bind(3, "thread-" + std::to_string(thread));
    index->bind(4, std::string_view(rng() % 3 == 0 ? "outbound" : "inbound"));
    index->bind(5, "person" + std::to_string(rng() % 2'000) + "@example.org");
    tells_must(index->step().has_value(), "insert index");
  }
  for (int m = 0; m < 50; ++m)
    tells_must(c.exec(fmt::format("INSERT INTO muted_senders (sender_email_lower, muted_at) VALUES "
                                  "('person{}@example.org', '2025-01-01T00:00:00Z')",
                                  m * 37))
                   .has_value(),
               "muted");
}

void seed_tells_commitments(const Connection& c, std::mt19937& rng) {
  auto cc = Statement::prepare(c,
                               "INSERT INTO channel_commitments (server_commitment_id, description, due_date, "
                               "source_item_id, is_complete, snoozed_until, created_at, updated_at) "
                               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '2024-03-11T00:00:00Z', '2024-03-11T00:00:00Z')");
  tells_must(cc.has_value(), "prepare commitments");
  for (int i = 0; i < kTellsCommitments; ++i) {
    tells_must(cc->reset().has_value(), "reset");
    const std::int64_t due = kTellsFirstDay + static_cast<std::int64_t>(rng() % (kTellsWeeks * 7)) * 86'400;
    cc->bind(1, "cm-" + std::to_string(i)).bind(2, fmt::format("Pay invoice INV-{} to the supplier", 10'000 + i));
    cc->bind(3, tells_stamp(due).substr(0, 10)).bind(4, fmt::format("msg-{:06}", rng() % kTellsMessages));
    cc->bind(5, std::int64_t{rng() % 2 == 0 ? 1 : 0});
    if (i % 10 == 0) {
      cc->bind(6, "2999-01-01T00:00:00Z");
    } else {
      cc->bind_null(6);
    }
    tells_must(cc->step().has_value(), "insert commitment");
  }
}

struct TellsTiming {
  double p50, p95;
};

TellsTiming time_tells_runs(const std::function<void()>& run) {
  std::vector<double> ms;
  run();  // warm the cache once
  for (int i = 0; i < kTellsRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::sort(ms);
  return {ms[ms.size() / 2], ms[static_cast<std::size_t>(0.95 * static_cast<double>(ms.size() - 1) + 0.5)]};
}

// One full scan of `table`, reading a column of every row.
std::function<void()> full_scan(Storage& storage, std::string sql) {
  return [&storage, sql] {
    auto conn = storage_read_conn(storage);
    tells_must(conn.has_value(), "reader");
    auto v = query_int64(**conn, sql);
    tells_must(v.has_value(), "scan");
    benchmark::DoNotOptimize(v);
  };
}

template <class Op>
std::function<void()> tells_op(const char* what, Op op) {
  return [what, op] {
    auto r = op();
    if (!r) std::fprintf(stderr, "%s: %s\n", what, r.error().chain().c_str()), std::abort();
    benchmark::DoNotOptimize(r->size());
  };
}

void BM_Tells(benchmark::State& state) {
  tells_must(register_vector_extension().has_value(), "vector extension");
  for (auto _ : state) {
    std::filesystem::remove_all(kTellsBenchDir);
    std::filesystem::create_directories(kTellsBenchDir);
    DbKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 5 + 3);
    auto conn = storage_open_encrypted(kTellsBenchDir / "tells.db", key);
    tells_must(conn.has_value(), "open");
    tells_must(storage_migrate(*conn).has_value(), "migrate");
    {
      std::mt19937 rng(11);
      auto tx = Transaction::begin(*conn);
      tells_must(tx.has_value(), "begin");
      seed_tells_calendar(*conn, rng);
      seed_tells_messages(*conn, rng);
      seed_tells_commitments(*conn, rng);
      tells_must(tx->commit().has_value(), "commit seed");
    }
    Storage storage(std::move(*conn), storage_open_read_pool(kTellsBenchDir / "tells.db", key));

    // Two years in, at local midnight five hours west of UTC.
    const CalendarTellWindow two_weeks{"2026-03-09T05:00:00Z", "2026-03-23T05:00:00Z", "-18000 seconds"};
    const CalendarTellWindow five_days{"2026-03-09T05:00:00Z", "2026-03-14T05:00:00Z", "-18000 seconds"};
    base::ManualClock clock{base::SystemTime{std::chrono::seconds{1773032400}}};
    struct Row {
      const char* name;
      std::function<void()> run;
    };
    const std::vector<Row> rows = {
        {"floor: scan channel_calendar_events",
         full_scan(storage, "SELECT sum(length(title) + length(start_at)) FROM channel_calendar_events")},
        {"query_calendar_busy_days", tells_op("busy", [&] { return query_calendar_busy_days(storage, two_weeks); })},
        {"query_calendar_conflicts",
         tells_op("conflicts", [&] { return query_calendar_conflicts(storage, two_weeks); })},
        {"query_upcoming_deadlines",
         tells_op("deadlines", [&] { return query_upcoming_deadlines(storage, five_days); })},
        {"query_upcoming_milestones",
         tells_op("milestones", [&] { return query_upcoming_milestones(storage, two_weeks); })},
        {"query_calendar_standouts",
         tells_op("standouts", [&] { return query_calendar_standouts(storage, two_weeks); })},
        {"query_calendar_events, limit 200",
         tells_op("events",
                  [&] { return query_calendar_events(storage, two_weeks.start, two_weeks.end, std::nullopt, 200); })},
        {"floor: scan channel_messages_index",
         full_scan(storage, "SELECT sum(length(thread_id) + length(direction)) FROM channel_messages_index")},
        {"query_waiting_on_them",
         tells_op("waiting",
                  [&] { return query_waiting_on_them(storage, "2026-03-06T12:00:00Z", "2026-02-16T12:00:00Z"); })},
        {"floor: scan channel_commitments",
         full_scan(storage, "SELECT sum(length(description) + length(due_date)) FROM channel_commitments")},
        {"query_due_commitment_tells",
         tells_op("due", [&] { return query_due_commitment_tells(storage, "2026-03-09", clock); })},
    };
    for (const Row& row : rows) {
      const TellsTiming t = time_tells_runs(row.run);
      std::printf("%-40s p50 %8.2f ms  p95 %8.2f ms\n", row.name, t.p50, t.p95);
      state.counters[row.name] = t.p50;
    }
  }
  std::filesystem::remove_all(kTellsBenchDir);
}
BENCHMARK(BM_Tells)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
