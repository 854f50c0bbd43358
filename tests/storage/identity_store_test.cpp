#include "storage/identity_store.h"

#include <atomic>
#include <barrier>
#include <thread>

#include "base/text.h"
#include "identity_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

class IdentityStoreTest : public test::IdentityVaultTest {
 protected:
  base::Result<IdentityResolution> resolve(std::string kind, std::string value,
                                           std::optional<std::string> name = std::nullopt) {
    return resolve_identity_for_alias(*storage_, {std::move(kind), std::move(value), "ScreenCapture", std::move(name)});
  }
  std::int64_t identity_count() { return number("SELECT COUNT(*) FROM identities"); }
  // Identities that hold no alias at all.
  std::int64_t bare_identities() {
    return number(
        "SELECT COUNT(*) FROM identities i WHERE NOT EXISTS "
        "(SELECT 1 FROM identity_aliases a WHERE a.identity_id = i.id)");
  }
};

TEST_F(IdentityStoreTest, ResolvesAnAliasToItsHolderANameAndDomainMatchOrANewIdentity) {
  const auto ada = add_person({.name = "Ada Lovelace", .email = "ada@Analytical.org"});
  add_alias(ada, "Email", "ada@analytical.org");
  const auto grace = add_person({.name = "Grace Hopper", .email = std::nullopt});
  (void)grace;
  add_person({.name = "Alan Turing", .email = "alan@bletchley.org", .merged_into = ada});
  add_person({.name = "Pat Doe", .email = "pat@gmail.com"});
  const auto sam = add_person({.name = "Sam Roe", .email = "sam@acme.io"});
  add_person({.name = "sam  roe", .email = "sam.roe@ACME.io"});
  const auto lee = add_person({.name = "Lee Kim", .email = "lee@a@b.org"});

  constexpr std::int64_t kNew = -1;
  struct Case {
    std::string kind, value;
    std::optional<std::string> name;
    AliasResolution resolution;
    std::int64_t identity;  // kNew: a new identity
  };
  const std::vector<Case> cases = {
      {"Email", "ada@analytical.org", "Someone Else", AliasResolution::ExistingAlias, ada},
      {"EMAIL", "a.lovelace@analytical.ORG", " ADA \u00A0  lovelace\n", AliasResolution::NameDomainMatch, ada},
      {"eMail", "ada@other.org", "Ada Lovelace", AliasResolution::Created, kNew},
      {"Email", "ada@localhost", "Ada Lovelace", AliasResolution::Created, kNew},
      {"Email", "ada2@analytical.org", std::nullopt, AliasResolution::Created, kNew},
      {"Email", "grace@navy.mil", "Grace Hopper", AliasResolution::Created, kNew},
      {"Email", "sam3@acme.io", "SAM ROE", AliasResolution::NameDomainMatch, sam},
      {"Email", "lee2@a@B.org", "Lee Kim", AliasResolution::NameDomainMatch, lee},
      {"Email", "lee3@b.org", "Lee Kim", AliasResolution::Created, kNew},
      {"Email", "alan2@bletchley.org", "Alan Turing", AliasResolution::Created, kNew},
      {"Email", "pat.doe@GMAIL.com", "Pat Doe", AliasResolution::Created, kNew},
      {"Emails", "x@analytical.org", "Ada Lovelace", AliasResolution::Created, kNew},
      {"DisplayName", "Ada Lovelace", "Ada Lovelace", AliasResolution::Created, kNew},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.value);
    const auto before = people_tables();
    const auto count_before = identity_count();
    const auto got = must(resolve(c.kind, c.value, c.name));
    EXPECT_EQ(got.resolution, c.resolution);
    EXPECT_EQ(got.created, c.resolution == AliasResolution::Created);
    const std::string holder = "SELECT identity_id FROM identity_aliases WHERE alias_kind = '" + c.kind +
                               "' AND alias_value = '" + c.value + "'";
    EXPECT_EQ(number(holder), got.identity_id);
    const std::string alias_row = "FROM identity_aliases WHERE alias_value = '" + c.value + "'";
    switch (c.resolution) {
      case AliasResolution::ExistingAlias:
        EXPECT_EQ(got.identity_id, c.identity);
        EXPECT_EQ(people_tables(), before);
        break;
      case AliasResolution::NameDomainMatch:
        EXPECT_EQ(got.identity_id, c.identity);
        EXPECT_EQ(identity_count(), count_before);
        EXPECT_EQ(texts("SELECT confidence || ' ' || source_kind " + alias_row),
                  std::vector<std::string>{"0.9 ScreenCapture"});
        break;
      case AliasResolution::Created: {
        EXPECT_EQ(identity_count(), count_before + 1);
        const auto row = must(get_identity(*storage_, got.identity_id)).value();
        EXPECT_EQ(row.canonical_name, c.name);
        const bool email_kind = base::ascii_iequals(c.kind, "email");
        EXPECT_EQ(row.canonical_email, email_kind ? std::optional(c.value) : std::nullopt);
        EXPECT_EQ(row.promotion_state, "observed");
        EXPECT_EQ(texts("SELECT confidence || ' ' || source_kind " + alias_row),
                  std::vector<std::string>{"1.0 ScreenCapture"});
        break;
      }
    }
  }
  // A matched identity's own columns are left as they were.
  EXPECT_EQ(must(get_identity(*storage_, ada))->canonical_name, "Ada Lovelace");
}

