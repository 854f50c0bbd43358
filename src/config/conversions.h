// The settings record's JSON forms: the indented text kept in the settings file, the
// compact text answered to the web UI, and the in-memory value the web UI's patches are
// merged into. Every reader fails with one message on the first problem and never
// returns a partly read record.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "base/result.h"
#include "config/config.h"

namespace vantlecor::config {

// Indented text of the settings file (two spaces per level, no final line break), or
// "path contains invalid UTF-8 characters".
base::Result<std::string> config_to_text(const Config& config);
// Reads the settings file text; messages end with " at line L column C".
base::Result<Config> config_from_text(std::string_view text);

// Compact text (no whitespace), members in declaration order with `db_path` last.
base::Result<std::string> config_to_compact_text(const Config& config);
// The value tree; its objects hold their members sorted by key.
base::Result<nlohmann::json> config_to_value(const Config& config);
// Reads a record from a value tree (object by key, array by position).
base::Result<Config> config_from_value(const nlohmann::json& value);

// The same reader under the name the whole-record commands use.
inline base::Result<Config> config_from_json_value(const nlohmann::json& value) { return config_from_value(value); }

// Merges `patch` into `target`: objects merge key by key at any depth; anything else,
// null included, replaces the value in place. Nothing is ever removed.
void json_merge_patch(nlohmann::json& target, const nlohmann::json& patch);

// A settings update: the live record as a value tree, the patch merged in, the result read
// back. Fails with "serialize live config: ..." or "invalid config patch: ..."; the live
// record is never touched.
base::Result<Config> config_apply_patch(const Config& live, const nlohmann::json& patch);

}  // namespace vantlecor::config
