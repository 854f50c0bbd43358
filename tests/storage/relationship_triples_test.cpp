#include "storage/relationship_triples.h"

#include <fmt/format.h>

#include "relationship_support.h"

namespace vantlecor::storage {
namespace {

using test::must;
using test::TripleRow;

class TripleQueriesTest : public test::TripleVaultTest {};

TEST_F(TripleQueriesTest, BySubjectReturnsActiveTriplesNewestStoredFirst) {
  EXPECT_TRUE(must(query_active_triples_by_subject(*storage_, "h-ana")).empty());
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "works_on",
              .object = "ended",
              .ended_at = "2026-02-01T00:00:00+00:00"});
  EXPECT_TRUE(must(query_active_triples_by_subject(*storage_, "h-ana")).empty());
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "works_on",
              .object = "tie low",
              .created_at = "2026-01-05T00:00:00+00:00"});
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "works_on",
              .object = "tie high",
              .created_at = "2026-01-05T00:00:00+00:00"});
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "owns",
              .object = "older",
              .created_at = "2026-01-02T00:00:00+00:00"});
  put_triple({"h-bo", "Bo", "owns", "someone else's"});
  const auto triples = must(query_active_triples_by_subject(*storage_, "h-ana"));
  EXPECT_EQ(objects_of(triples), (std::vector<std::string>{"tie high", "tie low", "older"}));
  EXPECT_EQ(triples[0].subject_display_name, "Ana");
  EXPECT_EQ(triples[0].extraction_confidence, 0.9);
  EXPECT_EQ(triples[0].ended_at, std::nullopt);
  EXPECT_EQ(triples[0].source_channel, "email");
}

TEST_F(TripleQueriesTest, ByObjectReturnsActiveTriplesOfThatEntityNewestStoredFirst) {
  const auto with_object = [&](const TripleRow& row, const std::string& object_hash) {
    const std::int64_t id = put_triple(row);
    exec(fmt::format("UPDATE relationship_triples SET object_entity_hash = '{}' WHERE id = {}", object_hash, id));
  };
  with_object({.subject_hash = "h-ana",
               .subject_name = "Ana",
               .predicate = "reports_to",
               .object = "older",
               .created_at = "2026-01-02T00:00:00+00:00"},
              "h-bo");
  with_object({.subject_hash = "h-cy",
               .subject_name = "Cy",
               .predicate = "owes",
               .object = "newer",
               .created_at = "2026-01-05T00:00:00+00:00"},
              "h-bo");
  with_object({.subject_hash = "h-di",
               .subject_name = "Di",
               .predicate = "knows",
               .object = "ended",
               .ended_at = "2026-02-01T00:00:00+00:00"},
              "h-bo");
  with_object({.subject_hash = "h-bo", .subject_name = "Bo", .predicate = "knows", .object = "other"}, "h-ana");
  put_triple({"h-eve", "Eve", "knows", "no entity"});
  EXPECT_EQ(objects_of(must(query_active_triples_by_object(*storage_, "h-bo"))),
            (std::vector<std::string>{"newer", "older"}));
  EXPECT_TRUE(must(query_active_triples_by_object(*storage_, "h-nobody")).empty());
  exec("ALTER TABLE relationship_triples RENAME TO gone");
  const auto failed = query_active_triples_by_object(*storage_, "h-bo");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "query query_active_triples_by_object");
}

TEST_F(TripleQueriesTest, ByPredicateKeepsTheLatestWithinTheLimit) {
  for (int i = 1; i <= 13; ++i)
    put_triple({.subject_hash = "h" + std::to_string(i),
                .subject_name = "P",
                .predicate = "blocked_by",
                .object = std::to_string(i),
                .valid_from = fmt::format("2026-01-{:02}T00:00:00+00:00", i)});
  put_triple({.subject_hash = "h",
              .subject_name = "P",
              .predicate = "blocked_by",
              .object = "gone",
              .valid_from = "2026-02-01T00:00:00+00:00",
              .ended_at = "x"});
  const auto triples = must(query_active_triples_by_predicate(*storage_, "blocked_by", 12));
  ASSERT_EQ(triples.size(), 12u);
  EXPECT_EQ(triples.front().object_value, "13");
  EXPECT_EQ(triples.back().object_value, "2");
}

