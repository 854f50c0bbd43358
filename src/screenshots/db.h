// The vault's screenshot database (frames.db): opening, keying and bringing its schema to the
// current version. Its key is derived from the vault database key, so the two files never
// share a key.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "base/poison_lock.h"
#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::screenshots {

using Key32 = std::array<std::uint8_t, 32>;

// One connection behind a lock that remembers a holder failing inside it.
struct FramesDb {
  explicit FramesDb(storage::Connection conn) : connection(std::move(conn)) {}
  base::Poisonable<storage::Connection> connection;
};

// Opens (creating when missing) the frames.db at `path`, keyed from the vault database key,
// and migrates it to version 2. The connection gets the SQL function unicode_lower(text),
// full Unicode lower-casing, so application filters fold both sides alike.
base::Result<std::shared_ptr<FramesDb>> frames_db_open(const std::filesystem::path& path, const Key32& db_key);

// The error of every frames.db query that finds the lock poisoned:
// "frames.db lock poisoned: poisoned lock: another task failed inside".
base::Error frames_db_lock_poisoned();

// The two keys derived from a vault database key (HKDF-SHA256, no salt, one label each).
base::Result<Key32> frames_db_key(const Key32& db_key);
base::Result<Key32> frame_file_key_from(const Key32& db_key);

}  // namespace vantlecor::screenshots
