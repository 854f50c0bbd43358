#include <sqlite3.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "storage/cipher_vfs.h"
#include "storage_test_support.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using test::must;
using test::read_bytes;
using test::test_key;
using test::write_bytes;

constexpr const char* kMarker = "MARKER-7f3a-plaintext-should-never-appear";
constexpr const char* kWrongKeyText =
    "failed to read database — wrong encryption key, or the file is corrupt. If the keyring entry was deleted, "
    "the old database is unrecoverable.";

class CipherVfsTest : public test::TempDirTest {
 protected:
  // Fills a table with rows carrying the marker so that it spans many pages.
  static void fill(const Connection& conn, int rows) {
    ASSERT_TRUE(conn.exec("CREATE TABLE IF NOT EXISTS t(id INTEGER PRIMARY KEY, body TEXT);"));
    auto ins = must(Statement::prepare(conn, "INSERT INTO t(body) VALUES (?1)"));
    ASSERT_TRUE(conn.exec("BEGIN"));
    for (int i = 0; i < rows; ++i) {
      ins.bind(1, fmt::format("{} row {} {:x>300}", kMarker, i, ""));
      ASSERT_TRUE(ins.step());
      ASSERT_TRUE(ins.reset());
    }
    ASSERT_TRUE(conn.exec("COMMIT"));
  }
  // memory.db with 40 rows, then one commit per statement of `then`, all still in its log: the
  // connection stays open and nothing is checkpointed.
  Connection logged_writes(const std::vector<std::string>& then) {
    Connection conn = must(storage_open_encrypted(path("memory.db"), test_key(1)));
    EXPECT_TRUE(conn.exec("PRAGMA wal_autocheckpoint = 0;"));
    fill(conn, 40);
    for (const std::string& sql : then) EXPECT_TRUE(conn.exec(sql));
    return conn;
  }
  // The database and the log `wal` copied under `name`, as a crash while the writer held them
  // would leave them.
  void crash_copy(const std::string& name, const std::string& wal) {
    write_bytes(path(name), read_bytes(path("memory.db")));
    write_bytes(path(name + "-wal"), wal);
  }
  static std::int64_t count(const Connection& conn) {
    return must(query_int64(conn, "SELECT count(*) FROM t WHERE body LIKE 'MARKER%'")).value_or(-1);
  }
};

TEST_F(CipherVfsTest, NoPlaintextInDatabaseWalOrJournal) {
  const auto db = path("memory.db");
  {
    Connection conn = must(storage_open_encrypted(db, test_key(1)));
    fill(conn, 200);
    // The WAL holds the frames while this connection is open.
    const std::string wal = read_bytes(path("memory.db-wal"));
    ASSERT_GT(wal.size(), 4096u);
    EXPECT_EQ(wal.find(kMarker), std::string::npos);
    EXPECT_EQ(wal.find("CREATE TABLE"), std::string::npos);
  }
  const std::string file = read_bytes(db);
  ASSERT_GT(file.size(), 15u * 4096);
  EXPECT_EQ(file.size() % 4096, 0u);
  EXPECT_EQ(file.find(kMarker), std::string::npos);
  EXPECT_EQ(file.find("CREATE TABLE"), std::string::npos);
  EXPECT_NE(file.compare(0, 16, std::string("SQLite format 3\0", 16)), 0);

  // A persistent rollback journal keeps the old pages of the last write transaction.
  Connection conn = must(storage_open_encrypted(db, test_key(1)));
  ASSERT_TRUE(conn.exec("PRAGMA journal_mode = PERSIST; UPDATE t SET body = 'changed' || body WHERE id % 2 = 0;"));
  const std::string journal = read_bytes(path("memory.db-journal"));
  ASSERT_GT(journal.size(), 10u * 4096);
  EXPECT_EQ(journal.find(kMarker), std::string::npos);
  EXPECT_EQ(count(conn), 100);
}

