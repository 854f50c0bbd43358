#include "inbound/screen_facts.h"

#include <gtest/gtest.h>

#include "config/cloud_ai.h"
#include "inference/screen_facts.h"
#include "storage/content_test_support.h"
#include "support/log_capture.h"
#include "support/loopback_server.h"

namespace vantlecor::inbound {
namespace {

class ScreenFactBranch : public storage::test::VaultTest {
 public:
  std::optional<CloudSettingsCopy> settings;
  std::optional<std::string> token = "stored-tok";

 protected:
  test::LoopbackServer cloud;
  test::LogCapture logs;
  bool storage_there = true;
  int tokens_read = 0;

  void SetUp() override {
    VaultTest::SetUp();
    config::CLOUD_AI_ENABLED = true;
    settings = CloudSettingsCopy{.enabled = true, .api_base_url = cloud.url("")};
    put({.id = "item-cap", .source_type = "ScreenCapture", .source_id = "cap-9"});
  }
  void TearDown() override { config::CLOUD_AI_ENABLED = false; }

  void answer(std::string json_text) {
    const std::string body = base::compact(base::Json{{"json", json_text}});
    cloud.handle("POST", "/api/inference/screen-extract", [body](const httplib::Request&, httplib::Response& res) {
      res.set_content(body, "application/json");
    });
  }
  RelationshipFactSteps steps() {
    RelationshipFactSteps s;
    s.cloud_settings = [this] { return settings; };
    s.stored_jwt = [this] {
      ++tokens_read;
      return token;
    };
    s.storage = [this]() -> std::shared_ptr<storage::Storage> { return storage_there ? storage_ : nullptr; };
    s.extract = [](std::string_view base, std::string_view tok, std::string_view snippet, std::string_view app) {
      inference::CloudCallOptions o{.timeout = inference::kScreenExtractTimeout};
      o.resolve_base_url = [](std::string_view b) { return std::string(b); };
      return inference::extract_relationship_facts(base, tok, snippet, app, o);
    };
    return s;
  }
  std::vector<std::string> lines() const { return lines_of(logs); }
  static std::vector<std::string> lines_of(const test::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& e : capture.events()) {
      if (e.target == "inbound::trace") out.push_back(e.message);
    }
    return out;
  }
};

TEST_F(ScreenFactBranch, EachGateEndsWithItsLine) {
  const std::string entered = "relationship_fact: branch entered — checking cloud screen gates";
  struct Case {
    std::function<void(ScreenFactBranch&)> arrange;
    std::string last_line;
  };
  const Case cases[] = {
      {[](ScreenFactBranch& t) { t.settings.reset(); }, "relationship_fact: skipped — vault not mounted"},
      {[](ScreenFactBranch& t) { t.settings->enabled = false; }, "relationship_fact: skipped — Cloud AI is off"},
      {[](ScreenFactBranch& t) { t.token.reset(); }, "relationship_fact: skipped — no valid JWT (signed out?)"},
  };
  for (const auto& c : cases) {
    test::LogCapture local;
    settings = CloudSettingsCopy{.enabled = true, .api_base_url = cloud.url("")};
    token = "stored-tok";
    tokens_read = 0;
    c.arrange(*this);
    relationship_fact_branch("Ada works at Acme", "Slack", "cap-9", steps());
    EXPECT_EQ(lines_of(local), (std::vector<std::string>{entered, c.last_line}));
  }
  // Cloud AI off reads no token; nothing was sent in any case.
  EXPECT_EQ(tokens_read, 1);
  EXPECT_TRUE(cloud.requests().empty());
}

TEST_F(ScreenFactBranch, StoresTheCloudsFactsAgainstTheCapture) {
  answer(R"([{"subjectDisplayName":"Ada Lovelace","predicate":"works_at","objectValue":"Acme","confidence":0.9}])");
  relationship_fact_branch("Ada Lovelace works at Acme", "Slack", "cap-9", steps());
  EXPECT_EQ(lines(), (std::vector<std::string>{"relationship_fact: branch entered — checking cloud screen gates",
                                               "relationship_fact: gates ok — extracting via cloud",
                                               "relationship_fact: extracted triples, resolving + storing",
                                               "relationship_fact: resolved objects on stored facts",
                                               "relationship_fact: store complete"}));
  EXPECT_EQ(logs.find("relationship_fact: extracted triples, resolving + storing")->fields.at("count"), "1");
  EXPECT_EQ(logs.find("relationship_fact: store complete")->fields.at("stored"), "1");
  EXPECT_EQ(cloud.requests().at(0).header("Authorization"), "Bearer stored-tok");
  EXPECT_EQ(texts("SELECT source_channel || '|' || source_content_item_id FROM relationship_triples"),
            std::vector<std::string>{"ScreenCapture|item-cap"});
}

TEST_F(ScreenFactBranch, NoFactsOrNoStorageEndTheBranchQuietly) {
  answer("[]");
  relationship_fact_branch("nothing here", "Slack", "cap-9", steps());
  EXPECT_EQ(lines().back(), "relationship_fact: cloud returned no triples for this snippet");

  answer(R"([{"subjectDisplayName":"Ada Lovelace","predicate":"works_at","objectValue":"Acme","confidence":0.9}])");
  storage_there = false;
  relationship_fact_branch("Ada Lovelace works at Acme", "Slack", "cap-9", steps());
  EXPECT_EQ(lines().back(), "relationship_fact: skipped — storage unavailable");
  EXPECT_EQ(number("SELECT COUNT(*) FROM relationship_triples"), 0);
}

}  // namespace
}  // namespace vantlecor::inbound
