#include "lib/embedding_prewarm.h"

#include "base/log.h"
#include "lib/log_target.h"

namespace vantlecor::lib {

void embedding_prewarm(std::shared_ptr<TextEmbedder> model) {
  if (!model->embedding_files_ready()) return;
  log::info(kTarget, "pre-warming embedding model at startup");
  if (auto warmed = model->query_embedding_prefix("warm"); !warmed) {
    log::warn(kTarget, "embedding model pre-warm failed", {log::text("error", warmed.error().message)});
    return;
  }
  log::info(kTarget, "embedding model pre-warmed");
}

base::OwnedTask start_embedding_prewarm(std::shared_ptr<TextEmbedder> model) {
  // The load cannot be cut short; a stop waits for it to end.
  return base::OwnedTask("embed-prewarm",
                         [model = std::move(model)](std::stop_token) mutable { embedding_prewarm(std::move(model)); });
}

}  // namespace vantlecor::lib
