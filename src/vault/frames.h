// The vault's screenshot database and frame-file key, derived from the user's stored
// database key.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "base/result.h"
#include "screenshots/db.h"

namespace vantlecor::platform {
class CredentialStore;
}

namespace vantlecor::vault {

// Opens (creating the vault folder and the file when missing) the user's frames.db.
base::Result<std::shared_ptr<screenshots::FramesDb>> frames_db_open(platform::CredentialStore& store,
                                                                    std::string_view user_id);

// The frame-file key of a user's vault; none when no database key is stored.
base::Result<std::optional<screenshots::Key32>> frame_file_key(platform::CredentialStore& store,
                                                               std::string_view user_id);

}  // namespace vantlecor::vault
