#include "storage/embeddings.h"

#include <sqlite3.h>

#include <bit>
#include <cstring>

#include "base/log.h"
#include "base/thread_pool.h"
#include "storage/content_items.h"
#include "storage/errors.h"
#include "storage/transaction.h"

namespace vantlecor::storage {

namespace {

base::Result<Statement> prepare_named(const Connection& conn, std::string_view sql, std::string_view failure) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return base::fail(base::Error::wrap(std::string(failure), std::move(stmt).error()));
  return stmt;
}

// Resets, binds and runs a statement that returns no rows. (A reset repeats the error of the
// statement's previous run, which was already dealt with, so its result is not looked at.)
template <class Bind>
base::Status run(Statement& stmt, Bind bind) {
  (void)stmt.reset();
  bind(stmt);
  VTRY(stmt.step());
  return {};
}

// Removes the vector rows of one row id; used when a chunk cannot be stored whole.
void drop_vector_rows(const Connection& conn, std::int64_t rowid, int tables) {
  static constexpr const char* kDeletes[] = {
      "DELETE FROM content_embeddings WHERE rowid = ?1",
      "DELETE FROM content_embeddings_bits WHERE rowid = ?1",
      "DELETE FROM content_embeddings_float WHERE rowid = ?1",
  };
  for (int i = 0; i < tables; ++i) {
    if (auto stmt = Statement::prepare(conn, kDeletes[i])) {
      stmt->bind(1, rowid);
      (void)stmt->step();
    }
  }
}

struct BatchStatements {
  Statement exists;
  Statement vector;
  Statement bits;
  Statement floats;
  Statement chunk;
};

base::Result<BatchStatements> prepare_batch(const Connection& conn) {
  auto exists = VTRY(prepare_named(
      conn, "SELECT EXISTS(SELECT 1 FROM content_embedding_chunks WHERE content_item_id = ?1 AND chunk_index = ?2)",
      "prepare embedding exists check"));
  auto vector = VTRY(
      prepare_named(conn, "INSERT INTO content_embeddings (embedding) VALUES (?1)", "prepare embedding vector insert"));
  auto bits =
      VTRY(prepare_named(conn, "INSERT INTO content_embeddings_bits (rowid, embedding) VALUES (?1, vec_bit(?2))",
                         "prepare bit-vector insert"));
  auto floats =
      VTRY(prepare_named(conn, "INSERT OR REPLACE INTO content_embeddings_float (rowid, embedding) VALUES (?1, ?2)",
                         "prepare float side-table insert"));
  auto chunk = VTRY(prepare_named(conn,
                                  "INSERT INTO content_embedding_chunks (content_item_id, chunk_index, chunk_text, "
                                  "embedding_rowid, model_version, content_time) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                                  "prepare embedding chunk insert"));
  return BatchStatements{std::move(exists), std::move(vector), std::move(bits), std::move(floats), std::move(chunk)};
}

void log_chunk_failure(std::string_view message, const base::Error& error, std::string_view item_id,
                       std::uint32_t index) {
  log::error(kStorageTarget, message,
             {log::text("error", error.chain()), log::text("content_item_id", std::string(item_id)),
              log::display("chunk_index", index)});
}

// Stores one chunk's four rows; false (after logging and removing what it wrote) when any fails.
bool store_chunk(const Connection& conn, BatchStatements& s, std::string_view item_id, const EmbeddedChunk& chunk) {
  const std::string floats = float_blob(chunk.embedding);
  if (auto st = run(s.vector, [&](Statement& q) { q.bind_blob(1, floats.data(), floats.size()); }); !st) {
    log_chunk_failure("failed to insert embedding vector — skipping chunk", st.error(), item_id, chunk.index);
    return false;
  }
  const std::int64_t rowid = sqlite3_last_insert_rowid(conn.raw());
  const std::string bits = quantize_to_bits(chunk.embedding);
  if (auto st = run(s.bits, [&](Statement& q) { q.bind(1, rowid).bind_blob(2, bits.data(), bits.size()); }); !st) {
    log_chunk_failure("failed to insert bit-vector shadow — skipping chunk", st.error(), item_id, chunk.index);
    drop_vector_rows(conn, rowid, 1);
    return false;
  }
  if (auto st = run(s.floats, [&](Statement& q) { q.bind(1, rowid).bind_blob(2, floats.data(), floats.size()); });
      !st) {
    log_chunk_failure("failed to insert float side-table row — skipping chunk", st.error(), item_id, chunk.index);
    drop_vector_rows(conn, rowid, 2);
    return false;
  }
  auto st = run(s.chunk, [&](Statement& q) {
    q.bind(1, item_id).bind(2, static_cast<std::int64_t>(chunk.index)).bind(3, chunk.text).bind(4, rowid);
    q.bind(5, kEmbeddingModelVersion);
    if (chunk.content_time)
      q.bind(6, *chunk.content_time);
    else
      q.bind_null(6);
  });
  if (!st) {
    log_chunk_failure("failed to insert embedding chunk metadata — dropping its vector", st.error(), item_id,
                      chunk.index);
    drop_vector_rows(conn, rowid, 3);
    return false;
  }
  return true;
}

// True when the chunk is already stored; a failed check counts as not stored.
bool chunk_present(Statement& exists, std::string_view item_id, std::uint32_t index) {
  (void)exists.reset();
  exists.bind(1, item_id).bind(2, static_cast<std::int64_t>(index));
  auto row = exists.step();
  return row && *row && exists.column_int64(0) != 0;
}

// Runs `stmt` for one item id; keeps the first failure in `first`.
void run_for_item(Statement& stmt, std::string_view item_id, std::string_view failure,
                  std::optional<base::Error>& first) {
  auto st = run(stmt, [&](Statement& q) { q.bind(1, item_id); });
  if (!st && !first) first = base::Error::wrap(std::string(failure), std::move(st).error());
}

base::Result<std::vector<std::int64_t>> embedding_rowids(Statement& lookup, std::string_view item_id) {
  (void)lookup.reset();
  lookup.bind(1, item_id);
  std::vector<std::int64_t> rowids;
  while (VTRY(lookup.step())) rowids.push_back(lookup.column_int64(0));
  return rowids;
}

}  // namespace

std::string quantize_to_bits(std::span<const float> values) {
  std::string out((values.size() + 7) / 8, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] > 0.0f) out[i / 8] = static_cast<char>(static_cast<unsigned char>(out[i / 8]) | (1u << (i % 8)));
  }
  return out;
}

