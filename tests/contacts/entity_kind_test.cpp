#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "contacts/entity_kind.h"

namespace vantlecor::contacts {
namespace {

TEST(AutomatedSender, LocalPartsDomainsAndMailerLabels) {
  struct Case {
    std::string address;
    bool automated;
  };
  const Case cases[] = {
      {"no-reply@shop.com", true},
      {"NoReply@Shop.com", true},
      {"security-alerts@bank.com", true},
      {"chiara@firm.com", true},  // "hi" anywhere in the local part
      {"jo@firm.com", false},
      {"jo@bounce.mcsv.net", true},
      {"jo@mcsv.net", false},  // the bare service domain
      {"jo@amazonses.com", true},
      {"jo@eu.amazonses.com", true},
      {"jo@news.firm.com", true},
      {"jo@em.firm.com", true},
      {"jo@newsroom.firm.com", false},
      {"jo@customeremail.firm.com", true},
      {"jo@messaging-firm.com", true},
      {"no-reply", false},  // no "@"
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_automated_sender(c.address), c.automated) << c.address;
}

TEST(AutomatedSender, PrimaryDomainDropsOneMailerLabel) {
  EXPECT_EQ(primary_domain("a@Mail.Firm.com"), "firm.com");
  EXPECT_EQ(primary_domain("a@mail.news.firm.com"), "news.firm.com");
  EXPECT_EQ(primary_domain("a@mail."), "");
  EXPECT_EQ(primary_domain("a@firm.com"), "firm.com");
  EXPECT_EQ(primary_domain("nobody"), std::nullopt);
}

TEST(AutomatedSender, EntityKindFromOverrideAddressesAndAliases) {
  using A = std::vector<AliasRef>;
  struct Case {
    std::optional<std::string_view> name, email;
    A aliases;
    std::optional<std::string_view> override_kind;
    EntityKind kind;
  };
  const Case cases[] = {
      {"Ann", std::nullopt, {}, "org", EntityKind::Org},
      {"Ann", "ann@firm.com", {}, "Person", EntityKind::Person},  // unknown override ignored
      {"Ann", "no-reply@firm.com", {}, "Person", EntityKind::Org},
      {"Ann", "ann@firm.com", A{{"Email", "alerts@bank.com"}}, std::nullopt, EntityKind::Org},
      {"Ann", std::nullopt, A{{"Phone", "+1 555"}}, std::nullopt, EntityKind::Person},
      {"Ann", std::nullopt, A{{"DisplayName", "Ann L"}}, std::nullopt, EntityKind::Ghost},
      {"   ", std::nullopt, A{{"display_name", "Ann L"}}, std::nullopt, EntityKind::Person},
      {"Ann", std::nullopt, A{{"Email", "ann-at-firm"}}, std::nullopt, EntityKind::Person},
      {"Ann", std::nullopt, A{{"display_name", "ann@firm.com"}}, std::nullopt, EntityKind::Person},
      {"Ann", std::nullopt, {}, std::nullopt, EntityKind::Ghost},
  };
  for (const Case& c : cases)
    EXPECT_EQ(effective_entity_kind(c.name, c.email, c.aliases, c.override_kind), c.kind)
        << c.name.value_or("-") << " " << c.email.value_or("-");
  EXPECT_EQ(entity_kind_text(EntityKind::Ghost), "ghost");
}

}  // namespace
}  // namespace vantlecor::contacts
