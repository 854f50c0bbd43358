// The vector-search extension (vec0.so): loaded once per process and registered so that
// every connection opened afterwards, in any thread, has its functions and vec0 tables.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"

namespace vantlecor::storage {

// Where the program keeps its copy, relative to the folder of its own executable.
inline constexpr const char* kBesideProgramPath = "../lib/vantlecor/vec0.so";

// The extension to load: $VANTLECOR_VEC0_PATH when set; else the copy beside the program
// (<program folder>/../lib/vantlecor/vec0.so) when it exists; else `settings_path` (where the
// settings say the extension lives) when given and present. With none of them present, the
// path beside the program, so the failure names where it was looked for first.
std::filesystem::path vector_extension_path(const std::optional<std::filesystem::path>& settings_path = std::nullopt);

// Loads the extension and registers it as an automatic extension. Later calls return the
// first call's outcome without loading again.
base::Status register_vector_extension(const std::optional<std::filesystem::path>& settings_path = std::nullopt);

}  // namespace vantlecor::storage
