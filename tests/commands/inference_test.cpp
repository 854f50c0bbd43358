// The prompt cache's invalidation command, through the real command table.
#include <gtest/gtest.h>

#include "support/command_call.h"
#include "support/log_capture.h"

namespace vantlecor::commands {
namespace {

TEST(PromptCacheInvalidate, AnswersNullAndLogsTheKey) {
  auto app = std::make_shared<base::StateStore>();
  test::LogCapture logs;
  EXPECT_EQ(test::answer_or_error(test::call_command(app, "prompt_cache_invalidate", {{"key", "meeting-title"}})),
            "<answered null>");
  const auto line = logs.find("prompt cache invalidated by server signal");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->fields.at("prompt_key"), "meeting-title");
  EXPECT_NE(test::answer_or_error(test::call_command(app, "prompt_cache_invalidate")), "<answered null>");
}

}  // namespace
}  // namespace vantlecor::commands