TEST_F(CipherVfsTest, PageOneStartsWithTheFileSaltAndPagesReserveTheirTail) {
  const auto a = path("a.db");
  const auto b = path("b.db");
  {
    Connection ca = must(storage_open_encrypted(a, test_key(1)));
    Connection cb = must(storage_open_encrypted(b, test_key(1)));
    int reserve = -1;
    ASSERT_EQ(sqlite3_file_control(ca.raw(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve), SQLITE_OK);
    EXPECT_EQ(reserve, 80);
    fill(ca, 5);
    fill(cb, 5);
  }
  const std::string fa = read_bytes(a);
  const std::string fb = read_bytes(b);
  // Same key and content, different random salts: the files share no page.
  EXPECT_NE(fa.substr(0, 16), fb.substr(0, 16));
  EXPECT_NE(fa.substr(4096, 4096), fb.substr(4096, 4096));
  // Rewriting a page draws a fresh IV, so the salt stays but the page bytes change.
  {
    Connection ca = must(storage_open_encrypted(a, test_key(1)));
    ASSERT_TRUE(ca.exec("PRAGMA journal_mode = DELETE; UPDATE t SET body = body WHERE id = 1;"));
  }
  const std::string fa2 = read_bytes(a);
  EXPECT_EQ(fa2.substr(0, 16), fa.substr(0, 16));
  EXPECT_NE(fa2.substr(4096 - 80, 16), fa.substr(4096 - 80, 16));
}

TEST_F(CipherVfsTest, WrongKeyFailsAtVerificationWithTheFixedText) {
  const auto db = path("memory.db");
  { fill(must(storage_open_encrypted(db, test_key(1))), 3); }
  auto wrong = storage_open_encrypted(db, test_key(2));
  ASSERT_FALSE(wrong.has_value());
  EXPECT_EQ(wrong.error().message, kWrongKeyText);
  ASSERT_NE(wrong.error().cause, nullptr);
  Connection right = must(storage_open_encrypted(db, test_key(1)));
  EXPECT_EQ(count(right), 3);
}

TEST_F(CipherVfsTest, FlippedByteInAnyPageFailsAtRead) {
  const auto db = path("memory.db");
  { fill(must(storage_open_encrypted(db, test_key(1))), 60); }
  const std::string clean = read_bytes(db);
  const std::size_t pages = clean.size() / 4096;
  ASSERT_GE(pages, 6u);
  struct Case {
    const char* what;
    std::size_t offset;
  };
  const Case cases[] = {
      {"page 1 salt", 3},
      {"page 1 body", 200},
      {"page 2 body", 4096 + 100},
      {"last page body", (pages - 1) * 4096 + 2000},
      {"page 3 IV", 3 * 4096 - 80 + 5},
      {"page 4 HMAC", 4 * 4096 - 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bad = clean;
    bad[c.offset] = static_cast<char>(bad[c.offset] ^ 0x01);
    write_bytes(db, bad);
    auto conn = storage_open_encrypted(db, test_key(1));
    if (conn.has_value()) {
      // Pages past the schema are read by the scan.
      EXPECT_FALSE(query_int64(*conn, "SELECT count(*) FROM t WHERE body LIKE 'MARKER%'").has_value());
    } else {
      EXPECT_EQ(conn.error().message, kWrongKeyText);
    }
  }
  write_bytes(db, clean);
  EXPECT_EQ(count(must(storage_open_encrypted(db, test_key(1)))), 60);
}

// A page overwritten with zeros is damage like any other: never an empty page that silently
// drops rows.
TEST_F(CipherVfsTest, ZeroedPageFailsLikeAnyDamage) {
  const auto db = path("memory.db");
  { fill(must(storage_open_encrypted(db, test_key(1))), 60); }
  const std::string clean = read_bytes(db);
  const std::size_t pages = clean.size() / 4096;
  ASSERT_GE(pages, 6u);
  for (std::size_t page : {std::size_t{2}, std::size_t{4}, pages}) {
    SCOPED_TRACE(page);
    std::string bad = clean;
    std::fill_n(bad.begin() + static_cast<std::ptrdiff_t>((page - 1) * 4096), 4096, '\0');
    write_bytes(db, bad);
    auto conn = storage_open_encrypted(db, test_key(1));
    if (conn.has_value()) {
      auto counted = query_int64(*conn, "SELECT count(*) FROM t WHERE body LIKE 'MARKER%'");
      ASSERT_FALSE(counted.has_value()) << counted.value().value_or(-1);
      EXPECT_NE(counted.error().chain().find("malformed"), std::string::npos) << counted.error().chain();
    } else {
      EXPECT_EQ(conn.error().message, kWrongKeyText);
    }
  }
}

// A new file keyed straight on the encrypting layer, without the reserved page tail the codec
// needs, is refused at its first write instead of becoming a file that never opens again.
TEST_F(CipherVfsTest, NewFileWithoutTheReservedTailIsRefused) {
  vantlecor::test::LogCapture logs;
  const auto db = path("raw.db");
  const std::string vfs = must(cipher_vfs_name(CipherSettings::current()));
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs.c_str()), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, key_statement(test_key(1)).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_NE(sqlite3_exec(raw, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close_v2(raw);
  auto refused = logs.find(
      "database write refused: the page size or reserved bytes do not fit the page encryption (set them with the key, "
      "as storage_open_encrypted does)");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->fields["reserved_bytes"], "0");
  EXPECT_EQ(refused->fields["needed"], "80");
  // Nothing unreadable was left: the same file opens and works the ordinary way.
  Connection conn = must(storage_open_encrypted(db, test_key(1)));
  fill(conn, 3);
  EXPECT_EQ(count(conn), 3);
}

// A frame that fails authentication before valid frames of the same log is reported and the log
// kept aside before recovery drops the commits after it; a torn last frame stays quiet.
TEST_F(CipherVfsTest, DamagedFrameInTheMiddleOfTheLogIsReportedAndKept) {
  std::vector<std::string> deletes;
  for (int i = 1; i <= 5; ++i) deletes.push_back(fmt::format("DELETE FROM t WHERE id = {};", i));
  Connection conn = logged_writes(deletes);
  const std::string wal = read_bytes(path("memory.db-wal"));
  const std::size_t frame = 4096 + 24;
  const std::size_t frames = (wal.size() - 32) / frame;
  ASSERT_GE(frames, 6u);
  struct Case {
    const char* what;
    std::size_t frame;  // 1-based
    bool reported;
  };
  for (const Case& c : {Case{"last frame torn", frames, false}, Case{"second frame damaged", 2, true}}) {
    SCOPED_TRACE(c.what);
    vantlecor::test::LogCapture logs;
    const std::string name = std::string("copy-") + (c.reported ? "mid" : "tail") + ".db";
    std::string bad = wal;
    bad[32 + (c.frame - 1) * frame + 24 + 100] ^= 0x01;
    crash_copy(name, bad);
    auto reopened = storage_open_encrypted(path(name), test_key(1));
    auto damaged = logs.find("write-ahead log frame failed authentication; the commits after it are lost");
    if (!c.reported) {
      EXPECT_FALSE(damaged);
      continue;
    }
    ASSERT_TRUE(damaged);
    EXPECT_EQ(damaged->fields["path"], path(name + "-wal").string());
    EXPECT_EQ(damaged->fields["frame"], "2");
    const std::string kept = damaged->fields["kept_aside"];
    ASSERT_TRUE(kept.starts_with(path(name + "-wal.damaged-").string())) << kept;
    EXPECT_EQ(read_bytes(kept), bad);
  }
}

// A disk with no room left when the vault opens is reported as that, with the path, and the
// file is left as it was; it is never taken for a wrong key.
TEST_F(CipherVfsTest, AFullDiskAtOpenIsReportedAsSuchNotAsAWrongKey) {
  const auto made = path("made.db");
  { fill(must(storage_open_encrypted(made, test_key(1))), 60); }
  const std::string bytes = read_bytes(made);
  const auto disk = path("disk");
  std::filesystem::create_directories(disk);
  const std::string options = "size=" + std::to_string(bytes.size() + 64 * 1024);
  if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, options.c_str()) != 0) {
    GTEST_SKIP() << "a small file system of its own cannot be mounted here: " << std::strerror(errno);
  }
  struct Unmount {
    std::filesystem::path dir;
    ~Unmount() { ::umount(dir.c_str()); }
  } unmount{disk};
  const auto db = disk / "memory.db";
  write_bytes(db, bytes);
  {
    std::ofstream filler(disk / "filler", std::ios::binary);
    const std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
  }
  auto conn = storage_open_encrypted(db, test_key(1));
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().message, "failed to open database at " + db.string());
  EXPECT_NE(conn.error().chain().find("No space left on device"), std::string::npos) << conn.error().chain();
  EXPECT_EQ(read_bytes(db), bytes);
}

