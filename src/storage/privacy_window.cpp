#include "storage/privacy_window.h"

#include <array>
#include <chrono>
#include <functional>
#include <limits>
#include <set>

#include <fmt/format.h>

#include "base/local_time.h"
#include "base/log.h"
#include "base/text.h"
#include "base/time.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/embeddings.h"
#include "storage/errors.h"
#include "storage/thread_state.h"
#include "storage/transaction.h"

namespace vantlecor::storage {

namespace {

constexpr std::size_t kPrivacyBatch = 500;

constexpr std::array<std::string_view, 1> kPrivacyScreenTypes{"ScreenCapture"};
constexpr std::array<std::string_view, 1> kPrivacyMeetingTypes{"MeetingTranscript"};
constexpr std::array<std::string_view, 6> kPrivacyChannelTypes{"ChannelEmail",    "ChannelSlack", "ChannelTeams",
                                                               "ChannelWhatsApp", "ChannelSms",   "EmailArchive"};
constexpr std::array<std::string_view, 1> kPrivacyDocumentTypes{"Document"};

struct PrivacyActivityTable {
  std::string_view table;
  std::string_view column;
};
constexpr std::array<PrivacyActivityTable, 3> kPrivacyActivityTables{{
    {"screen_audit_log", "timestamp"},
    {"app_focus_sessions", "gained_at"},
    {"activity_segments", "started_at"},
}};

// Rows removed because they were derived from what the user deleted.
struct PrivacyDerivedRows {
  std::uint64_t captured_messages = 0;
  std::uint64_t facts = 0;
  std::uint64_t commitments = 0;
  std::uint64_t memories = 0;
  std::uint64_t sightings = 0;
  std::uint64_t activity_cards = 0;
  std::uint64_t project_day_rollups = 0;
};

// What one item leaves elsewhere, deleted before it with ?1 its id: the messages captured from
// it, the facts drawn from it or its channel message (first freed from the facts that
// superseded-by links point at them), the commitments and memories the classifier took from
// its message (keyed by the message's server id), and the sightings of people in it.
struct PrivacyDerivedDelete {
  std::uint64_t PrivacyDerivedRows::*count;  // null: not counted
  std::string_view context;
  std::string_view sql;
};

#define PRIVACY_ITEM_FACTS                                                                 \
  "SELECT id FROM relationship_triples WHERE source_content_item_id = ?1 OR source_message_id IN " \
  "(SELECT id FROM channel_messages_index WHERE content_item_id = ?1)"

constexpr std::array<PrivacyDerivedDelete, 6> kPrivacyDerivedDeletes{{
    {&PrivacyDerivedRows::captured_messages, "delete_content_items_windowed captured messages",
     "DELETE FROM captured_messages WHERE source_content_item_id = ?1"},
    {nullptr, "delete_content_items_windowed fact links",
     "UPDATE relationship_triples SET superseded_by_triple_id = NULL WHERE superseded_by_triple_id IN "
     "(" PRIVACY_ITEM_FACTS ")"},
    {&PrivacyDerivedRows::facts, "delete_content_items_windowed facts",
     "DELETE FROM relationship_triples WHERE id IN (" PRIVACY_ITEM_FACTS ")"},
    {&PrivacyDerivedRows::commitments, "delete_content_items_windowed commitments",
     "DELETE FROM channel_commitments WHERE source_item_id = ?1 OR source_item_id IN "
     "(SELECT server_id FROM channel_messages_index WHERE content_item_id = ?1)"},
    {&PrivacyDerivedRows::memories, "delete_content_items_windowed memories",
     "DELETE FROM channel_memories WHERE server_memory_id IN "
     "(SELECT 'local:' || server_id FROM channel_messages_index WHERE content_item_id = ?1)"},
    {&PrivacyDerivedRows::sightings, "delete_content_items_windowed sightings",
     "DELETE FROM contact_sightings WHERE content_item_id = ?1"},
}};

#undef PRIVACY_ITEM_FACTS

// " AND <column> <op> ?" when `value` is present.
void privacy_bound(std::string& sql, std::string_view column, std::string_view op,
                   const std::optional<std::string>& value, std::vector<std::string>& params) {
  if (!value) return;
  sql += fmt::format(" AND {} {} ?", column, op);
  params.push_back(*value);
}

std::string privacy_placeholders(std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += i == 0 ? "?" : ",?";
  return out;
}

// Binds `params` from position `first` on.
void privacy_bind_all(Statement& stmt, const std::vector<std::string>& params, int first = 1) {
  for (std::size_t i = 0; i < params.size(); ++i) stmt.bind(first + static_cast<int>(i), params[i]);
}

std::vector<std::string> privacy_type_params(std::span<const std::string_view> source_types) {
  return {source_types.begin(), source_types.end()};
}

base::Result<std::uint64_t> privacy_count(const Connection& conn, const std::string& sql,
                                          const std::vector<std::string>& params, const std::string& context) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(context, stmt.error()));
  privacy_bind_all(*stmt, params);
  auto row = stmt->step();
  if (!row) return base::fail(base::Error::wrap(context, row.error()));
  return *row ? static_cast<std::uint64_t>(stmt->column_int64(0)) : 0;
}

