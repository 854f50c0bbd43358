#include "embedding/lazy.h"

#include <system_error>

#include "base/log.h"

namespace vantlecor::embedding {

LazyEmbeddingModel::LazyEmbeddingModel(std::filesystem::path model_path, std::filesystem::path tokenizer_path,
                                       bool enabled, EnvGetter env)
    : files_{std::move(model_path), std::move(tokenizer_path)}, enabled_(enabled), env_(std::move(env)) {}

base::Status LazyEmbeddingModel::ensure_loaded() {
  auto slot = slot_.lock();
  if (slot.poisoned()) return base::fail(base::poisoned_error("lock poisoned: "));
  if (slot->has_value()) return {};
  log::info(kLazyTarget, "loading embedding model on demand", {log::text("model_path", files_.model_path.string())});
  auto model = EmbeddingModel::load(files_.model_path, files_.tokenizer_path, env_);
  if (!model) return base::fail(model.error());
  log::info(kLazyTarget, "embedding model loaded on demand", {log::display("dims", kDimension)});
  slot->emplace(std::move(*model));
  return {};
}

std::optional<EmbeddingFiles> LazyEmbeddingModel::embedding_files_ready() const {
  std::error_code ec;
  if (!enabled_ || !std::filesystem::exists(files_.model_path, ec) ||
      !std::filesystem::exists(files_.tokenizer_path, ec)) {
    return std::nullopt;
  }
  return files_;
}

base::Result<Vector> LazyEmbeddingModel::embed_loaded(std::string_view text) {
  VTRY(ensure_loaded());
  auto slot = slot_.lock();
  if (slot.poisoned()) return base::fail(base::poisoned_error("lock poisoned: "));
  // A loaded model is never removed.
  return (*slot)->embed(text);
}

base::Result<Vector> LazyEmbeddingModel::query_embedding_prefix(std::string_view query) {
  std::string text(kQueryInstruction);
  text += query;
  return embed_loaded(text);
}

base::Result<Vector> LazyEmbeddingModel::embed_text_lazy(std::string_view text) { return embed_loaded(text); }

WatchEmbeddings embed_watch_texts(TextEmbedder& model, const std::vector<std::pair<std::string, std::string>>& queries,
                                  const std::vector<std::string>& texts) {
  WatchEmbeddings out;
  for (const auto& [name, query] : queries) {
    if (auto v = model.query_embedding_prefix(query)) out.queries.insert_or_assign(name, std::move(*v));
  }
  out.texts.reserve(texts.size());
  for (const std::string& text : texts) {
    auto v = model.embed_text_lazy(text);
    out.texts.push_back(v ? std::optional<Vector>(std::move(*v)) : std::nullopt);
  }
  return out;
}

}  // namespace vantlecor::embedding
