// The vector-search extension (vec0.so): loaded once per process and registered so that
// every connection opened afterwards, in any thread, has its functions and vec0 tables.
#pragma once

#include <filesystem>

#include "base/result.h"

namespace vantlecor::storage {

// $VANTLECOR_VEC0_PATH when set, else the copy installed beside the source tree by set-up.
std::filesystem::path vector_extension_path();

// Loads the extension and registers it as an automatic extension. Later calls return the
// first call's outcome without loading again.
base::Status register_vector_extension();

}  // namespace vantlecor::storage
