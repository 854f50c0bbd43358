// Settings updates: the value tree the web UI patches, the merge, and reading it back.
#include <gtest/gtest.h>

#include <functional>

#include "config/conversions.h"
#include "helpers.h"

namespace vantlecor::config {
namespace {

using nlohmann::json;

Config live_record() {
  Config c = config_default("/home/u/.local/share/VantlecorDesktop");
  c.ai_mode = "cloud_local";
  c.theme = "custom";
  c.custom_theme = CustomThemeConfig{"dark", "#000", "#111", "#eee", "#f0f"};
  c.custom_theme_saved = CustomThemeSaved{CustomThemeConfig{"light", "#fff", "#eee", "#111", "#00f"},
                                          CustomThemeConfig{"dark", "#000", "#111", "#eee", "#f0f"}};
  c.hud_positions = {{"dictate-hud", {1.5, 2}}, {"meeting-hud", {3, 4}}};
  c.mcp.consented_at = "2025-01-31T09:30:00Z";
  c.document_indexer.folders = {"/a", "/b"};
  c.inference.threads = 2;
  c.transcription.translation_language = "Spanish";
  c.detectors.meeting_prep = {false, true};
  return c;
}

struct Applied {
  const char* patch;
  std::function<void(Config&)> change;  // what the patch does to the live record
};

TEST(SettingsPatch, PatchesChangeExactlyWhatTheyName) {
  const Applied cases[] = {
      {"{}", [](Config&) {}},
      {R"({"home_welcome_seen":true})", [](Config& c) { c.home_welcome_seen = true; }},
      {R"({"inference":{"threads":4}})", [](Config& c) { c.inference.threads = 4; }},
      {R"({"inference":{"gpu_layers":null,"threads":null}})", [](Config& c) { c.inference.threads.reset(); }},
      {R"({"inference":{"endpoint":{"model":"m2"}}})", [](Config& c) { c.inference.endpoint.model = "m2"; }},
      {R"({"ai_mode":null,"theme":null})", [](Config& c) { c.ai_mode.reset(), c.theme.reset(); }},
      {R"({"polling_interval_seconds":4294967295})", [](Config& c) { c.polling_interval_seconds = 4294967295u; }},
      {R"({"onboarding_coach_last_chapter":-1})", [](Config& c) { c.onboarding_coach_last_chapter = -1; }},
      {R"({"privacy_filter_strictness":{"Balanced":null}})",
       [](Config& c) { c.privacy_filter_strictness = PrivacyFilterStrictness::Balanced; }},
      {R"({"hud_positions":{"recording-toast":[10,20],"dictate-hud":[-5,0.25]}})",
       [](Config& c) {
         c.hud_positions["recording-toast"] = {10, 20};
         c.hud_positions["dictate-hud"] = {-5, 0.25};
       }},
      {R"({"future_setting":{"x":1},"db_path":"/elsewhere/memory.db"})", [](Config&) {}},
      {R"({"custom_theme":{"accent":"#123"}})", [](Config& c) { c.custom_theme->accent = "#123"; }},
      {R"({"custom_theme":null})", [](Config& c) { c.custom_theme.reset(); }},
      {R"({"custom_theme_saved":{"light":null}})", [](Config& c) { c.custom_theme_saved->light.reset(); }},
      {R"({"custom_theme_saved":null})", [](Config& c) { c.custom_theme_saved.reset(); }},
      {R"({"detectors":{"meeting_prep":{"enabled":true}}})",
       [](Config& c) { c.detectors.meeting_prep.enabled = true; }},
      {R"({"document_indexer":{"folders":["/c"]}})", [](Config& c) { c.document_indexer.folders = {"/c"}; }},
      {R"({"document_indexer":{"exclude_patterns":[]}})", [](Config& c) { c.document_indexer.exclude_patterns = {}; }},
      {R"({"document_indexer":{"auto_seeded_folder":null}})", [](Config&) {}},
      {R"({"document_output":{"save_locations":[{"label":"L","path":"/l"}],"default_index":7}})",
       [](Config& c) {
         c.document_output = {{{"L", "/l"}}, 7};
       }},
      {R"({"transcription":{"translation_language":null,"gpu_mode":{"on":null}}})",
       [](Config& c) { c.transcription.translation_language.reset(), c.transcription.gpu_mode = GpuMode::On; }},
      {R"({"transcription":{"snippets":[["a","b"]],"silence_autostop_ms":0}})",
       [](Config& c) {
         c.transcription.snippets = {{"a", "b"}}, c.transcription.silence_autostop_ms = 0;
       }},
      {R"({"shortcuts":{"compose":"RightAlt"}})", [](Config& c) { c.shortcuts.compose = "RightAlt"; }},
      {R"({"mcp":{"consented_at":null,"port":0}})", [](Config& c) { c.mcp.consented_at.reset(), c.mcp.port = 0; }},
      {R"({"screenshot_capture":{"enabled":true,"retention_days":0}})",
       [](Config& c) { c.screenshot_capture.enabled = true, c.screenshot_capture.retention_days = 0; }},
      {R"({"sidekick":{"quiet_hours_start":255,"daily_max":0}})",
       [](Config& c) { c.sidekick.quiet_hours_start = 255, c.sidekick.daily_max = 0; }},
      {R"({"cloud_inference":{"enabled":false},"launcher_dock":{"enabled":false},"sync":{"wifi_only_backfill":true}})",
       [](Config& c) {
         c.cloud_inference.enabled = false, c.launcher_dock.enabled = false, c.sync.wifi_only_backfill = true;
       }},
      {R"({"privacy_controls":{"excluded_apps":[]}})", [](Config& c) { c.privacy_controls.excluded_apps = {}; }},
      {R"({"system_audio_dictation":{"timestamps":false}})",
       [](Config& c) { c.system_audio_dictation.timestamps = false; }},
  };
  const Config live = live_record();
  for (const Applied& a : cases) {
    SCOPED_TRACE(a.patch);
    Config want = live;
    a.change(want);
    auto got = config_apply_patch(live, json::parse(a.patch));
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_TRUE(*got == want) << *config_to_compact_text(*got);
  }
}

TEST(SettingsPatch, RefusedPatchesNameTheFault) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"capture_enabled":null})", "invalid type: null, expected a boolean"},
      {R"({"polling_interval_seconds":5.0})", "invalid type: floating point `5.0`, expected u32"},
      {R"({"polling_interval_seconds":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"polling_interval_seconds":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"onboarding_coach_last_chapter":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"privacy_filter_strictness":"strict"})", "unknown variant `strict`, expected `Strict` or `Balanced`"},
      {R"({"hud_positions":{"dictate-hud":null}})", "invalid type: null, expected an array of length 2"},
      {"null", "invalid type: null, expected struct Config"},
      {R"("settings")", R"(invalid type: string "settings", expected struct Config)"},
      {"12", "invalid type: integer `12`, expected struct Config"},
      {R"([10,true,true,"d"])", "invalid length 4, expected struct Config with 36 elements"},
      {R"({"inference":null})", "invalid type: null, expected struct InferenceConfig"},
      {R"({"sync":null})", "invalid type: null, expected struct SyncConfig"},
      {R"({"inference":{"context_size":2048.0}})", "invalid type: floating point `2048.0`, expected u32"},
      {R"({"inference":{"endpoint":null}})", "invalid type: null, expected struct UserEndpointConfig"},
      {R"({"embedding":{"model_path":5}})", "invalid type: integer `5`, expected path string"},
      {R"({"document_indexer":{"exclude_patterns":null}})", "invalid type: null, expected a sequence"},
      {R"({"document_output":{"default_index":-1}})", "invalid value: integer `-1`, expected usize"},
      {R"({"document_output":{"save_locations":[["only label"]]}})",
       "invalid length 1, expected struct SaveLocation with 2 elements"},
      {R"({"transcription":{"port":null}})", "invalid type: null, expected u16"},
      {R"({"transcription":{"backend":"cloud"}})", "unknown variant `cloud`, expected `Local` or `Cloud`"},
      {R"({"transcription":{"gpu_mode":{"on":1}}})", "invalid type: integer `1`, expected unit"},
      {R"({"transcription":{"cleanup":{}}})", "invalid value: map, expected map with a single key"},
      {R"({"transcription":[true,"b","m",1,true,true,"auto",[],[],"Cloud",true,"Local",false,false,"Smart",true,[],null,1,0]})",
       "invalid length 20, expected fewer elements in array"},
      {R"({"shortcuts":{"dictate_hold":"Ctrl+Alt"}})", "duplicate field `dictate_verbatim`"},
      {R"({"shortcuts":{"dictate_verbatim_hold":"Ctrl+Alt"}})", "duplicate field `dictate_verbatim`"},
      {R"({"detectors":{"meeting_prep":null}})", "invalid type: null, expected struct DetectorConfig"},
      {R"({"detectors":{"meeting":[true,false,true]}})", "invalid length 3, expected fewer elements in array"},
      {R"({"privacy_controls":{"excluded_apps":[1]}})", "invalid type: integer `1`, expected a string"},
      {R"({"launcher_dock":{"enabled":null}})", "invalid type: null, expected a boolean"},
      {R"({"launcher_dock":[true,false]})", "invalid length 2, expected fewer elements in array"},
      {R"({"mcp":{"port":65536}})", "invalid value: integer `65536`, expected u16"},
      {R"({"mcp":{"consented_at":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"sidekick":{"min_interval_secs":"300"}})", R"(invalid type: string "300", expected u64)"},
      {R"({"sidekick":{"quiet_hours_start":256}})", "invalid value: integer `256`, expected u8"},
      {R"({"screenshot_capture":{"max_storage_mb":1.5}})", "invalid type: floating point `1.5`, expected u32"},
      // Replacing the theme wholesale needs all five colours.
      {R"({"custom_theme":["light","#fff","#eee","#111"]})",
       "invalid length 4, expected struct CustomThemeConfig with 5 elements"},
  };
  const Config live = live_record();
  const std::string before = *config_to_compact_text(live);
  for (auto [patch, want] : cases) {
    SCOPED_TRACE(patch);
    auto got = config_apply_patch(live, json::parse(patch));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().message, std::string("invalid config patch: ") + want);
  }
  EXPECT_EQ(*config_to_compact_text(live), before);

  // Without a stored theme, a patch naming one colour cannot make a whole theme.
  Config plain = live;
  plain.custom_theme.reset();
  EXPECT_EQ(config_apply_patch(plain, json::parse(R"({"custom_theme":{"base":"light"}})")).error().message,
            "invalid config patch: missing field `page`");
}