std::string float_blob(std::span<const float> values) {
  std::string out(values.size() * 4, '\0');
  for (std::size_t i = 0; i < values.size(); ++i) {
    const auto bits = std::bit_cast<std::uint32_t>(values[i]);
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<char>((bits >> (8 * b)) & 0xffu);
  }
  return out;
}

std::vector<float> floats_from_blob(std::string_view blob) {
  std::vector<float> out(blob.size() / 4);
  for (std::size_t i = 0; i < out.size(); ++i) {
    std::uint32_t bits = 0;
    for (int b = 3; b >= 0; --b) bits = (bits << 8) | static_cast<unsigned char>(blob[i * 4 + b]);
    out[i] = std::bit_cast<float>(bits);
  }
  return out;
}

base::Result<std::uint64_t> store_item_embeddings(Storage& storage, std::string_view content_item_id,
                                                  std::span<const EmbeddedChunk> chunks, bool vectors_enabled) {
  if (chunks.empty()) return std::uint64_t{0};
  if (!vectors_enabled) return base::fail("sqlite-vec not available — embedding storage disabled");

  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  const Connection& conn = *guard;

  auto tx = Transaction::begin(conn);
  if (!tx) return base::fail(base::Error::wrap("begin embedding batch tx", std::move(tx).error()));
  auto statements = VTRY(prepare_batch(conn));

  std::uint64_t stored = 0;
  for (const EmbeddedChunk& chunk : chunks) {
    if (chunk_present(statements.exists, content_item_id, chunk.index) ||
        store_chunk(conn, statements, content_item_id, chunk)) {
      ++stored;
    }
  }
  if (auto st = tx->commit(); !st)
    return base::fail(base::Error::wrap("commit embedding batch tx", std::move(st).error()));
  return stored;
}

