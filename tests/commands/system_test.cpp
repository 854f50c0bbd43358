// The system commands answer through the real command table, as the UI calls them.
#include <gtest/gtest.h>

#include "base/state_store.h"
#include "commands/dispatch.h"
#include "commands/families.h"
#include "platform/power.h"
#include "support/fake_installed_apps.h"

namespace vantlecor::commands {
namespace {

class SystemCommands : public ::testing::Test {
 protected:
  base::Result<Json> call(std::string_view name, Json args = Json::object()) {
    auto table = build_command_table();
    EXPECT_TRUE(table) << table.error().message;
    Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)), state);
    return dispatcher.call(std::string(name), std::move(args));
  }
  std::shared_ptr<base::StateStore> state = std::make_shared<base::StateStore>();
};

TEST_F(SystemCommands, PowerStatusAnswersTheSharedStateAndIgnoresArguments) {
  auto refused = call("get_power_status");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "state for parameter `monitor` of command `get_power_status` is not registered; it must be registered "
            "before the command is used");

  auto power = std::make_shared<platform::PowerState>(platform::PowerStatus{});
  state->manage(power);
  EXPECT_EQ(*call("get_power_status", Json{{"monitor", 1}}),
            (Json{{"on_battery", false}, {"charging", false}, {"battery_percent", nullptr}}));
  power->store({true, false, 57});
  EXPECT_EQ(*call("get_power_status"), (Json{{"on_battery", true}, {"charging", false}, {"battery_percent", 57}}));
  power->store({false, true, std::nullopt});  // a charge the system does not know
  EXPECT_EQ(*call("get_power_status"), (Json{{"on_battery", false}, {"charging", true}, {"battery_percent", nullptr}}));
}

TEST_F(SystemCommands, HardwareStatusIsOneStableFlag) {
  auto first = call("get_hardware_status");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_TRUE(first->is_object());
  ASSERT_EQ(first->size(), 1u);
  EXPECT_TRUE(first->at("has_discrete_gpu").is_boolean());
  EXPECT_EQ(*call("get_hardware_status"), *first);
}

// Needs no vault: the registered source's finds, merged (one per executable) and in name order.
TEST_F(SystemCommands, InstalledAppsAreTheSourcesFindsMergedInNameOrder) {
  auto source = std::make_shared<test::FakeInstalledApps>();
  source->found = {{"Zed", "zed"}, {"gimp", "gimp-2.10"}, {"GNU Image Manipulation Program", "GIMP-2.10"}};
  state->manage<platform::InstalledAppSource>(source);
  EXPECT_EQ(*call("list_installed_apps", Json{{"ignored", true}}),
            (Json::array({{{"display_name", "GNU Image Manipulation Program"}, {"executable", "GIMP-2.10"}},
                          {{"display_name", "Zed"}, {"executable", "zed"}}})));
}

}  // namespace
}  // namespace vantlecor::commands
