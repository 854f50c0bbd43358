// The detector commands through the real command table: the pending suggestion the toast page
// reads, and snoozes with their argument checks, unknown ids and a poisoned registry.
#include <gtest/gtest.h>

#include <stdexcept>

#include "detector/meeting.h"
#include "detector/runner.h"
#include "detector/suggest.h"
#include "shell/headless_shell.h"
#include "support/command_call.h"
#include "support/log_capture.h"
#include "support/recording_pages.h"

namespace vantlecor::commands {
namespace {

using test::answer_or_error;
using test::call_command;

class DetectorCommands : public ::testing::Test {
 protected:
  DetectorCommands() {
    app->manage(registry);
    app->manage(runner);
  }
  base::ManualClock clock;
  test::RecordingPages pages;
  shell::HeadlessShell shell{pages};
  std::shared_ptr<detector::DetectorRegistry> registry = std::make_shared<detector::DetectorRegistry>(
      detector::RegistryOptions{.clock = &clock, .has_discrete_gpu = [] { return false; }});
  std::shared_ptr<detector::DetectorRunner> runner =
      std::make_shared<detector::DetectorRunner>(registry, std::make_shared<inbound::PendingSuggestionSlot>(),
                                                 detector::RunnerOptions{.shell = &shell, .clock = &clock});
  std::shared_ptr<base::StateStore> app = std::make_shared<base::StateStore>();
};

TEST_F(DetectorCommands, ThePendingSuggestionIsNullThenTheLastShownAndStays) {
  EXPECT_EQ(answer_or_error(call_command(app, "get_pending_suggestion")), "<answered null>");
  runner->detector_emit_suggestion(detector::meeting_suggestion_build("Zoom", "A", "zoom:A", false));
  runner->detector_emit_suggestion(detector::meeting_suggestion_build("Zoom", "B", "zoom:B", true));
  const auto first = call_command(app, "get_pending_suggestion");
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["instanceKey"], "zoom:B");
  EXPECT_EQ((*first)["primaryAction"], (Json{{"kind", "startRecording"}}));
  EXPECT_EQ(*call_command(app, "get_pending_suggestion"), *first);
  // Ill-formed UTF-8 of a window title reaches the page repaired.
  runner->detector_emit_suggestion(detector::meeting_suggestion_build("Zoom", "Q\xff", "zoom:Q\xff", false));
  EXPECT_EQ((*call_command(app, "get_pending_suggestion"))["instanceKey"], "zoom:Q\uFFFD");
}

TEST_F(DetectorCommands, SnoozeChecksItsArgumentsAndLogs) {
  test::LogCapture logs;
  EXPECT_EQ(answer_or_error(call_command(app, "detector_snooze", {{"detectorId", "meeting"}, {"minutes", 30}})),
            "<answered null>");
  EXPECT_EQ(registry->state("meeting")->snoozed_until, clock.steady_now() + std::chrono::minutes(30));
  const auto line = logs.find("detector snoozed");
  EXPECT_EQ(line->target, "vantlecor_desktop_lib::commands::detector");
  EXPECT_EQ(line->fields.at("minutes"), "30");
  EXPECT_EQ(answer_or_error(call_command(app, "detector_snooze", {{"detectorId", "nobody"}, {"minutes", 5}})),
            "<answered null>");
  EXPECT_EQ(logs.count("detector snoozed"), 2);
  for (const Json& minutes : {Json(-1), Json(1.5), Json("5")}) {
    const auto refused = call_command(app, "detector_snooze", {{"detectorId", "meeting"}, {"minutes", minutes}});
    ASSERT_FALSE(refused) << minutes.dump();
    EXPECT_TRUE(answer_or_error(refused).starts_with("invalid args `minutes` for command `detector_snooze`"))
        << answer_or_error(refused);
  }
  EXPECT_EQ(registry->state("meeting")->snoozed_until, clock.steady_now() + std::chrono::minutes(30));
  const auto huge = call_command(app, "detector_snooze",
                                 {{"detectorId", "meeting"}, {"minutes", std::numeric_limits<std::uint64_t>::max()}});
  EXPECT_FALSE(huge);
  EXPECT_EQ(registry->state("meeting")->snoozed_until, clock.steady_now() + std::chrono::minutes(30));
}

}  // namespace
}  // namespace vantlecor::commands
