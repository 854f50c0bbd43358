// Files written here must open in the command-line tool of the older page-encryption
// format (1024-byte pages, HMAC-SHA1), and files it writes must open here.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <vector>

#include "storage/cipher_vfs.h"
#include "storage_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;
using test::test_key;

constexpr const char* kTool = "/usr/bin/sqlcipher";

struct ToolRun {
  int status = -1;
  std::string out;
};

// Runs the tool with a key command and one SQL text; no shell involved.
ToolRun run_tool(const std::filesystem::path& db, const std::string& key_sql, const std::string& sql) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], STDOUT_FILENO);
    dup2(pipefd[1], STDERR_FILENO);
    close(pipefd[0]);
    close(pipefd[1]);
    const std::string path = db.string();
    execl(kTool, kTool, "-batch", "-cmd", key_sql.c_str(), path.c_str(), sql.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(pipefd[1]);
  ToolRun run;
  std::array<char, 4096> buf{};
  ssize_t n = 0;
  while ((n = read(pipefd[0], buf.data(), buf.size())) > 0) run.out.append(buf.data(), static_cast<std::size_t>(n));
  close(pipefd[0]);
  waitpid(pid, &run.status, 0);
  return run;
}

std::string raw_key_sql(const DbKey& key) { return key_statement(key); }

class InteropTest : public test::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    if (access(kTool, X_OK) != 0) GTEST_SKIP() << "the sqlcipher tool is not installed";
  }
  const CipherSettings legacy = CipherSettings::legacy_v3();
};

TEST_F(InteropTest, ToolReadsWhatWeWrite) {
  const auto db = path("ours.db");
  const DbKey key = test_key(9);
  {
    Connection conn = must(storage_open_encrypted(db, key, legacy));
    ASSERT_TRUE(
        conn.exec("CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                  "INSERT INTO notes(body) SELECT 'note ' || i || printf('%.200c', 'z') FROM n;"));
  }
  EXPECT_EQ(std::filesystem::file_size(db) % 1024, 0u);
  const ToolRun run =
      run_tool(db, raw_key_sql(key), "SELECT count(*), max(id), substr(body, 1, 8) FROM notes WHERE id = 300;");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "1|300|note 300\n");
  // With the wrong key the tool sees no database.
  const ToolRun wrong = run_tool(db, raw_key_sql(test_key(10)), "SELECT count(*) FROM notes;");
  EXPECT_EQ(wrong.out.find("300"), std::string::npos);
}

TEST_F(InteropTest, WeReadWhatTheToolWritesWithRawKeyOrPassphrase) {
  struct Case {
    const char* what;
    std::string key_sql;
    std::string pragma_value;  // the key text as our layer receives it
  };
  const DbKey key = test_key(3);
  const std::string hex = raw_key_sql(key).substr(std::string("PRAGMA key = \"").size());
  const Case cases[] = {
      {"raw key", raw_key_sql(key), ""},
      {"passphrase", "PRAGMA key = 'correct horse battery';", "correct horse battery"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto db = path("tool" + std::to_string(i++) + ".db");
    const ToolRun made = run_tool(db, c.key_sql,
                                  "CREATE TABLE t(a TEXT); "
                                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
                                  "INSERT INTO t SELECT 'row ' || i || printf('%.100c', 'q') FROM n;");
    ASSERT_EQ(made.status, 0) << made.out;
    Connection conn;
    if (c.pragma_value.empty()) {
      conn = must(storage_open_encrypted(db, key, legacy));
    } else {
      const std::string vfs = must(cipher_vfs_name(legacy));
      sqlite3* raw = nullptr;
      ASSERT_EQ(sqlite3_open_v2(db.c_str(), &raw, SQLITE_OPEN_READWRITE, vfs.c_str()), SQLITE_OK);
      conn = Connection(raw);
      ASSERT_TRUE(conn.exec("PRAGMA key = '" + c.pragma_value + "';"));
    }
    EXPECT_EQ(must(query_int64(conn, "SELECT count(*) FROM t WHERE a LIKE 'row %'")).value_or(-1), 500);
    // Our write lands in the tool's file and the tool still reads it.
    ASSERT_TRUE(conn.exec("PRAGMA journal_mode = DELETE; INSERT INTO t VALUES ('ours');"));
    conn = Connection();
    const ToolRun back = run_tool(db, c.key_sql, "SELECT count(*) FROM t;");
    EXPECT_EQ(back.out, "501\n");
  }
}

}  // namespace
}  // namespace vantlecor::storage
