// Plain SQLite against the encrypted vault engine on one workload: 50k rows of ~1 KB text
// with a full-text index inserted in batches, then point reads and full-text queries.
// Prints each phase for both engines and the encrypted/plain ratio.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "storage/database.h"

namespace {

using namespace vantlecor::storage;

constexpr int kRows = 50000;
constexpr int kBatch = 1000;
constexpr int kLookups = 1000;

const std::filesystem::path kDir = std::filesystem::temp_directory_path() / "vantlecor-storage-bench";
std::map<std::string, double> g_seconds;  // "phase/engine" -> seconds per iteration

std::vector<std::string> vocabulary() {
  std::vector<std::string> words;
  std::mt19937 rng(7);
  for (int i = 0; i < 5000; ++i) {
    std::string w;
    const int len = 3 + static_cast<int>(rng() % 8);
    for (int j = 0; j < len; ++j) w.push_back(static_cast<char>('a' + rng() % 26));
    words.push_back(std::move(w));
  }
  return words;
}

std::string row_text(std::mt19937& rng, const std::vector<std::string>& words) {
  std::string text;
  while (text.size() < 1000) {
    text += words[rng() % words.size()];
    text.push_back(' ');
  }
  return text;
}

Connection open_engine(bool encrypted) {
  const auto file = kDir / (encrypted ? "encrypted.db" : "plain.db");
  if (encrypted) {
    DbKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13 + 1);
    auto conn = storage_open_encrypted(file, key);
    if (!conn) std::fprintf(stderr, "open failed: %s\n", conn.error().chain().c_str()), std::abort();
    return std::move(*conn);
  }
  sqlite3* db = nullptr;
  sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  Connection conn(db);
  (void)conn.exec(
      "PRAGMA journal_mode = WAL; PRAGMA foreign_keys = ON; PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY;"
      "PRAGMA cache_size = -65536; PRAGMA mmap_size = 268435456; PRAGMA busy_timeout = 5000;");
  return conn;
}

const char* engine_name(bool encrypted) { return encrypted ? "encrypted" : "plain"; }

void record(const std::string& phase, bool encrypted, double seconds) {
  g_seconds[phase + "/" + engine_name(encrypted)] = seconds;
}

void BM_Insert(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  const auto words = vocabulary();
  for (auto _ : state) {
    state.PauseTiming();
    for (const char* suffix : {"", "-wal", "-shm"}) {
      std::filesystem::remove(kDir / (std::string(engine_name(encrypted)) + ".db" + suffix));
    }
    Connection conn = open_engine(encrypted);
    (void)conn.exec(
        "CREATE TABLE docs(id INTEGER PRIMARY KEY, body TEXT NOT NULL);"
        "CREATE VIRTUAL TABLE docs_fts USING fts5(body, content='docs', content_rowid='id');"
        "CREATE TRIGGER docs_ai AFTER INSERT ON docs BEGIN INSERT INTO docs_fts(rowid, body) VALUES (new.id, "
        "new.body); END;");
    std::mt19937 rng(42);
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    auto ins = Statement::prepare(conn, "INSERT INTO docs(body) VALUES (?1)");
    for (int done = 0; done < kRows; done += kBatch) {
      (void)conn.exec("BEGIN");
      for (int i = 0; i < kBatch; ++i) {
        ins->bind(1, row_text(rng, words));
        (void)ins->step();
        (void)ins->reset();
      }
      (void)conn.exec("COMMIT");
    }
    record("insert 50k rows + FTS", encrypted,
           std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
}

void BM_PointReads(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  Connection conn = open_engine(encrypted);
  std::mt19937 rng(5);
  auto sel = Statement::prepare(conn, "SELECT length(body) FROM docs WHERE id = ?1");
  double total = 0;
  std::int64_t iterations = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookups; ++i) {
      sel->bind(1, static_cast<std::int64_t>(1 + rng() % kRows));
      (void)sel->step();
      benchmark::DoNotOptimize(sel->column_int64(0));
      (void)sel->reset();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++iterations;
  }
  record("1k point reads", encrypted, total / static_cast<double>(iterations));
}

void BM_FtsQueries(benchmark::State& state) {
  const bool encrypted = state.range(0) != 0;
  const auto words = vocabulary();
  Connection conn = open_engine(encrypted);
  std::mt19937 rng(11);
  auto q = Statement::prepare(conn, "SELECT rowid FROM docs_fts WHERE docs_fts MATCH ?1 ORDER BY rank LIMIT 20");
  double total = 0;
  std::int64_t iterations = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kLookups; ++i) {
      q->bind(1, words[rng() % words.size()]);
      while (q->step().value_or(false)) benchmark::DoNotOptimize(q->column_int64(0));
      (void)q->reset();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++iterations;
  }
  record("1k FTS queries", encrypted, total / static_cast<double>(iterations));
}

BENCHMARK(BM_Insert)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointReads)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FtsQueries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  storage_configure_library();  // both engines run on the library as the vault sets it up
  std::filesystem::create_directories(kDir);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%-24s %12s %12s %8s\n", "phase", "plain ms", "encrypted ms", "ratio");
  for (const char* phase : {"insert 50k rows + FTS", "1k point reads", "1k FTS queries"}) {
    const auto p = g_seconds.find(std::string(phase) + "/plain");
    const auto e = g_seconds.find(std::string(phase) + "/encrypted");
    if (p == g_seconds.end() || e == g_seconds.end()) continue;
    std::printf("%-24s %12.1f %12.1f %8.2f\n", phase, p->second * 1e3, e->second * 1e3, e->second / p->second);
  }
  std::error_code ec;
  std::filesystem::remove_all(kDir, ec);
  return 0;
}