base::Result<std::uint64_t> privacy_execute(const Connection& conn, const std::string& sql,
                                            const std::vector<std::string>& params, const std::string& context) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(context, stmt.error()));
  privacy_bind_all(*stmt, params);
  if (auto done = stmt->step(); !done) return base::fail(base::Error::wrap(context, done.error()));
  return static_cast<std::uint64_t>(conn.changes());
}

// The next ids of matching items after rowid `after`, at most 500, with the last rowid read.
struct PrivacyIdBatch {
  std::vector<std::string> ids;
  std::int64_t last_rowid = 0;
};

base::Result<PrivacyIdBatch> privacy_next_ids(const Connection& conn, const std::string& sql,
                                              const std::vector<std::string>& params, std::int64_t after) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return base::fail(base::Error::wrap("prepare delete_content_items_windowed select", stmt.error()));
  stmt->bind(1, after);
  privacy_bind_all(*stmt, params, 2);
  PrivacyIdBatch batch;
  batch.last_rowid = after;
  for (bool first = true;; first = false) {
    auto row = stmt->step();
    if (!row) {
      return base::fail(base::Error::wrap(
          first ? "query delete_content_items_windowed ids" : "collect delete_content_items_windowed ids",
          row.error()));
    }
    if (!*row) break;
    batch.last_rowid = stmt->column_int64(0);
    batch.ids.push_back(stmt->column_text(1));
  }
  return batch;
}

// The conversations of the channel messages stored for `ids`, read before they go.
base::Status privacy_note_threads(const Connection& conn, const std::vector<std::string>& ids,
                                  std::set<std::string>& threads) {
  auto stmt = Statement::prepare(
      conn, "SELECT thread_id FROM channel_messages_index WHERE content_item_id = ?1 AND thread_id IS NOT NULL");
  if (!stmt) return base::fail(base::Error::wrap("prepare windowed delete thread lookup", stmt.error()));
  for (const std::string& id : ids) {
    VTRY(stmt->reset());
    stmt->bind(1, id);
    for (;;) {
      auto row = stmt->step();
      if (!row) return base::fail(base::Error::wrap("windowed delete thread lookup", row.error()));
      if (!*row) break;
      std::string thread = stmt->column_text(0);
      if (!base::trim_unicode(thread).empty()) threads.insert(std::move(thread));
    }
  }
  return {};
}

// The thread rows of conversations that lost messages, derived again from what remains; a
// conversation left with no message loses its row (participants cascade). Opens no
// transaction: it runs inside the batch's own.
base::Status privacy_rederive_threads(const Connection& conn, const std::set<std::string>& threads) {
  if (threads.empty()) return {};
  auto emptied = Statement::prepare(conn,
                                    "DELETE FROM channel_threads WHERE server_thread_id = ?1 "
                                    "AND NOT EXISTS (SELECT 1 FROM channel_messages_index WHERE thread_id = ?1)");
  if (!emptied) return base::fail(base::Error::wrap("prepare privacy emptied thread delete", emptied.error()));
  for (const std::string& id : threads) {
    if (auto st = recompute_thread_state(conn, id); !st)
      return base::fail(base::Error::wrap(fmt::format("recompute thread {} after privacy delete", id), st.error()));
    VTRY(emptied->reset());
    if (auto r = emptied->bind(1, id).step(); !r)
      return base::fail(base::Error::wrap("delete emptied thread after privacy delete", r.error()));
  }
  return {};
}

