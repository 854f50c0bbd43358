// Every reader message kind, once per value kind the settings use, through both forms.
#include <gtest/gtest.h>

#include <limits>

#include "config/conversions.h"
#include "helpers.h"

namespace vantlecor::config {
namespace {

using test::error_of;
using test::read_value;
using test::with_required;

struct Case {
  const char* fragment;   // members added to a minimal stored record
  const char* value_msg;  // message of the value form
  const char* text_msg;   // message of the text form before its position; null: same
};

const Case kSameInBothForms[] = {
    // boolean
    {R"("ocr_enabled":null)", "invalid type: null, expected a boolean", nullptr},
    {R"("ocr_enabled":"yes")", R"(invalid type: string "yes", expected a boolean)", nullptr},
    {R"("sync":{"wifi_only_backfill":1})", "invalid type: integer `1`, expected a boolean", nullptr},
    // string and optional string
    {R"("sidekick":{"toast_position":5})", "invalid type: integer `5`, expected a string", nullptr},
    {R"("sidekick":{"toast_position":null})", "invalid type: null, expected a string", nullptr},
    {R"("ai_mode":false)", "invalid type: boolean `false`, expected a string", nullptr},
    {R"("theme":["x"])", "invalid type: sequence, expected a string", nullptr},
    {R"("mcp":{"consented_at":5})", "invalid type: integer `5`, expected a string", nullptr},
    {R"("ai_mode":"a\"b\\c\n")", "<read fine>", nullptr},
    // path and optional path
    {R"("document_indexer":{"auto_seeded_folder":5})", "invalid type: integer `5`, expected path string", nullptr},
    {R"("document_indexer":{"folders":[{}]})", "invalid type: map, expected path string", nullptr},
    {R"("embedding":{"enabled":true,"model_path":null})", "invalid type: null, expected path string", nullptr},
    // u8
    {R"("sidekick":{"quiet_hours_start":256})", "invalid value: integer `256`, expected u8", nullptr},
    {R"("sidekick":{"quiet_hours_start":-1})", "invalid value: integer `-1`, expected u8", nullptr},
    {R"("sidekick":{"quiet_hours_end":2.5})", "invalid type: floating point `2.5`, expected u8", nullptr},
    {R"("sidekick":{"quiet_hours_end":"3"})", R"(invalid type: string "3", expected u8)", nullptr},
    // u16
    {R"("mcp":{"port":65536})", "invalid value: integer `65536`, expected u16", nullptr},
    {R"("transcription":{"binary_path":"b","model_path":"m","port":-1})", "invalid value: integer `-1`, expected u16",
     nullptr},
    {R"("mcp":{"port":80.0})", "invalid type: floating point `80.0`, expected u16", nullptr},
    {R"("mcp":{"port":null})", "invalid type: null, expected u16", nullptr},
    // u32 and optional u32
    {R"("hud_layout_epoch":4294967296)", "invalid value: integer `4294967296`, expected u32", nullptr},
    {R"("hud_layout_epoch":-1)", "invalid value: integer `-1`, expected u32", nullptr},
    {R"("polling_interval_seconds":2.5)", "invalid type: floating point `2.5`, expected u32", nullptr},
    {R"("screenshot_capture":{"retention_days":1e3})", "invalid type: floating point `1000.0`, expected u32", nullptr},
    {R"("hud_layout_epoch":true)", "invalid type: boolean `true`, expected u32", nullptr},
    {R"("inference":{"enabled":true,"binary_path":"b","model_path":"m","context_size":1,"threads":-2})",
     "invalid value: integer `-2`, expected u32", nullptr},
    // u64
    {R"("sidekick":{"min_interval_secs":-1})", "invalid value: integer `-1`, expected u64", nullptr},
    {R"("sidekick":{"min_interval_secs":300.0})", "invalid type: floating point `300.0`, expected u64", nullptr},
    {R"("sidekick":{"min_interval_secs":18446744073709551616})",
     "invalid type: floating point `18446744073709551616.0`, expected u64", nullptr},
    {R"("sidekick":{"min_interval_secs":"300"})", R"(invalid type: string "300", expected u64)", nullptr},
    // usize
    {R"("document_output":{"default_index":-1})", "invalid value: integer `-1`, expected usize", nullptr},
    {R"("document_output":{"default_index":1.5})", "invalid type: floating point `1.5`, expected usize", nullptr},
    // i32
    {R"("onboarding_coach_last_chapter":2147483648)", "invalid value: integer `2147483648`, expected i32", nullptr},
    {R"("onboarding_coach_last_chapter":-2147483649)", "invalid value: integer `-2147483649`, expected i32", nullptr},
    {R"("onboarding_coach_last_chapter":1.0)", "invalid type: floating point `1.0`, expected i32", nullptr},
    // f64 inside the HUD map, and the map itself
    {R"("hud_positions":{"a":[true,1]})", "invalid type: boolean `true`, expected f64", nullptr},
    {R"("hud_positions":{"a":[1,"2"]})", R"(invalid type: string "2", expected f64)", nullptr},
    {R"("hud_positions":{"a":[]})", "invalid length 0, expected an array of length 2", nullptr},
    {R"("hud_positions":{"a":[1]})", "invalid length 1, expected an array of length 2", nullptr},
    {R"("hud_positions":{"a":5})", "invalid type: integer `5`, expected an array of length 2", nullptr},
    {R"("hud_positions":{"a":null})", "invalid type: null, expected an array of length 2", nullptr},
    {R"("hud_positions":null)", "invalid type: null, expected a map", nullptr},
    {R"("hud_positions":[])", "invalid type: sequence, expected a map", nullptr},
    // lists
    {R"("privacy_controls":{"excluded_apps":null})", "invalid type: null, expected a sequence", nullptr},
    {R"("privacy_controls":{"excluded_domains":{}})", "invalid type: map, expected a sequence", nullptr},
    {R"("privacy_controls":{"excluded_apps":["a",1]})", "invalid type: integer `1`, expected a string", nullptr},
    // enumerations by name
    {R"("privacy_filter_strictness":"strict")", "unknown variant `strict`, expected `Strict` or `Balanced`", nullptr},
    {R"("privacy_filter_strictness":{"Balanced":1})", "invalid type: integer `1`, expected unit", nullptr},
    {R"("privacy_filter_strictness":{"balanced":1})", "unknown variant `balanced`, expected `Strict` or `Balanced`",
     nullptr},
    {R"("transcription":{"binary_path":"b","model_path":"m","cleanup":"Medium"})",
     "unknown variant `Medium`, expected one of `Off`, `Light`, `Smart`", nullptr},
    {R"("transcription":{"binary_path":"b","model_path":"m","gpu_mode":"Auto"})",
     "unknown variant `Auto`, expected one of `auto`, `on`, `off`", nullptr},
    {R"("transcription":{"binary_path":"b","model_path":"m","backend":"cloud"})",
     "unknown variant `cloud`, expected `Local` or `Cloud`", nullptr},
    // member records: wrong kind, missing member, short array
    {R"("sync":null)", "invalid type: null, expected struct SyncConfig", nullptr},
    {R"("inference":"x")", R"(invalid type: string "x", expected struct InferenceConfig)", nullptr},
    {R"("inference":{"enabled":true,"binary_path":"b","model_path":"m","context_size":1,"endpoint":null})",
     "invalid type: null, expected struct UserEndpointConfig", nullptr},
    {R"("custom_theme":5)", "invalid type: integer `5`, expected struct CustomThemeConfig", nullptr},
    {R"("detectors":{"meeting_prep":null})", "invalid type: null, expected struct DetectorConfig", nullptr},
    {R"("embedding":{})", "missing field `enabled`", nullptr},
    {R"("embedding":{"enabled":true,"model_path":"m","tokenizer_path":"t"})", "missing field `sqlite_vec_path`",
     nullptr},
    {R"("custom_theme":{"base":"light","page":"#fff"})", "missing field `card`", nullptr},
    {R"("document_output":{"save_locations":[{}]})", "missing field `label`", nullptr},
    {R"("transcription":{"learned_corrections":[{"from":"a"}],"binary_path":"b","model_path":"m"})",
     "missing field `to`", nullptr},
    {R"("inference":{"enabled":true,"binary_path":"b","model_path":"m","context_size":1,"endpoint":{"enabled":true,"base_url":"","model":""}})",
     "missing field `context_tokens`", nullptr},
    {R"("custom_theme":["a","b","c","d"])", "invalid length 4, expected struct CustomThemeConfig with 5 elements",
     nullptr},
    {R"("transcription":[])", "invalid length 1, expected struct TranscriptionConfig with 19 elements", nullptr},
    {R"("transcription":[true,"b"])", "invalid length 2, expected struct TranscriptionConfig with 19 elements",
     nullptr},
    {R"("embedding":[true,"m","t"])", "invalid length 3, expected struct EmbeddingConfig with 4 elements", nullptr},
    {R"("transcription":{"binary_path":"b","model_path":"m","snippets":[["t"]]})",
     "invalid length 1, expected struct DictationSnippet with 2 elements", nullptr},
    {R"("document_output":{"save_locations":[[]]})", "invalid length 0, expected struct SaveLocation with 2 elements",
     nullptr},
    // a member's aliases count as the member
    {R"("shortcuts":{"dictate_hold":"a","dictate_verbatim":"b"})", "duplicate field `dictate_verbatim`", nullptr},
    // the forms part ways
    {R"("privacy_filter_strictness":null)", "invalid type: null, expected string or map", "expected value"},
    {R"("privacy_filter_strictness":1)", "invalid type: integer `1`, expected string or map", "expected value"},
    {R"("privacy_filter_strictness":{})", "invalid value: map, expected map with a single key", "expected value"},
    {R"("transcription":{"binary_path":"b","model_path":"m","gpu_mode":{"on":null,"off":null}})",
     "invalid value: map, expected map with a single key", "expected value"},
    {R"("sync":[true,false])", "invalid length 2, expected fewer elements in array", "trailing characters"},
    {R"("hud_positions":{"a":[1,2,3]})", "invalid length 3, expected fewer elements in array", "trailing characters"},
    {R"("detectors":{"meeting":[true,false,true]})", "invalid length 3, expected fewer elements in array",
     "trailing characters"},
};

TEST(SettingsMessages, EachKindReadsTheSameInBothForms) {
  for (const Case& c : kSameInBothForms) {
    SCOPED_TRACE(c.fragment);
    const std::string text = with_required(c.fragment);
    EXPECT_EQ(error_of(read_value(text)), c.value_msg);
    const std::string from_text = error_of(config_from_text(text));
    if (std::string_view(c.value_msg) == "<read fine>") {
      EXPECT_EQ(from_text, "<read fine>");
      continue;
    }
    const std::string want = std::string(c.text_msg ? c.text_msg : c.value_msg) + " at line 1 column ";
    EXPECT_EQ(from_text.substr(0, want.size()), want) << from_text;
  }
}

TEST(SettingsMessages, TextFormOnlyFailures) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"capture_enabled":true,"capture_enabled":true})", "duplicate field `capture_enabled`"},
      {R"("sidekick":{"daily_max":1,"daily_max":2})", "duplicate field `daily_max`"},
      {R"("launcher_dock":[true,])", "trailing comma"},
      {R"("sync":[true,false,])", "trailing characters"},
      {R"("hud_layout_epoch":1e400)", "number out of range"},
      {R"("ai_mode":"\ud800")", "lone leading surrogate in hex escape"},
      {R"("ai_mode":"a)", "EOF while parsing a string"},
      {R"("ai_mode" 1)", "expected `:`"},
      {R"("ai_mode":tru)", "expected ident"},
      {R"("ai_mode":01)", "invalid number"},
      {R"("x":{"a":1,})", "trailing comma"},
  };
  for (auto [fragment, want] : cases) {
    SCOPED_TRACE(fragment);
    std::string text = fragment[0] == '{' ? std::string(fragment) : with_required(fragment);
    // An unterminated document stays unterminated.
    if (std::string_view(fragment).ends_with("\"a)"))
      text = with_required("").substr(0, with_required("").size() - 1) + ",\"ai_mode\":\"a";
    const std::string got = error_of(config_from_text(text));
    EXPECT_EQ(got.substr(0, std::string_view(want).size()), want) << got;
    EXPECT_NE(got.find(" at line 1 column "), std::string::npos) << got;
  }
}

