// A migrated vault database for the content tests: a plain file (no page encryption, which
// these tests do not exercise) with the writer and a small read pool, plus row helpers.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "../storage/storage_test_support.h"
#include "search_fixture.h"
#include "storage/content_items.h"
#include "storage/embeddings.h"
#include "storage/schema.h"

namespace vantlecor::storage::test {

// Records the statements run on some connections: their SQL as prepared, and as run with
// the bound values in place. Detaches itself when it goes.
class SqlTrace {
 public:
  struct Run {
    std::string sql, expanded;
  };
  explicit SqlTrace(std::vector<sqlite3*> connections) : connections_(std::move(connections)) {
    for (sqlite3* db : connections_) sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &SqlTrace::on_statement, this);
  }
  ~SqlTrace() {
    for (sqlite3* db : connections_) sqlite3_trace_v2(db, 0, nullptr, nullptr);
  }
  SqlTrace(const SqlTrace&) = delete;
  SqlTrace& operator=(const SqlTrace&) = delete;

  std::vector<Run> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  static int on_statement(unsigned, void* self, void* stmt, void*) {
    auto* trace = static_cast<SqlTrace*>(self);
    auto* s = static_cast<sqlite3_stmt*>(stmt);
    char* expanded = sqlite3_expanded_sql(s);
    std::lock_guard lock(trace->mutex_);
    trace->runs_.push_back({sqlite3_sql(s), expanded != nullptr ? expanded : ""});
    sqlite3_free(expanded);
    return 0;
  }
  std::vector<sqlite3*> connections_;
  mutable std::mutex mutex_;  // guards runs_: statements run on the connections' users' threads
  std::vector<Run> runs_;
};

// Makes every statement on some connections fail with "interrupted" once `budget` virtual
// machine instructions have run, counted across them; 0 fails the first step. Detaches
// itself when it goes. Used by one test thread at a time.
class InterruptAfter {
 public:
  InterruptAfter(std::vector<sqlite3*> connections, int budget)
      : connections_(std::move(connections)), remaining_(budget) {
    for (sqlite3* db : connections_) {
      // Load the schema first, so that preparing a statement runs nothing that can be cut.
      EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_progress_handler(db, 1, &InterruptAfter::on_progress, this);
    }
  }
  ~InterruptAfter() {
    for (sqlite3* db : connections_) sqlite3_progress_handler(db, 0, nullptr, nullptr);
  }
  InterruptAfter(const InterruptAfter&) = delete;
  InterruptAfter& operator=(const InterruptAfter&) = delete;

 private:
  static int on_progress(void* self) { return static_cast<InterruptAfter*>(self)->remaining_-- <= 0 ? 1 : 0; }
  std::vector<sqlite3*> connections_;
  std::atomic<int> remaining_;
};

