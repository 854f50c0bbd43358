// Loading the text-embedding model at start-up, on a thread of its own, so the first search
// finds it loaded. Nothing waits for it; a failure only means the first real request loads
// (or fails to load) the model itself.
#pragma once

#include <memory>

#include "base/task.h"
#include "embedding/lazy.h"

namespace vantlecor::lib {

// The in-process model; it loads under its own lock on first use, so a search racing the
// pre-warm waits and never loads it twice.
using embedding::TextEmbedder;

// Embeds "warm" when the model's files are there and logs the outcome; silent without them.
void embedding_prewarm(std::shared_ptr<TextEmbedder> model);

// embedding_prewarm on an owned thread of its own.
base::OwnedTask start_embedding_prewarm(std::shared_ptr<TextEmbedder> model);

}  // namespace vantlecor::lib
