#include "storage/maintenance_backfill.h"

#include <fmt/format.h>

#include <charconv>
#include <chrono>
#include <string>
#include <vector>

#include "base/log.h"
#include "storage/connection.h"
#include "storage/content_items.h"
#include "storage/database.h"
#include "storage/embeddings.h"
#include "storage/errors.h"
#include "storage/query_rows.h"
#include "storage/schema.h"
#include "storage/transaction.h"
#include "storage/write_steps.h"

namespace vantlecor::storage {

namespace {

constexpr const char* kBackfillLoopTarget = "vantlecor_desktop_lib::storage::maintenance_backfill";

enum class BackfillKind { Trigram, Bitvec, Floatside };

struct BackfillStepSpec {
  BackfillKind kind;
  std::string_view prefix;  // "<step> backfill: " before each action's context
  std::string_view cursor_key;
  std::int64_t batch_size;
  std::string_view complete_message;
};

constexpr BackfillStepSpec kTrigramStep{BackfillKind::Trigram, "trigram backfill: ", "trigram_backfill_cursor", 50,
                                        "trigram backfill complete"};
constexpr BackfillStepSpec kBitvecStep{BackfillKind::Bitvec, "bitvec backfill: ", "bitvec_backfill_cursor", 256,
                                       "bit-vector backfill complete \xE2\x80\x94 hamming prefilter enabled"};
constexpr BackfillStepSpec kFloatsideStep{BackfillKind::Floatside, "floatside backfill: ", "floatside_backfill_cursor",
                                          128,
                                          "float side-table backfill complete \xE2\x80\x94 batched rescore enabled"};

constexpr std::string_view kTrigramSelectSql =
    "SELECT rowid, text_content, title, app_name FROM content_items "
    "WHERE rowid > ?1 AND source_type <> 'ScreenCapture' ORDER BY rowid LIMIT ?2";
constexpr std::string_view kChunkIdSelectSql =
    "SELECT embedding_rowid FROM content_embedding_chunks WHERE embedding_rowid > ?1 ORDER BY embedding_rowid "
    "LIMIT ?2";
constexpr std::string_view kLatchDoneSql =
    "UPDATE sync_state SET value = 'done', updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE key = ?1";
constexpr std::string_view kAdvanceCursorSql =
    "UPDATE sync_state SET value = ?1, updated_at = strftime('%Y-%m-%dT%H:%M:%SZ','now') WHERE key = ?2";

struct TrigramBackfillRow {
  std::int64_t rowid = 0;
  std::string text;
  std::optional<std::string> title;
  std::optional<std::string> app_name;
};

class BackfillBatch {
 public:
  BackfillBatch(const Connection& conn, const BackfillStepSpec& spec) : conn_(conn), spec_(spec) {}

  std::string context(std::string_view action) const { return fmt::format("{}{}", spec_.prefix, action); }
  base::Error wrap(std::string_view action, base::Error lower) const {
    return base::Error::wrap(context(action), std::move(lower));
  }

  base::Result<std::uint64_t> run(std::int64_t cursor) {
    auto tx = Transaction::begin(conn_);
    if (!tx) return base::fail(wrap("begin tx", std::move(tx).error()));
    const std::string prepare = context("prepare select");
    const std::string query = context("query");
    const std::string collect = context("collect");
    const QueryTexts texts{.prepare = prepare, .collect = collect, .query = query};
    auto select =
        VTRY(prepare_query(conn_, spec_.kind == BackfillKind::Trigram ? kTrigramSelectSql : kChunkIdSelectSql, texts));
    select.bind(1, cursor).bind(2, spec_.batch_size);

    std::vector<TrigramBackfillRow> rows;
    VTRY(collect_rows(select, texts, [&](const Statement& s) -> base::Status {
      TrigramBackfillRow row;
      row.rowid = VTRY(int64_column(s, 0));
      if (spec_.kind == BackfillKind::Trigram) {
        row.text = VTRY(text_column(s, 1));
        row.title = VTRY(optional_text_column(s, 2));
        row.app_name = VTRY(optional_text_column(s, 3));
      }
      rows.push_back(std::move(row));
      return {};
    }));

    if (rows.empty()) {
      WriteStep latch(conn_, kLatchDoneSql, context("latch done"));
      VTRY(latch.run([&](Statement& s) { s.bind(1, spec_.cursor_key); }));
      if (auto done = tx->commit(); !done) return base::fail(wrap("commit done", std::move(done).error()));
      log::info(kStorageTarget, spec_.complete_message);
      return 0;
    }

    VTRY(write_rows(rows));
    WriteStep advance(conn_, kAdvanceCursorSql, context("advance cursor"));
    VTRY(advance.run([&](Statement& s) { s.bind(1, std::to_string(rows.back().rowid)).bind(2, spec_.cursor_key); }));
    if (auto done = tx->commit(); !done) return base::fail(wrap("commit", std::move(done).error()));
    return rows.size();
  }

 private:
  base::Result<Statement> prepare(std::string_view sql, std::string_view action) const {
    auto stmt = Statement::prepare(conn_, sql);
    if (!stmt) return base::fail(wrap(action, std::move(stmt).error()));
    return std::move(*stmt);
  }

