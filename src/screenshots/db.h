// The vault's screenshot database (frames.db): opening, keying and bringing its schema to the
// current version. Its key is derived from the vault database key, so the two files never
// share a key.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "storage/connection.h"
#include "storage/poison_lock.h"

namespace vantlecor::platform {
class CredentialStore;
}

namespace vantlecor::screenshots {

using Key32 = std::array<std::uint8_t, 32>;

// One connection behind a lock that remembers a holder failing inside it.
struct FramesDb {
  explicit FramesDb(storage::Connection conn) : connection(std::move(conn)) {}
  storage::Poisonable<storage::Connection> connection;
};

// Opens (creating when missing) the user's frames.db and migrates it to version 2.
base::Result<std::shared_ptr<FramesDb>> frames_db_open(platform::CredentialStore& store, std::string_view user_id);

// The two keys derived from a vault database key (HKDF-SHA256, no salt, one label each).
base::Result<Key32> frames_db_key(const Key32& db_key);
base::Result<Key32> frame_file_key_from(const Key32& db_key);

// The frame-file key of a user's vault; none when no database key is stored.
base::Result<std::optional<Key32>> frame_file_key(platform::CredentialStore& store, std::string_view user_id);

}  // namespace vantlecor::screenshots
