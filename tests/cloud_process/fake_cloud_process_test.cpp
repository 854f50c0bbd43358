// The model calls against the Node fake cloud run as a process on port 5000, reached the way the
// program reaches its cloud (through the allowlist, with a session the fake signed): a streamed
// answer, a quota marked and cleared, the limits, a prompt; and the program itself answering the
// prompt cache's invalidation through its development console. One such run at a time holds
// the port (suite.cmake).
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "base/json.h"
#include "config/cloud_ai.h"
#include "inference/cloud.h"
#include "inference/prompt_registry.h"
#include "retrieval/cloud.h"
#include "support/build_paths.h"
#include "support/recording_quota_host.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"
#include "tier_limit/tier_limit.h"

namespace vantlecor {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kFakeCloudAddress = "http://localhost:5000";

// The program `name` on the PATH, for posix_spawn, which does not search it.
std::string on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const auto candidate = std::filesystem::path(dir) / name;
    if (std::filesystem::exists(candidate)) return candidate.string();
  }
  return std::string(name);
}

class FakeCloudProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    config::CLOUD_AI_ENABLED = true;
    const auto server = test::source_dir() / "tests" / "support" / "fake-cloud" / "server.mjs";
    cloud_ = std::make_unique<test::Subprocess>(
        test::SubprocessRequest{on_path("node"), {server.string(), "--port", "5000", "--wait-for-port", "240"}, {}});
    for (;;) {
      const auto line = cloud_->read_line(250s);  // port 5000 may first be in use by another run
      ASSERT_TRUE(line) << "the fake cloud did not start: " << cloud_->err();
      if (line->find("listening on") != std::string::npos) break;
    }
    control_.set_connection_timeout(5s);
    control_.set_read_timeout(10s);
    auto login = control_.Post("/api/auth/login", R"({"email":"demo@vantlecor.test","password":"demo-password"})",
                               "application/json");
    ASSERT_TRUE(login && login->status == 200);
    token_ = base::Json::parse(login->body).at("token").get<std::string>();
  }
  void TearDown() override {
    config::CLOUD_AI_ENABLED = false;
    if (cloud_) ::kill(cloud_->pid(), SIGTERM);
  }

  // Scripts the fake through one of its control routes.
  void script(const std::string& path, const base::Json& body) {
    auto answer = control_.Post(path, body.dump(), "application/json");
    ASSERT_TRUE(answer && answer->status == 200) << path;
  }
  base::Json fake_state(const std::string& path) {
    auto answer = control_.Get(path);
    EXPECT_TRUE(answer && answer->status == 200) << path;
    return answer ? base::Json::parse(answer->body) : base::Json();
  }

  std::unique_ptr<test::Subprocess> cloud_;
  httplib::Client control_{"127.0.0.1", 5000};
  std::string token_;
};

