#include "inbound/graph_enrich.h"

#include <gtest/gtest.h>

#include "intelligence/entity_hash.h"
#include "storage/fact_store.h"
#include "storage/identity_test_support.h"

namespace vantlecor::inbound {
namespace {

using storage::test::must;

class GraphEnrich : public storage::test::IdentityVaultTest {
 protected:
  base::ManualClock clock_{base::SystemTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 2))};

  // `count` facts about the owner of `email`, one second apart, objects "<prefix>0", "<prefix>1", ...
  void facts_about(const std::string& email, int count, const std::string& prefix = "Project ") {
    for (int i = 0; i < count; ++i) {
      clock_.advance(std::chrono::seconds(1));
      const intelligence::TripleInput fact{"Someone", "works_on", prefix + std::to_string(i), std::nullopt, 0.9};
      must(storage::store_relationship_triples(
          *storage_, std::span(&fact, 1),
          storage::TripleSource{.subject_entity_hash = intelligence::sender_entity_hash(email),
                                .source_channel = "email",
                                .created_at = "2026-01-01T00:00:00Z"},
          clock_));
    }
  }
  static retrieval::RetrievalCandidate with_email(std::optional<std::string> email) {
    retrieval::RetrievalCandidate c;
    c.email = std::move(email);
    return c;
  }
  std::vector<retrieval::EvidenceItem> enrich(const std::vector<std::optional<std::string>>& emails,
                                              std::unordered_set<std::string> known = {}) {
    std::vector<retrieval::RetrievalCandidate> candidates;
    for (const auto& e : emails) candidates.push_back(with_email(e));
    return graph_enrich_participants(candidates, std::move(known), *storage_, clock_);
  }
  static std::vector<std::string> titles(const std::vector<retrieval::EvidenceItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.title);
    return out;
  }
};

TEST_F(GraphEnrich, ListsTheSixNewestFactsUnderTheContactsName) {
  add_person({.name = "Ada Lovelace", .email = "ada@example.com"});
  facts_about("ada@example.com", 10);
  const auto items = enrich({" ADA@Example.com "});
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], (retrieval::EvidenceItem{
                          .id = "graph-enrich:ada@example.com",
                          .source = "GraphEnrich",
                          .reference = "ada@example.com",
                          .title = "Facts: Ada Lovelace",
                          .extra = "",
                          .time = "2026-03-02T00:00:10+00:00",
                          .text = "Known facts about Ada Lovelace (<ada@example.com>):\n"
                                  "  - works_on: Project 9\n  - works_on: Project 8\n  - works_on: Project 7\n"
                                  "  - works_on: Project 6\n  - works_on: Project 5\n  - works_on: Project 4",
                          .score = 0.985f,
                      }));
}

TEST_F(GraphEnrich, OneItemPerPersonForTheFirstThreeWithFacts) {
  add_person({.name = "  ", .email = "blank@example.com"});  // a blank name: the address stands in
  for (const char* email :
       {"a@b.c", "blank@example.com", "nobody@example.com", "c@example.com", "d@example.com", "e@example.com"}) {
    if (std::string(email) != "nobody@example.com") facts_about(email, 1);
  }
  facts_about("known@example.com", 1);
  const auto items =
      enrich({std::nullopt, "   ", "@example.com", "x@ab", "x@abcd", "a@b.c", "A@B.C", "known@example.com",
              "nobody@example.com", "blank@example.com", "c@example.com", "d@example.com", "e@example.com"},
             {intelligence::sender_entity_hash("known@example.com")});
  EXPECT_EQ(titles(items),
            (std::vector<std::string>{"Facts: a@b.c", "Facts: blank@example.com", "Facts: c@example.com"}));
}

}  // namespace
}  // namespace vantlecor::inbound