TEST(SettingsPatch, LiveRecordThatCannotBeWrittenIsReported) {
  Config live = live_record();
  live.transcription.model_path = "/models/\xff";
  EXPECT_EQ(config_apply_patch(live, json::object()).error().message,
            "serialize live config: path contains invalid UTF-8 characters");
}

TEST(SettingsPatch, MergeRules) {
  struct Case {
    const char* target;
    const char* patch;
    const char* result;
  };
  const Case cases[] = {
      {R"({"a":{"b":{"c":1,"d":2},"e":[1,2]}})", R"({"a":{"b":{"c":3}}})", R"({"a":{"b":{"c":3,"d":2},"e":[1,2]}})"},
      {R"({"a":[1,2,3]})", R"({"a":[4]})", R"({"a":[4]})"},
      {R"({"a":1,"b":2})", R"({"a":null})", R"({"a":null,"b":2})"},
      {R"({"a":1})", R"({"n":{"x":{"y":null}}})", R"({"a":1,"n":{"x":{"y":null}}})"},
      {R"({"a":{"b":1}})", R"({"a":5})", R"({"a":5})"},
      {R"({"a":5})", R"({"a":{"b":1}})", R"({"a":{"b":1}})"},
      {R"({"a":1})", R"([1])", R"([1])"},
      {R"({"a":1})", "null", "null"},
      {R"({"a":1})", "{}", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    json target = json::parse(c.target);
    json_merge_patch(target, json::parse(c.patch));
    EXPECT_EQ(target, json::parse(c.result));
  }
}

TEST(SettingsPatch, ValueTreeIsSortedAndKeepsNumberKinds) {
  Config c = live_record();
  c.onboarding_coach_last_chapter = -3;
  auto value = config_to_value(c);
  ASSERT_TRUE(value);
  const std::string dumped = value->dump();
  EXPECT_TRUE(dumped.starts_with(R"({"ai_mode":"cloud_local","auto_check_updates":true,)")) << dumped.substr(0, 80);
  EXPECT_NE(dumped.find(R"("mcp":{"consented_at":"2025-01-31T09:30:00Z","enabled":false,"port":52780})"),
            std::string::npos);
  EXPECT_NE(dumped.find(R"("detectors":{"awaiting_reply":{"auto_act":false,"enabled":true},"calendar_busy")"),
            std::string::npos);
  EXPECT_NE(dumped.find(R"("shortcuts":{"compose":"LeftCtrl","dictate_command")"), std::string::npos);
  EXPECT_NE(dumped.find(R"("custom_theme_saved":{"dark":{"accent":"#f0f","base":"dark")"), std::string::npos);
  EXPECT_TRUE(dumped.ends_with(R"("theme":"custom","transcription":)" + (*value)["transcription"].dump() + "}"));
  EXPECT_TRUE((*value)["polling_interval_seconds"].is_number_unsigned());
  EXPECT_TRUE((*value)["onboarding_coach_last_chapter"].is_number_integer());
  EXPECT_FALSE((*value)["onboarding_coach_last_chapter"].is_number_unsigned());
  EXPECT_TRUE((*value)["hud_positions"]["meeting-hud"][0].is_number_float());
  EXPECT_EQ((*value)["db_path"], "");

  // The compact text keeps declaration order, with `db_path` last.
  auto compact = config_to_compact_text(c);
  ASSERT_TRUE(compact);
  EXPECT_TRUE(compact->starts_with(R"({"polling_interval_seconds":10,"capture_enabled":true,)"));
  EXPECT_TRUE(compact->ends_with(R"("hud_layout_epoch":4,"db_path":""})"));
  EXPECT_NE(compact->find(R"("mcp":{"enabled":false,"consented_at":"2025-01-31T09:30:00Z","port":52780})"),
            std::string::npos);
  EXPECT_EQ(json::parse(*compact), *value);
}

TEST(SettingsPatch, AnswerShowsNormalisedForms) {
  auto got = config_apply_patch(
      live_record(),
      json::parse(
          R"({"privacy_filter_strictness":{"Balanced":null},"hud_positions":{"dictate-hud":[10,20]},"db_path":"x"})"));
  ASSERT_TRUE(got);
  auto text = *config_to_compact_text(*got);
  EXPECT_NE(text.find(R"("privacy_filter_strictness":"Balanced")"), std::string::npos);
  EXPECT_NE(text.find(R"("dictate-hud":[10.0,20.0])"), std::string::npos);
  EXPECT_TRUE(text.ends_with(R"("db_path":""})"));
}

}  // namespace
}  // namespace vantlecor::config
