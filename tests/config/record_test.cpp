// The whole settings record: its default text, round trips through every form, and the
// rules for absent, null, unknown, repeated and positional members.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "config/conversions.h"
#include "config/model_paths.h"
#include "helpers.h"
#include "support/build_paths.h"

namespace vantlecor::config {
namespace {

using test::error_of;
using test::read_both;
using test::read_value;
using test::with_required;

const std::filesystem::path kRoot = "/home/u/.local/share/VantlecorDesktop";

std::string golden_default_text() {
  std::ifstream in(vantlecor::test::source_dir() / "tests/config/default_settings.json", std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  // The cloud origin is a build constant owned elsewhere.
  std::string text = ss.str();
  const std::string mark = "@DEFAULT_API_BASE_URL@";
  return text.replace(text.find(mark), mark.size(), default_api_base_url_text());
}

// A record with every member away from its default, in every section.
Config unusual_record() {
  Config c = config_default(kRoot);
  c.polling_interval_seconds = 4294967295u;
  c.capture_enabled = false;
  c.ocr_enabled = false;
  c.data_directory = "/data/\xC3\xA9t\xC3\xA9 \"q\"\\";
  c.privacy_filter_strictness = PrivacyFilterStrictness::Balanced;
  c.inference.enabled = false;
  c.inference.context_size = 0;
  c.inference.gpu_layers = 33;
  c.inference.threads = 0;
  c.inference.endpoint = {true, "http://127.0.0.1:8080/v1", "m", true, 8192};
  c.embedding.enabled = false;
  c.document_indexer.enabled = false;
  c.document_indexer.folders = {"/a", "/b", "/a"};
  c.document_indexer.auto_seeded_folder = "/a";
  c.document_indexer.exclude_patterns = {};
  c.document_indexer.indexed_extensions = {"md", "md"};
  c.document_indexer.pause_on_battery = false;
  c.document_output.save_locations = {{"Docs", "/docs"}, {"Docs", "/docs2"}};
  c.document_output.default_index = 18446744073709551615ull;
  c.transcription.enabled = false;
  c.transcription.port = 0;
  c.transcription.capture_system_audio = false;
  c.transcription.capture_microphone = false;
  c.transcription.gpu_mode = GpuMode::Off;
  c.transcription.custom_vocabulary = {"Vantlecor", "tab\there"};
  c.transcription.learned_corrections = {{"teh", "the"}};
  c.transcription.backend = TranscriptionBackend::Local;
  c.transcription.save_history = false;
  c.transcription.meeting_backend = TranscriptionBackend::Cloud;
  c.transcription.live_hud = true;
  c.transcription.echo_cancellation = true;
  c.transcription.cleanup = DictationCleanup::Light;
  c.transcription.command_edits_selection = false;
  c.transcription.snippets = {{"sig", "Best,\nMe"}, {"", ""}};
  c.transcription.translation_language = "";
  c.transcription.silence_autostop_ms = 18446744073709551615ull;
  c.cloud_inference = {false, "http://localhost:5173"};
  c.cloud_message_analysis = true;
  c.ai_mode = "local_only";
  c.privacy_controls = {{"a.exe"}, {"example.org"}};
  c.detectors.meeting = {false, true};
  c.detectors.composing = {true, true};
  c.theme = "custom";
  c.custom_theme = CustomThemeConfig{"dark", "#000", "#111", "#eee", "#f0f"};
  c.custom_theme_saved = CustomThemeSaved{CustomThemeConfig{"light", "#fff", "#eee", "#111", "#00f"}, std::nullopt};
  c.setup_complete = true;
  c.autostart_enabled = false;
  c.quit_on_close = true;
  c.auto_check_updates = false;
  c.close_to_tray_hint_shown = true;
  c.has_seen_welcome = true;
  c.onboarding_coach_complete = true;
  c.onboarding_coach_last_chapter = -2147483647 - 1;
  c.home_welcome_seen = true;
  c.sidekick = {0, 0, 4294967295u, "bottom-left", 255, 0};
  c.sync.wifi_only_backfill = true;
  c.shortcuts.dictate_verbatim = "";
  c.shortcuts.compose = "RightAlt";
  c.system_audio_dictation = {true, false};
  c.launcher_dock.enabled = false;
  c.mcp = {true, "2025-01-31T09:30:00.000Z", 65535};
  c.screenshot_capture = {true, "2025-01-31T09:30:00.000Z", 0, 1, 4294967295u};
  c.hud_positions = {{"dictate-hud", {100, 200.5}}, {"meeting-hud", {-0.1, 1e16}}, {"recording-toast", {5e-324, 0}}};
  c.hud_layout_epoch = 3;
  return c;
}

TEST(SettingsRecord, DefaultTextIsExactlyTheStoredForm) {
  auto text = config_to_text(config_default(kRoot));
  ASSERT_TRUE(text) << text.error().message;
  EXPECT_EQ(*text, golden_default_text());
  EXPECT_TRUE(text->starts_with("{\n  \"polling_interval_seconds\": 10,\n"));
  EXPECT_TRUE(text->ends_with("\n  \"db_path\": \"\"\n}"));
}

TEST(SettingsRecord, EveryFormRoundTripsAnUnusualRecord) {
  const Config c = unusual_record();

  auto text = config_to_text(c);
  ASSERT_TRUE(text) << text.error().message;
  auto from_text = config_from_text(*text);
  ASSERT_TRUE(from_text) << from_text.error().message;
  EXPECT_TRUE(*from_text == c);

  auto value = config_to_value(c);
  ASSERT_TRUE(value) << value.error().message;
  auto from_value = config_from_value(*value);
  ASSERT_TRUE(from_value) << from_value.error().message;
  EXPECT_TRUE(*from_value == c);

  auto compact = config_to_compact_text(c);
  ASSERT_TRUE(compact) << compact.error().message;
  EXPECT_EQ(compact->find_first_of("\n"), std::string::npos);
  auto from_compact = config_from_text(*compact);
  ASSERT_TRUE(from_compact) << from_compact.error().message;
  EXPECT_TRUE(*from_compact == c);
  EXPECT_EQ(nlohmann::json::parse(*compact), *value);
}

TEST(SettingsRecord, DefaultRecordRoundTripsAndKeepsDbPathOut) {
  Config c = config_default(kRoot);
  c.db_path = "/somewhere/memory.db";
  auto text = config_to_text(c);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"db_path\": \"/somewhere/memory.db\"\n}"), std::string::npos);
  auto back = config_from_text(*text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->db_path, "");
  c.db_path.clear();
  EXPECT_TRUE(*back == c);
}

TEST(SettingsRecord, HudPositionsWriteShortestNumbersAndNeverNull) {
  Config c = config_default(kRoot);
  c.hud_positions = {{"dictate-hud", {100, 200.5}}};
  EXPECT_NE(
      config_to_text(c)->find("\"hud_positions\": {\n    \"dictate-hud\": [\n      100.0,\n      200.5\n    ]\n  },"),
      std::string::npos);
  EXPECT_NE(config_to_compact_text(c)->find("\"hud_positions\":{\"dictate-hud\":[100.0,200.5]}"), std::string::npos);

  // A position that is not finite is left out rather than written as something unreadable.
  c.hud_positions["meeting-hud"] = {std::numeric_limits<double>::quiet_NaN(), 1};
  c.hud_positions["recording-toast"] = {1, std::numeric_limits<double>::infinity()};
  for (auto& text : {*config_to_text(c), *config_to_compact_text(c)}) {
    const auto from = text.find("\"hud_positions\"");
    const auto hud = text.substr(from, text.find("\"hud_layout_epoch\"") - from);
    EXPECT_EQ(hud.find("null"), std::string::npos) << hud;
    EXPECT_EQ(text.find("meeting-hud"), std::string::npos);
    EXPECT_EQ(text.find("recording-toast"), std::string::npos);
    auto back = config_from_text(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->hud_positions.size(), 1u);
  }
  auto value = config_to_value(c);
  EXPECT_EQ((*value)["hud_positions"].size(), 1u);
}

TEST(SettingsRecord, PathsThatAreNotUnicodeCannotBeWritten) {
  std::vector<Config> records(5, config_default(kRoot));
  records[0].inference.model_path = "/models/\xff.gguf";
  records[1].embedding.sqlite_vec_path = "/x/\xc3";
  records[2].document_indexer.folders = {"/ok", "/bad\xed\xa0\x80"};
  records[3].document_output.save_locations = {{"L", "/\x80"}};
  records[4].document_indexer.auto_seeded_folder = "/\xfe";
  for (const Config& c : records) {
    EXPECT_EQ(config_to_text(c).error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(config_to_compact_text(c).error().message, "path contains invalid UTF-8 characters");
    EXPECT_EQ(config_to_value(c).error().message, "path contains invalid UTF-8 characters");
  }
}

// Only paths refuse broken UTF-8; other texts are repaired so every form stays readable.
TEST(SettingsRecord, BrokenUtf8InTextsIsRepairedNotWrittenRaw) {
  Config c = config_default(kRoot);
  c.ai_mode = "a\xff";
  c.data_directory = "/d\xc3";
  auto text = config_to_text(c);
  ASSERT_TRUE(text);
  auto back = config_from_text(*text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->ai_mode, "a\xEF\xBF\xBD");
  EXPECT_EQ(back->data_directory, "/d\xEF\xBF\xBD");
  auto value = config_to_value(c);
  ASSERT_TRUE(value);
  EXPECT_EQ((*value)["ai_mode"], "a\xEF\xBF\xBD");
  EXPECT_NO_THROW((void)value->dump());
}

TEST(SettingsRecord, AbsentMembersTakeTheirMissingValues) {
  const Config c = read_both(with_required(""));
  const Config defaults = config_default();
  EXPECT_TRUE(c.ocr_enabled);
  EXPECT_TRUE(c.autostart_enabled);
  EXPECT_TRUE(c.auto_check_updates);
  EXPECT_FALSE(c.cloud_message_analysis || c.setup_complete || c.quit_on_close || c.close_to_tray_hint_shown ||
               c.has_seen_welcome || c.onboarding_coach_complete || c.home_welcome_seen);
  EXPECT_EQ(c.onboarding_coach_last_chapter, 0);
  EXPECT_EQ(c.hud_layout_epoch, 0u);
  EXPECT_EQ(defaults.hud_layout_epoch, 4u);
  EXPECT_FALSE(c.ai_mode || c.theme || c.custom_theme || c.custom_theme_saved);
  EXPECT_TRUE(c.hud_positions.empty());
  // Every section takes the same default record a new vault gets.
  EXPECT_EQ(c.inference, defaults.inference);
  EXPECT_EQ(c.embedding, defaults.embedding);
  EXPECT_EQ(c.document_indexer, defaults.document_indexer);
  EXPECT_EQ(c.document_output, defaults.document_output);
  EXPECT_EQ(c.transcription, defaults.transcription);
  EXPECT_EQ(c.cloud_inference, defaults.cloud_inference);
  EXPECT_EQ(c.privacy_controls, defaults.privacy_controls);
  EXPECT_EQ(c.detectors, defaults.detectors);
  EXPECT_EQ(c.sidekick, defaults.sidekick);
  EXPECT_EQ(c.sidekick.quiet_hours_start, 22);
  EXPECT_EQ(c.sync, defaults.sync);
  EXPECT_EQ(c.shortcuts, defaults.shortcuts);
  EXPECT_EQ(c.system_audio_dictation, defaults.system_audio_dictation);
  EXPECT_EQ(c.launcher_dock, defaults.launcher_dock);
  EXPECT_EQ(c.mcp, defaults.mcp);
  EXPECT_EQ(c.screenshot_capture, defaults.screenshot_capture);
}

TEST(SettingsRecord, RequiredMembersAreReportedInDeclarationOrderAfterTheWholeObject) {
  const std::pair<const char*, const char*> cases[] = {
      {"{}", "missing field `polling_interval_seconds`"},
      {R"({"capture_enabled":true,"privacy_filter_strictness":"Strict"})", "missing field `polling_interval_seconds`"},
      {R"({"polling_interval_seconds":1,"capture_enabled":true,"privacy_filter_strictness":"Strict"})",
       "missing field `data_directory`"},
      {R"({"polling_interval_seconds":1,"capture_enabled":true,"data_directory":"d"})",
       "missing field `privacy_filter_strictness`"},
      // a bad member is reported before a missing required one
      {R"({"theme":5})", "invalid type: integer `5`, expected a string"},
  };
  for (auto [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(read_value(text)), want);
    EXPECT_TRUE(error_of(config_from_text(text)).starts_with(std::string(want) + " at line 1 column "));
  }
}

TEST(SettingsRecord, TwoBadMembersReportTheFirstInEachFormsOrder) {
  // Written order in the text form, key order in the value form.
  const std::string text = with_required(R"("theme":5,"ai_mode":6)");
  EXPECT_EQ(error_of(read_value(text)), "invalid type: integer `6`, expected a string");
  EXPECT_TRUE(error_of(config_from_text(text)).starts_with("invalid type: integer `5`, expected a string at"));
}

TEST(SettingsRecord, NullUnknownAndDbPathMembers) {
  const Config c = read_both(with_required(
      R"("ai_mode":null,"theme":null,"custom_theme":null,"custom_theme_saved":null,"db_path":"/x/memory.db",)"
      R"("future_key":{"deep":[1,{"x":null}]},"db_path2":5)"));
  EXPECT_FALSE(c.ai_mode || c.theme || c.custom_theme || c.custom_theme_saved);
  EXPECT_EQ(c.db_path, "");
  auto text = config_to_text(c);
  EXPECT_NE(text->find("\"ai_mode\": null,"), std::string::npos);
  EXPECT_EQ(text->find("future_key"), std::string::npos);
  // An unknown member must still be well-formed JSON in the text form.
  EXPECT_TRUE(error_of(config_from_text(with_required(R"("future":[1,})"))).starts_with("expected value at line 1"));
}

TEST(SettingsRecord, ArrayFormByPosition) {
  const std::pair<std::string, std::string> failing[] = {
      {"[]", "invalid length 0, expected struct Config with 36 elements"},
      {"[10]", "invalid length 1, expected struct Config with 36 elements"},
      {"[10,true]", "invalid length 3, expected struct Config with 36 elements"},
      {"[10,true,false]", "invalid length 3, expected struct Config with 36 elements"},
      {R"([10,true,false,"d"])", "invalid length 4, expected struct Config with 36 elements"},
  };
  for (const auto& [text, want] : failing) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(read_value(text)), want);
    EXPECT_TRUE(error_of(config_from_text(text)).starts_with(want + " at line 1 column "));
  }
  const Config five = read_both(R"([7,false,false,"d","Balanced"])");
  EXPECT_EQ(five.polling_interval_seconds, 7u);
  EXPECT_FALSE(five.ocr_enabled);
  EXPECT_EQ(five.privacy_filter_strictness, PrivacyFilterStrictness::Balanced);
  EXPECT_EQ(five.hud_layout_epoch, 0u);
  EXPECT_EQ(five.sidekick.quiet_hours_start, 22);

