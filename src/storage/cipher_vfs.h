// An SQLite VFS that keeps database files encrypted page by page (see page_codec.h). The
// main file, its WAL frames and its rollback journal hold only ciphertext; the shared-memory
// index stays clear. The key arrives as the connection's key pragma; a file opened without
// one cannot be read or written. Memory-mapped I/O is refused.
#pragma once

#include <string>

#include "base/result.h"
#include "storage/cipher_settings.h"

namespace vantlecor::storage {

// Registers (once per distinct settings) a VFS over the default one and returns its name.
base::Result<std::string> cipher_vfs_name(const CipherSettings& settings);

}  // namespace vantlecor::storage
