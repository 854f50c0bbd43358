// What each section reads as when members are absent, null, aliased or given by position.
#include <gtest/gtest.h>

#include "config/conversions.h"
#include "helpers.h"

namespace vantlecor::config {
namespace {

using test::error_of;
using test::read_both;
using test::read_value;
using test::with_required;

Config read(std::string_view fragment) { return read_both(with_required(fragment)); }

TEST(SettingsSections, InferenceAndCloud) {
  const Config four = read(R"("inference":[false,"/b","/m",0])");
  EXPECT_FALSE(four.inference.enabled);
  EXPECT_EQ(four.inference.binary_path, "/b");
  EXPECT_EQ(four.inference.context_size, 0u);
  EXPECT_FALSE(four.inference.gpu_layers || four.inference.threads || four.inference.threads_batch);
  EXPECT_EQ(four.inference.endpoint, UserEndpointConfig{});
  EXPECT_EQ(four.inference.endpoint.context_tokens, 4096u);

  const Config nulls = read(R"("inference":{"enabled":true,"binary_path":"b","model_path":"m","context_size":1,)"
                            R"("gpu_layers":null,"threads_batch":8,"endpoint":{"enabled":true,"base_url":"u",)"
                            R"("model":"x","context_tokens":10}})");
  EXPECT_FALSE(nulls.inference.gpu_layers);
  EXPECT_EQ(nulls.inference.threads_batch, 8u);
  EXPECT_FALSE(nulls.inference.endpoint.verified);
  EXPECT_NE(config_to_text(nulls)->find("\"gpu_layers\": null,\n    \"threads\": null,"), std::string::npos);

  EXPECT_EQ(error_of(read_value(with_required(R"("inference":{"context_size":1})"))), "missing field `enabled`");
  EXPECT_EQ(error_of(read_value(with_required(R"("inference":{"enabled":true,"model_path":"m"})"))),
            "missing field `binary_path`");
  EXPECT_EQ(
      error_of(read_value(with_required(R"("inference":[true,"b","m",1,null,null,null,[false,"","",false,1],5])"))),
      "invalid length 9, expected fewer elements in array");

  const Config cloud = read(R"("cloud_inference":{})");
  EXPECT_TRUE(cloud.cloud_inference.enabled);
  EXPECT_EQ(cloud.cloud_inference.api_base_url, default_api_base_url_text());
  EXPECT_TRUE(default_api_base_url_text().starts_with("https://"));
  EXPECT_EQ(read(R"("cloud_inference":[false])").cloud_inference.api_base_url, default_api_base_url_text());
}

TEST(SettingsSections, TranscriptionDictationAndShortcuts) {
  const Config t = read(R"("transcription":{"binary_path":"b","model_path":"m","extra":[1]})");
  TranscriptionConfig want;
  want.binary_path = "b";
  want.model_path = "m";
  EXPECT_EQ(t.transcription, want);
  EXPECT_EQ(read(R"("transcription":[true,"b","m"])").transcription, want);
  auto text = config_to_text(t);
  EXPECT_NE(text->find("\"translation_language\": null,\n    \"silence_autostop_ms\": 12000\n  },"), std::string::npos);

  EXPECT_EQ(error_of(read_value(with_required(R"("transcription":{"binary_path":"b"})"))),
            "missing field `model_path`");
  EXPECT_EQ(error_of(read_value(with_required(R"("transcription":{})"))), "missing field `binary_path`");

  const Config e = read(R"("transcription":{"binary_path":"b","model_path":"m","cleanup":{"Light":null},)"
                        R"("gpu_mode":{"on":null},"translation_language":"","port":65535,"silence_autostop_ms":0,)"
                        R"("snippets":[["hi","hello"],{"trigger":"t","expansion":"x","more":1}],)"
                        R"("learned_corrections":[["teh","the"]]})");
  EXPECT_EQ(e.transcription.cleanup, DictationCleanup::Light);
  EXPECT_EQ(e.transcription.gpu_mode, GpuMode::On);
  EXPECT_EQ(e.transcription.translation_language, "");
  EXPECT_EQ(e.transcription.port, 65535);
  EXPECT_EQ(e.transcription.silence_autostop_ms, 0u);
  EXPECT_EQ(e.transcription.snippets, (std::vector<DictationSnippet>{{"hi", "hello"}, {"t", "x"}}));
  EXPECT_EQ(e.transcription.learned_corrections, (std::vector<LearnedCorrection>{{"teh", "the"}}));
  EXPECT_NE(config_to_compact_text(e)->find("\"gpu_mode\":\"on\""), std::string::npos);
  EXPECT_NE(config_to_compact_text(e)->find("\"cleanup\":\"Light\""), std::string::npos);

  // Shortcuts: every key has a default; two other names reach `dictate_verbatim`.
  EXPECT_EQ(read(R"("shortcuts":{})").shortcuts, ShortcutsConfig{});
  EXPECT_EQ(read(R"("shortcuts":[])").shortcuts, ShortcutsConfig{});
  for (const char* alias : {"dictate_hold", "dictate_verbatim_hold"}) {
    const Config s = read(std::string(R"("shortcuts":{")") + alias + R"(":"Ctrl+Alt"})");
    EXPECT_EQ(s.shortcuts.dictate_verbatim, "Ctrl+Alt");
    EXPECT_EQ(s.shortcuts.compose, "LeftCtrl");
    EXPECT_EQ(config_to_text(s)->find(alias), std::string::npos);
  }
  EXPECT_EQ(error_of(read_value(with_required(R"("shortcuts":{"dictate_hold":"a","dictate_verbatim_hold":"b"})"))),
            "duplicate field `dictate_verbatim`");
  EXPECT_EQ(error_of(read_value(with_required(R"("shortcuts":{"recording_toggle":null})"))),
            "invalid type: null, expected a string");
  EXPECT_EQ(error_of(read_value(with_required(R"("shortcuts":["a","b","c","d","e","f","g","h","i"])"))),
            "invalid length 9, expected fewer elements in array");

  EXPECT_EQ(read(R"("system_audio_dictation":{})").system_audio_dictation, SystemAudioDictationConfig{});
  EXPECT_TRUE(read(R"("system_audio_dictation":{})").system_audio_dictation.timestamps);
}

TEST(SettingsSections, CapturePrivacyEmbeddingAndDocuments) {
  const Config strict = read(R"("privacy_filter_strictness":{"Balanced":null})");
  EXPECT_EQ(strict.privacy_filter_strictness, PrivacyFilterStrictness::Balanced);

  const Config idx = read(R"("document_indexer":{},"document_output":{"default_index":null})");
  EXPECT_EQ(idx.document_indexer, DocumentIndexerConfig{});
  EXPECT_EQ(idx.document_indexer.exclude_patterns.size(), 15u);
  EXPECT_EQ(idx.document_indexer.indexed_extensions.size(), 10u);
  EXPECT_TRUE(idx.document_output.save_locations.empty());
  EXPECT_FALSE(idx.document_output.default_index);
  EXPECT_EQ(read(R"("document_indexer":{"exclude_patterns":[]})").document_indexer.exclude_patterns.size(), 0u);
  EXPECT_EQ(read(R"("document_output":{"save_locations":[["A","/a"],["B","/b"]],"default_index":7})")
                .document_output.default_index,
            7u);

  const Config priv = read(R"("privacy_controls":{"excluded_domains":["x.org"]})");
  EXPECT_EQ(priv.privacy_controls.excluded_apps, default_excluded_apps());
  EXPECT_EQ(priv.privacy_controls.excluded_apps.size(), 35u);
  EXPECT_TRUE(read(R"("privacy_controls":{"excluded_apps":[]})").privacy_controls.excluded_apps.empty());
  EXPECT_EQ(read(R"("privacy_controls":[])").privacy_controls, PrivacyControlsConfig{});

  const Config shot = read(R"("screenshot_capture":{"enabled":true,"retention_days":4294967295})");
  EXPECT_EQ(shot.screenshot_capture.retention_days, 4294967295u);
  EXPECT_EQ(shot.screenshot_capture.max_storage_mb, 15360u);
  EXPECT_EQ(shot.screenshot_capture.min_free_disk_mb, 2048u);
  EXPECT_FALSE(shot.screenshot_capture.consented_at);
  auto text = *config_to_text(shot);
  for (const char* key : {"\"consented_at\": null", "\"auto_seeded_folder\": null", "\"default_index\": null"}) {
    EXPECT_NE(text.find(key), std::string::npos) << key;
  }
}

TEST(SettingsSections, DetectorsSidekickDockSyncMcpAndThemes) {
  const DetectorsConfig defaults;
  EXPECT_EQ(read(R"("detectors":{})").detectors, defaults);
  EXPECT_EQ(read(R"("detectors":[])").detectors, defaults);
  EXPECT_EQ(read(R"("detectors":{"unknown_detector":{"enabled":false}})").detectors, defaults);
  const Config prep = read(R"("detectors":{"meeting_prep":{},"deja_vu":[false],"composing":[]})");
  EXPECT_EQ(prep.detectors.meeting_prep, (DetectorConfig{true, false}));
  EXPECT_EQ(prep.detectors.deja_vu, (DetectorConfig{false, false}));
  EXPECT_EQ(prep.detectors.composing, (DetectorConfig{true, false}));
  EXPECT_EQ(prep.detectors.screen_actionable_item, (DetectorConfig{false, false}));
  EXPECT_EQ(prep.detectors.awaiting_reply, (DetectorConfig{true, false}));

  EXPECT_EQ(read(R"("sidekick":{})").sidekick, (SidekickConfig{300, 6, 15, "top-right", 0, 8}));
  EXPECT_EQ(read(R"("sidekick":[600,3])").sidekick, (SidekickConfig{600, 3, 15, "top-right", 0, 8}));
  EXPECT_EQ(read(R"("sidekick":{"quiet_hours_start":255})").sidekick.quiet_hours_start, 255);
  EXPECT_EQ(sidekick_defaults(), (SidekickConfig{300, 6, 15, "top-right", 22, 8}));

  EXPECT_TRUE(read(R"("launcher_dock":{})").launcher_dock.enabled);
  EXPECT_TRUE(read(R"("launcher_dock":[])").launcher_dock.enabled);
  EXPECT_FALSE(read(R"("sync":{})").sync.wifi_only_backfill);
  EXPECT_EQ(read(R"("mcp":{})").mcp, McpConfig{});
  EXPECT_EQ(read(R"("mcp":{"port":0,"consented_at":null})").mcp.port, 0);
  EXPECT_NE(config_to_compact_text(read(""))->find(R"("mcp":{"enabled":false,"consented_at":null,"port":52780})"),
            std::string::npos);

  const Config theme = read(R"("custom_theme":["dark","#0","#1","#2","#3"],"custom_theme_saved":{"light":null})");
  EXPECT_EQ(theme.custom_theme, (CustomThemeConfig{"dark", "#0", "#1", "#2", "#3"}));
  ASSERT_TRUE(theme.custom_theme_saved);
  EXPECT_FALSE(theme.custom_theme_saved->light || theme.custom_theme_saved->dark);
  EXPECT_NE(config_to_text(theme)->find("\"custom_theme_saved\": {\n    \"light\": null,\n    \"dark\": null\n  },"),
            std::string::npos);

  const Config hud = read(R"("hud_positions":{"dictate-hud":[100,200.5],"dictate-hud ":[-1,2e3]})");
  EXPECT_EQ(hud.hud_positions.at("dictate-hud"), (HudPosition{100.0, 200.5}));
  EXPECT_EQ(hud.hud_positions.at("dictate-hud "), (HudPosition{-1.0, 2000.0}));
  // A later member with the same label replaces an earlier one in the text form.
  auto twice = config_from_text(with_required(R"("hud_positions":{"a":[1,2],"a":[3,4]})"));
  ASSERT_TRUE(twice);
  EXPECT_EQ(twice->hud_positions.at("a"), (HudPosition{3, 4}));
}

}  // namespace
}  // namespace vantlecor::config
