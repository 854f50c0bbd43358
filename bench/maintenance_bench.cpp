// The vault's background maintenance against bare SQL floors, each measured on its own copy of
// one seeded vault (the search benchmark's generator, encrypted engine) in a single run:
//   backfill  — trigram rows and both vector copies emptied, cursors at '0', passes back to
//               back; floor: the same fill with three bulk statements in one transaction.
//   retention — 1M activity rows over 180 days and a faked attribution, a first and a
//               steady-state pass; floor: the three bare DELETEs and a truncating checkpoint.
//   privacy   — every screen capture and the whole activity log deleted; floor: bare
//               set-based deletes.
// Counters: ratio to the floor, writer holds (p95 and longest per batch for the backfill; for
// retention each step's time and the longest single hold) and resident memory growth.
// Usage: maintenance_bench [items] (default 100000; activity rows are 10 per item).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "base/clock.h"
#include "base/time.h"
#include "storage/database.h"
#include "storage/maintenance_backfill.h"
#include "storage/optimize.h"
#include "storage/privacy_window.h"
#include "storage/retention.h"
#include "storage/schema.h"
#include "storage/vector_extension.h"
#include "vault_seed.h"

namespace {

using namespace vantlecor::storage;
using namespace vantlecor::bench;
using SteadyClock = std::chrono::steady_clock;
namespace fs = std::filesystem;

const fs::path kMaintDir = fs::temp_directory_path() / "vantlecor-maintenance-bench";
int g_items = 100000;
DbKey g_key{};

double maint_ms(SteadyClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Resident set size in MiB.
double maint_rss_mib() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

// Times one call; keeps every duration for the percentiles.
struct Holds {
  std::vector<double> ms;
  template <class F>
  auto time(F&& f) {
    const auto t0 = SteadyClock::now();
    auto out = f();
    ms.push_back(maint_ms(SteadyClock::now() - t0));
    return out;
  }
  double p95() {
    if (ms.empty()) return 0;
    std::vector<double> sorted = ms;
    std::sort(sorted.begin(), sorted.end());
    return sorted[static_cast<std::size_t>(0.95 * static_cast<double>(sorted.size() - 1))];
  }
  double longest() const { return ms.empty() ? 0 : *std::max_element(ms.begin(), ms.end()); }
};

std::shared_ptr<Storage> maint_open(const fs::path& db) {
  auto conn = ok(storage_open_encrypted(db, g_key), "open vault");
  ok(storage_migrate(conn), "migrate");  // current already: the vector probe only
  return std::make_shared<Storage>(std::move(conn));
}

// A fresh copy of the seeded vault.
std::shared_ptr<Storage> maint_copy(const std::string& name) {
  const fs::path db = kMaintDir / (name + ".db");
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  fs::copy_file(kMaintDir / "seed.db", db);
  return maint_open(db);
}

void maint_exec(Storage& s, const char* sql) { ok(s.writer.lock()->exec(sql), sql); }

// 1M activity rows at the default size over 180 days: audit rows, focus sessions (some open)
// and cards (a third superseded).
void maint_seed_activity(const Connection& conn, int rows) {
  const std::string n = std::to_string(rows / 10);
  const std::string sql =
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
      " * 4 - 1) INSERT INTO screen_audit_log (timestamp, app_name, window_title, category, snippet, "
      "detectors_evaluated_json, detectors_fired_json, created_at) SELECT strftime('%Y-%m-%dT%H:%M:%S+00:00', "
      "'2026-12-01', '-' || (i * 15552000 / (" +
      n +
      " * 4)) || ' seconds'), 'App', 'Title', 'chat', 'snippet text', '[]', '[]', 'c' "
      "FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      n +
      " * 4 - 1) INSERT INTO app_focus_sessions (app_name, window_title, gained_at, lost_at, active_seconds) SELECT "
      "'App', 'Title', strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-01', '-' || ((i * 37 % (" +
      n + " * 4)) * 15552000 / (" + n +
      " * 4)) || ' seconds'), "
      "CASE WHEN i % 100 = 0 THEN NULL ELSE strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-01', '-' || ((i * 37 % (" +
      n + " * 4)) * 15552000 / (" + n +
      " * 4)) || ' seconds', '+30 seconds') END, 30 FROM n;"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
      n +
      " * 2 - 1) INSERT INTO activity_cards (started_at, ended_at, title, status, superseded_at, created_at, "
      "updated_at) SELECT strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-01', '-' || ((i * 7 % (" +
      n + " * 2)) * 15552000 / (" + n +
      " * 2)) || ' seconds'), "
      "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-01', '-' || ((i * 7 % (" +
      n + " * 2)) * 15552000 / (" + n +
      " * 2)) || ' seconds', '+600 seconds'), "
      "'card', "
      "CASE WHEN i % 3 = 0 THEN 'superseded' ELSE 'active' END, CASE WHEN i % 3 = 0 THEN "
      "strftime('%Y-%m-%dT%H:%M:%S+00:00', '2026-12-01', '-' || ((i * 7 % (" +
      n + " * 2)) * 15552000 / (" + n +
      " * 2)) || ' seconds') END, 'c', 'c' "
      "FROM n;";
  ok(conn.exec("BEGIN"), "begin");
  ok(conn.exec(sql), "seed activity");
  ok(conn.exec("COMMIT"), "commit");
}

void maint_seed() {
  fs::create_directories(kMaintDir);
  const fs::path db = kMaintDir / "seed.db";
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(db.string() + suffix);
  auto conn = ok(storage_open_encrypted(db, g_key), "create vault");
  ok(storage_migrate(conn), "migrate");
  std::mt19937 rng(7);
  const Vocabulary vocab(rng);
  (void)seed(&conn, g_items, vocab);
  maint_seed_activity(conn, g_items * 10);
  ok(conn.exec("PRAGMA wal_checkpoint(TRUNCATE)"), "checkpoint");
}

// Runs `sql` on a fresh copy as a floor; its time in ms.
double maint_floor(benchmark::State& state, const std::string& name, const std::string& sql,
                   const std::function<void(Storage&)>& prepare = {}) {
  auto s = maint_copy(name);
  if (prepare) prepare(*s);
  const auto t0 = SteadyClock::now();
  maint_exec(*s, sql.c_str());
  const double ms = maint_ms(SteadyClock::now() - t0);
  state.SetIterationTime(ms / 1000.0);
  return ms;
}

// ---- backfill ----

void maint_empty_structures(Storage& s) {
  maint_exec(s,
             "DELETE FROM content_items_fts_trigram; DELETE FROM content_embeddings_bits; "
             "DELETE FROM content_embeddings_float; UPDATE sync_state SET value = '0' WHERE key IN "
             "('trigram_backfill_cursor', 'bitvec_backfill_cursor', 'floatside_backfill_cursor'); "
             "PRAGMA wal_checkpoint(TRUNCATE);");
}

double g_backfill_floor_ms = 0;

void BM_BackfillFloor(benchmark::State& state) {
  for (auto _ : state) {
    g_backfill_floor_ms = maint_floor(
        state, "backfill-floor",
        "BEGIN;"
        "INSERT INTO content_items_fts_trigram (rowid, text_content, title, app_name) SELECT rowid, "
        "text_content, title, app_name FROM content_items WHERE source_type <> 'ScreenCapture';"
        "INSERT INTO content_embeddings_bits (rowid, embedding) SELECT rowid, vec_quantize_binary(embedding) "
        "FROM content_embeddings;"
        "INSERT INTO content_embeddings_float (rowid, embedding) SELECT rowid, embedding FROM "
        "content_embeddings;"
        "UPDATE sync_state SET value = 'done' WHERE key IN ('trigram_backfill_cursor', "
        "'bitvec_backfill_cursor', 'floatside_backfill_cursor');"
        "COMMIT;",
        maint_empty_structures);
  }
}

void BM_Backfill(benchmark::State& state) {
  for (auto _ : state) {
    auto s = maint_copy("backfill");
    maint_empty_structures(*s);
    Holds holds;
    const double rss0 = maint_rss_mib();
    double rss_peak = rss0;
    const auto t0 = SteadyClock::now();
    for (bool work = true; work;) {
      work = false;
      for (auto* batch : {&backfill_trigram_batch, &backfill_bitvec_batch, &backfill_floatside_batch}) {
        const std::uint64_t rows = holds.time([&] { return ok((*batch)(*s), "backfill batch"); });
        work = work || rows > 0;
      }
      rss_peak = std::max(rss_peak, maint_rss_mib());
    }
    const double total = maint_ms(SteadyClock::now() - t0);
    state.SetIterationTime(total / 1000.0);
    state.counters["floor_ms"] = g_backfill_floor_ms;
    state.counters["x_floor"] = total / g_backfill_floor_ms;
    state.counters["hold_p95_ms"] = holds.p95();
    state.counters["hold_max_ms"] = holds.longest();
    state.counters["batches"] = static_cast<double>(holds.ms.size());
    state.counters["rss_growth_mib"] = rss_peak - rss0;
  }
}

// ---- retention ----

// A day's report with a little project time, as the attribution would give it.
class MaintAttribution final : public ProjectTimeAttribution {
 public:
  vantlecor::base::Result<ProjectTimeReport> attribute_project_time(Storage&, std::string_view,
                                                                    std::string_view) override {
    return ProjectTimeReport{.total_active_seconds = 3600,
                             .projects = {{1, 3000, {{"code", 3000}}}},
                             .unattributed_seconds = 600,
                             .unattributed_blocks = {{"App.exe", "Title", std::nullopt, 600}}};
  }
};

const vantlecor::base::SystemTime kMaintNow = *vantlecor::base::parse_rfc3339("2026-12-01T00:00:00Z");
double g_retention_floor_ms = 0;

void BM_RetentionFloor(benchmark::State& state) {
  for (auto _ : state) {
    const RetentionCutoffs cut = retention_cutoffs(kMaintNow);
    const auto text = [](vantlecor::base::SystemTime t) {
      return vantlecor::base::format_rfc3339(t, vantlecor::base::Fraction::Auto, vantlecor::base::Zone::Colon);
    };
    const std::string sql = "DELETE FROM screen_audit_log WHERE timestamp < '" + text(cut.audit) +
                            "'; DELETE FROM app_focus_sessions WHERE gained_at < '" + text(cut.focus) +
                            "' AND lost_at IS NOT NULL; DELETE FROM activity_cards WHERE status = 'superseded' AND "
                            "superseded_at < '" +
                            text(cut.card) + "'; PRAGMA wal_checkpoint(TRUNCATE);";
    g_retention_floor_ms = maint_floor(state, "retention-floor", sql);
  }
}

void BM_Retention(benchmark::State& state) {
  for (auto _ : state) {
    auto s = maint_copy("retention");
    vantlecor::base::ManualClock clock(kMaintNow);
    MaintAttribution attribution;
    const RetentionCutoffs cut = retention_cutoffs(kMaintNow);
    std::uint64_t audit = 0, focus = 0;
    // The pass's steps one by one, to time each writer hold; the same order as the pass.
    auto pass = [&](Holds& holds) {
      const auto t0 = SteadyClock::now();
      (void)ok(persist_project_rollups(*s, attribution, clock), "rollups");
      audit += holds.time([&] { return ok(evict_screen_audit_rows(*s, cut.audit), "audit"); });
      focus += holds.time([&] { return ok(evict_focus_sessions(*s, cut.focus), "focus"); });
      (void)holds.time([&] { return ok(prune_superseded_cards(*s, cut.card), "cards"); });
      (void)holds.time([&] {
        storage_optimize(*s);
        return 0;
      });
      (void)holds.time([&] { return storage_wal_checkpoint(*s); });
      return maint_ms(SteadyClock::now() - t0);
    };
    Holds first_holds, steady_holds;
    const double first = pass(first_holds);
    const double steady = pass(steady_holds);
    // Holds of the first pass: an eviction's chunks share its time evenly (20,000 rows each);
    // the optimise and the checkpoint each hold the writer throughout.
    const auto chunk_ms = [&](std::size_t step, std::uint64_t rows) {
      return first_holds.ms[step] / static_cast<double>(std::max<std::uint64_t>(1, (rows + 19'999) / 20'000));
    };
    const double longest_hold =
        std::max({chunk_ms(0, audit), chunk_ms(1, focus), first_holds.ms[3], first_holds.ms[4]});
    state.counters["audit_ms"] = first_holds.ms[0];
    state.counters["focus_ms"] = first_holds.ms[1];
    state.counters["cards_ms"] = first_holds.ms[2];
    state.counters["optimise_ms"] = first_holds.ms[3];
    state.counters["checkpoint_ms"] = first_holds.ms[4];
    state.SetIterationTime(first / 1000.0);
    state.counters["floor_ms"] = g_retention_floor_ms;
    state.counters["x_floor"] = first / g_retention_floor_ms;
    state.counters["steady_ms"] = steady;
    state.counters["hold_max_ms"] = longest_hold;
    state.counters["step_max_ms"] = std::max(first_holds.longest(), steady_holds.longest());
    state.counters["audit_evicted"] = static_cast<double>(audit);
    state.counters["focus_evicted"] = static_cast<double>(focus);
  }
}

// ---- privacy ----

double g_privacy_floor_ms = 0;

void BM_PrivacyFloor(benchmark::State& state) {
  for (auto _ : state)
    g_privacy_floor_ms =
        maint_floor(state, "privacy-floor",
                    "BEGIN;"
                    "CREATE TEMP TABLE gone AS SELECT id FROM content_items WHERE source_type = 'ScreenCapture';"
                    "CREATE TEMP TABLE gone_rows AS SELECT embedding_rowid AS r FROM content_embedding_chunks WHERE "
                    "content_item_id IN (SELECT id FROM gone);"
                    "DELETE FROM content_embeddings WHERE rowid IN (SELECT r FROM gone_rows);"
                    "DELETE FROM content_embeddings_bits WHERE rowid IN (SELECT r FROM gone_rows);"
                    "DELETE FROM content_embeddings_float WHERE rowid IN (SELECT r FROM gone_rows);"
                    "DELETE FROM content_embedding_chunks WHERE content_item_id IN (SELECT id FROM gone);"
                    "DELETE FROM channel_messages_index WHERE content_item_id IN (SELECT id FROM gone);"
                    "DELETE FROM captured_messages WHERE source_content_item_id IN (SELECT id FROM gone);"
                    "DELETE FROM content_items WHERE source_type = 'ScreenCapture';"
                    "DELETE FROM screen_audit_log; DELETE FROM app_focus_sessions; DELETE FROM activity_segments;"
                    "DELETE FROM activity_cards; DELETE FROM project_day_rollups;"
                    "COMMIT;");
}

void BM_Privacy(benchmark::State& state) {
  for (auto _ : state) {
    auto s = maint_copy("privacy");
    const double rss0 = maint_rss_mib();
    const auto t0 = SteadyClock::now();
    const PrivacyCounts counts =
        ok(privacy_bulk_delete(*s, {.screen_captures = true, .activity_log = true}, {}), "privacy delete");
    const double total = maint_ms(SteadyClock::now() - t0);
    state.SetIterationTime(total / 1000.0);
    state.counters["floor_ms"] = g_privacy_floor_ms;
    state.counters["x_floor"] = total / g_privacy_floor_ms;
    state.counters["items"] = static_cast<double>(counts.screen_captures);
    state.counters["activity_rows"] = static_cast<double>(counts.activity_log);
    state.counters["rss_growth_mib"] = maint_rss_mib() - rss0;
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (argc > 1) g_items = std::max(1, std::atoi(argv[1]));
  for (std::size_t i = 0; i < g_key.size(); ++i) g_key[i] = static_cast<std::uint8_t>(i * 29 + 3);
  ok(register_vector_extension(), "vector extension");
  std::fprintf(stderr, "seeding %d items and %d activity rows\n", g_items, g_items * 10);
  maint_seed();
  for (auto [name, fn] : std::initializer_list<std::pair<const char*, void (*)(benchmark::State&)>>{
           {"backfill_floor", BM_BackfillFloor},
           {"backfill", BM_Backfill},
           {"retention_floor", BM_RetentionFloor},
           {"retention", BM_Retention},
           {"privacy_floor", BM_PrivacyFloor},
           {"privacy", BM_Privacy}}) {
    benchmark::RegisterBenchmark(name, fn)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(kMaintDir);
  return 0;
}
