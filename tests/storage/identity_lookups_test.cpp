#include "storage/identity_lookups.h"

#include <algorithm>

#include "identity_test_support.h"

namespace vantlecor::storage {
namespace {

using test::must;

class IdentityLookupsTest : public test::IdentityVaultTest {};

TEST_F(IdentityLookupsTest, OwnerNamesComeFirstThenUsableAliases) {
  EXPECT_EQ(must(self_identity_names(*storage_)), std::vector<std::string>{});

  const auto ada = add_person({.name = "Ada Lovelace", .email = std::nullopt, .is_self = true});
  const auto you = add_person({.name = "yOu", .email = std::nullopt, .is_self = true});
  const auto bob = add_person({.name = "Bob", .email = std::nullopt});
  add_person({.name = "", .email = std::nullopt, .is_self = true});
  for (const char* alias : {"ada@x.org", "+1 555 0100", "tel:+1555", "Ada Lovelace", "١٢٣٤", "李雷", "12ab"})
    add_alias(ada, "Any", alias);
  add_alias(you, "Email", "me@home.org");
  add_alias(you, "Id", "4242");
  add_alias(bob, "Email", "bob@x.org");

  auto names = must(self_identity_names(*storage_));
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.front(), "Ada Lovelace");
  // The aliases come in no set order.
  std::vector<std::string> aliases(names.begin() + 1, names.end());
  std::ranges::sort(aliases);
  EXPECT_EQ(aliases, (std::vector<std::string>{"12ab", "Ada Lovelace", "ada@x.org", "me@home.org", "李雷"}));

  // A failing read is an error, not a shorter list.
  std::vector<sqlite3*> readers;
  for (auto& reader : storage_->readers) readers.push_back(reader->lock()->raw());
  test::InterruptAfter interrupt(readers, 0);
  const auto failed = self_identity_names(*storage_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "interrupted");
}

TEST_F(IdentityLookupsTest, ASyncedContactGivesItsLinkedIdentity) {
  const auto ada = add_person({.name = "Ada", .email = std::nullopt});
  exec("INSERT INTO channel_contacts (server_contact_id, identity_id, updated_at) VALUES ('c-1', " +
       std::to_string(ada) + ", 'now'), ('c-2', NULL, 'now')");
  EXPECT_EQ(must(find_identity_by_server_contact_id(*storage_, "c-1")), ada);
  EXPECT_EQ(must(find_identity_by_server_contact_id(*storage_, "c-2")), std::nullopt);
  EXPECT_EQ(must(find_identity_by_server_contact_id(*storage_, "c-3")), std::nullopt);

  auto bare = test::unmigrated_storage();
  const auto failed = find_identity_by_server_contact_id(*bare, "c-1");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain(), "find_identity_by_server_contact_id failed: no such table: channel_contacts");
  const auto by_name = find_identity_id_by_canonical_name(*bare, "Ada");
  ASSERT_FALSE(by_name);
  EXPECT_EQ(by_name.error().chain(), "find_identity_id_by_canonical_name: no such table: identities");
}

}  // namespace
}  // namespace vantlecor::storage
