#include "lib/deep_link.h"
#include "auth_fixture.h"
#include "lib/boot_sign_in.h"

namespace vantlecor::lib {
namespace {

using auth::AuthTest;
using namespace std::chrono_literals;

TEST(DeepLink, PathsAndQueries) {
  const std::pair<std::string, std::optional<std::string>> paths[] = {
      {"vantlecor://callback/?token=a", "callback"},    {"vantlecor://Callback?x", "Callback"},
      {"vantlecor://callback/extra", "callback/extra"}, {"vantlecor://callback#frag?x", "callback#frag"},
      {"VANTLECOR://callback", std::nullopt},           {"vantlecor://", std::nullopt},
      {"vantlecor:////?token=a", std::nullopt},
  };
  for (const auto& [link, path] : paths) EXPECT_EQ(deep_link_parse(link), path) << link;

  const auto q =
      parse_auth_callback_query("vantlecor://callback?token=a&token=b&token=&refreshToken=%2B+%zz&state=%FF");
  EXPECT_EQ(q.token, "b");  // last usable value; the empty one is ignored
  EXPECT_EQ(q.refresh_token, "++%zz");
  EXPECT_EQ(q.state, std::nullopt);
  EXPECT_EQ(parse_auth_callback_query("vantlecor://callback").token, std::nullopt);

  EXPECT_EQ(mask_link_secrets(R"(["vantlecor://callback?token=abc.def&refreshToken=xyz&state=s"])"),
            R"(["vantlecor://callback?token=***&refreshToken=***&state=s"])");
}

class DeepLinkTest : public AuthTest {
 public:
  std::string link(const std::string& state, const std::string& token, const std::string& refresh = "r1") {
    return "vantlecor://callback/?token=" + token + "&refreshToken=" + refresh + "&state=" + state;
  }
};

TEST_F(DeepLinkTest, CallbackLinkSignsInOnce) {
  put(auth::kEmailEntry, "a@b.c");
  const auto token = vantlecor::test::test_jwt("user-4", now() + 3600);
  auto info = auth->browser().start_oauth_server("main");
  ASSERT_TRUE(info);
  const std::string state = info->csrf_state;
  handle_deep_link_event(*auth, nlohmann::json::array({link(state, token)}));
  EXPECT_EQ(peek("cloud_jwt:a@b.c"), token);
  EXPECT_EQ(peek("cloud_refresh:a@b.c"), "r1");
  EXPECT_EQ(shell->emitted(), std::vector<std::string>{R"(auth:signed-in {"signed_in":true})"});
  ASSERT_TRUE(vault->wait_for_activations(1));
  pool.shutdown();
  EXPECT_EQ(vault->mounted(), user_id("user-4"));
  EXPECT_TRUE(logs.find("OAuth token stored from deep link"));
  auto received = logs.find("deep link received");
  ASSERT_TRUE(received);
  EXPECT_EQ(received->fields["payload"].find(token), std::string::npos);

  // The same link again: the state was used up.
  route_deep_link(*auth, link(state, token), DeepLinkSource::SecondLaunch);
  EXPECT_TRUE(logs.find("single-instance deep-link OAuth callback CSRF state mismatch — rejecting"));
  EXPECT_EQ(shell->emitted().size(), 1u);
}

TEST_F(DeepLinkTest, CallbacksThatAreNotOursChangeNothing) {
  const auto token = vantlecor::test::test_jwt("user-4", now() + 3600);
  route_deep_link(*auth, link("s", token), DeepLinkSource::PluginEvent);  // nothing started yet
  auto mismatch = logs.find("deep-link OAuth callback CSRF state mismatch — rejecting");
  ASSERT_TRUE(mismatch);
  EXPECT_EQ(mismatch->fields["received_state"], "s");

  const auto state = auth->browser().start_oauth_server("main")->csrf_state;
  route_deep_link(*auth, "vantlecor://callback?token=" + token, DeepLinkSource::PluginEvent);  // no state
  route_deep_link(*auth, link(state + "0", token), DeepLinkSource::PluginEvent);
  route_deep_link(*auth, "vantlecor://callback?state=" + state, DeepLinkSource::PluginEvent);  // no token
  EXPECT_EQ(store->size(), 0u);
  EXPECT_EQ(logs.count("deep-link OAuth callback CSRF state mismatch — rejecting"), 3);

  // Without a main window the tokens are stored and the vault mounted, but nothing is announced.
  shell->main_exists = false;
  route_deep_link(*auth, link(state, token), DeepLinkSource::PluginEvent);
  EXPECT_EQ(peek("cloud_jwt:"), token);
  EXPECT_TRUE(shell->emitted().empty());
  ASSERT_TRUE(vault->wait_for_activations(1));
}

TEST_F(DeepLinkTest, ConnectionResultsReachTheMainWindow) {
  struct Case {
    std::string link;
    std::string emitted;  // empty: nothing
  };
  const Case cases[] = {
      {"vantlecor://calendar-connected?provider=google&provider=other&status=success",
       R"(calendar:connected {"message":null,"provider":"google","status":"success"})"},
      {"vantlecor://calendar-connected", R"(calendar:connected {"message":null,"provider":null,"status":null})"},
      {"vantlecor://channel-connected/?channel=slack&status=Success&message=Denied%20by%20admin",
       R"(channel:connected {"channel":"slack","message":"Denied by admin","status":"Success"})"},
      {"vantlecor://Calendar-connected?status=success", ""},
      {"vantlecor://calendar-connected/extra?status=success", ""},
  };
  for (const Case& c : cases) {
    const auto before = shell->emitted().size();
    route_deep_link(*auth, c.link, DeepLinkSource::PluginEvent);
    const auto events = shell->emitted();
    if (c.emitted.empty()) {
      EXPECT_EQ(events.size(), before) << c.link;
    } else {
      ASSERT_EQ(events.size(), before + 1) << c.link;
      EXPECT_EQ(events.back(), c.emitted);
    }
  }
  EXPECT_EQ(logs.count("calendar-connected deep link"), 2);
  // Without a main window the result is only logged.
  shell->main_exists = false;
  route_deep_link(*auth, "vantlecor://channel-connected?channel=x", DeepLinkSource::SecondLaunch);
  EXPECT_EQ(shell->emitted().size(), 3u);
  EXPECT_EQ(logs.count("channel-connected deep link"), 2);
}

TEST_F(DeepLinkTest, NonArrayPayloadStopsAfterTheFirstLogLine) {
  handle_deep_link_event(*auth, nlohmann::json{{"link", "vantlecor://callback"}});
  handle_deep_link_event(*auth, nlohmann::json::array({"vantlecor://callback", 1}));
  handle_deep_link_event(*auth, nlohmann::json::array());
  EXPECT_EQ(logs.count("deep link received"), 3);
  EXPECT_EQ(logs.events().size(), 3u);
}

// On a fresh install (no e-mail stored) a browser sign-in is remembered under the account's
// e-mail, from the link or else from the token, so status and the next start agree with it.
TEST_F(DeepLinkTest, FreshInstallRemembersTheAccountOfTheLink) {
  struct Case {
    const char* name;
    std::string email_param;  // appended to the link when not empty
    std::string token_email;  // the token's "email" claim when not empty
    std::string expected;
  };
  const Case cases[] = {
      {"e-mail in the link", "new%40x.org", "", "new@x.org"},
      {"e-mail in the token", "", "claim@x.org", "claim@x.org"},
      {"link before token", "link%40x.org", "claim@x.org", "link@x.org"},
  };
  std::size_t activations = 0;
  for (const Case& c : cases) {
    // A fresh install again: no e-mail stored.
    ASSERT_TRUE(store->remove(vault::kCredentialService, auth::kEmailEntry).has_value());
    nlohmann::json claims = {{"sub", "user-9"}, {"exp", now() + 3600}};
    if (!c.token_email.empty()) claims["email"] = c.token_email;
    const std::string token = vantlecor::test::make_test_jwt(claims);
    auto info = auth->browser().start_oauth_server("main");
    ASSERT_TRUE(info) << c.name;
    std::string url = link(info->csrf_state, token);
    if (!c.email_param.empty()) url += "&email=" + c.email_param;
    route_deep_link(*auth, url, DeepLinkSource::SecondLaunch);
    EXPECT_EQ(peek(auth::kEmailEntry), c.expected) << c.name;
    EXPECT_EQ(peek("cloud_jwt:" + c.expected), token) << c.name;
    EXPECT_EQ(peek("cloud_refresh:" + c.expected), "r1") << c.name;
    EXPECT_EQ(auth->status().auth_status().to_json().dump(), R"({"signed_in":true,"email":")" + c.expected + "\"}")
        << c.name;
    ASSERT_TRUE(vault->wait_for_activations(++activations)) << c.name;
  }
  pool.shutdown();  // the last activation has finished before the fixture goes
}

class BootSignInTest : public AuthTest {
 public:
  int mcp_starts = 0;
  void boot() {
    boot_sign_in(*auth, *vault, [this] { ++mcp_starts; });
  }
};

TEST_F(BootSignInTest, StoredUnexpiredSessionMountsItsVault) {
  sign_in_as("a@b.c", now() + 1, std::nullopt, "user-5");
  boot();
  EXPECT_EQ(vault->mounted(), user_id("user-5"));
  EXPECT_EQ(mcp_starts, 1);
}

TEST_F(BootSignInTest, AnythingElseRunsSignedOut) {
  struct Case {
    const char* name;
    std::function<void(BootSignInTest&)> arrange;
    std::string message;
    std::string error;  // the log line's error field, when it has one
  };
  const Case cases[] = {
      {"nothing stored", [](BootSignInTest&) {}, "no valid JWT at boot — running signed-out", ""},
      {"expires this second", [](BootSignInTest& t) { t.sign_in_as("a@b.c", t.now(), "rt"); },
       "no valid JWT at boot — running signed-out", ""},
      {"no subject",
       [](BootSignInTest& t) {
         t.put(auth::kEmailEntry, "a@b.c");
         t.put("cloud_jwt:a@b.c", vantlecor::test::make_test_jwt({{"exp", t.now() + 60}}));
       },
       "stored JWT has no parseable sub claim — running signed-out", ""},
      {"mount fails",
       [](BootSignInTest& t) {
         t.sign_in_as("a@b.c", t.now() + 60);
         t.vault->fail_with("disk gone");
       },
       "failed to activate vault at boot", "disk gone"},
      // The store's own failure reaches the log line.
      {"keyring locked",
       [](BootSignInTest& t) {
         t.sign_in_as("a@b.c", t.now() + 60);
         t.store->fail(vantlecor::test::MemoryCredentialStore::Op::Get, "the collection is locked");
       },
       "no valid JWT at boot — running signed-out", "credential store: the collection is locked"},
  };
  for (const auto& c : cases) {
    store = std::make_shared<vantlecor::test::MemoryCredentialStore>();
    SetUp();
    logs.clear();
    c.arrange(*this);
    boot();
    EXPECT_EQ(logs.messages("vantlecor_desktop_lib"), std::vector<std::string>{c.message}) << c.name;
    EXPECT_EQ(vault->mounted(), "") << c.name;
    EXPECT_EQ(mcp_starts, 0) << c.name;
    if (!c.error.empty()) {
      auto line = logs.find(c.message);
      ASSERT_TRUE(line) << c.name;
      EXPECT_EQ(line->fields["error"], c.error) << c.name;
    }
  }
  EXPECT_EQ(cloud.requests().size(), 0u);  // nothing is refreshed at boot
}

}  // namespace
}  // namespace vantlecor::lib
