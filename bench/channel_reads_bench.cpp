// The channel message reads on an encrypted vault of 100k messages (bodies of about 1 KB,
// 10k threads, five channels, identities for a third of the senders) and 20k memories.
// Prints p50/p95 of the feed, the message search, the filtered count and the memory search,
// and of the feed's floor: its count over the join and its page select without the identity
// join, the thread count and the preview. Teams rows sit in 200 threads of 100 messages and
// Sms rows in none, so their feed pages show what the per-row thread count costs.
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

#include "base/hash.h"
#include "base/uuid.h"
#include "storage/channel_messages.h"
#include "storage/database.h"
#include "storage/local_feed.h"
#include "storage/memory_search.h"
#include "storage/schema.h"
#include "storage/transaction.h"
#include "storage/vector_extension.h"

namespace {

using namespace vantlecor;
using namespace vantlecor::storage;

constexpr int kReadsMessages = 100'000;
constexpr int kReadsMemories = 20'000;
constexpr int kReadsSenders = 3'000;
constexpr int kReadsRuns = 40;
constexpr std::array<const char*, 5> kReadsChannels = {"Email", "Slack", "Teams", "WhatsApp", "Sms"};

const std::filesystem::path kReadsBenchDir = std::filesystem::temp_directory_path() / "vantlecor-channel-reads-bench";

void must_ok(bool ok, const std::string& what) {
  if (!ok) std::fprintf(stderr, "%s\n", what.c_str()), std::abort();
}

std::string reads_words(std::mt19937& rng, std::size_t size) {
  static const char* words[] = {"meeting", "friday", "deck",  "review", "budget", "please", "thanks",  "draft",
                                "update",  "client", "notes", "agenda", "call",   "later",  "invoice", "send"};
  std::string out;
  while (out.size() < size) {
    out += words[rng() % 16];
    out.push_back(rng() % 9 == 0 ? '\n' : ' ');
  }
  return out;
}

// Thread of message i: Teams rows in 200 threads of 100, Sms rows in none, the rest in 9,800.
std::optional<std::string> reads_thread(int i) {
  const int channel = i % 5;
  if (channel == 2) return "big-" + std::to_string((i / 5) % 200);
  if (channel == 4) return std::nullopt;
  return "t-" + std::to_string((i / 5 * 3 + channel) % 9'800);
}

void seed_reads_vault(const Connection& c) {
  std::mt19937 rng(5);
  auto tx = Transaction::begin(c);
  must_ok(tx.has_value(), "begin");
  for (int s = 0; s < kReadsSenders; s += 3)
    must_ok(c.exec("INSERT INTO identities (id, canonical_name) VALUES (" + std::to_string(s + 1) + ", 'Person " +
                   std::to_string(s) + "')")
                .has_value(),
            "identity");
  auto item = Statement::prepare(c,
                                 "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, title, "
                                 "text_content, source_metadata, hash_for_dedup) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                                 "'{}', ?8)");
  auto index = Statement::prepare(
      c,
      "INSERT INTO channel_messages_index (content_item_id, server_id, channel_type, received_at, sender_identity_id, "
      "sender_raw, sender_email_lower, thread_id, interruption_level, direction, recipients_json, is_bulk, "
      "account_label) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, 'me@firm.com')");
  must_ok(item.has_value() && index.has_value(), "prepare seed");
  for (int i = 0; i < kReadsMessages; ++i) {
    const std::string id = base::uuid_v7();
    const std::string channel = kReadsChannels[static_cast<std::size_t>(i % 5)];
    const int sender = static_cast<int>(rng() % kReadsSenders);
    const std::string address = "person" + std::to_string(sender) + "@example.org";
    const std::string at = fmt::format("2026-{:02}-{:02}T{:02}:{:02}:{:02}Z", 1 + i / 20'000, 1 + (i / 800) % 25,
                                       (i / 60 / 60) % 24, (i / 60) % 60, i % 60);
    const std::string body = reads_words(rng, 1000);
    must_ok(item->reset().has_value() && index->reset().has_value(), "reset");
    item->bind(1, id).bind(2, "Channel" + channel).bind(3, "s" + std::to_string(i)).bind(4, at).bind(5, channel);
    item->bind(6, "Subject " + std::to_string(i % 997)).bind(7, body).bind(8, base::sha256_hex(body));
    must_ok(item->step().has_value(), "insert item");
    index->bind(1, id).bind(2, "s" + std::to_string(i)).bind(3, channel).bind(4, at);
    if (sender % 3 == 0) {
      index->bind(5, static_cast<std::int64_t>(sender + 1));
    } else {
      index->bind_null(5);
    }
    index->bind(6, "Person " + std::to_string(sender) + " <" + address + ">").bind(7, address);
    if (auto thread = reads_thread(i)) {
      index->bind(8, *thread);
    } else {
      index->bind_null(8);
    }
    index->bind(9, static_cast<std::int64_t>(rng() % 6))
        .bind(10, std::string_view(i % 4 == 0 ? "outbound" : "inbound"));
    index->bind(11, "[\"person" + std::to_string((sender + 7) % kReadsSenders) + "@example.org\"]");
    must_ok(index->step().has_value(), "insert index");
  }
  auto memory = Statement::prepare(c,
                                   "INSERT INTO channel_memories (server_memory_id, sensitivity_tier, content, "
                                   "created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?4)");
  must_ok(memory.has_value(), "prepare memory");
  for (int i = 0; i < kReadsMemories; ++i) {
    must_ok(memory->reset().has_value(), "reset");
    memory->bind(1, "mem-" + std::to_string(i)).bind(2, std::string_view(i % 10 == 0 ? "HIGH" : "LOW"));
    memory->bind(3, reads_words(rng, 200)).bind(4, fmt::format("2026-03-{:02}T00:00:00Z", 1 + i % 28));
    must_ok(memory->step().has_value(), "insert memory");
  }
  must_ok(tx->commit().has_value(), "commit seed");
}

struct Timing {
  double p50, p95;
};

Timing time_runs(const std::function<void()>& run) {
  std::vector<double> ms;
  run();  // warm the cache once
  for (int i = 0; i < kReadsRuns; ++i) {
    const auto start = std::chrono::steady_clock::now();
    run();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }
  std::ranges::sort(ms);
  return {ms[ms.size() / 2], ms[static_cast<std::size_t>(0.95 * static_cast<double>(ms.size() - 1) + 0.5)]};
}

// The feed's two statements in bare form, on one borrowed reader.
void feed_floor(Storage& storage, std::uint64_t offset) {
  auto conn = storage_read_conn(storage);
  must_ok(conn.has_value(), "reader");
  auto count = query_int64(**conn,
                           "SELECT COUNT(*) FROM channel_messages_index cm JOIN content_items ci ON ci.id = "
                           "cm.content_item_id");
  must_ok(count.has_value(), "floor count");
  auto page = Statement::prepare(**conn,
                                 "SELECT cm.server_id, cm.sender_raw, ci.title, ci.text_content, cm.received_at, "
                                 "cm.interruption_level, cm.channel_type, cm.thread_id, cm.direction, "
                                 "cm.account_label FROM channel_messages_index cm JOIN content_items ci ON ci.id = "
                                 "cm.content_item_id ORDER BY cm.received_at DESC LIMIT 50 OFFSET ?1");
  must_ok(page.has_value(), "floor prepare");
  page->bind(1, static_cast<std::int64_t>(offset));
  std::size_t bytes = 0;
  while (true) {
    auto more = page->step();
    must_ok(more.has_value(), "floor step");
    if (!*more) break;
    bytes += page->column_text(3).size();
  }
  benchmark::DoNotOptimize(bytes);
}

template <class R>
void expect_value(const R& r, const char* what) {
  if (!r) std::fprintf(stderr, "%s: %s\n", what, r.error().chain().c_str()), std::abort();
}

void BM_ChannelReads(benchmark::State& state) {
  must_ok(register_vector_extension().has_value(), "vector extension");
  for (auto _ : state) {
    std::filesystem::remove_all(kReadsBenchDir);
    std::filesystem::create_directories(kReadsBenchDir);
    DbKey key{};
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto conn = storage_open_encrypted(kReadsBenchDir / "reads.db", key);
    must_ok(conn.has_value(), "open");
    must_ok(storage_migrate(*conn).has_value(), "migrate");
    seed_reads_vault(*conn);
    Storage storage(std::move(*conn), storage_open_read_pool(kReadsBenchDir / "reads.db", key));

    const std::optional<std::string> none;
    const auto feed = [&](std::optional<std::string> search, std::optional<std::string> channel,
                          std::optional<std::string> level, std::uint64_t offset) {
      return [&storage, search, channel, level, offset] {
        auto page = local_feed(storage, search, channel, level, std::nullopt, offset, 50);
        expect_value(page, "local_feed");
        benchmark::DoNotOptimize(page->items.size());
      };
    };
    struct Row {
      const char* name;
      std::function<void()> run;
    };
    const std::vector<Row> rows = {
        {"floor, first page", [&] { feed_floor(storage, 0); }},
        {"local_feed, first page", feed(none, none, none, 0)},
        {"local_feed, search word", feed("invoice", none, none, 0)},
        {"local_feed, channel and level", feed(none, "slack", "urgent", 0)},
        {"floor, offset 50,000", [&] { feed_floor(storage, 50'000); }},
        {"local_feed, offset 50,000", feed(none, none, none, 50'000)},
        {"local_feed, Teams (100-message threads)", feed(none, "teams", none, 0)},
        {"local_feed, Sms (no threads)", feed(none, "sms", none, 0)},
        {"search_channel_messages, keyword",
         [&] {
           auto r = search_channel_messages(storage, "invoice", none, none, none, none, 20);
           expect_value(r, "search");
         }},
        {"search_channel_messages, sender",
         [&] {
           auto r = search_channel_messages(storage, none, none, "person42@", none, none, 20);
           expect_value(r, "search sender");
         }},
        {"count_channel_messages, from party",
         [&] {
           MessageCountFilter f;
           f.party_pattern = "%person42@%";
           f.party_role = "from";
           auto r = count_channel_messages(storage, f);
           expect_value(r, "count");
         }},
        {"keyword_search_channel_memories",
         [&] {
           auto r =
               keyword_search_channel_memories(storage, {"budget", "invoice"}, true, std::nullopt, std::nullopt, 20);
           expect_value(r, "memories");
         }},
    };
    for (const Row& row : rows) {
      const Timing t = time_runs(row.run);
      std::printf("%-42s p50 %8.2f ms  p95 %8.2f ms\n", row.name, t.p50, t.p95);
      state.counters[row.name] = t.p50;
    }
  }
  std::filesystem::remove_all(kReadsBenchDir);
}
BENCHMARK(BM_ChannelReads)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