  // Runs a prepared per-row statement once with fresh values.
  template <class Bind>
  base::Result<bool> step(Statement& stmt, std::string_view action, Bind&& bind) const {
    if (auto reset = stmt.reset(); !reset) return base::fail(wrap(action, std::move(reset).error()));
    bind(stmt);
    auto row = stmt.step();
    if (!row) return base::fail(wrap(action, std::move(row).error()));
    return *row;
  }

  base::Status write_rows(const std::vector<TrigramBackfillRow>& rows) {
    if (spec_.kind == BackfillKind::Trigram) {
      auto del = VTRY(prepare("DELETE FROM content_items_fts_trigram WHERE rowid = ?1", "prepare delete"));
      auto ins = VTRY(prepare(
          "INSERT INTO content_items_fts_trigram (rowid, text_content, title, app_name) VALUES (?1, ?2, ?3, ?4)",
          "prepare insert"));
      for (const TrigramBackfillRow& row : rows) {
        VTRY(step(del, "delete", [&](Statement& s) { s.bind(1, row.rowid); }));
        VTRY(step(ins, "insert", [&](Statement& s) {
          s.bind(1, row.rowid).bind(2, row.text);
          bind_optional(s, 3, row.title);
          bind_optional(s, 4, row.app_name);
        }));
      }
      return {};
    }
    const bool bits = spec_.kind == BackfillKind::Bitvec;
    auto fetch = VTRY(prepare("SELECT embedding FROM content_embeddings WHERE rowid = ?1", "prepare float fetch"));
    std::optional<Statement> del;
    if (bits) del = VTRY(prepare("DELETE FROM content_embeddings_bits WHERE rowid = ?1", "prepare delete"));
    auto ins = VTRY(prepare(bits ? std::string_view("INSERT INTO content_embeddings_bits (rowid, embedding) "
                                                    "VALUES (?1, vec_bit(?2))")
                                 : std::string_view("INSERT OR REPLACE INTO content_embeddings_float (rowid, "
                                                    "embedding) VALUES (?1, ?2)"),
                            "prepare insert"));
    for (const TrigramBackfillRow& row : rows) {
      const bool found = VTRY(step(fetch, "float fetch", [&](Statement& s) { s.bind(1, row.rowid); }));
      if (!found) continue;  // no vector: skipped, yet the cursor moves past it
      std::string blob = fetch.column_blob(0);
      if (bits) {
        blob = quantize_to_bits(floats_from_blob(blob));
        VTRY(step(*del, "delete", [&](Statement& s) { s.bind(1, row.rowid); }));
      }
      VTRY(step(ins, "insert", [&](Statement& s) { s.bind(1, row.rowid).bind_blob(2, blob.data(), blob.size()); }));
    }
    return {};
  }

  const Connection& conn_;
  const BackfillStepSpec& spec_;
};

base::Result<std::uint64_t> run_backfill_step(Storage& storage, const BackfillStepSpec& spec) {
  auto value = VTRY(sync_state_get(storage, spec.cursor_key));
  if (!value || *value == "done") return 0;
  const std::int64_t cursor = parse_backfill_cursor(*value);
  auto conn = storage.writer.lock();
  if (conn.poisoned()) return base::fail(lock_poisoned_error(std::move(conn)));
  return BackfillBatch(*conn, spec).run(cursor);
}

}  // namespace

std::int64_t parse_backfill_cursor(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || (digits.front() == '-' && digits.size() == 1)) return 0;
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return 0;
  if (text.front() == '+' && digits.front() == '-') return 0;  // "+-5" is not a number
  return value;
}

base::Result<std::uint64_t> backfill_trigram_batch(Storage& storage) {
  return run_backfill_step(storage, kTrigramStep);
}
base::Result<std::uint64_t> backfill_bitvec_batch(Storage& storage) { return run_backfill_step(storage, kBitvecStep); }
base::Result<std::uint64_t> backfill_floatside_batch(Storage& storage) {
  return run_backfill_step(storage, kFloatsideStep);
}

BackfillPassResult maintenance_backfill_pass(std::shared_ptr<Storage> storage) {
  BackfillPassResult result{backfill_trigram_batch(*storage), std::uint64_t{0}, std::uint64_t{0}};
  if (vector_search_enabled()) {
    result[1] = backfill_bitvec_batch(*storage);
    result[2] = backfill_floatside_batch(*storage);
  }
  return result;
}

void maintenance_backfill_loop(const BackfillStorageSource& source, base::Clock& clock, std::stop_token stop) {
  using namespace std::chrono_literals;
  constexpr std::array<std::string_view, 3> kStepNames{"trigram", "bitvec", "floatside"};
  while (!stop.stop_requested()) {
    std::uint64_t total = 0;
    if (auto storage = source()) {
      const BackfillPassResult outcomes = maintenance_backfill_pass(std::move(storage));
      for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (!outcomes[i]) {
          log::warn(kBackfillLoopTarget, "maintenance backfill step failed",
                    {log::text("step", std::string(kStepNames[i])), log::text("error", outcomes[i].error().chain())});
          continue;
        }
        total += *outcomes[i];
        if (*outcomes[i] != 0)
          log::debug(kBackfillLoopTarget, "maintenance backfill step",
                     {log::text("step", std::string(kStepNames[i])), log::display("rows", *outcomes[i])});
      }
    }
    if (!clock.sleep_for(total > 0 ? base::Nanos(500ms) : base::Nanos(600s), stop)) return;
  }
}

}  // namespace vantlecor::storage
