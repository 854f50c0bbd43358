// The program's one in-process embedding model, loaded on first use (or by the start-up
// pre-warm) and kept until exit. Interactive callers (retrieval, answers, the voice gate,
// dictation, watches) embed through it; bulk work goes to worker children, which only ask it
// whether the model files are there. Queries carry the retrieval instruction, passages do
// not. Logs to "vantlecor_desktop_lib::embedding::lazy".
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/poison_lock.h"
#include "base/result.h"
#include "embedding/model.h"

namespace vantlecor::embedding {

inline constexpr std::string_view kLazyTarget = "vantlecor_desktop_lib::embedding::lazy";
// Put in front of every query, so it lies near the passages that answer it.
inline constexpr std::string_view kQueryInstruction = "Represent this sentence for searching relevant passages: ";

struct EmbeddingFiles {
  std::filesystem::path model_path;
  std::filesystem::path tokenizer_path;
};

// What callers of the in-process model need of it; LazyEmbeddingModel is the program's, tests
// put in their own (a slow one, one without files).
class TextEmbedder {
 public:
  virtual ~TextEmbedder() = default;
  // Both paths when embedding is enabled and both files exist; loads nothing, takes no lock.
  virtual std::optional<EmbeddingFiles> embedding_files_ready() const = 0;
  // The vector of the query instruction followed by `query` (untrimmed). Blocking.
  virtual base::Result<Vector> query_embedding_prefix(std::string_view query) = 0;
  // The vector of `text` unchanged. Blocking.
  virtual base::Result<Vector> embed_text_lazy(std::string_view text) = 0;
};

// `slot` guards the model: empty until the first successful load, then filled for good. The
// load and every embedding run under it, so in-process embeddings run one after another.
// Any thread may call; all calls block.
class LazyEmbeddingModel final : public TextEmbedder {
 public:
  // Loads nothing and touches no file.
  LazyEmbeddingModel(std::filesystem::path model_path, std::filesystem::path tokenizer_path, bool enabled = true,
                     EnvGetter env = process_env);

  // Loads the model into the slot when it is empty; a failure leaves it empty (the next call
  // tries again) and is returned unchanged.
  base::Status ensure_loaded();

  std::optional<EmbeddingFiles> embedding_files_ready() const override;
  base::Result<Vector> query_embedding_prefix(std::string_view query) override;
  base::Result<Vector> embed_text_lazy(std::string_view text) override;

  const std::filesystem::path& model_path() const { return files_.model_path; }

 private:
  base::Result<Vector> embed_loaded(std::string_view text);

  const EmbeddingFiles files_;
  const bool enabled_;
  const EnvGetter env_;
  base::Poisonable<std::optional<EmbeddingModel>> slot_;
};

struct WatchEmbeddings {
  std::map<std::string, Vector> queries;     // by name; a failed query has no entry
  std::vector<std::optional<Vector>> texts;  // one per text, in order; none where it failed
};

// The watch evaluator's one job: each (name, query) pair as a query (a later name replaces an
// earlier one), then each text as a passage. Errors are dropped. Blocking.
WatchEmbeddings embed_watch_texts(TextEmbedder& model, const std::vector<std::pair<std::string, std::string>>& queries,
                                  const std::vector<std::string>& texts);

}  // namespace vantlecor::embedding
