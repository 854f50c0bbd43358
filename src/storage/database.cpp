#include "storage/database.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>

#include <openssl/crypto.h>
#include <sqlite3.h>

#include "base/log.h"
#include "storage/cipher_vfs.h"
#include "storage/read_waits.h"

namespace vantlecor::storage {

namespace {

constexpr const char* kOpenFailed = "failed to open database at ";
constexpr const char* kKeyFailed = "PRAGMA key failed — SQLCipher may not be linked correctly";
constexpr const char* kVerifyFailed =
    "failed to read database — wrong encryption key, or the file is corrupt. If the keyring entry was deleted, "
    "the old database is unrecoverable.";
constexpr const char* kPragmasFailed = "failed to set database pragmas";
constexpr const char* kVerifySql = "SELECT count(*) FROM sqlite_master;";
constexpr const char* kPragmaBatch =
    "PRAGMA journal_mode = WAL;"
    "PRAGMA foreign_keys = ON;"
    "PRAGMA synchronous = NORMAL;"
    "PRAGMA temp_store = MEMORY;"
    "PRAGMA cache_size = -65536;"
    "PRAGMA mmap_size = 268435456;"
    "PRAGMA busy_timeout = 5000;";
constexpr int kOpenFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;

// Keeps key text off the heap once it is no longer needed.
struct WipedString {
  std::string text;
  ~WipedString() {
    if (!text.empty()) OPENSSL_cleanse(text.data(), text.size());
  }
};

base::Result<Connection> open_file(const std::filesystem::path& path, const char* vfs) {
  storage_configure_library();
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.string().c_str(), &db, kOpenFlags, vfs);
  Connection conn(db);
  if (rc != SQLITE_OK) {
    base::Error cause(db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
    return base::fail(base::Error::wrap(kOpenFailed + path.string(), std::move(cause)));
  }
  return conn;
}

// Runs the key pragma and checks that the encrypting layer answered it. The library's
// error texts can quote the statement, so only the generic code text becomes the cause.
base::Status apply_key(Connection& conn, const DbKey& key, const CipherSettings& settings) {
  WipedString sql{key_statement(key)};
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(conn.raw(), sql.text.c_str(), static_cast<int>(sql.text.size()), &stmt, nullptr);
  bool acknowledged = false;
  if (rc == SQLITE_OK && stmt != nullptr) {
    rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) {
      const auto* answer = sqlite3_column_text(stmt, 0);
      acknowledged = answer != nullptr && std::string_view(reinterpret_cast<const char*>(answer)) == "ok";
      rc = SQLITE_OK;
    } else if (rc == SQLITE_DONE) {
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(stmt);
  if (rc != SQLITE_OK) return base::fail(base::Error::wrap(kKeyFailed, base::Error(sqlite3_errstr(rc))));
  if (!acknowledged) {
    return base::fail(base::Error::wrap(kKeyFailed, base::Error("the key was not taken by the page-encryption layer")));
  }
  // A new file must get its reserved page tail and page size before the first write.
  int reserve = static_cast<int>(settings.reserve_bytes());
  rc = sqlite3_file_control(conn.raw(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve);
  if (rc == SQLITE_OK && settings.page_size != 4096) {
    rc = sqlite3_exec(conn.raw(), fmt::format("PRAGMA page_size = {};", settings.page_size).c_str(), nullptr, nullptr,
                      nullptr);
  }
  if (rc != SQLITE_OK) return base::fail(base::Error::wrap(kKeyFailed, base::Error(sqlite3_errstr(rc))));
  return {};
}

// The system's own text of the connection's last failure when it was an I/O or space failure
// ("No space left on device"), rather than the pages not authenticating.
std::optional<base::Error> io_failure(const Connection& conn) {
  const int code = sqlite3_errcode(conn.raw()) & 0xff;
  if (code != SQLITE_IOERR && code != SQLITE_FULL && code != SQLITE_CANTOPEN && code != SQLITE_READONLY &&
      code != SQLITE_PERM) {
    return std::nullopt;
  }
  const int err = sqlite3_system_errno(conn.raw());
  return base::Error(err != 0 ? std::strerror(err) : sqlite3_errstr(code));
}

base::Status run_pragmas(Connection& conn) {
  if (auto st = conn.exec(kPragmaBatch); !st) return base::fail(base::Error::wrap(kPragmasFailed, st.error()));
  return {};
}

base::Result<Connection> open_keyed(const std::filesystem::path& path, const DbKey& key,
                                    const CipherSettings& settings) {
  auto vfs = cipher_vfs_name(settings);
  if (!vfs) return base::fail(base::Error::wrap(kOpenFailed + path.string(), vfs.error()));
  Connection conn = VTRY(open_file(path, vfs->c_str()));
  VTRY(apply_key(conn, key, settings));
  if (auto st = conn.exec(kVerifySql); !st) {
    // A disk that is full or failing is reported as what it is, never as a wrong key.
    if (auto io = io_failure(conn)) return base::fail(base::Error::wrap(kOpenFailed + path.string(), std::move(*io)));
    return base::fail(base::Error::wrap(kVerifyFailed, st.error()));
  }
  VTRY(run_pragmas(conn));
  return conn;
}

}  // namespace

void storage_configure_library() {
  static std::once_flag once;
  std::call_once(once, [] { (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

std::string key_statement(std::span<const std::uint8_t, kDbKeySize> key) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string sql = "PRAGMA key = \"x'";
  sql.reserve(sql.size() + 2 * kDbKeySize + 4);
  for (std::uint8_t b : key) {
    sql.push_back(kHex[b >> 4]);
    sql.push_back(kHex[b & 0x0f]);
  }
  sql += "'\";";
  return sql;
}

base::Result<Connection> storage_open_encrypted(const std::filesystem::path& path, const DbKey& key) {
  return open_keyed(path, key, CipherSettings::current());
}

base::Result<Connection> storage_open_encrypted(const std::filesystem::path& path, const DbKey& key,
                                                const CipherSettings& settings) {
  return open_keyed(path, key, settings);
}

std::vector<std::unique_ptr<GuardedConnection>> storage_open_read_pool(const std::filesystem::path& path,
                                                                       const std::optional<DbKey>& key) {
  ReadPoolSteps steps;
  steps.open = [&](unsigned) -> base::Result<Connection> {
    if (key) return storage_open_encrypted(path, *key);
    Connection conn = VTRY(open_file(path, nullptr));
    VTRY(run_pragmas(conn));
    return conn;
  };
  steps.exec = [](Connection& conn, std::string_view sql) { return conn.exec(sql); };
  return storage_open_read_pool(steps);
}

std::vector<std::unique_ptr<GuardedConnection>> storage_open_read_pool(const ReadPoolSteps& steps) {
  std::vector<std::unique_ptr<GuardedConnection>> pool;
  pool.reserve(kMaxReaders);
  for (unsigned attempt = 0; attempt < kMaxReaders; ++attempt) {
    auto conn = steps.open(attempt);
    if (!conn) {
      log::warn(kStorageTarget, "read-pool: failed to open connection; continuing with fewer",
                {log::text("error", conn.error().chain()), log::display("reader", attempt)});
      break;
    }
    if (auto st = steps.exec(*conn, "PRAGMA query_only = ON;"); !st) {
      log::warn(kStorageTarget, "read-pool: PRAGMA query_only failed; skipping connection",
                {log::text("error", st.error().chain())});
      continue;
    }
    if (auto st = steps.exec(*conn, "PRAGMA cache_size = -16384;"); !st) {
      log::warn(kStorageTarget, "read-pool: cache_size pragma failed", {log::text("error", st.error().chain())});
    }
    pool.push_back(std::make_unique<GuardedConnection>(std::move(*conn)));
  }
  log::info(kStorageTarget, "opened SQLite read pool for retrieval", {log::display("count", pool.size())});
  return pool;
}

namespace {
std::atomic<std::uint64_t> read_wait_ns{0};
}  // namespace

std::uint64_t storage_read_wait_ns() { return read_wait_ns.load(std::memory_order_relaxed); }

base::Result<ConnGuard> storage_read_conn(Storage& storage) {
  if (storage.readers.empty()) {
    ConnGuard guard = storage.writer.lock();
    if (guard.poisoned()) return base::fail(base::poisoned_error("lock poisoned: "));
    return guard;
  }
  const std::uint64_t n = storage.readers.size();
  std::optional<std::chrono::steady_clock::time_point> waiting_since;
  for (;;) {
    const std::uint64_t start = storage.next_reader.fetch_add(1, std::memory_order_relaxed);
    for (std::uint64_t k = 0; k < n; ++k) {
      auto guard = storage.readers[(start + k) % n]->try_lock();
      if (!guard) continue;
      if (waiting_since) {
        const auto waited =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - *waiting_since);
        read_wait_ns.fetch_add(static_cast<std::uint64_t>(waited.count()), std::memory_order_relaxed);
      }
      if (guard->poisoned()) return base::fail(base::poisoned_error("reader lock poisoned: "));
      return std::move(*guard);
    }
    if (!waiting_since) waiting_since = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::optional<ConnGuard> storage_try_read_conn(Storage& storage) {
  const std::uint64_t n = storage.readers.size();
  if (n == 0) return std::nullopt;
  const std::uint64_t start = storage.next_reader.fetch_add(1, std::memory_order_relaxed);
  for (std::uint64_t k = 0; k < n; ++k) {
    auto guard = storage.readers[(start + k) % n]->try_lock();
    if (guard && !guard->poisoned()) return std::move(*guard);
  }
  return std::nullopt;
}

}  // namespace vantlecor::storage
