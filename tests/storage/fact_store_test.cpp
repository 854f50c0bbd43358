#include "storage/fact_store.h"

#include "identity_test_support.h"
#include "intelligence/entity_hash.h"
#include "storage/contact_lookups.h"
#include "storage/relationship_triples.h"
#include "support/log_capture.h"

namespace vantlecor::storage {
namespace {

using intelligence::EntityKind;
using intelligence::RelationshipTripleWire;
using intelligence::TripleInput;
using test::must;

const std::string kHash = intelligence::name_entity_hash("Ada");

TripleSource source_of(std::string hash = kHash) {
  return TripleSource{.subject_entity_hash = std::move(hash),
                      .source_channel = "email",
                      .created_at = "2026-03-01T08:00:00+00:00",
                      .extractor = TripleExtractor::LocalModel};
}

class FactStoreTest : public test::IdentityVaultTest {
 protected:
  base::ManualClock clock_{base::SystemTime(std::chrono::sys_days(std::chrono::year{2026} / 3 / 2))};

  TripleStoreStats store(std::vector<TripleInput> triples, const TripleSource& source = source_of()) {
    return must(store_relationship_triples(*storage_, triples, source, clock_));
  }
  std::vector<std::string> active_objects() {
    return texts("SELECT object_value FROM relationship_triples WHERE ended_at IS NULL ORDER BY id");
  }
  // "id|ended_at|ended_reason|superseded_by" of one fact.
  std::string end_of(std::int64_t id) {
    return texts(
               "SELECT id || '|' || IFNULL(ended_at, '-') || '|' || IFNULL(ended_reason, '-') || '|' || "
               "IFNULL(superseded_by_triple_id, '-') FROM relationship_triples WHERE id = " +
               std::to_string(id))
        .at(0);
  }
};

TEST_F(FactStoreTest, CountsEachRefusalAndFoldsTheCaseOfDuplicateObjects) {
  const auto stats = store({
      {" Ada ", "works_at", " Acme ", std::nullopt, 0.9},   // inserted, trimmed
      {"  ", "works_at", "Acme", std::nullopt, 0.9},        // empty subject
      {"Ada", "works_at", " \t", std::nullopt, 0.9},        // empty object
      {"Ada", "Works_At", "Acme", std::nullopt, 0.9},       // predicates are case-sensitive
      {"Ada", "likes", "tea", std::nullopt, 0.9},           // outside the vocabulary
      {"Ada", " owns ", "the budget", std::nullopt, 0.45},  // trimmed predicate, at the floor
      {"Ada", "owns", "the roadmap", std::nullopt, 0.44},   // under the floor
      {"Ada", "works_at", "ACME", std::nullopt, 0.9},       // same object, other case
      {"Ada", "owns", "The Budget", std::nullopt, 0.7},     // same again
  });
  EXPECT_EQ(
      stats,
      (TripleStoreStats{
          .inserted = 2, .unlisted_predicate = 2, .low_confidence = 1, .empty = 2, .duplicate = 2, .superseded = 0}));
  EXPECT_EQ(texts("SELECT subject_display_name || '|' || predicate || '|' || object_value || '|' || valid_from || "
                  "'|' || extractor || '|' || created_at FROM relationship_triples ORDER BY id"),
            (std::vector<std::string>{
                "Ada|works_at|Acme|2026-03-01T08:00:00+00:00|local-qwen3-4b|2026-03-02T00:00:00+00:00",
                "Ada|owns|the budget|2026-03-01T08:00:00+00:00|local-qwen3-4b|2026-03-02T00:00:00+00:00"}));
  EXPECT_EQ(store({}), TripleStoreStats{});
}

TEST_F(FactStoreTest, ASingleValuedFactEndsTheEarlierOneAtItsOwnValidFrom) {
  store({{"Ada", "works_at", "Acme", "2025-01-01T00:00:00Z", 0.9},
         {"Ada", "works_on", "Atlas", std::nullopt, 0.9},
         {"Ada", "works_on", "Borealis", std::nullopt, 0.9}});
  const auto acme = number("SELECT id FROM relationship_triples WHERE object_value = 'Acme'");
  const auto stats = store({{"Ada", "works_at", "Globex", "next spring", 0.8}});
  EXPECT_EQ(stats.inserted, 1u);
  EXPECT_EQ(stats.superseded, 1u);
  const auto globex = number("SELECT id FROM relationship_triples WHERE object_value = 'Globex'");
  EXPECT_EQ(end_of(acme), std::to_string(acme) + "|next spring|superseded|" + std::to_string(globex));
  EXPECT_EQ(end_of(globex), std::to_string(globex) + "|-|-|-");
  // Multi-valued facts stay side by side; another subject is untouched.
  EXPECT_EQ(active_objects(), (std::vector<std::string>{"Atlas", "Borealis", "Globex"}));
  store({{"Bob", "works_at", "Initech", std::nullopt, 0.9}}, source_of(intelligence::name_entity_hash("Bob")));
  EXPECT_EQ(active_objects(), (std::vector<std::string>{"Atlas", "Borealis", "Globex", "Initech"}));
}

TEST_F(FactStoreTest, AFailedSupersedeLeavesNoneOfTheNewFactBehind) {
  store({{"Ada", "works_at", "Acme", std::nullopt, 0.9}});
  exec(
      "CREATE TRIGGER refuse_supersede BEFORE UPDATE OF ended_at ON relationship_triples "
      "BEGIN SELECT RAISE(ABORT, 'refused by test'); END");
  const std::vector<TripleInput> batch = {{"Ada", "works_on", "Atlas", std::nullopt, 0.9},
                                          {"Ada", "works_at", "Globex", std::nullopt, 0.9},
                                          {"Ada", "works_on", "Borealis", std::nullopt, 0.9}};
  const auto result = store_relationship_triples(*storage_, batch, source_of(), clock_);
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().message, "failed to mark triple superseded");
  // The fact before the failure stays; the failed one is gone whole; the batch stopped there.
  EXPECT_EQ(active_objects(), (std::vector<std::string>{"Acme", "Atlas"}));
  EXPECT_EQ(number("SELECT COUNT(*) FROM relationship_triples"), 2);
}

TEST_F(FactStoreTest, ResolvesNamesToPeopleOrganisationsOrTheirOwnHash) {
  const auto grace = add_person({.name = "Grace Hopper", .email = "grace@navy.example"});
  add_person({.name = "Grace Notes", .email = std::nullopt});  // no address: passed over
  const auto mailer = add_person({.name = "Acme Billing", .email = "noreply@acme.example"});

  for (const char* name : {"You", "YOUR", "  the team ", "US ALL", "it", "Al", "é", "", "   "}) {
    EXPECT_EQ(resolve_entity_by_name(*storage_, name), std::nullopt) << name;
  }
  EXPECT_EQ(resolve_entity_by_name(*storage_, "grace"),
            (ResolvedEntity{.identity_id = grace,
                            .entity_hash = intelligence::sender_entity_hash("grace@navy.example"),
                            .display_name = "Grace Hopper",
                            .unresolved = false,
                            .kind = EntityKind::Person}));
  const auto billing = resolve_entity_by_name(*storage_, "Acme Billing");
  ASSERT_TRUE(billing.has_value());
  EXPECT_EQ(billing->identity_id, mailer);
  EXPECT_EQ(billing->kind, EntityKind::Organisation);

  const auto stranger = resolve_entity_by_name(*storage_, "  Zed Shaw ");
  EXPECT_EQ(stranger, (ResolvedEntity{.identity_id = std::nullopt,
                                      .entity_hash = intelligence::name_entity_hash("zed shaw"),
                                      .display_name = "Zed Shaw",
                                      .unresolved = true,
                                      .kind = std::nullopt}));
  EXPECT_EQ(entity_candidates_by_name(*storage_, "Grace").size(), 1u);
}

TEST_F(FactStoreTest, CaptureFactsAreLinkedToTheirItemAndObjectsToEntitiesOfTheExpectedKind) {
  put({.id = "item-1", .source_type = "ScreenCapture", .source_id = "cap-1"});
  const auto boss = add_person({.name = "Linus Boss", .email = "linus@corp.example"});
  add_person({.name = "Initech Person", .email = "initech@corp.example"});  // a person, named as employer
  const std::vector<RelationshipTripleWire> facts = {
      {"Ada Lovelace", "works_at", "Initech Person", 0.9, std::nullopt, std::nullopt},  // stays unlinked
      {"Ada Lovelace", "reports_to", "Linus", 0.9, "tomorrow", "2026-02-01T00:00:00Z"},
      {"Ada Lovelace", "works_on", "Atlas", 0.9, std::nullopt, std::nullopt},          // never reconciled
      {"Ada Lovelace", "is_client_of", "Globex", 0.9, std::nullopt, std::nullopt},     // name hash
      {"Ada Lovelace", "email_is", "ada@x.example", 0.9, std::nullopt, std::nullopt},  // not a capture predicate
      {"Ada Lovelace", " works_at", "Acme", 0.9, std::nullopt, std::nullopt},          // nor with a space
      {"they", "works_at", "Acme", 0.9, std::nullopt, std::nullopt},                   // no subject
  };
  vantlecor::test::LogCapture logs;
  EXPECT_EQ(resolve_capture_relationship_facts(*storage_, "cap-1", facts, "ScreenCapture", clock_), 4u);
  EXPECT_EQ(texts("SELECT predicate || '|' || IFNULL(object_identity_id, '-') || '|' || IFNULL(object_entity_hash, "
                  "'-') || '|' || IFNULL(source_content_item_id, '-') || '|' || extractor || '|' || valid_from "
                  "FROM relationship_triples ORDER BY id"),
            (std::vector<std::string>{"works_at|-|-|item-1|groq-cloud|2026-03-02T00:00:00+00:00",
                                      "reports_to|" + std::to_string(boss) + "|" +
                                          intelligence::sender_entity_hash("linus@corp.example") +
                                          "|item-1|groq-cloud|2026-02-01T00:00:00Z",
                                      "works_on|-|-|item-1|groq-cloud|2026-03-02T00:00:00+00:00",
                                      "is_client_of|-|" + intelligence::name_entity_hash("Globex") +
                                          "|item-1|groq-cloud|2026-03-02T00:00:00+00:00"}));
  const auto line = logs.find("relationship_fact: resolved objects on stored facts");
  ASSERT_TRUE(line.has_value());
  EXPECT_EQ(line->fields.at("resolved"), "2");

  // A capture whose facts are all duplicates stores nothing and reconciles nothing.
  EXPECT_EQ(
      resolve_capture_relationship_facts(*storage_, "cap-unknown", std::span(facts.data(), 1), "ScreenCapture", clock_),
      0u);
  EXPECT_EQ(logs.count("relationship_fact: resolved objects on stored facts"), 1);
}

TEST_F(FactStoreTest, ReconciliationPagesPastUnresolvableObjectsAndWritesAtMostTwoHundredLinks) {
  exec("BEGIN");
  for (int i = 0; i < 250; ++i) {
    exec(
        "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, predicate, object_value, "
        "valid_from, extraction_confidence, source_channel, sensitivity_tier, extractor, created_at) VALUES ('h', "
        "'Ada', 'works_at', 'it', 'x', 0.9, 'email', 'Low', 'groq-cloud', 'x')");
  }
  for (int i = 0; i < 201; ++i) {
    exec(
        "INSERT INTO relationship_triples (subject_entity_hash, subject_display_name, predicate, object_value, "
        "valid_from, extraction_confidence, source_channel, sensitivity_tier, extractor, created_at) VALUES ('h', "
        "'Ada', 'works_at', 'Globex " +
        std::to_string(i) + "', 'x', 0.9, 'email', 'Low', 'groq-cloud', 'x')");
  }
  exec("COMMIT");
  EXPECT_EQ(must(reconcile_relationship_objects(*storage_)), 200u);
  EXPECT_EQ(texts("SELECT object_value FROM relationship_triples WHERE object_entity_hash IS NULL AND object_value "
                  "<> 'it'"),
            (std::vector<std::string>{"Globex 200"}));
  EXPECT_EQ(must(reconcile_relationship_objects(*storage_)), 1u);
  EXPECT_EQ(must(reconcile_relationship_objects(*storage_)), 0u);
}

TEST_F(FactStoreTest, FindsAContactByAddressOrEmailAlias) {
  const auto ada = add_person({.name = "Ada", .email = "ada@example.com"});
  const auto bob = add_person({.name = "Bob", .email = std::nullopt});
  add_alias(bob, "Email", "bob@work.example");
  add_person({.name = "Old Ada", .email = "old@example.com", .merged_into = ada});
  EXPECT_EQ(must(query_contact_by_email(*storage_, "ADA@example.com"))->identity_id, ada);
  const auto by_alias = must(query_contact_by_email(*storage_, "bob@work.example"));
  ASSERT_TRUE(by_alias.has_value());
  EXPECT_EQ(by_alias->identity_id, bob);
  EXPECT_EQ(by_alias->email_address, "bob@work.example");
  EXPECT_FALSE(must(query_contact_by_email(*storage_, "old@example.com")).has_value());
}

}  // namespace
}  // namespace vantlecor::storage
