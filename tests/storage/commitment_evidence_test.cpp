#include "storage/commitment_evidence.h"

#include <fmt/format.h>

#include "content_test_support.h"

namespace vantlecor::storage {
namespace {

constexpr const char* kCommitmentCreated = "2026-05-01T00:00:00+00:00";

std::string may(int d, int minute = 0) { return fmt::format("2026-05-{:02}T10:{:02}:00+00:00", d, minute); }

TEST(CommitmentEvidenceToken, PicksTheLongestDigitBearingPieceOfFiveBytes) {
  struct Case {
    std::string description;
    std::optional<std::string> token;
  };
  const std::vector<Case> cases = {
      {"Pay invoice 48213 by Friday", "48213"},
      {"Order AB12CD34 total 1234.56", "AB12CD34"},  // both parts of the amount are too short
      {"Invoices 11111 and 22222", "22222"},         // equal lengths: the last wins
      {"Ref 1234", std::nullopt},
      {"Ref 12345", "12345"},
      {"Pay é123 now", "é123"},         // five bytes in four characters
      {"ééé12 or abcd12", "ééé12"},     // measured in bytes
      {"Pay ABCDEFG", std::nullopt},    // no digit
      {"Pay ٣٣٣٣٣ now", std::nullopt},  // digits, but not ASCII ones
      {"PO#2024-000981/final", "000981"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(commitment_evidence_token(c.description), c.token);
  }
}

class EvidenceSearchTest : public test::VaultTest {
 protected:
  std::optional<std::string> search(std::string_view token, std::string_view after = kCommitmentCreated) {
    auto conn = storage_->writer.lock();
    return commitment_evidence_search(*conn, token, after);
  }
  void add_document(std::string id, std::string timestamp, std::string text) {
    put({.id = std::move(id), .source_type = "Document", .timestamp = std::move(timestamp), .text = std::move(text)});
  }
};

TEST_F(EvidenceSearchTest, AConfirmationAfterTheCutOffGivesItsDate) {
  add_document("receipt", may(2), "THANK YOU FOR YOUR PAYMENT of invoice 48213.");
  add_document("reminder", may(3), "Reminder: invoice 48213 is due soon.");
  struct Case {
    std::string token, after;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"48213", kCommitmentCreated, "2026-05-02"},
      {"48213", "2026-05-02T10:00:00+00:00", std::nullopt},  // stamped exactly at the cut-off
      {"48213", "2026-05-02T09:59:59+00:00", "2026-05-02"},
      {"48213", "2026-05-09T00:00:00+00:00", std::nullopt},
      {"99999", kCommitmentCreated, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token + " after " + c.after);
    EXPECT_EQ(search(c.token, c.after), c.expected);
  }
}

TEST_F(EvidenceSearchTest, EachIndexIsReadForItsTwentyFiveNewestRows) {
  add_document("receipt", may(2), "Payment received for invoice 77777, thank you.");
  for (int newer : {24, 25}) {
    SCOPED_TRACE(newer);
    exec("DELETE FROM content_items WHERE id LIKE 'notice-%'");
    for (int i = 0; i < newer; ++i)
      add_document(fmt::format("notice-{}", i), may(10, i), "Invoice 77777 is still open.");
    EXPECT_EQ(search("77777"), newer == 24 ? std::optional<std::string>("2026-05-02") : std::nullopt);
  }
}

// Screen captures are in the word index only, and a token inside a longer word is found by
// the trigram index only: the newest confirmation wins whichever index found it.
TEST_F(EvidenceSearchTest, TheNewestConfirmationWinsWhicheverIndexFoundIt) {
  struct Case {
    int trigram_day, word_day;
    std::string expected;
  };
  for (const Case& c : {Case{10, 5, "2026-05-10"}, Case{5, 10, "2026-05-10"}}) {
    SCOPED_TRACE(c.trigram_day);
    exec("DELETE FROM content_items");
    add_document("trigram-only", may(c.trigram_day), "Your receipt for order INV55555X");
    put({.id = "word-only",
         .source_type = "ScreenCapture",
         .timestamp = may(c.word_day),
         .text = "Order confirmation 55555"});
    EXPECT_EQ(search("55555"), c.expected);
  }
}

TEST_F(EvidenceSearchTest, AMissingIndexGivesNothing) {
  add_document("receipt", may(2), "Payment received for invoice 48213.");
  exec("DROP TABLE content_items_fts_trigram");
  EXPECT_EQ(search("48213"), std::nullopt);

  auto broken = test::unmigrated_storage();
  auto conn = broken->writer.lock();
  EXPECT_EQ(commitment_evidence_search(*conn, "48213", kCommitmentCreated), std::nullopt);
}

}  // namespace
}  // namespace vantlecor::storage