// Nesting is bounded, so a hostile settings text cannot exhaust the stack.
TEST(SettingsMessages, DeepNestingIsRefused) {
  const std::string deep = with_required("\"x\":" + std::string(100000, '['));
  EXPECT_TRUE(error_of(config_from_text(deep)).starts_with("recursion limit exceeded at line 1 column "))
      << error_of(config_from_text(deep));
  const std::string fine = with_required("\"x\":" + std::string(100, '[') + std::string(100, ']'));
  EXPECT_TRUE(config_from_text(fine));
}

TEST(SettingsMessages, PositionsNameWhereReadingStopped) {
  const std::pair<const char*, const char*> cases[] = {
      {"{\n  \"capture_enabled\": 5\n}", "invalid type: integer `5`, expected a boolean at line 2 column 22"},
      {"{\n}", "missing field `polling_interval_seconds` at line 2 column 1"},
      {"{}", "missing field `polling_interval_seconds` at line 1 column 2"},
      {"[]", "invalid length 0, expected struct Config with 36 elements at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"7", "invalid type: integer `7`, expected struct Config at line 1 column 1"},
  };
  for (auto [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(error_of(config_from_text(text)), want);
  }
  const std::string good = with_required("");
  EXPECT_EQ(error_of(config_from_text(good + "\n x")), "trailing characters at line 2 column 2");
  EXPECT_TRUE(config_from_text(" \t\r\n" + good + " \t\r\n"));
}

// Positions must be finite numbers; the text form cannot even spell a non-finite one.
TEST(SettingsMessages, HudPositionsRefuseNonFiniteNumbers) {
  auto base = nlohmann::json::parse(with_required(""));
  for (double bad : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                     std::numeric_limits<double>::quiet_NaN()}) {
    auto value = base;
    value["hud_positions"] = {{"dictate-hud", {1.0, bad}}};
    auto r = config_from_value(value);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("invalid value: floating point `")) << r.error().message;
    EXPECT_TRUE(r.error().message.ends_with("`, expected a finite f64")) << r.error().message;
  }
}

}  // namespace
}  // namespace vantlecor::config
