// The agent's 22 tools as the model receives them: names unique and in catalogue order, every
// description byte for byte (its length and digest, and the characters that are easy to lose),
// and the tool sets of an agent question, a scheduled run and a Task run as registries.
#include "agent/tools/catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/hash.h"

namespace vantlecor::agent::tools {
namespace {

std::vector<std::string> names_of(const ToolList& tools) {
  std::vector<std::string> names;
  for (const auto& tool : tools) names.emplace_back(tool->name());
  return names;
}

std::string_view description_of(std::string_view name) {
  static const ToolList all = agent_tool_catalogue();
  for (const auto& tool : all) {
    if (tool->name() == name) return tool->description();
  }
  ADD_FAILURE() << "no tool " << name;
  return {};
}

std::size_t count_of(std::string_view text, std::string_view piece) {
  std::size_t n = 0;
  for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Each entry's UTF-8 length and SHA-256, taken from the catalogue's published texts.
struct Entry {
  const char* name;
  std::size_t bytes;
  const char* sha256;
};
constexpr Entry kCatalogue[] = {
    {"recall_about_user", 296, "930172a39d6638da413feeac7a5af479f0809d4d8c1a3c6e34860e5920f4962b"},
    {"read_briefs", 354, "6dcfaba4a81c5ffd1f93531b970e8ecde027d8499feb86e2659f26c017a5ab94"},
    {"recent_focus", 261, "6c6637c83e334f19cee319bf298f56516dbe3d2f720c793e3bdfe2113db5cc44"},
    {"activity_at", 279, "2310c8b963b8090c1ed36a13560ac266a7c2d7f2cfdfe48bb1ea54e604c5fe56"},
    {"list_open_commitments", 339, "a20a7ac8ba2a4bb59e9f67205cbdb2b79f32115826cb2886dca0083109c82c8e"},
    {"list_calendar", 313, "b54dc58e0d5169862a1f3e7c7f28239820f75e59a21817e46e0d8819335a77c9"},
    {"search_messages", 302, "f0b6a16f97cfaf537486df5905f3b13103e850ea3b17c295b2c1e28a095617ab"},
    {"search_screen_captures", 495, "d2804cc12eddcd2873e6edf9c120ff2fb0fc6de29c6482fbef83782a27eacb79"},
    {"search_documents", 465, "cc809e1babc94bdf3bc958eb8a781070e41a88d864845f535325c5a504e8e959"},
    {"list_recent_documents", 323, "a7baf1954a3ef7f44e58d1cd5c6c6189736359ff934c7d56803fc8e750631a42"},
    {"search_meeting_transcripts", 405, "373135becc01d4c7a71dd77c6dcf4d2953d46c6b669bd44e47815c92948fd82b"},
    {"list_recent_meetings", 297, "ec77417ef0ee75e0a2a74534b75bec7fc597aad604162095c79e1e9e141b0032"},
    {"search_contacts", 315, "ae04516e566b0189c25caa4ba6be25f28305f9f5376abbbc008abe777081969d"},
    {"recall_about_contact", 346, "5c89f9b22bb1246a5bf599b3819631f0a48954b711e541a4b3332647fe3520d9"},
    {"search_episodic_summaries", 593, "6a6306cfe2c94078d6f5f7e8d51d280fb997e686209ebb26a07a58f2437ab1cb"},
    {"list_unresolved_threads", 274, "744bac33cf905238a7b9508401fd8dc03eee7cf5b57dc0bda2a96476341545cf"},
    {"list_messages_awaiting_reply", 279, "9b77af6fe5736e2d0a61fdc6f6ca43847952303d066db403b330c39020bb5427"},
    {"web_search", 333, "83321a1085ba8713b11147273508c8696ec2537a717c70f2aed303c122aba45c"},
    {"web_fetch", 489, "652f33d5338a8865ab8d13972c17401700fd0558fe928983ce4d023a5231b4cf"},
    {"create_reminder", 396, "8ee1719fa2a65a6227991f64ece4b3999a6d6fa8eb1a248ecb3b60d66474fe3f"},
    {"propose_schedule", 417, "04d09e3e9095bb0d1f16e93f8aca2d06d555ca2d59fc7519b42ae07c287d65fc"},
    {"create_document", 504, "fc44f96ae11ca076fe5166a0d787ccc69e1716efdc6c91d96eec5e7971305e7b"},
};

TEST(ToolCatalogue, TwentyTwoDistinctNamesInCatalogueOrderEachDescriptionByteForByte) {
  const ToolList all = agent_tool_catalogue();
  ASSERT_EQ(all.size(), std::size(kCatalogue));
  const std::vector<std::string> names = names_of(all);
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 22u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(kCatalogue[i].name);
    EXPECT_EQ(names[i], kCatalogue[i].name);
    const std::string_view text = all[i]->description();
    EXPECT_EQ(text.size(), kCatalogue[i].bytes);
    EXPECT_EQ(base::sha256_hex(text), kCatalogue[i].sha256);
    EXPECT_FALSE(text.ends_with('\n'));
    EXPECT_TRUE(text.ends_with('.')) << text;
  }
  auto registry = agent_tool_registry_new(all);
  ASSERT_TRUE(registry) << registry.error().message;
  EXPECT_EQ((*registry)->size(), 22u);
}

TEST(ToolCatalogue, TheCharactersEasiestToLose) {
  struct Case {
    const char* tool;
    std::string_view piece;
    std::size_t times;
  };
  const Case cases[] = {
      {"search_screen_captures", "\u2014", 2},      // em dash
      {"read_briefs", "\u2014", 1},                 //
      {"create_document", "\u2014", 2},             //
      {"search_documents", "\u2194", 2},            // 'sell' ↔ 'sale' ↔ 'sold'
      {"create_reminder", "\u2026", 1},             // 'remind me …'
      {"create_reminder", "...", 0},                // never three dots in its place
      {"search_meeting_transcripts", "whisper.cpp", 1},
      {"web_fetch", "https://", 1},
      {"web_fetch", "`query`", 1},
      {"create_document", "Documents\\Vantlecor", 1},
      {"search_messages", "'did Jovath email me?'", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::string(c.piece));
    EXPECT_EQ(count_of(description_of(c.tool), c.piece), c.times);
  }
  // Outside these characters every description is plain ASCII.
  for (const auto& tool : agent_tool_catalogue()) {
    std::string rest(tool->description());
    for (std::string_view wide : {"\u2014", "\u2194", "\u2026"}) {
      for (auto at = rest.find(wide); at != std::string::npos; at = rest.find(wide)) rest.erase(at, wide.size());
    }
    EXPECT_TRUE(std::ranges::all_of(rest, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        << tool->name();
  }
}

TEST(ToolCatalogue, ARegistryGivenTwoToolsOfOneNameRefusesTheSecond) {
  ToolList tools = agent_question_tools();
  tools.push_back(agent_tool_catalogue()[7]);
  auto twice = agent_tool_registry_new(tools);
  ASSERT_FALSE(twice);
  EXPECT_EQ(twice.error().message, "duplicate tool name registered: search_screen_captures");
}

TEST(ToolSets, EachRunKindGetsItsToolsAndOnlyTaskRunsMayProposeOrWrite) {
  const std::vector<std::string> catalogue = names_of(agent_tool_catalogue());
  const auto entries = [&](std::initializer_list<int> positions) {
    std::vector<std::string> out;
    for (int p : positions) out.push_back(catalogue[static_cast<std::size_t>(p - 1)]);
    return out;
  };
  struct Case {
    const char* run;
    ToolList tools;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"catalogue", agent_tool_catalogue(), catalogue},
      {"agent question", agent_question_tools(),
       entries({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20})},
      {"scheduled run", scheduled_run_tools(), entries({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})},
      {"task run", task_run_tools(),
       entries({1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.run);
    EXPECT_EQ(names_of(c.tools), c.names);
    auto registry = agent_tool_registry_new(c.tools);
    ASSERT_TRUE(registry) << registry.error().message;
    EXPECT_EQ((*registry)->size(), c.names.size());
    for (const std::string& name : c.names) EXPECT_TRUE(tool_registry_get(**registry, name)) << name;
    const bool task = std::string_view(c.run) == "task run" || std::string_view(c.run) == "catalogue";
    for (const char* offered_in_tasks_only : {"propose_schedule", "create_document"})
      EXPECT_EQ(tool_registry_get(**registry, offered_in_tasks_only) != nullptr, task) << offered_in_tasks_only;
  }
  EXPECT_EQ(agent_question_tools().size(), 20u);
  EXPECT_EQ(scheduled_run_tools().size(), 16u);
  EXPECT_EQ(task_run_tools().size(), 20u);
}

TEST(ToolSets, AToolNotBuiltYetAnswersUnavailable) {
  const ToolList all = agent_tool_catalogue();
  const auto& stand_in = all[20];
  ASSERT_EQ(stand_in->name(), "propose_schedule");
  auto outcome = stand_in->run(base::Json::object(), {});
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error().text(), "Tool unavailable: propose_schedule is not available in this build");
}

}  // namespace
}  // namespace vantlecor::agent::tools
