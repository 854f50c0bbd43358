// The whole texts behind a prompt's sources, fetched in one call by content item id, for
// prompt builders that give a source more room than its matched excerpt.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/thread_pool.h"
#include "storage/database.h"

namespace vantlecor::retrieval {

// Each listed item's text_content, unchanged, by id: only items that exist and whose text is
// not blank. Missing and unreadable ids are left out silently; an empty list reads nothing.
// The reads run as one job on `pool` (here, when no worker is free), one id after another; a
// job that raises gives an empty map. Blocks; never fails.
std::map<std::string, std::string> inference_run_blocking(const std::vector<std::string>& ids,
                                                          std::shared_ptr<storage::Storage> storage,
                                                          base::ThreadPool& pool = base::blocking_pool());

// The same reads as one job on the calling thread, for callers that must not wait on a pool
// (the agent's tools). Blocks; a read that raises propagates.
std::map<std::string, std::string> load_source_texts(const std::vector<std::string>& ids, storage::Storage& storage);

}  // namespace vantlecor::retrieval