  // All 36 positions, taken from the value form of a record; one more is too many.
  auto value = config_to_value(unusual_record());
  nlohmann::json positional = nlohmann::json::array();
  const auto compact = nlohmann::ordered_json::parse(*config_to_compact_text(unusual_record()));
  for (auto it = compact.begin(); it != compact.end(); ++it) {
    if (it.key() != "db_path") positional.push_back(nlohmann::json::parse(it.value().dump()));
  }
  ASSERT_EQ(positional.size(), 36u);
  auto all = config_from_value(positional);
  ASSERT_TRUE(all) << all.error().message;
  Config want = unusual_record();
  EXPECT_TRUE(*all == want);
  EXPECT_TRUE(config_from_text(positional.dump(2)));
  positional.push_back(true);
  EXPECT_EQ(error_of(config_from_value(positional)), "invalid length 37, expected fewer elements in array");
  EXPECT_TRUE(error_of(config_from_text(positional.dump())).starts_with("trailing characters at line 1 column "));
  // Null is accepted by position exactly where it is by key.
  auto with_nulls = nlohmann::json::parse(R"([7,true,true,"d","Strict",)"
                                          "{\"enabled\":true,\"binary_path\":\"b\","
                                          R"("model_path":"m","context_size":1},)"
                                          "null]");
  EXPECT_EQ(error_of(config_from_value(with_nulls)), "invalid type: null, expected struct EmbeddingConfig");
}

TEST(SettingsRecord, NonObjectRecords) {
  EXPECT_EQ(error_of(read_value("null")), "invalid type: null, expected struct Config");
  EXPECT_EQ(error_of(read_value("7")), "invalid type: integer `7`, expected struct Config");
  EXPECT_EQ(error_of(read_value("\"x\"")), "invalid type: string \"x\", expected struct Config");
  EXPECT_EQ(error_of(config_from_text("null")), "invalid type: null, expected struct Config at line 1 column 4");
}

}  // namespace
}  // namespace vantlecor::config
