#include "support/concept_embedder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "base/text.h"

namespace vantlecor::test {

namespace {

// Each group: the concept's name, then its words.
const std::vector<std::vector<std::string_view>> kSynonyms = {
    {"vehicle", "vehicle", "truck", "car", "van", "lorry", "automobile", "suv", "pickup"},
    {"repair", "repair", "service", "servicing", "maintenance", "mechanic", "fix", "fixed", "broken", "tune"},
    {"invoice", "invoice", "bill", "receipt", "billing", "charge", "charged", "payment"},
    {"hire", "hire", "hiring", "recruit", "recruiting", "recruitment", "recruiter", "headcount", "opening"},
    {"engineer", "engineer", "developer", "programmer", "coder", "engineering"},
    {"doctor", "doctor", "physician", "medic", "clinic", "checkup"},
    {"laptop", "laptop", "notebook", "thinkpad", "macbook", "computer"},
    {"salary", "salary", "compensation", "pay", "wage", "raise", "paycheck"},
    {"flight", "flight", "plane", "airline", "boarding", "airport", "fly"},
    {"hotel", "hotel", "accommodation", "lodging", "hostel", "inn"},
    {"contract", "contract", "agreement", "nda", "terms"},
    {"lawyer", "lawyer", "attorney", "counsel", "solicitor", "legal"},
    {"budget", "budget", "spending", "forecast", "cost", "costs", "expense", "expenses", "spent", "spend"},
    {"apartment", "apartment", "flat", "rent", "lease", "landlord", "tenancy"},
    {"vacation", "vacation", "holiday", "pto", "leave", "trip", "getaway"},
    {"bug", "bug", "defect", "crash", "crashes", "regression", "error", "glitch"},
    {"dog", "dog", "puppy", "vet", "veterinarian", "leash"},
    {"insurance", "insurance", "policy", "coverage", "premium", "insurer"},
    {"customer", "customer", "client", "account", "buyer"},
    {"dinner", "dinner", "supper", "restaurant", "reservation", "table"},
    {"password", "password", "credentials", "login", "passphrase"},
    {"birthday", "birthday", "bday", "party"},
    {"meeting", "meeting", "call", "sync", "standup", "huddle"},
    {"plumbing", "plumbing", "plumber", "pipe", "leak", "faucet", "boiler"},
    {"school", "school", "teacher", "class", "homework", "tuition"},
    {"tax", "tax", "taxes", "irs", "return", "deduction"},
    {"gym", "gym", "workout", "fitness", "exercise", "training"},
    {"moving", "moving", "movers", "relocation", "relocate", "boxes"},
    {"deadline", "deadline", "due", "overdue"},
};

const std::unordered_set<std::string_view> kIgnored = {
    "the", "and", "for", "with", "from", "this", "that", "what", "when", "where", "who", "why", "how", "did", "does",
    "was", "were", "are", "has", "have", "had", "its", "our", "your", "about", "into", "will", "would", "can",
    "could", "should", "there", "their", "them", "they", "you", "she", "him", "her", "his", "any", "all", "some",
    "which", "been", "being", "also", "than", "then", "not", "but", "out", "get", "got", "need", "needs",
};

const std::unordered_map<std::string_view, std::string_view>& concepts() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<std::string_view, std::string_view>();
    for (const auto& group : kSynonyms) {
      for (std::size_t i = 1; i < group.size(); ++i) t->emplace(group[i], group[0]);
    }
    return t;
  }();
  return *table;
}

std::uint64_t fnv1a(std::string_view text, std::uint64_t seed) {
  std::uint64_t h = 0xcbf29ce484222325ULL ^ seed;
  for (const char c : text) {
    h ^= static_cast<unsigned char>(c);
    h *= 0x100000001b3ULL;
  }
  return h;
}

}  // namespace

std::string ConceptEmbedder::concept_of(std::string_view word) {
  if (const auto it = concepts().find(word); it != concepts().end()) return std::string(it->second);
  if (word.size() > 3 && word.ends_with('s')) {
    const std::string_view singular = word.substr(0, word.size() - 1);
    if (const auto it = concepts().find(singular); it != concepts().end()) return std::string(it->second);
    return std::string(singular);
  }
  return std::string(word);
}

embedding::Vector ConceptEmbedder::embed(std::string_view text) {
  embedding::Vector v(kDims, 0.0f);
  const std::string lowered = base::to_lower(text);
  for (std::string_view word : base::split_at_non_alphanumeric(lowered)) {
    if (base::char_count(word) < 3 || kIgnored.contains(word)) continue;
    const std::string idea = concept_of(word);
    for (std::uint64_t seed : {1u, 2u}) {
      const std::uint64_t h = fnv1a(idea, seed);
      v[h % kDims] += (h >> 32 & 1) != 0 ? 1.0f : -1.0f;
    }
  }
  float norm = 0.0f;
  for (const float x : v) norm += x * x;
  if (norm > 0.0f) {
    norm = std::sqrt(norm);
    for (float& x : v) x /= norm;
  }
  return v;
}

}  // namespace vantlecor::test