TEST_F(TripleQueriesTest, ObjectTextIsTrimmedLowerCasedAndMatchedAsAPattern) {
  put_triple({.subject_hash = "h1",
              .subject_name = "A",
              .predicate = "works_at",
              .object = "Acme Corp",
              .valid_from = "2026-01-03T00:00:00+00:00"});
  put_triple({.subject_hash = "h2",
              .subject_name = "B",
              .predicate = "works_at",
              .object = "ACME labs",
              .valid_from = "2026-01-02T00:00:00+00:00"});
  put_triple({.subject_hash = "h3",
              .subject_name = "C",
              .predicate = "works_at",
              .object = "Acne",
              .valid_from = "2026-01-01T00:00:00+00:00"});
  put_triple({"h4", "D", "reports_to", "Acme"});
  struct Case {
    std::string text;
    std::vector<std::string> objects;
  };
  const std::vector<Case> cases = {
      {"  ACME ", {"Acme Corp", "ACME labs"}},
      {"ac_e", {}},  // '_' and '%' are taken literally: names from mail are no patterns
      {"%", {}},
      {"initech", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(objects_of(must(query_active_triples_by_predicate_object_like(*storage_, "works_at", c.text))),
              c.objects);
  }
  for (int i = 0; i < 14; ++i) put_triple({"hx", "X", "completed", "report " + std::to_string(i)});
  EXPECT_EQ(must(query_active_triples_by_predicate_object_like(*storage_, "completed", "report")).size(), 12u);
}

TEST_F(TripleQueriesTest, PredicateListsAreBoundAndMatchExactly) {
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "works_on",
              .object = "Apollo",
              .valid_from = "2026-01-01T00:00:00+00:00"});
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "owner's",
              .object = "quoted",
              .valid_from = "2026-01-02T00:00:00+00:00"});
  put_triple({.subject_hash = "h-ana",
              .subject_name = "Ana",
              .predicate = "likes",
              .object = "tea",
              .valid_from = "2026-01-03T00:00:00+00:00"});
  put_triple({"h-bo", "Bo", "works_on", "Zeus"});
  test::SqlTrace trace(connections());
  EXPECT_EQ(objects_of(must(query_active_triples_by_subject_predicates(*storage_, "h-ana",
                                                                       {"works_on", "owner's", "assigned_to"}, 12))),
            (std::vector<std::string>{"quoted", "Apollo"}));
  EXPECT_EQ(objects_of(must(query_active_triples_by_subject_predicates(*storage_, "h-ana", {"works_on"}, 0))),
            std::vector<std::string>{});
  EXPECT_TRUE(must(query_active_triples_by_subject_predicates(*storage_, "h-ana", {}, 12)).empty());
  for (const auto& run : trace.runs()) EXPECT_EQ(run.sql.find("owner"), std::string::npos) << run.sql;
}

TEST_F(TripleQueriesTest, OutboundReturnsOnlyTriplesFromSentMessages) {
  const auto sent = put_message("m-sent", "outbound");
  const auto received = put_message("m-received", "inbound");
  put_triple({.subject_hash = "h",
              .subject_name = "Me",
              .predicate = "promised",
              .object = "send the deck",
              .valid_from = "2026-01-02T00:00:00+00:00",
              .source_message_id = sent});
  put_triple({.subject_hash = "h",
              .subject_name = "Me",
              .predicate = "requested",
              .object = "a review",
              .valid_from = "2026-01-03T00:00:00+00:00",
              .source_message_id = sent});
  put_triple({.subject_hash = "h",
              .subject_name = "Bo",
              .predicate = "promised",
              .object = "from them",
              .source_message_id = received});
  put_triple({"h", "Me", "promised", "no message"});
  put_triple({.subject_hash = "h",
              .subject_name = "Me",
              .predicate = "promised",
              .object = "ended",
              .ended_at = "x",
              .source_message_id = sent});
  put_triple({.subject_hash = "h",
              .subject_name = "Me",
              .predicate = "likes",
              .object = "other predicate",
              .source_message_id = sent});
  test::SqlTrace trace({storage_->writer.lock()->raw()});
  EXPECT_EQ(objects_of(must(query_active_outbound_triples_by_predicates(*storage_, {"promised", "requested"}, 12))),
            (std::vector<std::string>{"a review", "send the deck"}));
  EXPECT_EQ(trace.runs().size(), 1u);  // on the writer
  EXPECT_EQ(objects_of(must(query_active_outbound_triples_by_predicates(*storage_, {"promised", "requested"}, 1))),
            (std::vector<std::string>{"a review"}));
}

