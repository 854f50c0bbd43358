// Loading the text-embedding model at start-up, on a thread of its own, so the first search
// finds it loaded. Nothing waits for it; a failure only means the first real request loads
// (or fails to load) the model itself.
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/task.h"

namespace vantlecor::lib {

// The lazily loaded embedding model as the pre-warm needs it. Implementations load the model
// under their own lock on first use, so a search racing the pre-warm waits and never loads it
// twice.
class LazyEmbeddingModel {
 public:
  virtual ~LazyEmbeddingModel() = default;
  // True when embedding is enabled for the model and its model and tokenizer files exist.
  virtual bool embedding_files_ready() = 0;
  // Embeds `text` behind the retrieval query prefix, loading the model first if needed.
  virtual base::Result<std::vector<float>> query_embedding_prefix(std::string_view text) = 0;
};

// Embeds "warm" when the model's files are there and logs the outcome; silent without them.
void embedding_prewarm(std::shared_ptr<LazyEmbeddingModel> model);

// embedding_prewarm on an owned thread of its own.
base::OwnedTask start_embedding_prewarm(std::shared_ptr<LazyEmbeddingModel> model);

}  // namespace vantlecor::lib