TEST_F(FakeCloudProcess, ModelCallsReachItThroughTheAllowlist) {
  base::ManualClock clock;
  tier_limit::TierLimits limits(clock);
  auto quota = std::make_shared<test::RecordingQuotaHost>();
  limits.install(quota);
  // No resolver of the test's own: the program's allowlist admits the fake's loopback address.
  inference::CloudCallOptions options{.timeout = inference::kCloudChatTimeout, .tier_limits = &limits};
  inference::CloudChatInputs inputs{.messages = {{"user", "What's on today?"}},
                                    .base_url = std::string(kFakeCloudAddress),
                                    .session_token = token_,
                                    .max_tokens = 256,
                                    .temperature = 0.2f,
                                    .feature = "SidekickChat"};

  // A streamed answer, with a pause between its pieces, and the size the cloud accepts.
  inference::cloud_max_content_chars = 0;
  script("/__fake/inference/chat", {{"chunks",
                                     {{{"content", "Two"}, {"delayMs", 30}},
                                      {{"content", " meetings."}, {"delayMs", 30}},
                                      {{"content", ""}, {"stop", true}}}},
                                    {"metric", "DesktopInference"},
                                    {"maxContentChars", 64000}});
  auto stream = inference::cloud_chat(inputs, options);
  ASSERT_TRUE(stream) << stream.error().message;
  std::string answer;
  for (;;) {
    auto next = (*stream)->next();
    ASSERT_TRUE(next) << next.error().message;
    if (!*next) break;
    answer += (*next)->content;
  }
  EXPECT_EQ(answer, "Two meetings.");
  EXPECT_EQ(inference::cloud_max_content_chars.load(), 64000u);
  const auto chats = fake_state("/__fake/inference/chats");
  ASSERT_EQ(chats.size(), 1u);
  EXPECT_EQ(chats[0].at("client"), "desktop");
  EXPECT_EQ(chats[0].at("body").at("messages"), (base::Json{{{"role", "user"}, {"content", "What's on today?"}}}));
  EXPECT_EQ(chats[0].at("body").at("feature"), "SidekickChat");
  EXPECT_EQ(chats[0].at("ended"), "complete");
  EXPECT_EQ(quota->take(), std::vector<std::string>{});

  // A 429 marks the quota it names; the next accepted answer clears it.
  script("/__fake/inference/chat", {{"status", 429}, {"metric", "DesktopInference"}});
  auto refused = inference::cloud_chat(inputs, options);
  ASSERT_FALSE(refused);
  EXPECT_EQ(inference::cloud_error_of(refused.error())->kind, inference::CloudErrorKind::RateLimited);
  EXPECT_EQ(quota->take(), std::vector<std::string>{"tier-limit-reached DesktopInference"});
  auto accepted = inference::cloud_chat(inputs, options);
  ASSERT_TRUE(accepted) << accepted.error().message;
  EXPECT_EQ(quota->take(), std::vector<std::string>{"tier-limit-cleared DesktopInference"});

  // The limits, with the trailing slash the allowlist admits.
  script("/__fake/inference/limits", {{"maxContentChars", 90000}, {"maxMessages", 30}});
  auto numbers = inference::fetch_inference_limits(std::string(kFakeCloudAddress) + "/", token_);
  ASSERT_TRUE(numbers) << numbers.error().message;
  EXPECT_EQ(*numbers, (inference::CloudInferenceLimits{90000, 30}));

  // A prompt by its key, and a key the cloud does not know falling back to the default.
  script("/__fake/prompts", {{"key", "meeting-title"}, {"promptText", "Name the meeting."}, {"maxTokens", 24}});
  inference::PromptRegistry registry;
  EXPECT_EQ(registry.get_response("meeting-title", kFakeCloudAddress, token_, "built-in"),
            (inference::PromptResponse{"Name the meeting.", std::nullopt, 24u, std::nullopt}));
  EXPECT_EQ(registry.get("meeting-brief", kFakeCloudAddress, token_, "built-in brief"), "built-in brief");
  bool asked_for_prompt = false;
  for (const auto& request : fake_state("/__fake/requests")) {
    if (request.at("path") == "/api/prompts/meeting-title") asked_for_prompt = request.at("authorized").get<bool>();
  }
  EXPECT_TRUE(asked_for_prompt) << "the prompt was asked for under the session";
}

