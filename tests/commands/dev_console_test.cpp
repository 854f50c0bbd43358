#include <gtest/gtest.h>

#include <unistd.h>

#include <sstream>

#include "commands/dev_console.h"
#include "commands/families.h"

namespace vantlecor::commands {
namespace {

TEST(DevConsole, AnswersOneLinePerRequestUntilInputEnds) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const std::string input =
      "{\"cmd\":\"update_current_version\",\"id\":1}\n"
      "\n"
      "{\"cmd\":\"app_dev_marker\",\"args\":{}}\n"
      "{\"cmd\":\"Update_current_version\"}\n"
      "{\"cmd\":\"notes_list\",\"args\":{},\"id\":\"x\"}\n"
      "not json\n"
      "{\"args\":{}}";  // last line without a newline
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);

  std::ostringstream out;
  std::stop_source never;
  run_dev_console(dispatcher, fds[0], out, never.get_token());
  ::close(fds[0]);
  EXPECT_EQ(out.str(),
            "{\"id\":1,\"ok\":\"1.9.6\"}\n"
            "{\"ok\":null}\n"
            "{\"error\":\"Command Update_current_version not found\"}\n"
            "{\"error\":\"command notes_list is not available yet\",\"id\":\"x\"}\n"
            "{\"error\":\"request must be a JSON object {\\\"cmd\\\": name, \\\"args\\\": {...}}\"}\n"
            "{\"error\":\"request has no \\\"cmd\\\" text\"}\n");
}

TEST(DevConsole, ItsOwnQueriesAreAnsweredAheadOfTheCommandTable) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());
  const ConsoleQueries own = {{"dev_setup_record", [] { return Json::array({{{"step", 0}}}); }}};
  EXPECT_EQ(dev_console_answer(dispatcher, R"({"cmd":"dev_setup_record","id":7})", {.queries = own}),
            R"({"id":7,"ok":[{"step":0}]})");
  EXPECT_EQ(dev_console_answer(dispatcher, R"({"cmd":"dev_setup_record"})"),
            R"({"error":"Command dev_setup_record not found"})");
}

TEST(DevConsole, ShellRequestsGoToTheShellHandlerAndNeverToTheTable) {
  auto table = build_command_table();
  ASSERT_TRUE(table.has_value());
  Dispatcher dispatcher(std::make_shared<const CommandTable>(std::move(*table)),
                        std::make_shared<const base::StateStore>());
  const ConsoleExtras extras{.shell = [](const Json& request) -> base::Result<Json> {
    if (request["shell"] == "state") return Json{{"windows", Json::array()}};
    return base::fail("unknown shell request");
  }};
  EXPECT_EQ(dev_console_answer(dispatcher, R"({"shell":"state","id":1})", extras), R"({"id":1,"ok":{"windows":[]}})");
  EXPECT_EQ(dev_console_answer(dispatcher, R"({"shell":"other"})", extras), R"({"error":"unknown shell request"})");
  EXPECT_EQ(dev_console_answer(dispatcher, R"({"shell":"state","cmd":"app_dev_marker"})"),
            R"({"error":"shell requests are not available"})");
}

}  // namespace
}  // namespace vantlecor::commands
