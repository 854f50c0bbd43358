// The read tools' tests share one fixture: a seeded vault opened as a mount opens it, a manual
// clock at Thu 2026-05-14 18:00 UTC, the machine's zone set to America/Denver (UTC-6 then), and
// the tools run with a context that lends both.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "agent/tool.h"
#include "base/clock.h"
#include "base/json.h"
#include "base/time.h"
#include "storage/database.h"
#include "support/scoped_time_zone.h"
#include "support/temp_dir.h"
#include "support/tool_vault.h"

namespace vantlecor::agent::tools::testing {

using base::Json;
using namespace std::chrono_literals;

inline const base::SystemTime kNow = std::chrono::sys_days{std::chrono::year{2026} / 5 / 14} + 18h;

// The instant `shift` away from kNow as stored text ("2026-05-14T17:00:00+00:00").
inline std::string at(std::chrono::seconds shift) {
  return base::format_rfc3339(kNow + shift, base::Fraction::None, base::Zone::Colon);
}

template <class R>
auto must(R&& r) {
  EXPECT_TRUE(r.has_value()) << (r.has_value() ? "" : r.error().chain());
  return std::move(r).value();
}

class ReadToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vault_ = must(test::open_tool_vault(dir_.path() / "vault.db"));
    ASSERT_TRUE(vault_);
    context_.storage = vault_;
    context_.clock = &clock_;
  }

  ToolOutcome<Json> call(const AgentTool& tool, std::string_view arguments) const {
    return tool.run(Json::parse(arguments), context_);
  }
  // The result of a call that must succeed.
  Json ok(const AgentTool& tool, std::string_view arguments) const {
    auto result = call(tool, arguments);
    EXPECT_TRUE(result.has_value()) << arguments << ": " << (result ? "" : result.error().text());
    return result ? *result : Json();
  }
  // The text the model reads for a call that must fail.
  std::string refusal(const AgentTool& tool, std::string_view arguments) const {
    auto result = call(tool, arguments);
    EXPECT_FALSE(result.has_value()) << arguments << " gave " << (result ? base::compact(*result) : "");
    return result ? std::string() : result.error().text();
  }

  // The values of `key` in each element of `items`, as compact JSON texts unless strings.
  static std::vector<std::string> column(const Json& items, const char* key) {
    std::vector<std::string> out;
    for (const Json& item : items)
      out.push_back(item.at(key).is_string() ? item.at(key).get<std::string>() : base::compact(item.at(key)));
    return out;
  }

  test::ScopedTimeZone zone_{"America/Denver"};
  test::TempDir dir_;
  base::ManualClock clock_{kNow};
  std::shared_ptr<storage::Storage> vault_;
  ToolContext context_;
};

}  // namespace vantlecor::agent::tools::testing
