// Linking relationship triples stored with only a subject name to the identity of that name.
#pragma once

#include <cstdint>

#include "base/result.h"

namespace vantlecor::storage {

struct Storage;

inline constexpr std::uint64_t kTripleSubjectBatch = 500;

// Links unlinked triples, lowest id first, to the identity find_identity_id_by_canonical_name
// gives for their subject name, writing at most 500 links per call. Triples whose name no
// live identity carries are passed over without a lookup, so they never hold back those that
// resolve. A link written meanwhile by someone else is kept. Returns the links written.
// Holds one connection at a time: a reader per read, the writer for one update at a time.
base::Result<std::uint64_t> reconcile_triple_subjects(Storage& storage);

}  // namespace vantlecor::storage