TEST_F(IdentityStoreTest, ConcurrentResolutionsOfOneNewAliasCreateOneIdentity) {
  constexpr int kThreads = 8;
  for (int round = 0; round < 5; ++round) {
    const std::string value = "new" + std::to_string(round) + "@example.org";
    const auto before = identity_count();
    std::barrier start(kThreads);
    std::vector<base::Result<IdentityResolution>> results(kThreads, base::fail("not run"));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        start.arrive_and_wait();
        results[t] = resolve("Email", value, "Person " + std::to_string(round));
      });
    }
    for (auto& th : threads) th.join();
    int created = 0;
    for (const auto& r : results) {
      ASSERT_TRUE(r) << r.error().chain();
      EXPECT_EQ(r->identity_id, results[0]->identity_id);
      if (r->created) ++created;
      EXPECT_EQ(r->created, r->resolution == AliasResolution::Created);
    }
    EXPECT_EQ(created, 1);
    EXPECT_EQ(identity_count(), before + 1);
    EXPECT_EQ(bare_identities(), 0);
  }
}

TEST_F(IdentityStoreTest, AFailedAliasInsertLeavesNoIdentityBehind) {
  exec(
      "CREATE TEMP TRIGGER fail_alias_insert BEFORE INSERT ON identity_aliases "
      "BEGIN SELECT RAISE(ABORT, 'alias insert refused'); END;");
  const auto failed = resolve("Email", "solo@example.org", "Solo");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "failed to upsert identity alias: alias insert refused");
  EXPECT_EQ(identity_count(), 0);

  exec(
      "DROP TRIGGER fail_alias_insert; CREATE TEMP TRIGGER fail_identity_insert BEFORE INSERT ON identities "
      "BEGIN SELECT RAISE(ABORT, 'identity insert refused'); END;");
  const auto refused = resolve("Email", "solo@example.org", "Solo");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().chain(), "failed to insert identity: identity insert refused");

  exec("DROP TRIGGER fail_identity_insert");
  EXPECT_TRUE(must(resolve("Email", "solo@example.org", "Solo")).created);
  EXPECT_EQ(bare_identities(), 0);
}

