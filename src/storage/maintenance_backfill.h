// Background fills of the search structures that later schema versions added: the trigram
// index, the bit-vector copies and the float side table. Each batch is one writer
// transaction that also moves its cursor in sync_state; a batch that finds nothing latches
// the cursor to "done".
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

// The rowid a stored cursor stands for: an optionally signed run of ASCII digits; anything
// else (empty, a lone sign, another character, out of range) restarts from 0.
std::int64_t parse_backfill_cursor(std::string_view text);

// At most one batch each; the number of rows (or ids) the batch selected, 0 when the cursor
// is absent or "done" (without taking the writer lock) or when it latched "done".
base::Result<std::uint64_t> backfill_trigram_batch(Storage& storage);
base::Result<std::uint64_t> backfill_bitvec_batch(Storage& storage);
base::Result<std::uint64_t> backfill_floatside_batch(Storage& storage);

// Trigram, bitvec, floatside; the vector steps are 0 without reading their cursors while
// vector search is off. One step's error does not stop the others.
using BackfillPassResult = std::array<base::Result<std::uint64_t>, 3>;
BackfillPassResult maintenance_backfill_pass(std::shared_ptr<Storage> storage);

// The mounted vault's storage, asked for afresh each cycle; none without a vault.
using BackfillStorageSource = std::function<std::shared_ptr<Storage>()>;

// Runs passes until `stop`: 500 ms after a pass that found work, 600 s otherwise (and
// without a vault). Meant as the body of an owned task.
void maintenance_backfill_loop(const BackfillStorageSource& source, base::Clock& clock, std::stop_token stop);

}  // namespace vantlecor::storage
