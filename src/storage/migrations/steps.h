// The numbered schema steps of the vault database, in order. A step is never changed once
// released; the schema moves on only by appending a step.
#pragma once

#include <cstdint>
#include <span>

namespace vantlecor::storage::migrations {

enum class StepKind {
  Baseline,       // the version-1 layout (baseline_schema())
  Batch,          // run `sql` as a batch
  StampInApp,     // one update with the delivery channel bound as a parameter
  CountedDelete,  // one statement whose changed-row count is logged as `removed`
  RecordOnly,     // nothing to run; only the version is recorded
};

struct Step {
  std::uint32_t version;
  StepKind kind;
  const char* log_line;
  const char* failure;  // nullptr for a step with nothing to run
  const char* sql;
};

std::span<const Step> schema_steps();
const char* baseline_schema();

}  // namespace vantlecor::storage::migrations
