#include <sqlite3.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "storage_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;
using test::test_key;

using Pool = std::vector<std::unique_ptr<GuardedConnection>>;

class ReadPoolTest : public test::TempDirTest {
 protected:
  // A vault file with a vector table of three rows, as the writer leaves it.
  Connection make_vault() {
    Connection writer = must(storage_open_encrypted(path("memory.db"), test_key(4)));
    EXPECT_TRUE(writer.exec(
        "CREATE VIRTUAL TABLE emb USING vec0(embedding float[4] distance_metric=cosine);"
        "INSERT INTO emb(rowid, embedding) VALUES (1, '[1,0,0,0]'), (2, '[0,1,0,0]'), (3, '[0.9,0.1,0,0]');"));
    return writer;
  }

  // Which pool entry (or the writer, -1) a guard holds.
  static int index_of(const Storage& s, const ConnGuard& g) {
    for (std::size_t i = 0; i < s.readers.size(); ++i) {
      if (g.source() == s.readers[i].get()) return static_cast<int>(i);
    }
    return -1;
  }

  // A pool of `n` in-memory connections, for checkout tests.
  static Pool memory_pool(std::size_t n) {
    Pool pool;
    for (std::size_t i = 0; i < n; ++i) {
      sqlite3* db = nullptr;
      sqlite3_open(":memory:", &db);
      pool.push_back(std::make_unique<GuardedConnection>(Connection(db)));
    }
    return pool;
  }
  static Connection memory_conn() {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    return Connection(db);
  }
};

TEST_F(ReadPoolTest, TwelveQueryOnlyReadersEachAnswerNearestNeighbourQueries) {
  Connection writer = make_vault();
  Storage storage(std::move(writer), storage_open_read_pool(path("memory.db"), test_key(4)));
  ASSERT_EQ(storage.readers.size(), 12u);
  for (std::size_t i = 0; i < storage.readers.size(); ++i) {
    SCOPED_TRACE(i);
    auto guard = storage.readers[i]->lock();
    const Connection& conn = *guard;
    EXPECT_EQ(must(query_int64(conn, "PRAGMA query_only;")).value_or(-1), 1);
    EXPECT_EQ(must(query_int64(conn, "PRAGMA cache_size;")).value_or(0), -16384);
    EXPECT_FALSE(conn.exec("INSERT INTO emb(rowid, embedding) VALUES (9, '[0,0,1,0]');").has_value());
    auto knn =
        must(Statement::prepare(conn, "SELECT rowid FROM emb WHERE embedding MATCH ?1 AND k = ?2 ORDER BY distance"));
    knn.bind(1, std::string_view("[1,0.05,0,0]")).bind(2, std::int64_t{2});
    std::vector<std::int64_t> ids;
    while (must(knn.step())) ids.push_back(knn.column_int64(0));
    EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 3}));
  }
  // A reader sees what the writer commits afterwards.
  {
    auto w = storage.writer.lock();
    ASSERT_TRUE(w->exec("INSERT INTO emb(rowid, embedding) VALUES (4, '[0,0,1,0]');"));
  }
  auto r = must(storage_read_conn(storage));
  EXPECT_EQ(must(query_int64(*r, "SELECT count(*) FROM emb")).value_or(0), 4);
}

TEST_F(ReadPoolTest, TheLibraryKeepsNoMemoryStatisticsThatEveryAllocationWouldLock) {
  Connection writer = make_vault();
  Pool pool = storage_open_read_pool(path("memory.db"), test_key(4));
  ASSERT_FALSE(pool.empty());
  EXPECT_EQ(must(query_int64(*pool[0]->lock(), "SELECT count(*) FROM emb;")).value_or(0), 3);
  EXPECT_EQ(sqlite3_memory_used(), 0);
}

TEST_F(ReadPoolTest, KeylessPoolOpensPlainFiles) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path("plain.db").c_str(), &db), SQLITE_OK);
  ASSERT_TRUE(Connection(db).exec("CREATE TABLE t(a); INSERT INTO t VALUES (1);").has_value());
  Pool pool = storage_open_read_pool(path("plain.db"), std::nullopt);
  ASSERT_EQ(pool.size(), 12u);
  EXPECT_EQ(must(query_int64(*pool[0]->lock(), "SELECT count(*) FROM t")).value_or(0), 1);
}

