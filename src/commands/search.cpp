// The vault search commands: the free-text content search of the Search view, a document
// named by a few words, and any content item by its id. Each decodes its arguments, then needs
// the mounted vault ("not signed in" without one); they only read.
#include <array>
#include <stdexcept>
#include <variant>

#include <fmt/format.h>

#include "base/time.h"
#include "commands/call.h"
#include "commands/families.h"
#include "commands/guarded.h"
#include "commands/signed_in.h"
#include "embedding/lazy.h"
#include "retrieval/content_search.h"
#include "storage/content_items.h"
#include "storage/document_lookups.h"

namespace vantlecor::commands {

namespace {

constexpr std::uint32_t kDefaultSearchLimit = 20;
constexpr std::uint32_t kMaxSearchLimit = 100;
constexpr std::array<std::string_view, 4> kFilterFields = {"source_types", "min_timestamp", "max_timestamp",
                                                           "min_similarity"};

// The search filter as the command receives it: an object with snake_case keys (others
// ignored) or an array in field order; null members are absent.
struct FilterArg {
  storage::SearchFilter value;
};

void read_filter_field(std::size_t field, const Json& j, storage::SearchFilter& f) {
  if (j.is_null()) return;
  switch (field) {
    case 0:
      f.source_types = j.get<std::vector<std::string>>();
      break;
    case 1:
      f.min_timestamp = j.get<std::string>();
      break;
    case 2:
      f.max_timestamp = j.get<std::string>();
      break;
    default:
      if (!j.is_number()) throw std::invalid_argument(fmt::format("invalid type: {}, expected f32", j.type_name()));
      f.min_similarity = j.get<float>();
  }
}

void from_json(const Json& j, FilterArg& out) {
  if (j.is_object()) {
    for (std::size_t i = 0; i < kFilterFields.size(); ++i) {
      if (auto it = j.find(kFilterFields[i]); it != j.end()) read_filter_field(i, *it, out.value);
    }
    return;
  }
  if (!j.is_array()) throw std::invalid_argument(fmt::format("invalid type: {}, expected struct SearchFilter", j.type_name()));
  if (j.size() != kFilterFields.size())
    throw std::invalid_argument(fmt::format("invalid length {}, expected struct SearchFilter with 4 elements", j.size()));
  for (std::size_t i = 0; i < kFilterFields.size(); ++i) read_filter_field(i, j[i], out.value);
}

Answer search_content(Call& call) {
  const auto query = VTRY(call.arg<std::string>("query"));
  const auto filter = VTRY(call.opt<FilterArg>("filter"));
  const auto limit = VTRY(call.opt<std::uint32_t>("limit"));
  auto storage = VTRY(signed_in_storage(call));
  retrieval::HybridSources sources{.storage = std::move(storage),
                                   .embedder = call.app().get<embedding::TextEmbedder>()};
  const std::optional<storage::SearchFilter> search_filter =
      filter ? std::optional(filter->value) : std::nullopt;
  const auto rows = retrieval::search_content_run(query, search_filter,
                                                  limit ? std::min(*limit, kMaxSearchLimit) : kDefaultSearchLimit,
                                                  sources);
  return Json(rows);
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json resolution_json(const storage::DocumentResolution& resolution) {
  if (const auto* found = std::get_if<storage::DocumentFound>(&resolution)) {
    return Json{{"kind", "found"},
                {"id", found->id},
                {"title", optional_text(found->item.title)},
                {"path", found->item.source_id}};
  }
  if (const auto* several = std::get_if<storage::DocumentAmbiguous>(&resolution)) {
    Json candidates = Json::array();
    for (const auto& c : several->candidates)
      candidates.push_back(Json{{"id", c.id}, {"title", optional_text(c.title)}, {"path", c.source_id}});
    return Json{{"kind", "ambiguous"}, {"candidates", std::move(candidates)}};
  }
  return Json{{"kind", "notFound"}, {"query", std::get<storage::DocumentNotFound>(resolution).name}};
}

Answer resolve_document(Call& call) {
  const auto query = VTRY(call.arg<std::string>("query"));
  auto storage = VTRY(signed_in_storage(call));
  return answer_guarded([&]() -> Answer {
    return resolution_json(VTRY(storage::resolve_documents_by_name(*storage, query)));
  });
}

Json content_item_json(const storage::ContentItem& item) {
  return Json{{"source_type", storage::source_type_name(item.source_type)},
              {"source_id", item.source_id},
              {"timestamp", base::format_rfc3339(item.timestamp, base::Fraction::Auto)},
              {"app_name", optional_text(item.app_name)},
              {"title", optional_text(item.title)},
              {"text_content", item.text_content},
              {"metadata", item.source_metadata}};
}

Answer get_content_item(Call& call) {
  const auto id = VTRY(call.arg<std::string>("id"));
  auto storage = VTRY(signed_in_storage(call));
  return answer_guarded([&]() -> Answer {
    const auto item = VTRY(storage::content_item_by_id(*storage, id));
    return item ? content_item_json(*item) : Json(nullptr);
  });
}

}  // namespace

void register_search_commands(CommandRegistry& r) {
  r.add("search_content", search_content);
  r.add("resolve_document", resolve_document);
  r.add("get_content_item", get_content_item);
}

}  // namespace vantlecor::commands
