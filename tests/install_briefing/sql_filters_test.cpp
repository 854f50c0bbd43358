#include "install_briefing/sql_filters.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

namespace vantlecor::install_briefing::test {
namespace {

// Every table alias a column reference of `sql` names ("x" of "x.column").
std::set<std::string> aliases_in(const std::string& sql) {
  std::set<std::string> out;
  const std::regex ref(R"(\b([a-z]+)\.[a-z_]+)");
  for (auto it = std::sregex_iterator(sql.begin(), sql.end(), ref); it != std::sregex_iterator(); ++it)
    out.insert((*it)[1]);
  return out;
}

TEST(BriefingSqlFilters, TwoConditionsOnTheGivenAliasAndTheFixedContentItemAlias) {
  const std::string sql = briefing_sql_filters("cmi");
  const auto split = sql.find("\n   AND EXISTS (");
  ASSERT_NE(split, std::string::npos) << sql;
  const std::string first = sql.substr(0, split);
  const std::string second = sql.substr(split + 1);

  EXPECT_TRUE(first.starts_with("   AND length(ci.text_content) >= 60\n")) << first;
  EXPECT_NE(first.find("AND NOT EXISTS ("), std::string::npos);
  EXPECT_NE(first.find("WHERE lower(trim(ev.title)) = lower(trim(ci.title))"), std::string::npos);
  EXPECT_EQ(aliases_in(first), (std::set<std::string>{"ci", "ev"}));

  EXPECT_NE(second.find("WHERE opp.thread_id = cmi.thread_id"), std::string::npos) << second;
  EXPECT_NE(second.find("AND opp.direction <> cmi.direction"), std::string::npos);
  EXPECT_EQ(aliases_in(second), (std::set<std::string>{"cmi", "opp"}));
  EXPECT_TRUE(second.ends_with(")"));

  EXPECT_EQ(aliases_in(briefing_sql_filters("r")), (std::set<std::string>{"ci", "ev", "opp", "r"}));
}

}  // namespace
}  // namespace vantlecor::install_briefing::test