// The `id` of each listed row, in order.
template <class Row>
std::vector<std::string> ids_of(const std::vector<Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

// A handle on a database without any table: every statement fails to prepare.
inline std::unique_ptr<Storage> unmigrated_storage() {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  return std::make_unique<Storage>(Connection(db));
}

class VaultTest : public TempDirTest {
 protected:
  // One migrated database per test binary; each test works on its own copy.
  static void SetUpTestSuite() {
    if (template_dir_ != nullptr) return;
    ASSERT_TRUE(register_vector_extension());
    template_dir_ = std::make_unique<vantlecor::test::TempDir>();
    const std::string file = (template_dir_->path() / "memory.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    Connection writer(db);
    ASSERT_TRUE(writer.exec("PRAGMA synchronous = OFF;"));
    ASSERT_TRUE(storage_migrate(writer));
  }

  void SetUp() override {
    TempDirTest::SetUp();
    std::filesystem::copy_file(template_dir_->path() / "memory.db", path("memory.db"));
    const std::string file = path("memory.db").string();
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    Connection writer(db);
    ASSERT_TRUE(writer.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; PRAGMA foreign_keys = ON;"));
    ASSERT_TRUE(storage_migrate(writer));  // already current: only the vector probe runs
    ASSERT_TRUE(vector_search_enabled());
    std::vector<std::unique_ptr<GuardedConnection>> pool;
    for (int i = 0; i < 2; ++i) {
      sqlite3* reader = nullptr;
      ASSERT_EQ(sqlite3_open_v2(file.c_str(), &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      pool.push_back(std::make_unique<GuardedConnection>(Connection(reader)));
    }
    storage_ = std::make_shared<Storage>(std::move(writer), std::move(pool));
  }

  // Runs SQL on the writer.
  void exec(const std::string& sql) {
    auto guard = storage_->writer.lock();
    auto st = guard->exec(sql);
    ASSERT_TRUE(st) << st.error().chain() << " in " << sql;
  }

  // The single integer a query returns (its first column of its first row).
  std::int64_t number(const std::string& sql) {
    auto guard = storage_->writer.lock();
    return must(query_int64(*guard, sql)).value_or(-1);
  }

  // The first column of every row, as text ("NULL" for NULL).
  std::vector<std::string> texts(const std::string& sql) {
    auto guard = storage_->writer.lock();
    auto stmt = must(Statement::prepare(*guard, sql));
    std::vector<std::string> out;
    while (must(stmt.step())) out.push_back(stmt.column_is_null(0) ? "NULL" : stmt.column_text(0));
    return out;
  }

  std::string insert(const ContentItem& item) { return must(insert_content_item(*storage_, item)); }
  // A row exactly as given, bypassing the insert's dedup and supersede rules.
  void put(const Item& row) { insert_item_row(*storage_->writer.lock(), row); }

  static ContentItem item(SourceType type, std::string source_id, std::string text,
                          base::SystemTime at = base::SystemTime{std::chrono::seconds(1767225600)}) {
    ContentItem it;
    it.source_type = type;
    it.source_id = std::move(source_id);
    it.text_content = std::move(text);
    it.timestamp = at;
    return it;
  }

  // A 384-value unit-ish vector that differs per seed.
  static std::vector<float> vector384(int seed) {
    std::vector<float> v(384);
    for (int i = 0; i < 384; ++i) v[i] = static_cast<float>(((i * 31 + seed * 17) % 97) - 48) / 48.0f;
    return v;
  }

  static std::vector<EmbeddedChunk> chunks(std::initializer_list<std::uint32_t> indexes) {
    std::vector<EmbeddedChunk> out;
    for (auto i : indexes)
      out.push_back({"chunk " + std::to_string(i), vector384(static_cast<int>(i)), std::nullopt, i});
    return out;
  }

  // Rows of the four embedding tables for an item: chunks, then each vector table by the
  // chunks' row ids.
  struct EmbeddingRows {
    std::int64_t chunks, vectors, bits, floats;
    bool operator==(const EmbeddingRows&) const = default;
  };
  EmbeddingRows embedding_rows(const std::string& item_id) {
    const std::string ids =
        "(SELECT embedding_rowid FROM content_embedding_chunks WHERE content_item_id = '" + item_id + "')";
    return {number("SELECT COUNT(*) FROM content_embedding_chunks WHERE content_item_id = '" + item_id + "'"),
            number("SELECT COUNT(*) FROM content_embeddings WHERE rowid IN " + ids),
            number("SELECT COUNT(*) FROM content_embeddings_bits WHERE rowid IN " + ids),
            number("SELECT COUNT(*) FROM content_embeddings_float WHERE rowid IN " + ids)};
  }
  // Rows of the three vector tables, whoever they belong to.
  std::int64_t vector_rows() {
    return number(
        "SELECT (SELECT COUNT(*) FROM content_embeddings) + (SELECT COUNT(*) FROM content_embeddings_bits) + "
        "(SELECT COUNT(*) FROM content_embeddings_float)");
  }

  // Every connection of the handle: the writer and each reader.
  std::vector<sqlite3*> connections() {
    std::vector<sqlite3*> out{storage_->writer.lock()->raw()};
    for (const auto& reader : storage_->readers) out.push_back(reader->lock()->raw());
    return out;
  }

  std::shared_ptr<Storage> storage_;
  static inline std::unique_ptr<vantlecor::test::TempDir> template_dir_;  // removed at exit
};

}  // namespace vantlecor::storage::test
