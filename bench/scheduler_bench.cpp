// The scheduler's figures. Cron: cron_next_after over 10,000 expressions of mixed forms against
// the floor of 10,000 local-time conversions of the same instants (aim: at most 10x), the worst
// single expression, and how long an expression that never fires takes to say so. Tick: one
// tick over a vault of 10,000 schedules with none due against list_schedules alone (aim: at
// most 1.5x). Prints the medians of several rounds.
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "base/local_time.h"
#include "median_time.h"
#include "scheduler/loop.h"
#include "storage/database.h"
#include "storage/schedules.h"
#include "storage/schema.h"
#include "storage/transaction.h"
#include "storage/vector_extension.h"
#include "time_resolution/cron.h"

namespace {

using namespace vantlecor;

constexpr int kExpressions = 10'000;
constexpr int kRounds = 7;
constexpr std::int64_t kStart = 1772438400;  // 2026-03-02T08:00:00Z

void must(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "%s\n", what.c_str()), std::exit(1);
}

std::vector<std::string> mixed_expressions(std::mt19937& rng) {
  const std::vector<std::string> forms = {
      "* * * * *",          "0 */{h} * * *",        "30 9 * * 1,3,5",   "0 8 * * 1-5",
      "15 {h} {d} * *",     "0 0 0 {d} {m} * 2028", "0 9 * JAN-MAR MON", "@daily",
      "@hourly",            "@weekly",              "0 9 13 * 5",       "*/{s} * * * * *",
      "0 30 {h} ? * SAT,SUN", "0 0 12 1 1 * 2026-2030",
  };
  std::vector<std::string> out;
  for (int i = 0; i < kExpressions; ++i) {
    std::string e = forms[rng() % forms.size()];
    auto put = [&](const std::string& key, unsigned value) {
      if (auto at = e.find(key); at != std::string::npos) e.replace(at, key.size(), std::to_string(value));
    };
    put("{h}", 1 + rng() % 12);
    put("{d}", 1 + rng() % 28);
    put("{m}", 1 + rng() % 12);
    put("{s}", 5 + rng() % 25);
    out.push_back(e);
  }
  return out;
}

void cron_figures() {
  ::setenv("TZ", "Europe/Berlin", 1);
  std::mt19937 rng(37);
  const std::vector<std::string> expressions = mixed_expressions(rng);
  std::vector<std::int64_t> instants;
  for (int i = 0; i < kExpressions; ++i) instants.push_back(kStart + static_cast<std::int64_t>(rng() % 30'000'000));

  const double floor_us = bench_median_us(kRounds, [&] {
    for (std::int64_t t : instants) must(base::local_date_time(t).has_value(), "local_date_time");
  });
  const double cron_us = bench_median_us(kRounds, [&] {
    for (int i = 0; i < kExpressions; ++i)
      must(time_resolution::cron_next_after(expressions[i], instants[i]).has_value(), expressions[i]);
  });
  double worst_us = 0;
  std::string worst;
  for (int i = 0; i < kExpressions; ++i) {
    const double us = bench_median_us(3, [&] { (void)time_resolution::cron_next_after(expressions[i], instants[i]); });
    if (us > worst_us) worst_us = us, worst = expressions[i];
  }
  const double never_us =
      bench_median_us(kRounds, [&] { must(!time_resolution::cron_next_after("0 0 0 29 2 * 2027", kStart), "never"); });
  const double never_leap_us =
      bench_median_us(kRounds, [&] { must(!time_resolution::cron_next_after("0 9 31 2 *", kStart), "never"); });
  std::printf("cron: %d cron_next_after calls %.0f us, floor (%d local_date_time) %.0f us, ratio %.2fx (aim <= 10x)\n",
              kExpressions, cron_us, kExpressions, floor_us, cron_us / floor_us);
  std::printf("cron: worst single expression \"%s\" %.1f us\n", worst.c_str(), worst_us);
  std::printf("cron: never fires: \"0 0 0 29 2 * 2027\" %.1f us, \"0 9 31 2 *\" %.1f us\n", never_us, never_leap_us);
}

void tick_figures() {
  must(storage::register_vector_extension().has_value(), "vector extension");
  const auto dir = std::filesystem::temp_directory_path() / "vantlecor-scheduler-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "memory.db").string();
  sqlite3* db = nullptr;
  must(sqlite3_open(file.c_str(), &db) == SQLITE_OK, "open");
  storage::Connection writer(db);
  must(writer.exec("PRAGMA journal_mode = WAL;").has_value(), "wal");
  must(storage::storage_migrate(writer).has_value(), "migrate");
  {
    auto tx = storage::Transaction::begin(writer);
    must(tx.has_value(), "begin");
    auto insert = storage::Statement::prepare(
        writer,
        "INSERT INTO schedules (id, name, instructions, cron_expression, start_at_unix, next_run_at_unix, "
        "created_at_unix, kind, paused) VALUES (?1, ?2, 'Do it', ?3, 0, ?4, ?5, ?6, ?7)");
    must(insert.has_value(), "prepare");
    const char* kinds[] = {"agent", "reminder-recurring", "reminder", "agent-once"};
    for (int i = 0; i < kExpressions; ++i) {
      must(insert->reset().has_value(), "reset");
      insert->bind(1, fmt::format("s-{:05}", i)).bind(2, fmt::format("Schedule {}", i));
      insert->bind(3, i % 3 == 0 ? std::string("0 9 * * 1-5") : std::string("*/30 * * * *"));
      insert->bind(4, kStart + 600 + i).bind(5, kStart - i).bind(6, std::string(kinds[i % 4]));
      insert->bind(7, std::int64_t{i % 10 == 0});
      must(insert->step().has_value(), "insert");
    }
    must(tx->commit().has_value(), "commit");
  }
  std::vector<std::unique_ptr<storage::GuardedConnection>> pool;
  for (int i = 0; i < 2; ++i) {
    sqlite3* reader = nullptr;
    must(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK, "reader");
    pool.push_back(std::make_unique<storage::GuardedConnection>(storage::Connection(reader)));
  }
  auto store = std::make_shared<storage::Storage>(std::move(writer), std::move(pool));

  base::ManualClock clock{base::SystemTime{std::chrono::seconds(kStart)}};
  scheduler::SchedulerEnv env;
  env.clock = &clock;
  env.vault = [&] { return std::optional(scheduler::MountedVault{"bench", store}); };
  scheduler::SchedulerHandle handle;
  scheduler::OrphanSweep sweep{.process_started_at = kStart, .swept_users = {"bench"}};

  const double list_us =
      bench_median_us(kRounds, [&] { must(storage::list_schedules(*store).has_value(), "list_schedules"); });
  const double tick_us =
      bench_median_us(kRounds, [&] { must(scheduler::scheduler_tick(env, handle, sweep).has_value(), "tick"); });
  std::printf("tick: %d schedules, none due: tick %.0f us, list_schedules %.0f us, ratio %.2fx (aim <= 1.5x)\n",
              kExpressions, tick_us, list_us, tick_us / list_us);
  std::filesystem::remove_all(dir);
}

}  // namespace

int main() {
  cron_figures();
  tick_figures();
  return 0;
}
