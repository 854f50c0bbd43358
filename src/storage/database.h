// The vault database: opening and keying encrypted connections, the shared handle of one
// writer and a pool of query-only readers, and lending a read connection to a query.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/poison_lock.h"
#include "base/result.h"
#include "storage/cipher_settings.h"
#include "storage/connection.h"

namespace vantlecor::storage {

inline constexpr std::size_t kDbKeySize = 32;
inline constexpr std::size_t kMaxReaders = 12;
using DbKey = std::array<std::uint8_t, kDbKeySize>;

inline constexpr const char* kStorageTarget = "vantlecor_desktop_lib::storage";

using GuardedConnection = base::Poisonable<Connection>;
using ConnGuard = GuardedConnection::Guard;

// The handle every query borrows while a vault is mounted.
struct Storage {
  explicit Storage(Connection writer_conn, std::vector<std::unique_ptr<GuardedConnection>> pool = {})
      : writer(std::move(writer_conn)), readers(std::move(pool)) {}

  GuardedConnection writer;                                 // the only connection that writes
  std::vector<std::unique_ptr<GuardedConnection>> readers;  // 0..12, fixed at mount
  std::atomic<std::uint64_t> next_reader{0};
  std::atomic<bool> bitvec_backfill_done{false};
  std::atomic<bool> floatside_backfill_done{false};
};

// Sets the SQLite library up for many connections on many threads before its first use: no
// memory statistics, whose one global lock every allocation of every connection would take.
// Later calls (and calls after the library has started) change nothing.
void storage_configure_library();

// The key pragma for a raw key: PRAGMA key = "x'<64 lowercase hex>'";
std::string key_statement(std::span<const std::uint8_t, kDbKeySize> key);

// Opens, keys, verifies and configures one connection to an encrypted database file.
base::Result<Connection> storage_open_encrypted(const std::filesystem::path& path, const DbKey& key);
base::Result<Connection> storage_open_encrypted(const std::filesystem::path& path, const DbKey& key,
                                                const CipherSettings& settings);

// Steps of building the read pool that tests may replace.
struct ReadPoolSteps {
  std::function<base::Result<Connection>(unsigned attempt)> open;
  std::function<base::Status(Connection&, std::string_view sql)> exec;
};

// Opens up to 12 query-only connections; never fails (the list may be empty).
std::vector<std::unique_ptr<GuardedConnection>> storage_open_read_pool(const std::filesystem::path& path,
                                                                       const std::optional<DbKey>& key);
std::vector<std::unique_ptr<GuardedConnection>> storage_open_read_pool(const ReadPoolSteps& steps);

// Lends a read connection: a free reader (round robin by try-lock), else polls every 1 ms;
// with no readers at all, the writer. Fails when the connection it lands on is poisoned.
base::Result<ConnGuard> storage_read_conn(Storage& storage);

// A second reader for work that can run beside a borrowed one: one round over the pool from
// the shared counter, without waiting. Nothing when every reader is busy or poisoned, or the
// pool is empty (the writer is never lent here, so a caller holding it cannot wait on itself).
std::optional<ConnGuard> storage_try_read_conn(Storage& storage);

}  // namespace vantlecor::storage
