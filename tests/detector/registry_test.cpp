// The detector registry on a manual clock: the seven detectors and their prefilters, the
// settings table with the actionable gate, snoozes, the 1800-second window shared by both
// roads, detectors whose patterns do not compile, and a poisoned lock.
#include "detector/registry.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "config/config.h"
#include "support/log_capture.h"
#include "vault/registry.h"
#include "vault/settings_handle.h"

namespace vantlecor::detector {
namespace {

using std::chrono::minutes;
using std::chrono::seconds;

const char* const kIds[] = {"meeting", "actionable_item",        "meeting_prep",     "relationship_decay",
                            "deja_vu", "channel_commitment_due", "relationship_fact"};

struct Registry {
  explicit Registry(bool gpu = false, std::vector<std::shared_ptr<const Detector>> detectors = registered_detectors())
      : registry(RegistryOptions{.clock = &clock, .has_discrete_gpu = [gpu] { return gpu; }}, std::move(detectors)) {}
  bool enabled(std::string_view id) { return registry.state(id)->enabled; }
  base::ManualClock clock;
  DetectorRegistry registry;
};

// A detector on both roads whose answers the test scripts; counts its capture evaluations.
struct ScriptedDetector final : Detector {
  ScriptedDetector(std::vector<std::string_view> patterns, std::string key)
      : patterns(std::move(patterns)), key(std::move(key)) {}
  std::string_view id() const override { return "scripted"; }
  std::string_view title() const override { return "Scripted"; }
  std::optional<Suggestion> evaluate_focus(const FocusContext& c) const override {
    if (c.title == "throw") throw std::runtime_error("detector failed");
    return Suggestion{"scripted", key, "T", "", inbound::action::Dismiss{}, "OK", 5};
  }
  std::optional<std::span<const std::string_view>> prefilter_patterns() const override { return patterns; }
  std::optional<Suggestion> evaluate_capture(const FocusContext& c, std::string_view) const override {
    ++captures;
    return evaluate_focus(c);
  }
  std::vector<std::string_view> patterns;
  std::string key;
  mutable int captures = 0;
};

TEST(DetectorRegistry, SevenDetectorsInOrderAllActiveBeforeAnySettings) {
  Registry r;
  ASSERT_EQ(r.registry.detectors().size(), 7u);
  const char* const titles[] = {
      "Meeting detected",  "Things that need your attention", "Meeting prep briefing",      "Person cooling off",
      "D\u00e9j\u00e0 Vu", "Channel commitment due",          "People & work relationships"};
  for (std::size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(r.registry.detectors()[i]->id(), kIds[i]);
    EXPECT_EQ(r.registry.detectors()[i]->title(), titles[i]);
    EXPECT_EQ(r.registry.state(kIds[i]), (DetectorState{true, false, std::nullopt})) << kIds[i];
  }
  EXPECT_EQ(r.registry.compiled_pattern_count("actionable_item"), 9u);
  EXPECT_EQ(r.registry.compiled_pattern_count("relationship_fact"), 8u);
  EXPECT_EQ(r.registry.compiled_pattern_count("meeting"), std::nullopt);
  // Before any settings: actionable_item (off by default in the settings) still runs.
  auto hits = r.registry.detector_prefilter_match({}, "Invoice due tomorrow at 3pm");
  ASSERT_TRUE(hits);
  ASSERT_EQ(hits->size(), 1u);
  EXPECT_EQ((*hits)[0].detector_id, "actionable_item");
}

TEST(DetectorRegistry, SettingsTableAndTheActionableGate) {
  config::Config c;
  c.detectors.meeting = {false, true};
  c.detectors.meeting_prep = {true, true};
  c.detectors.relationship_decay = {true, false};
  c.detectors.deja_vu = {false, false};
  c.detectors.channel_commitment_due = {true, true};
  c.detectors.screen_actionable_item = {true, true};
  struct Case {
    bool entry, gpu, cloud, enabled;
  };
  const Case gate[] = {{true, false, false, false},
                       {true, true, false, true},
                       {true, false, true, true},
                       {true, true, true, true},
                       {false, true, true, false}};
  for (const Case& g : gate) {
    Registry r(g.gpu);
    c.detectors.screen_actionable_item.enabled = g.entry;
    c.cloud_inference.enabled = g.cloud;
    ASSERT_TRUE(r.registry.apply_settings(c));
    EXPECT_EQ(r.registry.state("actionable_item"), (DetectorState{g.enabled, true, std::nullopt}))
        << g.entry << g.gpu << g.cloud;
    EXPECT_EQ(r.registry.state("meeting"), (DetectorState{false, true, std::nullopt}));
    EXPECT_EQ(r.registry.state("meeting_prep"), (DetectorState{true, true, std::nullopt}));
    EXPECT_EQ(r.registry.state("relationship_decay"), (DetectorState{true, false, std::nullopt}));
    EXPECT_EQ(r.registry.state("deja_vu"), (DetectorState{false, false, std::nullopt}));
    EXPECT_EQ(r.registry.state("channel_commitment_due"), (DetectorState{true, true, std::nullopt}));
    EXPECT_EQ(r.registry.state("relationship_fact"), (DetectorState{true, false, std::nullopt}));
  }
}

TEST(DetectorRegistry, SettingsEndSnoozesButRelationshipFactKeepsItsState) {
  Registry r;
  ASSERT_TRUE(r.registry.snooze("meeting", 30));
  ASSERT_TRUE(r.registry.snooze("relationship_fact", 30));
  const auto fact = r.registry.state("relationship_fact");
  ASSERT_TRUE(fact->snoozed_until);
  config::Config c;
  ASSERT_TRUE(r.registry.apply_settings(c));
  EXPECT_EQ(r.registry.state("meeting"), (DetectorState{true, false, std::nullopt}));
  EXPECT_EQ(r.registry.state("relationship_fact"), fact);
  // A snoozed relationship_fact gives nothing until its time has passed.
  EXPECT_TRUE(r.registry.detector_prefilter_match({}, "My colleague works at a bank")->empty());
  r.clock.advance(minutes(30));
  EXPECT_EQ(r.registry.detector_prefilter_match({}, "My colleague works at a bank")->size(), 1u);
}

TEST(DetectorRegistry, ApplyConfigReadsTheMountedVaultAndDoesNothingWithoutOne) {
  Registry r;
  vault::VaultRegistry vaults;
  r.registry.apply_config(vaults);
  EXPECT_TRUE(r.enabled("actionable_item"));
  config::Config c;
  c.detectors.meeting.enabled = false;
  vaults.install(vault::MountedVault{"u", nullptr, std::make_shared<vault::SettingsHandle>(c), nullptr});
  r.registry.apply_config(vaults);
  EXPECT_FALSE(r.enabled("meeting"));
  EXPECT_FALSE(r.enabled("actionable_item"));  // off in the defaults, no GPU, no cloud AI
}

TEST(DetectorRegistry, Snoozes) {
  Registry r;
  ASSERT_TRUE(r.registry.set_detector_state("deja_vu", {false, false, std::nullopt}));
  const base::SteadyTime start = r.clock.steady_now();
  ASSERT_TRUE(r.registry.snooze("meeting", 30));
  EXPECT_EQ(r.registry.state("meeting")->snoozed_until, start + minutes(30));
  r.clock.advance(minutes(1));
  ASSERT_TRUE(r.registry.snooze("meeting", 5));  // shortens it, from now
  EXPECT_EQ(r.registry.state("meeting")->snoozed_until, start + minutes(6));
  ASSERT_TRUE(r.registry.snooze("meeting", 0));
  const FocusContext zoom{"zoom.exe", "Zoom Meeting", std::nullopt, false, false};
  EXPECT_EQ(r.registry.evaluate_focus(zoom)->size(), 1u);  // a 0-minute snooze lifts it at once

  ASSERT_TRUE(r.registry.snooze("deja_vu", 10));
  EXPECT_FALSE(r.enabled("deja_vu"));  // snoozing never enables
  ASSERT_TRUE(r.registry.snooze("no-such-detector", 10));
  EXPECT_FALSE(r.registry.state("no-such-detector"));

  // A deadline past what the clock can count is refused, and nothing changes.
  const auto before = r.registry.state("meeting");
  const auto refused = r.registry.snooze("meeting", std::numeric_limits<std::uint64_t>::max());
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("longer than the clock can count"), std::string::npos);
  EXPECT_EQ(r.registry.state("meeting"), before);
  ASSERT_FALSE(r.registry.snooze("meeting", std::uint64_t{1} << 40));
}

TEST(DetectorRegistry, OnePairOncePer1800SecondsAcrossBothRoads) {
  auto scripted = std::make_shared<ScriptedDetector>(std::vector<std::string_view>{"hello"}, "k:1");
  Registry r(false, {scripted});
  EXPECT_EQ(r.registry.evaluate_focus({})->size(), 1u);
  r.clock.advance(minutes(10));
  EXPECT_TRUE(r.registry.detector_prefilter_match({}, "hello")->empty());  // the other road, same pair
  EXPECT_TRUE(r.registry.evaluate_focus({})->empty());
  r.clock.advance(seconds(1799) - minutes(10));
  EXPECT_TRUE(r.registry.evaluate_focus({})->empty());
  r.clock.advance(seconds(1));  // exactly 1800 s after it was let through
  const auto again = r.registry.detector_prefilter_match({}, "hello");
  ASSERT_EQ(again->size(), 1u);
  EXPECT_EQ((*again)[0].detector_id, "scripted");
  EXPECT_EQ((*again)[0].suggestion.instance_key, "k:1");
  scripted->key = "k:2";  // another instance is its own pair
  EXPECT_EQ(r.registry.evaluate_focus({})->size(), 1u);
}

TEST(DetectorRegistry, PatternsThatDoNotCompileAreSkippedAndAnEmptyListNeverEvaluates) {
  test::LogCapture logs;
  auto none = std::make_shared<ScriptedDetector>(std::vector<std::string_view>{"(", "[z-a]"}, "k");
  Registry r(false, {none});
  EXPECT_EQ(r.registry.compiled_pattern_count("scripted"), 0u);
  EXPECT_EQ(logs.count("detector prefilter regex failed to compile; skipping"), 2);
  const auto line = logs.find("detector prefilter regex failed to compile; skipping");
  EXPECT_EQ(line->target, kRegistryTarget);
  EXPECT_EQ(line->fields.at("detector"), "scripted");
  EXPECT_EQ(line->fields.at("pattern"), "(");
  EXPECT_TRUE(r.registry.detector_prefilter_match({}, "( anything")->empty());
  EXPECT_EQ(none->captures, 0);

  // Partly compiled: the rest in order; "(?i)" stays with its own pattern when joined.
  auto part = std::make_shared<ScriptedDetector>(std::vector<std::string_view>{"(?i)alpha", "(", "Beta"}, "k");
  Registry p(false, {part});
  EXPECT_EQ(p.registry.compiled_pattern_count("scripted"), 2u);
  EXPECT_TRUE(p.registry.detector_prefilter_match({}, "BETA")->empty());
  EXPECT_EQ(part->captures, 0);
  EXPECT_EQ(p.registry.detector_prefilter_match({}, "ALPHA")->size(), 1u);
  EXPECT_EQ(part->captures, 1);
}

TEST(DetectorRegistry, APoisonedLockAnswersAndRunsNothing) {
  test::LogCapture logs;
  auto scripted = std::make_shared<ScriptedDetector>(std::vector<std::string_view>{"hello"}, "k");
  Registry r(false, {scripted});
  EXPECT_THROW((void)r.registry.evaluate_focus(FocusContext{.title = "throw"}), std::runtime_error);
  const auto poisoned = [](const base::Error& e) { return e.message == "registry state poisoned"; };
  EXPECT_TRUE(poisoned(r.registry.snooze("scripted", 1).error()));
  EXPECT_TRUE(poisoned(r.registry.set_detector_state("scripted", {}).error()));
  EXPECT_TRUE(poisoned(r.registry.evaluate_focus({}).error()));
  EXPECT_TRUE(poisoned(r.registry.detector_prefilter_match({}, "hello").error()));
  EXPECT_FALSE(r.registry.state("scripted"));
  EXPECT_TRUE(r.registry.prefilter_match({}, "hello").empty());
  EXPECT_EQ(logs.find("registry state poisoned")->target, kRegistryTarget);
  EXPECT_EQ(scripted->captures, 0);
}

TEST(DetectorRegistry, ThePipelinesViewCarriesIdKeyAndTitle) {
  Registry r;
  inbound::DetectorContext context{"Notes", "Org chart", std::nullopt, false, false};
  const auto hits = r.registry.prefilter_match(context, "She reports to the CFO of Harbor Lettings");
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0].detector_id, "relationship_fact");
  EXPECT_EQ(hits[0].instance_key, text_instance_key("rf:", "She reports to the CFO of Harbor Lettings"));
  EXPECT_EQ(hits[0].title, "Possible relationship fact on screen");
}

}  // namespace
}  // namespace vantlecor::detector
