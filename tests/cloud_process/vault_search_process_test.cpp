// The real program, signed in against the fake cloud on a vault seeded before it starts,
// answering the vault search and history commands through its development console: the
// answers' keys, the found items, and their texts by id.
#include <gtest/gtest.h>
#include <signal.h>

#include <set>
#include <thread>

#include "cloud_process/fake_cloud_process.h"
#include "support/build_paths.h"
#include "support/desktop_program.h"
#include "support/subprocess.h"
#include "support/temp_dir.h"

namespace vantlecor {
namespace {

using namespace std::chrono_literals;

std::set<std::string> keys_of(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

TEST_F(FakeCloudProcess, TheProgramAnswersVaultSearchAndHistoryCommands) {
  test::TempDir root;
  auto env = test::desktop_program_env(root.path());
  env["VANTLECOR_API_BASE_URL"] = std::string(kFakeCloudAddress);
  env["VANTLECOR_HEADLESS"] = "1";
  env["DISPLAY"] = std::nullopt;
  test::Subprocess seeder(test::SubprocessRequest{test::privacy_seed_exe(),
                                                  {"demo@vantlecor.test", token_, "refresh-token"}, env});
  const auto seeded = seeder.finish();
  ASSERT_EQ(seeded.status, 0) << seeded.err;

  test::DesktopProgram program(root.path(), env);
  const auto ask = [&](const std::string& cmd, nlohmann::json args) {
    return program.console({{"cmd", cmd}, {"args", std::move(args)}});
  };
  // The stored session mounts the vault during start-up.
  nlohmann::json feed;
  for (int i = 0; i < 60; ++i) {
    feed = ask("local_feed", {{"pageSize", 2}});
    if (feed.contains("ok")) break;
    std::this_thread::sleep_for(500ms);  // another process: real time
  }
  ASSERT_TRUE(feed.contains("ok")) << feed.dump() << program.output();
  const nlohmann::json& page = feed["ok"];
  EXPECT_EQ(keys_of(page), (std::set<std::string>{"items", "page", "pageSize", "total"}));
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["page"], 1);
  ASSERT_EQ(page["items"].size(), 2u);
  EXPECT_EQ(keys_of(page["items"][0]),
            (std::set<std::string>{"id", "senderIdentifier", "senderDisplayName", "senderAvatarUrl", "subject",
                                   "bodyPreview", "receivedAt", "interruptionLevel", "channelTypeId", "channelName",
                                   "accountLabel", "conversationId", "threadMessageCount", "direction"}));
  const nlohmann::json second = ask("local_feed", {{"page", 2}, {"pageSize", 2}});
  ASSERT_EQ(second.at("ok").at("items").size(), 1u) << second.dump();
  std::set<std::string> ids;
  for (const auto& item : page["items"]) ids.insert(item["id"].get<std::string>());
  ids.insert(second["ok"]["items"][0]["id"].get<std::string>());
  EXPECT_EQ(ids, (std::set<std::string>{"m-old", "m-ask", "m-late"}));

  const nlohmann::json body = ask("local_feed_body", {{"itemId", "m-ask"}});
  EXPECT_EQ(body.value("ok", nlohmann::json()),
            (nlohmann::json{{"bodyContent", "Could you send the figures for m-ask?"}, {"bodyHtml", nullptr}}))
      << body.dump();

  const nlohmann::json found = ask("search_content", {{"query", "seeded text plan"}, {"limit", 3}});
  ASSERT_TRUE(found.contains("ok")) << found.dump();
  ASSERT_FALSE(found["ok"].empty()) << found.dump();
  EXPECT_LE(found["ok"].size(), 3u);
  const nlohmann::json& row = found["ok"][0];
  EXPECT_EQ(keys_of(row), (std::set<std::string>{"content_item_id", "source_type", "source_id", "app_name", "title",
                                                 "timestamp", "chunk_text", "chunk_index", "similarity",
                                                 "content_time"}));
  std::set<std::string> sources;
  for (const auto& r : found["ok"]) sources.insert(r["source_id"].get<std::string>());
  EXPECT_TRUE(sources.contains("/docs/plan.md")) << found.dump();

  const nlohmann::json document = ask("resolve_document", {{"query", " plan.md "}});
  ASSERT_TRUE(document.contains("ok")) << document.dump();
  EXPECT_EQ(document["ok"]["kind"], "found");
  EXPECT_EQ(keys_of(document["ok"]), (std::set<std::string>{"kind", "id", "title", "path"}));
  EXPECT_EQ(document["ok"]["path"], "/docs/plan.md");
  EXPECT_EQ(ask("resolve_document", {{"query", "docs"}}).at("ok").at("kind"), "ambiguous");

  const nlohmann::json item = ask("get_content_item", {{"id", document["ok"]["id"]}});
  ASSERT_TRUE(item.contains("ok")) << item.dump();
  EXPECT_EQ(keys_of(item["ok"]), (std::set<std::string>{"source_type", "source_id", "timestamp", "app_name", "title",
                                                        "text_content", "metadata"}));
  EXPECT_EQ(item["ok"]["text_content"], "Seeded text of /docs/plan.md");
  EXPECT_EQ(item["ok"]["source_type"], "Document");
  EXPECT_EQ(ask("get_content_item", {{"id", "no such item"}}).at("ok"), nullptr);
  EXPECT_EQ(ask("search_content", nlohmann::json::object()).at("error"),
            "invalid args `query` for command `search_content`: command search_content missing required key query");

  ::kill(program.pid(), SIGTERM);
  EXPECT_EQ(program.wait_exit(30s), 0) << program.output();
}

}  // namespace
}  // namespace vantlecor
