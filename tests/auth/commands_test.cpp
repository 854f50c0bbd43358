#include "auth_fixture.h"
#include "commands/dispatch.h"
#include "commands/families.h"

namespace vantlecor::auth {
namespace {

using namespace std::chrono_literals;
using commands::build_command_table;
using commands::CommandTable;
using commands::Dispatcher;
using commands::Json;

class AuthCommandsTest : public AuthTest {
 public:
  void SetUp() override {
    AuthTest::SetUp();
    auto state = std::make_shared<base::StateStore>();
    state->manage(std::shared_ptr<Auth>(auth.get(), [](Auth*) {}));
    state->manage(std::shared_ptr<ipc_rate_limiter::IpcRateLimiter>(&limiter, [](auto*) {}));
    auto table = build_command_table();
    ASSERT_TRUE(table) << table.error().message;
    dispatcher = std::make_unique<Dispatcher>(std::make_shared<const CommandTable>(std::move(*table)), state);
  }
  std::unique_ptr<Dispatcher> dispatcher;
};

TEST_F(AuthCommandsTest, AnswersAsTheUiExpects) {
  EXPECT_EQ(dispatcher->call("cloud_auth_status", Json::object()).value(),
            Json::parse(R"({"signed_in":false,"email":null})"));
  EXPECT_EQ(dispatcher->call("cloud_get_jwt", Json::object()).value(), Json(nullptr));

  const auto token = vantlecor::test::test_jwt("user-8", now() + 3600);
  ASSERT_TRUE(
      dispatcher->call("cloud_set_credentials", Json{{"token", token}, {"email", "a@b.c"}, {"refreshToken", nullptr}}));
  EXPECT_EQ(dispatcher->call("cloud_get_jwt", Json::object()).value(), Json(token));
  EXPECT_EQ(dispatcher->call("cloud_auth_status_cached", Json::object()).value(),
            Json::parse(R"({"signed_in":true,"email":"a@b.c"})"));
  EXPECT_EQ(dispatcher->call("cloud_refresh_jwt", Json{{"apiBaseUrl", cloud.url("")}}).value(),
            Json({{"token", token}}));

  clock.advance(1s);
  auto limited = dispatcher->call("cloud_refresh_jwt", Json{{"apiBaseUrl", cloud.url("")}});
  ASSERT_FALSE(limited);
  // The failure is an object for the UI (the channel hands over an object payload as is).
  ASSERT_TRUE(limited.error().payload);
  EXPECT_EQ(*limited.error().payload,
            Json::parse(R"({"kind":"network","message":"Refresh rate limited. Please wait 5s."})"));
  EXPECT_EQ(limited.error().message, "Refresh rate limited. Please wait 5s.");

  auto started = dispatcher->call("cloud_start_oauth_server", Json::object());
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ((*started)["scheme"], "vantlecor");

  EXPECT_EQ(dispatcher->call("cloud_sign_out", Json::object()).value(), Json(nullptr));
  EXPECT_EQ(store->size(), 0u);
}

}  // namespace
}  // namespace vantlecor::auth
