#include "intelligence/triples.h"

#include <algorithm>

namespace vantlecor::intelligence {
namespace {

constexpr std::array<std::string_view, 7> kSingleValuedPredicates = {
    "works_at", "email_is", "phone_is", "reports_to", "assigned_to", "location_is", "slack_handle_is"};
constexpr std::array<std::string_view, 6> kCapturePredicates = {"works_at",     "works_on",     "reports_to",
                                                                "is_client_of", "is_vendor_of", "collaborates_with"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& words, std::string_view word) {
  return std::ranges::find(words, word) != words.end();
}

}  // namespace

bool is_known_predicate(std::string_view predicate) { return listed(kPredicates, predicate); }
bool is_single_valued_predicate(std::string_view predicate) { return listed(kSingleValuedPredicates, predicate); }
bool is_capture_predicate(std::string_view predicate) { return listed(kCapturePredicates, predicate); }

std::optional<EntityKind> reconciled_object_kind(std::string_view predicate) {
  if (predicate == "works_at" || predicate == "is_client_of" || predicate == "is_vendor_of")
    return EntityKind::Organisation;
  if (predicate == "reports_to" || predicate == "collaborates_with") return EntityKind::Person;
  return std::nullopt;
}

}  // namespace vantlecor::intelligence
