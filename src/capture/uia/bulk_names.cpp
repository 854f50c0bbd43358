#include "capture/uia/bulk_names.h"

#include <unordered_set>

#include "base/text.h"

namespace vantlecor::capture::uia {
namespace {

template <class T>
std::optional<T> bn_cached(const platform::Element& element, platform::Property property) {
  auto value = element.cached(property);
  if (!value) return std::nullopt;
  const auto* v = std::get_if<T>(&*value);
  return v == nullptr ? std::nullopt : std::optional<T>(*v);
}

}  // namespace

base::Result<std::string> read_bulk_names(platform::AccessibilityTree& automation, platform::WindowId window) {
  auto root = automation.element_from_window(window);
  if (!root) return base::fail("element_from_handle(render): " + root.error().message);
  auto cache = automation.cache_request({platform::Property::Name, platform::Property::IsPassword});
  if (!cache) return base::fail("create_cache_request: " + cache.error().message);
  auto elements = automation.find_all(*root, platform::TreeScope::Subtree, platform::Condition::always(), &*cache);
  if (!elements) return base::fail("find_all_build_cache: " + elements.error().message);
  return join_cached_names(*elements, std::nullopt);
}

std::string join_cached_names(const std::vector<platform::ElementRef>& elements,
                              const std::optional<SkippedRange>& skip) {
  std::string text;
  std::unordered_set<std::string> seen;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (skip && i >= skip->start && i < skip->end) continue;
    const platform::Element& element = *elements[i];
    if (bn_cached<bool>(element, platform::Property::IsPassword).value_or(false)) continue;
    const auto name = bn_cached<std::string>(element, platform::Property::Name);
    if (!name) continue;
    const std::string_view trimmed = base::trim_unicode(*name);
    if (trimmed.empty()) continue;
    if (base::char_count(trimmed) >= 2 && !seen.emplace(trimmed).second) continue;
    if (text.size() > kBulkNamesMaxBytes) break;
    if (!text.empty()) text += '\n';
    text += trimmed;
  }
  return text;
}

std::optional<std::size_t> locate_conversation_list(const std::vector<platform::ElementRef>& elements) {
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto type = bn_cached<std::int32_t>(*elements[i], platform::Property::ControlType);
    if (type == static_cast<std::int32_t>(platform::ControlType::DataGrid)) return i;
    const auto name = bn_cached<std::string>(*elements[i], platform::Property::Name);
    if (name && base::ascii_iequals(base::trim_unicode(*name), kConversationListName)) return i;
  }
  return std::nullopt;
}

SkippedRange subtree_index_span(platform::AccessibilityTree& automation,
                                const std::vector<platform::ElementRef>& elements, std::size_t index,
                                const platform::Condition& condition, const platform::CacheRequest& cache) {
  auto subtree = automation.find_all(elements.at(index), platform::TreeScope::Subtree, condition, &cache);
  const std::size_t count = subtree ? subtree->size() : 1;
  return {index, index + count};
}

std::string keep_text_tail(std::string text) {
  if (text.size() <= kTextTailBytes) return text;
  return "\u2026" + std::string(base::last_bytes_utf8(text, kTextTailBytes));
}

}  // namespace vantlecor::capture::uia
