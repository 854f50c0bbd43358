#include "retrieval/source_texts.h"

#include "base/text.h"
#include "retrieval/vault_reads.h"
#include "storage/content_items.h"

namespace vantlecor::retrieval {

using Texts = std::map<std::string, std::string>;

std::map<std::string, std::string> load_source_texts(const std::vector<std::string>& ids, storage::Storage& storage) {
  Texts texts;
  for (const std::string& id : ids) {
    auto item = storage::content_item_by_id(storage, id);
    if (!item || !*item || base::trim_unicode((*item)->text_content).empty()) continue;
    texts.insert_or_assign(id, std::move((*item)->text_content));
  }
  return texts;
}

std::map<std::string, std::string> inference_run_blocking(const std::vector<std::string>& ids,
                                                          std::shared_ptr<storage::Storage> storage,
                                                          base::ThreadPool& pool) {
  if (ids.empty()) return {};
  auto outcome = run_storage_step<Texts>(
      pool, [storage = std::move(storage), ids]() { return load_source_texts(ids, *storage); });
  if (!outcome || !*outcome) return {};
  return std::move(**outcome);
}

}  // namespace vantlecor::retrieval
