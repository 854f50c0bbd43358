#include "shell/facilities.h"

#include <gtest/gtest.h>

#include <optional>

#include "shell/headless_shell.h"

namespace vantlecor::shell {
namespace {

struct NoPages final : PageHost {
  std::string open_page(std::string_view, std::string_view path) override { return std::string(path); }
  void close_page(std::string_view) override {}
  void push_event(std::string_view, std::string_view, const std::string&) override {}
};

// The facility table on its own, without any of its services: what each command answers when
// a service is missing, its arguments are wrong or it is not served at all.
TEST(FacilityTable, AnswersWithoutServicesAndWithBadArguments) {
  NoPages pages;
  HeadlessShell shell(pages);
  ASSERT_TRUE(shell.create_window({.label = "main", .url = "/index.html", .title = "Main"}).has_value());
  const Facilities none;

  struct Case {
    const char* name;
    Json args;
    const char* window;
    std::optional<Json> ok;  // else the error text
    const char* error = "";
  };
  const Case cases[] = {
      {"plugin:app|name", Json::object(), "main", Json("Vantlecor Desktop")},
      {"plugin:window|title", Json::object(), "main", Json("Main")},
      {"plugin:window|title", Json::object(), "ghost", std::nullopt, "no window labelled ghost"},
      {"plugin:window|set_title", Json::object(), "main", std::nullopt,
       "invalid args `value` for command `plugin:window|set_title`: command plugin:window|set_title missing "
       "required key value"},
      {"plugin:event|emit", {{"event", "a\nb"}}, "main", std::nullopt, "invalid event name"},
      {"plugin:event|emit_to",
       {{"event", "x"}},
       "main",
       std::nullopt,
       "invalid args `target` for command `plugin:event|emit_to`: command plugin:event|emit_to missing required "
       "key target"},
      // Granted to the windows but served by nothing.
      {"plugin:menu|new", Json::object(), "main", std::nullopt, "command plugin:menu|new is not available yet"},
      // A missing service: the scope and argument checks that come first still answer as such.
      {"plugin:opener|open_url",
       {{"url", "file:///etc/passwd"}},
       "main",
       std::nullopt,
       "Not allowed to open url file:///etc/passwd"},
      {"plugin:opener|open_url",
       {{"url", "https://example.org/"}},
       "main",
       std::nullopt,
       "command plugin:opener|open_url is not available yet"},
      {"plugin:dialog|message", Json::object(), "main", std::nullopt,
       "command plugin:dialog|message is not available yet"},
      {"plugin:http|fetch", Json::object(), "main", std::nullopt,
       "invalid args `clientConfig` for command `plugin:http|fetch`: command plugin:http|fetch missing required "
       "key clientConfig"},
      {"plugin:http|fetch",
       {{"clientConfig", {{"url", "https://evil.example/"}}}},
       "main",
       std::nullopt,
       "url not allowed on the configured scope: https://evil.example/"},
      {"plugin:http|fetch",
       {{"clientConfig", {{"url", "http://localhost:5000/a"}}}},
       "main",
       std::nullopt,
       "command plugin:http|fetch is not available yet"},
      {"plugin:http|fetch_send", Json::object(), "main", std::nullopt,
       "command plugin:http|fetch_send is not available yet"},
  };
  for (const Case& c : cases) {
    std::optional<Answer> answer;
    Invocation inv;
    inv.name = c.name;
    inv.args = c.args;
    inv.window = c.window;
    inv.responder = Responder(c.name, [&answer](Answer a) { answer = std::move(a); });
    facility_table().invoke(shell, none, std::move(inv));
    ASSERT_TRUE(answer.has_value()) << c.name;  // every one answers at once
    if (c.ok) {
      ASSERT_TRUE(answer->has_value()) << c.name << ": " << answer->error().chain();
      EXPECT_EQ(**answer, *c.ok) << c.name;
    } else {
      ASSERT_FALSE(answer->has_value()) << c.name;
      EXPECT_EQ(answer_error_text(answer->error()), c.error) << c.name << " " << c.args.dump();
    }
  }
}

}  // namespace
}  // namespace vantlecor::shell
