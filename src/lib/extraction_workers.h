// Set-up's start of the knowledge-extraction workers: the triple-extraction worker over the
// mounted vault, its settings and the session.
#pragma once

#include "base/result.h"

namespace vantlecor::lib {

struct SetupContext;

// Registers and starts the triple-extraction worker ("TripleExtractionWorker", task
// "triple-worker"). The local model's slot is not registered yet, so with cloud AI off a
// message is skipped.
base::Status setup_extraction_workers(SetupContext& c);

}  // namespace vantlecor::lib
