// Set-up's start of the knowledge-extraction workers: the triple-extraction worker and the note
// extractor's scheduler, over the mounted vault, its settings and the session.
#pragma once

#include "base/result.h"

namespace vantlecor::lib {

struct SetupContext;

// Registers and starts the triple-extraction worker ("TripleExtractionWorker", task
// "triple-worker") and starts the note scheduler (task "note-extractor"). The local model's
// slot is not registered yet, so with cloud AI off a message is skipped.
base::Status setup_extraction_workers(SetupContext& c);

}  // namespace vantlecor::lib
