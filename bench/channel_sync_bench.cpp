// The sync batch apply against a floor of plain inserts. Both vaults are encrypted and seeded
// with 100k messages in 10k threads. Each of 20 batches carries 500 messages (a fifth are
// copies of stored messages fetched through a second account) over about 100 threads, plus
// 50 message tombstones. The floor writes the same number of rows with plain prepared inserts
// into content_items and channel_messages_index, one transaction per batch, with no lookups
// and no recomputation. Prints p50/p95 per batch for both and the ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/hash.h"
#include "base/time.h"
#include "base/uuid.h"
#include "storage/channel_sync.h"
#include "storage/database.h"
#include "storage/schema.h"
#include "storage/thread_state.h"
#include "storage/transaction.h"
#include "storage/vector_extension.h"

namespace {

using namespace vantlecor;
using namespace vantlecor::storage;

constexpr int kSeedMessages = 100'000;
constexpr int kSeedThreads = 10'000;
constexpr int kBatches = 20;
constexpr int kBatchMessages = 500;
constexpr int kCopiesPerBatch = kBatchMessages / 5;
constexpr int kThreadsPerBatch = 100;
constexpr int kTombstonesPerBatch = 50;

const std::filesystem::path kSyncBenchDir = std::filesystem::temp_directory_path() / "vantlecor-channel-sync-bench";

void check(const base::Status& st, const char* what) {
  if (!st) std::fprintf(stderr, "%s: %s\n", what, st.error().chain().c_str()), std::abort();
}

void check_step(const base::Result<bool>& r, const char* what) {
  if (!r) std::fprintf(stderr, "%s: %s\n", what, r.error().chain().c_str()), std::abort();
}

std::string body_text(std::mt19937& rng) {
  static const char* words[] = {"meeting", "friday", "deck",  "review", "budget", "please", "thanks", "draft",
                                "update",  "client", "notes", "agenda", "call",   "later",  "today",  "send"};
  std::string out;
  while (out.size() < 600) {
    out += words[rng() % 16];
    out.push_back(' ');
  }
  return out;
}

std::string received(int minute) {
  return base::format_rfc3339(base::SystemTime{std::chrono::seconds(1773144000)} - std::chrono::minutes(minute),
                              base::Fraction::None, base::Zone::Colon);
}

std::shared_ptr<Storage> open_vault(const std::string& name) {
  DbKey key{};
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 11 + 3);
  auto conn = storage_open_encrypted(kSyncBenchDir / name, key);
  if (!conn) std::fprintf(stderr, "open: %s\n", conn.error().chain().c_str()), std::abort();
  check(storage_migrate(*conn), "migrate");
  return std::make_shared<Storage>(std::move(*conn));
}

// Plain inserts of one message each: the floor, and the seed.
struct PlainWriter {
  explicit PlainWriter(const Connection& c)
      : item(*Statement::prepare(c,
                                 "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, title, "
                                 "text_content, source_metadata, hash_for_dedup) "
                                 "VALUES (?1, 'ChannelEmail', ?2, ?3, 'email', ?4, ?5, '{}', ?6)")),
        index(*Statement::prepare(
            c,
            "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, sender_raw, "
            "sender_email_lower, thread_id, direction, is_bulk, account_label) "
            "VALUES (?1, ?2, 'email', ?3, ?4, ?5, ?6, ?7, 0, ?8)")) {}

  void write(const BatchMessage& m) {
    const std::string id = base::uuid_v7();
    check(item.reset(), "reset");
    item.bind(1, id).bind(2, m.server_id).bind(3, m.received_at).bind(4, *m.subject).bind(5, m.body);
    item.bind(6, base::sha256_hex(m.body));
    check_step(item.step(), "insert item");
    check(index.reset(), "reset");
    index.bind(1, id).bind(2, m.server_id).bind(3, m.received_at).bind(4, m.sender_raw);
    index.bind(5, std::string_view("ann@firm.com")).bind(6, *m.thread_id).bind(7, m.direction);
    index.bind(8, *m.account_label);
    check_step(index.step(), "insert index");
  }
  Statement item, index;
};

BatchMessage make_message(std::mt19937& rng, std::string server_id, int thread, int minute) {
  BatchMessage m;
  m.server_id = std::move(server_id);
  m.channel_type = "email";
  m.sender_raw = (rng() % 3 == 0) ? "Me <me@firm.com>" : "Ann Lee <ann@firm.com>";
  m.direction = m.sender_raw.starts_with("Me") ? "outbound" : "inbound";
  m.body = body_text(rng);
  m.received_at = received(minute);
  m.subject = "Thread " + std::to_string(thread);
  m.thread_id = "thread-" + std::to_string(thread);
  m.account_label = "me@firm.com";
  return m;
}

