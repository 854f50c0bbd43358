#include <gtest/gtest.h>

#include "vault/settings_commit.h"

namespace vantlecor::vault {
namespace {

struct Case {
  const char* name;
  void (*change)(config::DocumentIndexerConfig&);
  bool restart;
};

TEST(IndexerRestartDecision, OnlyFoldersSwitchAndExclusionsRestart) {
  config::DocumentIndexerConfig base;
  base.folders = {"/home/u/Docs", "/home/u/Work/Notes"};
  base.exclude_patterns = {"*.tmp", "node_modules"};

  const Case cases[] = {
      {"nothing", [](config::DocumentIndexerConfig&) {}, false},
      {"backslashes", [](config::DocumentIndexerConfig& c) { c.folders[1] = "\\home\\u\\Work\\Notes"; }, false},
      {"repeated and trailing separators", [](config::DocumentIndexerConfig& c) { c.folders[0] = "/home//u/Docs/"; },
       false},
      {"letter case", [](config::DocumentIndexerConfig& c) { c.folders[0] = "/home/u/docs"; }, true},
      {"relative instead of rooted", [](config::DocumentIndexerConfig& c) { c.folders[0] = "home/u/Docs"; }, true},
      {"one folder fewer", [](config::DocumentIndexerConfig& c) { c.folders.pop_back(); }, true},
      {"folders reordered", [](config::DocumentIndexerConfig& c) { std::swap(c.folders[0], c.folders[1]); }, true},
      {"switch", [](config::DocumentIndexerConfig& c) { c.enabled = !c.enabled; }, true},
      {"exclusions reordered",
       [](config::DocumentIndexerConfig& c) { std::swap(c.exclude_patterns[0], c.exclude_patterns[1]); }, true},
      {"exclusion bytes", [](config::DocumentIndexerConfig& c) { c.exclude_patterns[0] = "*.TMP"; }, true},
      {"extensions", [](config::DocumentIndexerConfig& c) { c.indexed_extensions = {"md"}; }, false},
      {"seeded folder", [](config::DocumentIndexerConfig& c) { c.auto_seeded_folder = "/home/u/Docs"; }, false},
      {"battery", [](config::DocumentIndexerConfig& c) { c.pause_on_battery = !c.pause_on_battery; }, false},
  };
  for (const Case& c : cases) {
    config::DocumentIndexerConfig after = base;
    c.change(after);
    EXPECT_EQ(indexer_settings_changed(base, after), c.restart) << c.name;
  }
}

}  // namespace
}  // namespace vantlecor::vault
