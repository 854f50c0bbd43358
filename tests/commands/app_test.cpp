// The application family answers through the real command table, as the UI calls it.
#include <gtest/gtest.h>

#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"

namespace vantlecor::commands {
namespace {

TEST(AppCommands, CurrentVersionIsTheVersionTheBuildWasGiven) {
  auto table = build_command_table();
  ASSERT_TRUE(table) << table.error().message;
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)), std::make_shared<base::StateStore>());
  auto answer = dispatcher.call("update_current_version", Json::object());
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ(*answer, Json(VANTLECOR_PROJECT_VERSION));
}

}  // namespace
}  // namespace vantlecor::commands
