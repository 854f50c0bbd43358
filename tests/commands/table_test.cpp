#include <gtest/gtest.h>

#include <set>
#include <string>

#include "commands/call.h"
#include "commands/catalog.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "golden_names.h"

namespace vantlecor::commands {
namespace {

TEST(CommandTable, MatchesTheGoldenListAndItsSynchronousSet) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value()) << table.error().message;

  std::set<std::string_view> names, sync;
  for (const Command& c : table->commands()) {
    names.insert(c.name);
    if (c.synchronous) sync.insert(c.name);
  }
  EXPECT_EQ(table->commands().size(), 351u);
  EXPECT_EQ(names, std::set<std::string_view>(golden::kCommandNames.begin(), golden::kCommandNames.end()));
  EXPECT_EQ(sync, std::set<std::string_view>(golden::kSynchronous.begin(), golden::kSynchronous.end()));
}

TEST(CommandTable, NamesAreLowerCaseWordsOfNineToThirtyFourBytes) {
  for (const CatalogEntry& e : catalog()) {
    SCOPED_TRACE(std::string(e.name));
    EXPECT_GE(e.name.size(), 9u);
    EXPECT_LE(e.name.size(), kMaxCommandNameLength);
    EXPECT_NE(e.name.front(), '_');
    EXPECT_NE(e.name.back(), '_');
    EXPECT_EQ(e.name.find("__"), std::string_view::npos);
    for (char ch : e.name) EXPECT_TRUE((ch >= 'a' && ch <= 'z') || ch == '_');
  }
}

// Every name reaches its own body and no other.
TEST(CommandTable, EachNameIsDispatchedToItsOwnCommand) {
  CommandRegistry registry;
  for (const CatalogEntry& e : catalog()) {
    registry.add(e.name, [](Call& c) -> Answer { return Json(std::string(c.name())); });
  }
  auto table = std::move(registry).freeze();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());
  for (const CatalogEntry& e : catalog()) {
    Answer a = dispatcher.call(std::string(e.name), Json::object());
    ASSERT_TRUE(a.has_value()) << e.name;
    EXPECT_EQ(*a, Json(std::string(e.name)));
  }
}

TEST(CommandTable, FreezingRefusesUnknownNamesAndSecondBindings) {
  CommandRegistry registry;
  auto body = [](Call&) -> Answer { return nullptr; };
  registry.add("notes_create", body);
  registry.add("notes_create", body);
  registry.add("notes_frobnicate", body);
  auto table = std::move(registry).freeze();
  ASSERT_FALSE(table.has_value());
  EXPECT_EQ(table.error().message,
            "command table: notes_create is bound twice; notes_frobnicate is not a command name");
}

TEST(CommandTable, UnbuiltCommandsAnswerNotAvailableYet) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());
  for (const char* name : {"notes_create", "dictate_hud_state", "mcp_status"}) {
    Answer a = dispatcher.call(name, Json::object());
    ASSERT_FALSE(a.has_value()) << name;
    EXPECT_EQ(a.error().message, std::string("command ") + name + " is not available yet");
  }
}

TEST(AppCommands, BuiltInCommandsAnswer) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());
  Answer version = dispatcher.call("update_current_version", Json::object());
  ASSERT_TRUE(version.has_value());
  EXPECT_EQ(version->dump(), "\"1.9.6\"");
  Answer marker = dispatcher.call("app_dev_marker", Json(nullptr));
  ASSERT_TRUE(marker.has_value());
  EXPECT_TRUE(marker->is_null());
}

}  // namespace
}  // namespace vantlecor::commands