TEST_F(IdentityStoreTest, ReadsListsAndCompletesIdentities) {
  const auto a = add_person({.name = "A", .email = std::nullopt});
  const auto b = add_person({.name = "B", .email = "b@x.org", .state = "promoted"});
  const auto merged = add_person({.name = "C", .email = std::nullopt, .merged_into = a});
  const auto d = add_person({.name = std::nullopt, .email = std::nullopt});

  const auto tomb = must(get_identity(*storage_, merged)).value();
  EXPECT_EQ(tomb.merged_into_identity_id, a);
  EXPECT_EQ(must(get_identity(*storage_, 999)), std::nullopt);

  const auto ids = [](const std::vector<IdentityRow>& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r.id);
    return out;
  };
  EXPECT_EQ(ids(must(list_identities_by_state(*storage_, "observed"))), (std::vector<std::int64_t>{a, d}));
  EXPECT_EQ(ids(must(list_identities_by_state(*storage_, "promoted"))), (std::vector<std::int64_t>{b}));
  EXPECT_EQ(ids(must(list_identities_by_state(*storage_, std::nullopt))), (std::vector<std::int64_t>{a, b, d}));

  exec("UPDATE identities SET updated_at = '2000-01-01T00:00:00Z'");
  ASSERT_TRUE(update_identity_canonicals(*storage_, b, std::nullopt, std::nullopt));
  auto row = must(get_identity(*storage_, b)).value();
  EXPECT_EQ(row.canonical_name, "B");
  EXPECT_EQ(row.canonical_email, "b@x.org");
  EXPECT_NE(row.updated_at, "2000-01-01T00:00:00Z");
  ASSERT_TRUE(update_identity_canonicals(*storage_, d, "Dee", std::nullopt));
  EXPECT_EQ(must(get_identity(*storage_, d))->canonical_name, "Dee");
  EXPECT_TRUE(update_identity_canonicals(*storage_, 999, "Nobody", std::nullopt));

  // A wrongly typed required column fails the whole listing.
  exec("UPDATE identities SET is_pinned = 'yes' WHERE id = " + std::to_string(d));
  const auto listed = list_identities_by_state(*storage_, std::nullopt);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().chain(), "failed to collect identities: invalid column type at index 12");
}

TEST_F(IdentityStoreTest, AliasUpsertKeepsTheHolderAndTheHigherConfidence) {
  const auto a = add_person({.name = "A", .email = std::nullopt});
  const auto b = add_person({.name = "B", .email = std::nullopt});
  ASSERT_TRUE(upsert_identity_alias(*storage_, a, "Phone", "+1555", 0.8, "Sync"));
  ASSERT_TRUE(upsert_identity_alias(*storage_, b, "Phone", "+1555", 1.0, "Other"));
  ASSERT_TRUE(upsert_identity_alias(*storage_, a, "Phone", "+1555", 0.5, "Other"));
  EXPECT_EQ(texts("SELECT identity_id || ' ' || confidence || ' ' || source_kind FROM identity_aliases"),
            std::vector<std::string>{std::to_string(a) + " 0.8 Sync"});
  ASSERT_TRUE(upsert_identity_alias(*storage_, a, "Phone", "+1555", 0.95, std::nullopt));
  EXPECT_EQ(texts("SELECT confidence || ' ' || source_kind FROM identity_aliases"),
            std::vector<std::string>{"0.95 Sync"});
  EXPECT_EQ(must(identity_id_by_alias(*storage_, "Phone", "+1555")), a);
  EXPECT_EQ(must(identity_id_by_alias(*storage_, "phone", "+1555")), std::nullopt);
}

TEST_F(IdentityStoreTest, FailuresCarryTheirTexts) {
  auto bare = test::unmigrated_storage();
  struct Case {
    std::string name;
    base::Status status;
    std::string message;
  };
  const auto status_of = [](auto r) -> base::Status {
    if (r) return {};
    return base::fail(std::move(r).error());
  };
  const std::vector<Case> cases = {
      {"get", status_of(get_identity(*bare, 1)), "failed to get identity"},
      {"list", status_of(list_identities_by_state(*bare, std::nullopt)), "failed to prepare list_identities_by_state"},
      {"update", update_identity_canonicals(*bare, 1, "x", std::nullopt), "failed to update identity canonicals"},
      {"upsert", upsert_identity_alias(*bare, 1, "Email", "x@y.z", 1.0, std::nullopt),
       "failed to upsert identity alias"},
      {"lookup", status_of(identity_id_by_alias(*bare, "Email", "x@y.z")), "failed to query identity by alias"},
      {"resolve", status_of(resolve_identity_for_alias(*bare, {"Email", "x@y.z", "Sync", std::nullopt})),
       "failed to query identity by alias"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.status);
    EXPECT_EQ(c.status.error().message, c.message);
    ASSERT_NE(c.status.error().cause, nullptr);
    EXPECT_NE(c.status.error().cause->message.find("no such table"), std::string::npos);
  }

  storage_->writer.poison();
  const auto poisoned = update_identity_canonicals(*storage_, 1, "x", std::nullopt);
  ASSERT_FALSE(poisoned);
  EXPECT_EQ(poisoned.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
  const auto not_created = resolve("Email", "x@y.org", "X");
  ASSERT_FALSE(not_created);
  EXPECT_EQ(not_created.error().chain(), "lock poisoned: poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vantlecor::storage