TEST_F(TripleQueriesTest, MatchingTextUsesEachParameterForSubjectAndObject) {
  put_triple({.subject_hash = "h1",
              .subject_name = "Ana Lima",
              .predicate = "works_on",
              .object = "Apollo",
              .created_at = "2026-01-01T00:00:00+00:00"});
  put_triple({.subject_hash = "h2",
              .subject_name = "Bo",
              .predicate = "works_at",
              .object = "ÉCOLE",
              .created_at = "2026-01-02T00:00:00+00:00"});
  put_triple({.subject_hash = "h3",
              .subject_name = "Cy",
              .predicate = "owns",
              .object = "the APOLLO budget",
              .created_at = "2026-01-03T00:00:00+00:00"});
  put_triple({.subject_hash = "h4", .subject_name = "Ana", .predicate = "owns", .object = "gone", .ended_at = "x"});
  put_triple({"h5", "Di", "owns", "unrelated"});
  test::SqlTrace trace(connections());
  EXPECT_EQ(objects_of(must(query_active_triples_matching_text(*storage_, {"ANA", "apollo"}, 10))),
            (std::vector<std::string>{"the APOLLO budget", "Apollo"}));
  const auto runs = trace.runs();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_NE(runs[0].sql.find("subject_display_name LIKE ?1 ESCAPE '\\' OR object_value LIKE ?1 ESCAPE '\\' OR "
                             "subject_display_name LIKE ?2 ESCAPE '\\' OR object_value LIKE ?2 ESCAPE '\\'"),
            std::string::npos)
      << runs[0].sql;
  EXPECT_NE(runs[0].sql.find("LIMIT 10"), std::string::npos);
  EXPECT_EQ(objects_of(must(query_active_triples_matching_text(*storage_, {"apollo"}, 1))),
            std::vector<std::string>{"the APOLLO budget"});
  // The stored side folds ASCII letters only; "_" is no wildcard.
  EXPECT_TRUE(must(query_active_triples_matching_text(*storage_, {"école"}, 10)).empty());
  EXPECT_TRUE(must(query_active_triples_matching_text(*storage_, {"ap_llo"}, 10)).empty());

  // Nothing to match reads nothing, even from a database without the table.
  auto bare = test::unmigrated_storage();
  EXPECT_TRUE(must(query_active_triples_matching_text(*bare, {}, 10)).empty());
  EXPECT_TRUE(must(query_active_triples_matching_text(*bare, {"ana"}, 0)).empty());
  EXPECT_EQ(query_active_triples_matching_text(*bare, {"ana"}, 1).error().message,
            "prepare query_active_triples_matching_text");
}

TEST_F(TripleQueriesTest, AMistypedValueFailsTheWholeQuery) {
  put_triple({"h", "Ana", "owns", "fine"});
  for (const std::string corrupt :
       {"subject_display_name = X'41'", "extraction_confidence = 'high'", "subject_identity_id = 'abc'"}) {
    SCOPED_TRACE(corrupt);
    put_triple({"h", "Ana", "owns", "bad"});
    exec("PRAGMA foreign_keys = OFF; UPDATE relationship_triples SET " + corrupt + " WHERE object_value = 'bad'");
    auto triples = query_active_triples_by_subject(*storage_, "h");
    ASSERT_FALSE(triples);
    EXPECT_EQ(triples.error().message, "collect query_active_triples_by_subject");
    exec("DELETE FROM relationship_triples WHERE object_value = 'bad'");
  }
  auto bare = test::unmigrated_storage();
  EXPECT_EQ(query_active_outbound_triples_by_predicates(*bare, {"promised"}, 1).error().message,
            "prepare query_active_outbound_triples_by_predicates");
}

}  // namespace
}  // namespace vantlecor::storage