base::Status delete_item_embeddings(const Connection& conn, std::span<const std::string> content_item_ids,
                                    bool clear_channel_index, bool vectors_enabled) {
  auto lookup =
      VTRY(prepare_named(conn, "SELECT embedding_rowid FROM content_embedding_chunks WHERE content_item_id = ?1",
                         "prepare cascade embedding rowid lookup"));
  auto vec =
      VTRY(prepare_named(conn, "DELETE FROM content_embeddings WHERE rowid = ?1", "prepare cascade vec0 delete"));
  auto bits = VTRY(
      prepare_named(conn, "DELETE FROM content_embeddings_bits WHERE rowid = ?1", "prepare cascade bit-vector delete"));
  auto floats = VTRY(prepare_named(conn, "DELETE FROM content_embeddings_float WHERE rowid = ?1",
                                   "prepare cascade float side-table delete"));
  auto chunks = VTRY(prepare_named(conn, "DELETE FROM content_embedding_chunks WHERE content_item_id = ?1",
                                   "prepare cascade chunk delete"));
  std::optional<Statement> channel;
  if (clear_channel_index) {
    channel = VTRY(prepare_named(conn, "DELETE FROM channel_messages_index WHERE content_item_id = ?1",
                                 "prepare cascade channel index delete"));
  }

  // Every item is attempted; the first failure is what the caller gets, so a delete never
  // reports success while chunk text or vectors remain.
  std::optional<base::Error> first;
  for (const std::string& id : content_item_ids) {
    if (vectors_enabled) {
      if (auto rowids = embedding_rowids(lookup, id)) {
        for (const std::int64_t rowid : *rowids) {
          for (auto* del : {&vec, &bits, &floats}) {
            auto st = run(*del, [&](Statement& q) { q.bind(1, rowid); });
            if (!st && !first) first = base::Error::wrap("cascade vector delete failed", std::move(st).error());
          }
        }
      } else if (!first) {
        first = base::Error::wrap("cascade embedding rowid lookup failed", std::move(rowids).error());
      }
    }
    run_for_item(chunks, id, "cascade chunk delete failed", first);
    if (channel) run_for_item(*channel, id, "cascade channel index delete failed", first);
  }
  if (first) return base::fail(std::move(*first));
  return {};
}

base::Status mark_content_item_embedded(Storage& storage, std::string_view content_item_id, const base::Clock& clock) {
  ConnGuard guard = storage.writer.lock();
  if (guard.poisoned()) return base::fail(lock_poisoned_error(std::move(guard)));
  auto st = [&]() -> base::Status {
    auto stmt = VTRY(Statement::prepare(*guard, "UPDATE content_items SET last_embedded_at = ?1 WHERE id = ?2"));
    stmt.bind(1, content_timestamp_text(clock.now())).bind(2, content_item_id);
    VTRY(stmt.step());
    return {};
  }();
  if (!st) return base::fail(base::Error::wrap("failed to mark content item as embedded", std::move(st).error()));
  return {};
}

std::future<base::Result<bool>> has_embedding_chunks(std::shared_ptr<Storage> storage, std::string content_item_id) {
  return base::blocking_pool().submit(
      [storage = std::move(storage), id = std::move(content_item_id)]() -> base::Result<bool> {
        auto guard = VTRY(storage_read_conn(*storage));
        auto found = [&]() -> base::Result<bool> {
          auto stmt = VTRY(Statement::prepare(
              *guard, "SELECT EXISTS(SELECT 1 FROM content_embedding_chunks WHERE content_item_id = ?1)"));
          stmt.bind(1, id);
          if (!VTRY(stmt.step())) return false;
          return stmt.column_int64(0) != 0;
        }();
        if (!found) return base::fail(base::Error::wrap("failed to check embedding chunks", std::move(found).error()));
        return found;
      });
}

base::Result<bool> is_content_item_embedded(Storage& storage, std::string_view content_item_id) {
  auto guard = VTRY(storage_read_conn(storage));
  auto embedded = [&]() -> base::Result<bool> {
    auto stmt = VTRY(Statement::prepare(*guard, "SELECT last_embedded_at FROM content_items WHERE id = ?1"));
    stmt.bind(1, content_item_id);
    if (!VTRY(stmt.step())) return false;
    return !stmt.column_is_null(0);
  }();
  if (!embedded) return base::fail(base::Error::wrap("failed to check embedded status", std::move(embedded).error()));
  return embedded;
}

}  // namespace vantlecor::storage
