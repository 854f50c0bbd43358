// A migrated in-memory vault for the search tests, with direct seeding of items, chunks and
// their vector rows (each table on its own, so a test can leave one of them out).
#pragma once

#include <sqlite3.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "storage/embeddings.h"
#include "storage/schema.h"
#include "storage_test_support.h"

namespace vantlecor::storage::test {

inline Connection migrated_memory_vault() {
  EXPECT_TRUE(register_vector_extension());
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  Connection conn(db);
  EXPECT_TRUE(conn.exec("PRAGMA foreign_keys = ON;"));
  EXPECT_TRUE(storage_migrate(conn));
  return conn;
}

inline std::vector<float> unit_vector(std::mt19937& rng, std::size_t dims = 384) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(dims);
  float norm = 0.0f;
  for (float& x : v) {
    x = normal(rng);
    norm += x * x;
  }
  for (float& x : v) x /= std::sqrt(norm);
  return v;
}

struct Item {
  std::string id;
  std::string source_type = "Document";
  std::string source_id = "src";
  std::string timestamp = "2026-01-01T00:00:00Z";
  std::optional<std::string> title;
  std::string text = "text";
  std::optional<std::string> app_name;
  std::string metadata = "{}";
};

// Stores `item` as a row exactly as given (its id doubles as the dedup hash).
inline void insert_item_row(const Connection& conn, const Item& item) {
  auto stmt =
      must(Statement::prepare(conn,
                              "INSERT INTO content_items (id, source_type, source_id, timestamp, app_name, title, "
                              "text_content, source_metadata, hash_for_dedup) VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?1)"));
  stmt.bind(1, item.id).bind(2, item.source_type).bind(3, item.source_id).bind(4, item.timestamp).bind(7, item.text);
  stmt.bind(8, item.metadata);
  item.app_name ? stmt.bind(5, *item.app_name) : stmt.bind_null(5);
  item.title ? stmt.bind(6, *item.title) : stmt.bind_null(6);
  ASSERT_FALSE(must(stmt.step()));
}

// Which vector rows a seeded chunk gets.
struct VectorRows {
  bool vector = true;
  bool bits = true;
  bool float_side = true;
  bool chunk = true;
};

class SearchVault {
 public:
  SearchVault() : storage(migrated_memory_vault()) {}

  // Runs a batch on the writer (each call takes and returns the writer's lock).
  void exec(const std::string& sql) {
    auto g = storage.writer.lock();
    ASSERT_TRUE(g->exec(sql));
  }

  void add_item(const Item& item) { insert_item_row(*conn(), item); }

  // Stores chunk `index` of `item_id` under vector row id `rowid`.
  void add_chunk(std::int64_t rowid, const std::string& item_id, std::uint32_t index, const std::vector<float>& v,
                 std::optional<std::string> content_time = std::nullopt, VectorRows rows = {}) {
    const std::string blob = float_blob(v);
    const std::string bits = quantize_to_bits(v);
    if (rows.vector) run("INSERT INTO content_embeddings (rowid, embedding) VALUES (?1, ?2)", rowid, blob);
    if (rows.bits) run("INSERT INTO content_embeddings_bits (rowid, embedding) VALUES (?1, vec_bit(?2))", rowid, bits);
    if (rows.float_side) run("INSERT INTO content_embeddings_float (rowid, embedding) VALUES (?1, ?2)", rowid, blob);
    if (rows.chunk) {
      auto c = conn();
      auto stmt =
          must(Statement::prepare(*c,
                                  "INSERT INTO content_embedding_chunks (content_item_id, chunk_index, chunk_text, "
                                  "embedding_rowid, model_version, content_time) VALUES (?1, ?2, ?3, ?4, 'm', ?5)"));
      stmt.bind(1, item_id).bind(2, static_cast<std::int64_t>(index)).bind(3, item_id + "#" + std::to_string(index));
      stmt.bind(4, rowid);
      content_time ? stmt.bind(5, *content_time) : stmt.bind_null(5);
      ASSERT_FALSE(must(stmt.step()));
    }
  }

  // The same, with the chunk holding `text` as a real chunk does (the text a vector hit shows).
  void add_text_chunk(std::int64_t rowid, const std::string& item_id, const std::string& text,
                      const std::vector<float>& v) {
    add_chunk(rowid, item_id, 0, v);
    auto c = conn();
    auto stmt = must(Statement::prepare(*c, "UPDATE content_embedding_chunks SET chunk_text = ?2 WHERE embedding_rowid = ?1"));
    stmt.bind(1, rowid).bind(2, text);
    ASSERT_FALSE(must(stmt.step()));
  }

  void set_state(const std::string& key, const std::string& value) {
    auto c = conn();
    auto stmt = must(Statement::prepare(*c, "INSERT OR REPLACE INTO sync_state (key, value) VALUES (?1, ?2)"));
    stmt.bind(1, key).bind(2, value);
    ASSERT_FALSE(must(stmt.step()));
  }

  Storage storage;

 private:
  void run(const char* sql, std::int64_t rowid, const std::string& blob) {
    auto c = conn();
    auto stmt = must(Statement::prepare(*c, sql));
    stmt.bind(1, rowid).bind_blob(2, blob.data(), blob.size());
    ASSERT_FALSE(must(stmt.step()));
  }

  ConnGuard conn() { return storage.writer.lock(); }
};

}  // namespace vantlecor::storage::test