void seed(Storage& storage) {
  std::mt19937 rng(11);
  auto guard = storage.writer.lock();
  auto tx = Transaction::begin(*guard);
  PlainWriter writer(*guard);
  for (int i = 0; i < kSeedMessages; ++i)
    writer.write(make_message(rng, "seed-" + std::to_string(i), i % kSeedThreads, kSeedMessages - i + 600));
  for (int t = 0; t < kSeedThreads; ++t)
    check(recompute_thread_state(*guard, "thread-" + std::to_string(t)), "recompute seed thread");
  check(tx->commit(), "commit seed");
}

struct Batch {
  std::vector<BatchMessage> messages;
  std::vector<BatchTombstone> tombstones;
};

std::vector<Batch> make_batches() {
  std::mt19937 rng(23);
  std::vector<Batch> batches(kBatches);
  int next_tombstone = 0;
  for (int b = 0; b < kBatches; ++b) {
    std::vector<int> threads;
    for (int t = 0; t < kThreadsPerBatch; ++t) threads.push_back(static_cast<int>(rng() % kSeedThreads));
    for (int i = 0; i < kBatchMessages; ++i) {
      const int thread = threads[static_cast<std::size_t>(i) % threads.size()];
      if (i < kCopiesPerBatch) {
        // A stored message of that thread, seen again through the second mailbox.
        const int seeded = thread + kSeedThreads * static_cast<int>(rng() % (kSeedMessages / kSeedThreads));
        BatchMessage copy = make_message(rng, "seed-" + std::to_string(seeded), thread, 500);
        copy.account_label = "second@home.org";
        batches[b].messages.push_back(std::move(copy));
      } else {
        batches[b].messages.push_back(
            make_message(rng, "new-" + std::to_string(b) + "-" + std::to_string(i), thread, 500 - i));
      }
    }
    for (int i = 0; i < kTombstonesPerBatch; ++i, next_tombstone += 97)
      batches[b].tombstones.push_back({"message", "seed-" + std::to_string(next_tombstone % kSeedMessages)});
  }
  return batches;
}

double percentile(std::vector<double> v, double p) {
  std::ranges::sort(v);
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5)];
}

void BM_ChannelSyncApply(benchmark::State& state) {
  check(register_vector_extension(), "vector extension");
  for (auto _ : state) {
    std::filesystem::remove_all(kSyncBenchDir);
    std::filesystem::create_directories(kSyncBenchDir);
    auto applied = open_vault("apply.db");
    auto floor = open_vault("floor.db");
    seed(*applied);
    seed(*floor);
    const std::vector<Batch> batches = make_batches();

    std::vector<double> apply_ms, floor_ms;
    int floor_copies = 0;
    for (const Batch& b : batches) {
      ChannelSyncBatch batch;
      batch.messages = b.messages;
      batch.tombstones = b.tombstones;
      batch.next_cursor = "cursor";
      const auto start = std::chrono::steady_clock::now();
      check(apply_channel_sync_bundle(applied->writer, batch), "apply");
      apply_ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());

      auto guard = floor->writer.lock();
      const auto floor_start = std::chrono::steady_clock::now();
      auto tx = Transaction::begin(*guard);
      PlainWriter writer(*guard);
      for (BatchMessage m : b.messages) {
        if (m.server_id.starts_with("seed-")) m.server_id = "floor-copy-" + std::to_string(floor_copies++);
        writer.write(m);
      }
      check(tx->commit(), "floor commit");
      floor_ms.push_back(
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - floor_start).count());
    }
    const double a50 = percentile(apply_ms, 0.5), a95 = percentile(apply_ms, 0.95);
    const double f50 = percentile(floor_ms, 0.5), f95 = percentile(floor_ms, 0.95);
    std::printf("apply  p50 %.1f ms  p95 %.1f ms per batch\n", a50, a95);
    std::printf("floor  p50 %.1f ms  p95 %.1f ms per batch\n", f50, f95);
    std::printf("ratio  p50 %.2fx  p95 %.2fx\n", a50 / f50, a95 / f95);
    state.counters["apply_p50_ms"] = a50;
    state.counters["apply_p95_ms"] = a95;
    state.counters["floor_p50_ms"] = f50;
    state.counters["floor_p95_ms"] = f95;
    state.counters["ratio_p50"] = a50 / f50;
  }
  std::filesystem::remove_all(kSyncBenchDir);
}
BENCHMARK(BM_ChannelSyncApply)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