TEST_F(FakeCloudProcess, TheFeedRetrieversReachItThroughTheAllowlist) {
  // No resolver of the test's own: the program's allowlist admits the fake's loopback address.
  retrieval::CloudFeedAccess access;
  access.stored_jwt = [this] { return std::optional<std::string>(token_); };
  script("/__fake/feed", {{"items",
                           {{{"id", "f1"},
                             {"receivedAt", "2026-01-05T10:00:00+00:00"},
                             {"subject", "Budget review"},
                             {"senderDisplayName", "Ann"},
                             {"channelName", "Slack"},
                             {"interruptionLevel", "Important"},
                             {"needsAttention", true}},
                            {{"id", "f2"},
                             {"receivedAt", "2026-01-04T10:00:00+00:00"},
                             {"subject", "Budget noise"},
                             {"interruptionLevel", "Noise"}},
                            {{"id", "f3"}, {"receivedAt", "2026-01-03T10:00:00+00:00"}, {"bodyPreview", "Lunch?"}}}}});
  const retrieval::TimeWindow window{.max_timestamp = "2026-01-05T10:00:00+00:00"};
  auto inbox =
      retrieval::retrieve_cloud_inbox(access, window, "budget review", 25, std::string(kFakeCloudAddress) + "/", true);
  ASSERT_TRUE(inbox) << inbox.error().message;
  ASSERT_EQ(inbox->size(), 1u);
  EXPECT_EQ((*inbox)[0].id, "f1");
  EXPECT_EQ((*inbox)[0].origin, "Ann via Slack");
  EXPECT_EQ((*inbox)[0].interruption_level, "Important");
  auto followups = retrieval::retrieve_cloud_followups(access, std::nullopt, 8, kFakeCloudAddress, true);
  ASSERT_TRUE(followups) << followups.error().message;
  ASSERT_EQ(followups->size(), 1u);
  EXPECT_EQ((*followups)[0].source_type, "Followup");
  EXPECT_EQ(fake_state("/__fake/feed/requests"),
            (base::Json{{{"pageSize", "25"},
                         {"search", "budget review"},
                         {"dateTo", "2026-01-05T10:00:00+00:00"},
                         {"excludeNoise", "true"}},
                        {{"actionFilter", "needsAttention"}, {"pageSize", "8"}, {"excludeNoise", "true"}}}));

  // An expired session is refused like any other status: an empty list.
  access.stored_jwt = [] { return std::optional<std::string>("not-a-session"); };
  auto refused = retrieval::retrieve_cloud_inbox(access, std::nullopt, "budget", 25, kFakeCloudAddress, true);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->empty());
  script("/__fake/feed", {{"status", 503}});
  access.stored_jwt = [this] { return std::optional<std::string>(token_); };
  EXPECT_TRUE(retrieval::retrieve_cloud_inbox(access, std::nullopt, "budget", 25, kFakeCloudAddress, true)->empty());
}

TEST_F(FakeCloudProcess, TheProgramInvalidatesAPromptWhenItsConsoleAsks) {
  test::TempDir root;
  const auto folder = [&](const char* name) {
    std::filesystem::create_directories(root.path() / name);
    return std::optional<std::string>((root.path() / name).string());
  };
  test::Subprocess program(test::SubprocessRequest{test::desktop_exe(),
                                                   {},
                                                   {{"HOME", root.path().string()},
                                                    {"XDG_RUNTIME_DIR", folder("run")},
                                                    {"XDG_DATA_HOME", folder("data")},
                                                    {"XDG_CONFIG_HOME", folder("config")},
                                                    {"VANTLECOR_DEV_COMMANDS", "1"},
                                                    {"VANTLECOR_CREDENTIAL_STORE", "file"},
                                                    {"VANTLECOR_LOG", "info"},
                                                    {"NO_COLOR", "1"},
                                                    {"VANTLECOR_API_BASE_URL", std::string(kFakeCloudAddress)}}});
  std::filesystem::permissions(root.path() / "run", std::filesystem::perms::owner_all);
  program.write(R"({"id":"prompt","cmd":"prompt_cache_invalidate","args":{"key":"meeting-title"}})"
                "\n");
  // The answer and the log line, in whichever order the program's output has them.
  std::optional<std::string> answer;
  std::optional<std::string> logged;
  std::string seen;
  while (!answer || !logged) {
    const auto line = program.read_line(30s);
    if (!line) break;
    seen += *line + "\n";
    if (line->starts_with(R"({"id":"prompt")")) answer = *line;
    if (line->find("prompt cache invalidated by server signal") != std::string::npos) logged = *line;
  }
  ASSERT_TRUE(answer) << seen << program.err();
  EXPECT_EQ(base::Json::parse(*answer), (base::Json{{"id", "prompt"}, {"ok", nullptr}}));
  ASSERT_TRUE(logged) << seen << program.err();
  EXPECT_NE(logged->find(R"(prompt_key="meeting-title")"), std::string::npos) << *logged;
  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.finish().status, 0) << program.err();
}

}  // namespace
}  // namespace vantlecor