// One batch in one transaction: what was derived from the items, the items, then the threads
// they leave, so a batch never commits without its threads brought up to date. The items
// deleted; `derived` grows only when the batch commits.
base::Result<std::uint64_t> privacy_delete_batch(const Connection& conn, const std::vector<std::string>& ids,
                                                 PrivacyDerivedRows& derived) {
  auto tx = Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("begin windowed delete tx", tx.error()));
  std::set<std::string> threads;
  VTRY(privacy_note_threads(conn, ids, threads));
  std::vector<Statement> derived_deletes;
  for (const PrivacyDerivedDelete& d : kPrivacyDerivedDeletes) {
    auto stmt = Statement::prepare(conn, d.sql);
    if (!stmt) return base::fail(base::Error::wrap(fmt::format("prepare {}", d.context), stmt.error()));
    derived_deletes.push_back(std::move(*stmt));
  }
  auto items = Statement::prepare(conn, "DELETE FROM content_items WHERE id = ?1");
  if (!items) return base::fail(base::Error::wrap("prepare windowed item delete", items.error()));
  PrivacyDerivedRows batch;
  for (const std::string& id : ids) {
    for (std::size_t i = 0; i < kPrivacyDerivedDeletes.size(); ++i) {
      const PrivacyDerivedDelete& d = kPrivacyDerivedDeletes[i];
      VTRY(derived_deletes[i].reset());
      if (auto r = derived_deletes[i].bind(1, id).step(); !r)
        return base::fail(base::Error::wrap(std::string(d.context), r.error()));
      if (d.count != nullptr) batch.*d.count += static_cast<std::uint64_t>(conn.changes());
    }
  }
  VTRY(delete_item_embeddings(conn, ids, true));
  std::uint64_t deleted = 0;
  for (const std::string& id : ids) {
    VTRY(items->reset());
    if (auto r = items->bind(1, id).step(); !r)
      return base::fail(base::Error::wrap("delete_content_items_windowed delete", r.error()));
    deleted += static_cast<std::uint64_t>(conn.changes());
  }
  VTRY(privacy_rederive_threads(conn, threads));
  if (auto committed = tx->commit(); !committed)
    return base::fail(base::Error::wrap("commit windowed delete tx", committed.error()));
  for (const PrivacyDerivedDelete& d : kPrivacyDerivedDeletes) {
    if (d.count != nullptr) derived.*d.count += batch.*d.count;
  }
  return deleted;
}

// The local calendar day of a stored-time bound, as rollup rows name it.
base::Result<std::optional<std::string>> privacy_local_day(const std::optional<std::string>& bound) {
  if (!bound) return std::optional<std::string>{};
  auto instant = base::parse_rfc3339(*bound);
  if (!instant) return base::fail(base::Error::wrap(fmt::format("invalid window bound '{}'", *bound), instant.error()));
  const std::chrono::sys_days day = VTRY(base::local_date(*instant));
  return std::optional<std::string>(base::format_date(day));
}

// Cards overlapping the window, whatever their status, and the rollups of every local day
// the window touches.
base::Status privacy_delete_activity_derived(const Connection& conn, const PrivacyWindow& window,
                                             PrivacyDerivedRows& derived) {
  std::vector<std::string> params;
  std::string cards = "DELETE FROM activity_cards WHERE 1=1";
  privacy_bound(cards, "ended_at", ">=", window.since, params);
  privacy_bound(cards, "started_at", "<=", window.until, params);
  const std::uint64_t card_rows = VTRY(privacy_execute(conn, cards, params, "delete activity_cards in window"));
  derived.activity_cards = card_rows;

  auto first_day = VTRY(privacy_local_day(window.since));
  auto last_day = VTRY(privacy_local_day(window.until));
  const PrivacyWindow days{std::move(first_day), std::move(last_day)};
  params.clear();
  const std::string rollups = "DELETE FROM project_day_rollups WHERE 1=1" + window_clause("day", days, params);
  const std::uint64_t rollup_rows =
      VTRY(privacy_execute(conn, rollups, params, "delete project_day_rollups in window"));
  derived.project_day_rollups = rollup_rows;
  return {};
}

