#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "storage/sender_address.h"

namespace vantlecor::storage {
namespace {

TEST(SenderAddress, ExtractsTheAddressOfEverySenderForm) {
  struct Case {
    std::string sender;
    std::optional<std::string> address;
  };
  const Case cases[] = {
      {"Ann Lee <Ann.Lee@Example.COM>", "ann.lee@example.com"},
      {"  <  bob@x.org >  ", "bob@x.org"},
      {"Bob@X.org", "bob@x.org"},
      {"\u00a0carol@x.org\u3000", "carol@x.org"},
      {"ÀNDRÉ <ÀNDRÉ@X.ORG>", "àndré@x.org"},
      // A bracketed group name without an address falls back to the whole text.
      {"Team <all-staff> via team@X.org", "team <all-staff> via team@x.org"},
      {"Team <all-staff>", std::nullopt},
      // A ">" before the first "<" disables the bracket rule.
      {"> Dan <dan@x.org>", "> dan <dan@x.org>"},
      {"Just A Name", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(extract_sender_email(c.sender), c.address) << c.sender;
}

TEST(SenderAddress, RecognisesBulkMailByItsFooterPhrases) {
  struct Case {
    std::string body;
    bool bulk;
  };
  const Case cases[] = {
      {"", false},
      {"Lunch tomorrow?", false},
      {"Click here to UNSUBSCRIBE.", true},
      {"View this email in your browser", true},
      {"view in browser", true},
      {"View it in your browser", true},
      {"You received this email because you signed up", true},
      {"You are receiving this email because", true},
      {"You're receiving this email because", true},
      {"You\u2019re receiving this email because", false},  // only the straight apostrophe
      {"Manage Your Preferences", true},
      {"manage preferences", true},
      {"Update your preferences", true},
      {"Email preferences", true},
      {"Notification preferences", true},
      {"If you no longer wish to receive these", true},
      {"Please do not reply to this email.", true},
      {"This is an automated message", true},
      {"un-subscribe", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_bulk_mail(c.body), c.bulk) << c.body;
}

}  // namespace
}  // namespace vantlecor::storage
