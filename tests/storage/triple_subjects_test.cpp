#include "storage/triple_subjects.h"

#include "identity_test_support.h"
#include "storage/identity_lookups.h"

namespace vantlecor::storage {
namespace {

using test::must;

class TripleSubjectsTest : public test::IdentityVaultTest {
 protected:
  std::optional<std::int64_t> subject_of(std::int64_t triple) {
    const auto v =
        number("SELECT IFNULL(subject_identity_id, -1) FROM relationship_triples WHERE id = " + std::to_string(triple));
    return v < 0 ? std::nullopt : std::optional(v);
  }
  std::int64_t unlinked() {
    return number("SELECT COUNT(*) FROM relationship_triples WHERE subject_identity_id IS NULL");
  }
};

TEST_F(TripleSubjectsTest, LinksByTheDatabasesTrimAndCaseRules) {
  const auto ada = add_person({.name = "Ada Lovelace", .email = std::nullopt});
  add_person({.name = "ada lovelace", .email = std::nullopt});
  const auto umit = add_person({.name = "Ümit Kaya", .email = std::nullopt});
  add_person({.name = "Merged Guy", .email = std::nullopt, .merged_into = ada});
  add_person({.name = "Quiet One", .email = std::nullopt, .state = "suppressed"});
  add_person({.name = "Tab Name", .email = std::nullopt});
  const auto tab = add_person({.name = "\t", .email = std::nullopt});
  const auto blank = add_person({.name = "  ", .email = std::nullopt});

  // `lookup`: what the name lookup alone gives; `linked`: the triple's link afterwards.
  struct Case {
    std::string name;
    std::optional<std::int64_t> lookup, linked;
  };
  const std::optional<std::int64_t> none;
  const std::vector<Case> cases = {
      {"  ADA LOVELACE  ", ada, ada}, {"ümit kaya", none, none},  {"Ümit Kaya", umit, umit},
      {"\tTab Name", none, none},     {"Tab Name\n", none, none}, {"Merged Guy", none, none},
      {"Quiet One", none, none},      {"\t", tab, tab},           {"", blank, none},  // blank names are never examined
      {"   ", blank, none},
  };
  std::vector<std::int64_t> triples;
  for (const auto& c : cases) triples.push_back(add_triple(c.name));
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 3u);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(must(find_identity_id_by_canonical_name(*storage_, cases[i].name)), cases[i].lookup);
    EXPECT_EQ(subject_of(triples[i]), cases[i].linked);
  }
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 0u);
}

TEST_F(TripleSubjectsTest, WorksInPagesOfFiveHundredPastTriplesNobodyMatches) {
  const auto ada = add_person({.name = "Ada", .email = std::nullopt});
  exec("BEGIN");
  for (int i = 0; i < 501; ++i) add_triple("Nobody " + std::to_string(i));
  for (int i = 0; i < 600; ++i) add_triple(i % 2 == 0 ? "Ada" : "Stranger");
  exec("COMMIT");
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 300u);
  EXPECT_EQ(number("SELECT COUNT(*) FROM relationship_triples WHERE subject_identity_id = " + std::to_string(ada)),
            300);

  exec("BEGIN");
  for (int i = 0; i < 600; ++i) add_triple("ada");
  exec("COMMIT");
  const auto first_new = number("SELECT MIN(id) FROM relationship_triples WHERE subject_display_name = 'ada'");
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 500u);
  // The lowest ids go first.
  EXPECT_EQ(number("SELECT MIN(id) FROM relationship_triples WHERE subject_display_name = 'ada' "
                   "AND subject_identity_id IS NULL"),
            first_new + 500);
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 100u);
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 0u);
  EXPECT_EQ(unlinked(), 501 + 300);
}

// Links the triple to someone else as soon as the lookup for it runs.
int link_meanwhile(unsigned, void* writer, void* stmt, void*) {
  const std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
  if (sql.find("LOWER(TRIM(canonical_name)) = LOWER(TRIM(?1))") != std::string::npos) {
    EXPECT_EQ(sqlite3_exec(static_cast<sqlite3*>(writer),
                           "UPDATE relationship_triples SET subject_identity_id = 2 WHERE subject_identity_id IS NULL",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  return 0;
}

TEST_F(TripleSubjectsTest, ALinkWrittenMeanwhileIsKept) {
  const auto ada = add_person({.name = "Ada", .email = std::nullopt});
  const auto other = add_person({.name = "Other", .email = std::nullopt});
  ASSERT_EQ(other, 2);
  const auto triple = add_triple("Ada");
  sqlite3* writer = storage_->writer.lock()->raw();
  for (auto& reader : storage_->readers)
    sqlite3_trace_v2(reader->lock()->raw(), SQLITE_TRACE_STMT, link_meanwhile, writer);
  EXPECT_EQ(must(reconcile_triple_subjects(*storage_)), 1u);
  for (auto& reader : storage_->readers) sqlite3_trace_v2(reader->lock()->raw(), 0, nullptr, nullptr);
  EXPECT_EQ(subject_of(triple), other);
  EXPECT_NE(subject_of(triple), ada);
}

TEST_F(TripleSubjectsTest, FailuresCarryTheirTexts) {
  auto bare = test::unmigrated_storage();
  const auto unmigrated = reconcile_triple_subjects(*bare);
  ASSERT_FALSE(unmigrated);
  EXPECT_EQ(unmigrated.error().chain(), "no such table: identities");

  add_person({.name = "Ada", .email = std::nullopt});
  add_triple("Ada");
  exec(
      "CREATE TEMP TRIGGER refuse_link BEFORE UPDATE ON relationship_triples "
      "BEGIN SELECT RAISE(ABORT, 'link refused'); END;");
  const auto refused = reconcile_triple_subjects(*storage_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(), "set_triple_subject_identity: link refused");
  exec("DROP TRIGGER refuse_link");

  storage_->writer.poison();
  const auto poisoned = reconcile_triple_subjects(*storage_);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vantlecor::storage