TEST_F(CipherVfsTest, UncheckpointedWalFramesAreRecoveredOnReopen) {
  Connection conn = logged_writes({"DELETE FROM t WHERE id <= 10;"});
  crash_copy("copy.db", read_bytes(path("memory.db-wal")));
  ASSERT_GT(std::filesystem::file_size(path("copy.db-wal")), 40u * 300);
  Connection reopened = must(storage_open_encrypted(path("copy.db"), test_key(1)));
  EXPECT_EQ(count(reopened), 30);
}

TEST_F(CipherVfsTest, InterruptedRollbackJournalTransactionIsUndoneOnReopen) {
  const auto db = path("memory.db");
  {
    Connection conn = must(storage_open_encrypted(db, test_key(1)));
    ASSERT_TRUE(conn.exec("PRAGMA journal_mode = DELETE;"));
    fill(conn, 100);
  }
  const std::string before = read_bytes(db);
  // A writer dies half-way through a transaction whose pages already reached the file.
  const pid_t child = fork();
  if (child == 0) {
    auto conn = storage_open_encrypted(db, test_key(1));
    if (!conn || !conn->exec("PRAGMA journal_mode = DELETE; PRAGMA cache_size = 2; BEGIN;"
                             "UPDATE t SET body = 'gone' || body; DELETE FROM t WHERE id > 50;")) {
      _exit(2);
    }
    _exit(std::filesystem::exists(path("memory.db-journal")) ? 0 : 3);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  ASSERT_GT(std::filesystem::file_size(path("memory.db-journal")), 4096u);
  ASSERT_NE(read_bytes(db), before);  // the cache spilled into the file
  EXPECT_EQ(read_bytes(path("memory.db-journal")).find(kMarker), std::string::npos);
  Connection conn = must(storage_open_encrypted(db, test_key(1)));
  EXPECT_EQ(count(conn), 100);
  auto check = must(Statement::prepare(conn, "PRAGMA integrity_check;"));
  ASSERT_TRUE(must(check.step()));
  EXPECT_EQ(check.column_text(0), "ok");
}

TEST_F(CipherVfsTest, MemoryMappingIsRefusedAndPragmasApply) {
  Connection conn = must(storage_open_encrypted(path("memory.db"), test_key(1)));
  EXPECT_EQ(must(query_int64(conn, "PRAGMA mmap_size;")).value_or(-1), 0);
  EXPECT_EQ(must(query_int64(conn, "PRAGMA foreign_keys;")).value_or(-1), 1);
  EXPECT_EQ(must(query_int64(conn, "PRAGMA synchronous;")).value_or(-1), 1);
  EXPECT_EQ(must(query_int64(conn, "PRAGMA cache_size;")).value_or(0), -65536);
  EXPECT_EQ(must(query_int64(conn, "PRAGMA busy_timeout;")).value_or(0), 5000);
  auto mode = must(Statement::prepare(conn, "PRAGMA journal_mode;"));
  ASSERT_TRUE(must(mode.step()));
  EXPECT_EQ(mode.column_text(0), "wal");
}

TEST_F(CipherVfsTest, KeyThatTheEncryptingLayerDoesNotTakeFailsTheOpen) {
  // The URI names the plain file layer, which ignores the key pragma.
  const std::string uri = "file:" + path("plain.db").string() + "?vfs=unix";
  auto conn = storage_open_encrypted(uri, test_key(1));
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().message, "PRAGMA key failed — SQLCipher may not be linked correctly");
  EXPECT_EQ(conn.error().chain().find("x'"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(path("plain.db")) && std::filesystem::file_size(path("plain.db")) > 0);
}

TEST_F(CipherVfsTest, KeyStatementIsLowercaseHexOfTheKeyBytes) {
  DbKey key{};
  key[0] = 0xAB;
  key[1] = 0x01;
  key[31] = 0xFF;
  const std::string sql = key_statement(key);
  EXPECT_EQ(sql, "PRAGMA key = \"x'ab01" + std::string(58, '0') + "ff'\";");
}

TEST_F(CipherVfsTest, OpenFailureNamesThePath) {
  const auto missing = path("no-such-dir") / "memory.db";
  auto conn = storage_open_encrypted(missing, test_key(1));
  ASSERT_FALSE(conn.has_value());
  EXPECT_EQ(conn.error().message, "failed to open database at " + missing.string());
}

}  // namespace
}  // namespace vantlecor::storage