// Conversations with no message left, which an earlier run stopped before it could remove
// (a kill between its batches in an older release): removed, so a new run heals them.
base::Result<std::uint64_t> privacy_remove_empty_threads(const Connection& conn) {
  return privacy_execute(conn,
                         "DELETE FROM channel_threads WHERE NOT EXISTS (SELECT 1 FROM channel_messages_index "
                         "WHERE channel_messages_index.thread_id = channel_threads.server_thread_id)",
                         {}, "delete emptied threads after privacy delete");
}

// The matching items, 500 at a time, read by rowid; what was derived from them adds into
// `derived` batch by batch. Batches committed before a failure stay deleted.
base::Result<std::uint64_t> privacy_delete_items(const Connection& conn, std::span<const std::string_view> source_types,
                                                 const PrivacyWindow& window, PrivacyDerivedRows& derived) {
  if (source_types.empty()) return base::fail("delete_content_items_windowed needs at least one source type");
  std::vector<std::string> params = privacy_type_params(source_types);
  const std::string clause = window_clause("timestamp", window, params);
  const std::string select = fmt::format(
      "SELECT rowid, id FROM content_items WHERE rowid > ? AND source_type IN ({}){} ORDER BY rowid LIMIT {}",
      privacy_placeholders(source_types.size()), clause, kPrivacyBatch);
  std::uint64_t total = 0;
  for (std::int64_t after = std::numeric_limits<std::int64_t>::min();;) {
    PrivacyIdBatch batch = VTRY(privacy_next_ids(conn, select, params, after));
    if (batch.ids.empty()) break;
    total += VTRY(privacy_delete_batch(conn, batch.ids, derived));
    after = batch.last_rowid;
  }
  return total;
}

std::string privacy_bound_text(const std::optional<std::string>& bound) { return bound ? *bound : "∅"; }

// The content-item classes in scope order, with where their count goes.
struct PrivacyItemClass {
  bool PrivacyDeleteScope::*flag;
  std::uint64_t PrivacyCounts::*count;
  std::span<const std::string_view> types;
};

const std::array<PrivacyItemClass, 4>& privacy_item_classes() {
  static const std::array<PrivacyItemClass, 4> classes{{
      {&PrivacyDeleteScope::screen_captures, &PrivacyCounts::screen_captures, kPrivacyScreenTypes},
      {&PrivacyDeleteScope::meetings, &PrivacyCounts::meetings, kPrivacyMeetingTypes},
      {&PrivacyDeleteScope::channel_messages, &PrivacyCounts::channel_messages, kPrivacyChannelTypes},
      {&PrivacyDeleteScope::documents, &PrivacyCounts::documents, kPrivacyDocumentTypes},
  }};
  return classes;
}

// What one pass over the classes does to each; the same order for the count and the delete.
struct PrivacyOps {
  std::function<base::Result<std::uint64_t>(std::span<const std::string_view>)> items;
  std::function<base::Result<std::uint64_t>(std::string_view, std::string_view)> simple;
  std::function<base::Status()> activity_derived;
};

base::Result<PrivacyCounts> privacy_run_classes(const PrivacyDeleteScope& scope, const PrivacyOps& ops) {
  PrivacyCounts counts;
  const auto& classes = privacy_item_classes();
  // The screen class comes before the activity log, the other item classes after it.
  for (std::size_t i = 0; i < classes.size(); ++i) {
    if (i == 1 && scope.activity_log) {
      for (const PrivacyActivityTable& t : kPrivacyActivityTables) {
        const std::uint64_t rows = VTRY(ops.simple(t.table, t.column));
        counts.activity_log += rows;
      }
      if (ops.activity_derived) {
        VTRY(ops.activity_derived());
      }
    }
    if (!(scope.*(classes[i].flag))) continue;
    const std::uint64_t items = VTRY(ops.items(classes[i].types));
    counts.*(classes[i].count) = items;
  }
  return counts;
}

}  // namespace

