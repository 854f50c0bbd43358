// The vault schema: its version record, the numbered steps that bring a database up to the
// current version, and the process-wide switch for vector work.
#pragma once

#include <cstdint>

#include "base/result.h"
#include "storage/connection.h"

namespace vantlecor::storage {

inline constexpr std::uint32_t kSchemaVersion = 47;

// Brings the database on the writer connection up to kSchemaVersion (each step committed in
// one transaction with its version row), then probes the vector table.
base::Status storage_migrate(const Connection& writer);

// Runs the steps after the stored version up to and including `last_version` (no probe).
// storage_migrate uses it with kSchemaVersion; tests use it to build older vaults.
base::Status run_schema_steps(const Connection& writer, std::uint32_t last_version);

// The stored schema version (largest recorded step, 0 when none).
base::Result<std::uint32_t> schema_version(const Connection& conn);

// True once the vector table answered a probe on some mount in this process; never cleared.
bool vector_search_enabled();

}  // namespace vantlecor::storage