TEST_F(ReadPoolTest, FailuresWhileBuildingThePool) {
  struct Case {
    const char* what;
    int failing_open;        // attempt whose open fails, or -1
    int failing_query_only;  // attempt whose query_only fails, or -1
    int failing_cache;       // attempt whose cache_size fails, or -1
    std::size_t expected_size;
    unsigned expected_attempts;
  };
  const Case cases[] = {
      {"fourth open fails: stop at three", 3, -1, -1, 3, 4},
      {"first open fails: empty pool", 0, -1, -1, 0, 1},
      {"query_only fails once: skip it, keep going", -1, 5, -1, 11, 12},
      {"cache_size fails: keep the connection", -1, -1, 2, 12, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsigned attempts = 0;
    int current = -1;
    ReadPoolSteps steps;
    steps.open = [&](unsigned attempt) -> base::Result<Connection> {
      ++attempts;
      current = static_cast<int>(attempt);
      if (current == c.failing_open) return base::fail("failed to open database at x");
      return memory_conn();
    };
    steps.exec = [&](Connection& conn, std::string_view sql) -> base::Status {
      if (sql == "PRAGMA query_only = ON;" && current == c.failing_query_only) return base::fail("nope");
      if (sql == "PRAGMA cache_size = -16384;" && current == c.failing_cache) return base::fail("nope");
      return conn.exec(sql);
    };
    Pool pool = storage_open_read_pool(steps);
    EXPECT_EQ(pool.size(), c.expected_size);
    EXPECT_EQ(attempts, c.expected_attempts);
    for (auto& r : pool) EXPECT_EQ(must(query_int64(*r->lock(), "PRAGMA query_only;")).value_or(-1), 1);
  }
}

TEST_F(ReadPoolTest, CheckoutGoesRoundRobinAndSkipsBusyReaders) {
  Storage storage(memory_conn(), memory_pool(3));
  std::vector<int> order;
  for (int i = 0; i < 4; ++i) order.push_back(index_of(storage, must(storage_read_conn(storage))));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 0}));
  // With reader 2 held, a checkout starting there moves on to the next free one.
  auto held = storage.readers[2]->lock();
  storage.next_reader = 2;
  EXPECT_EQ(index_of(storage, must(storage_read_conn(storage))), 0);
}

TEST_F(ReadPoolTest, ASecondReaderIsTakenOnlyWhenOneIsFreeAndHealthy) {
  struct Case {
    const char* what;
    std::size_t pool;
    std::vector<int> held;      // readers locked elsewhere
    std::vector<int> poisoned;  // readers a failed holder left poisoned
    int expected;               // the reader lent, or -1 for none
  };
  const Case cases[] = {
      {"free readers: the next one round the pool", 3, {}, {}, 1}, {"busy ones are passed over", 3, {1}, {}, 2},
      {"poisoned ones are passed over", 3, {}, {1, 2}, 0},         {"all busy: none, at once", 2, {0, 1}, {}, -1},
      {"empty pool: none, never the writer", 0, {}, {}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Storage storage(memory_conn(), memory_pool(c.pool));
    for (int i : c.poisoned) storage.readers[static_cast<std::size_t>(i)]->lock().poison();
    std::vector<ConnGuard> held;
    for (int i : c.held) held.push_back(storage.readers[static_cast<std::size_t>(i)]->lock());
    storage.next_reader = 1;
    const auto got = storage_try_read_conn(storage);
    EXPECT_EQ(got ? index_of(storage, *got) : -1, c.expected);
  }
}

TEST_F(ReadPoolTest, AllReadersBusyWaitsForTheFirstOneReleased) {
  Storage storage(memory_conn(), memory_pool(2));
  auto a = std::make_optional(storage.readers[0]->lock());
  auto b = storage.readers[1]->lock();
  auto waiting = std::async(std::launch::async, [&] { return index_of(storage, must(storage_read_conn(storage))); });
  EXPECT_EQ(waiting.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  a.reset();
  EXPECT_EQ(waiting.get(), 0);
}

TEST_F(ReadPoolTest, EmptyPoolLendsTheWriterAndWaitsForItsWrite) {
  Storage storage(memory_conn());
  auto write = std::make_optional(storage.writer.lock());
  auto reader = std::async(std::launch::async, [&] { return index_of(storage, must(storage_read_conn(storage))); });
  EXPECT_EQ(reader.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
  write.reset();
  EXPECT_EQ(reader.get(), -1);
}

TEST_F(ReadPoolTest, PoisonedConnectionsFailTheirCheckout) {
  {
    Storage storage(memory_conn(), memory_pool(3));
    // A holder that fails mid-work (an exception unwinding through its guard) poisons reader 0.
    EXPECT_THROW(
        {
          auto g = storage.readers[0]->lock();
          throw std::runtime_error("boom");
        },
        std::runtime_error);
    ASSERT_TRUE(storage.readers[0]->poisoned());
    storage.next_reader = 0;
    auto r = storage_read_conn(storage);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "reader lock poisoned: poisoned lock: another task failed inside");
    // Only checkouts landing on it fail; the others go on.
    EXPECT_EQ(index_of(storage, must(storage_read_conn(storage))), 1);
    storage.next_reader = 3;  // lands on 0 again
    EXPECT_FALSE(storage_read_conn(storage).has_value());
  }
  {
    Storage storage(memory_conn());
    storage.writer.lock().poison();
    auto r = storage_read_conn(storage);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, "lock poisoned: poisoned lock: another task failed inside");
  }
}

}  // namespace
}  // namespace vantlecor::storage