std::string window_clause(std::string_view column, const PrivacyWindow& window, std::vector<std::string>& params) {
  std::string sql;
  privacy_bound(sql, column, ">=", window.since, params);
  privacy_bound(sql, column, "<=", window.until, params);
  return sql;
}

base::Result<std::uint64_t> delete_content_items_windowed(const Connection& conn,
                                                          std::span<const std::string_view> source_types,
                                                          const PrivacyWindow& window) {
  PrivacyDerivedRows derived;
  return privacy_delete_items(conn, source_types, window, derived);
}

base::Result<std::uint64_t> count_content_items_windowed(const Connection& conn,
                                                         std::span<const std::string_view> source_types,
                                                         const PrivacyWindow& window) {
  std::vector<std::string> params = privacy_type_params(source_types);
  const std::string clause = window_clause("timestamp", window, params);
  const std::string sql = fmt::format("SELECT COUNT(*) FROM content_items WHERE source_type IN ({}){}",
                                      privacy_placeholders(source_types.size()), clause);
  return privacy_count(conn, sql, params, "count_content_items_windowed");
}

base::Result<std::uint64_t> delete_simple_windowed(const Connection& conn, std::string_view table,
                                                   std::string_view column, const PrivacyWindow& window) {
  std::vector<std::string> params;
  const std::string sql = fmt::format("DELETE FROM {} WHERE 1=1{}", table, window_clause(column, window, params));
  return privacy_execute(conn, sql, params, fmt::format("delete_simple_windowed {}", table));
}

base::Result<std::uint64_t> count_simple_windowed(const Connection& conn, std::string_view table,
                                                  std::string_view column, const PrivacyWindow& window) {
  std::vector<std::string> params;
  const std::string sql =
      fmt::format("SELECT COUNT(*) FROM {} WHERE 1=1{}", table, window_clause(column, window, params));
  return privacy_count(conn, sql, params, fmt::format("count_simple_windowed {}", table));
}

base::Result<PrivacyCounts> privacy_bulk_delete(Storage& storage, const PrivacyDeleteScope& scope,
                                                const PrivacyWindow& window) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  const Connection& conn = *writer;
  PrivacyDerivedRows derived;
  const PrivacyOps ops{
      .items =
          [&](std::span<const std::string_view> types) {
            return privacy_delete_items(conn, types, window, derived);
          },
      .simple = [&](std::string_view table,
                    std::string_view column) { return delete_simple_windowed(conn, table, column, window); },
      .activity_derived = [&] { return privacy_delete_activity_derived(conn, window, derived); },
  };
  const PrivacyCounts counts = VTRY(privacy_run_classes(scope, ops));
  if (scope.channel_messages) VTRY(privacy_remove_empty_threads(conn));
  log::info(kStorageTarget, "privacy: user-initiated bulk delete of captured data",
            {log::display("screen", counts.screen_captures), log::display("activity", counts.activity_log),
             log::display("meetings", counts.meetings), log::display("channels", counts.channel_messages),
             log::display("documents", counts.documents), log::text("since", privacy_bound_text(window.since)),
             log::text("until", privacy_bound_text(window.until))});
  log::info(kStorageTarget, "privacy: removed derived copies",
            {log::display("captured_messages", derived.captured_messages), log::display("facts", derived.facts),
             log::display("commitments", derived.commitments), log::display("memories", derived.memories),
             log::display("sightings", derived.sightings), log::display("activity_cards", derived.activity_cards),
             log::display("project_day_rollups", derived.project_day_rollups)});
  return counts;
}

base::Result<PrivacyCounts> privacy_bulk_count(Storage& storage, const PrivacyDeleteScope& scope,
                                               const PrivacyWindow& window) {
  auto writer = storage.writer.lock();
  if (writer.poisoned()) return base::fail(lock_poisoned_error(std::move(writer)));
  const Connection& conn = *writer;
  const PrivacyOps ops{
      .items =
          [&](std::span<const std::string_view> types) { return count_content_items_windowed(conn, types, window); },
      .simple = [&](std::string_view table,
                    std::string_view column) { return count_simple_windowed(conn, table, column, window); },
      .activity_derived = {},
  };
  return privacy_run_classes(scope, ops);
}

}  // namespace vantlecor::storage
