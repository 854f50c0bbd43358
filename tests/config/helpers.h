// Shared helpers of the settings tests: a minimal stored record around a fragment, and
// reading one JSON text through both forms.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/result.h"
#include "config/conversions.h"

namespace vantlecor::config::test {

// A stored record holding the four required keys (those not named by `fragment`) and
// the members in `fragment` (written without braces).
inline std::string with_required(std::string_view fragment) {
  std::string out = "{";
  const std::pair<const char*, const char*> required[] = {
      {"polling_interval_seconds", "10"},
      {"capture_enabled", "true"},
      {"data_directory", "\"d\""},
      {"privacy_filter_strictness", "\"Strict\""},
  };
  bool first = true;
  for (auto [key, value] : required) {
    if (fragment.find(std::string("\"") + key + "\"") != std::string_view::npos) continue;
    if (!first) out += ",";
    out += std::string("\"") + key + "\":" + value;
    first = false;
  }
  if (!fragment.empty()) {
    if (!first) out += ",";
    out += fragment;
  }
  return out + "}";
}

// Reads `text` as the value form (through a parsed JSON value).
inline base::Result<Config> read_value(std::string_view text) { return config_from_value(nlohmann::json::parse(text)); }

inline std::string error_of(const base::Result<Config>& r) {
  return r ? std::string("<read fine>") : r.error().message;
}

}  // namespace vantlecor::config::test

namespace vantlecor::config::test {

// Reads `text` through both forms; both must succeed with the same record.
inline Config read_both(std::string_view text) {
  auto from_text = config_from_text(text);
  auto from_value = read_value(text);
  if (!from_text || !from_value || !(*from_text == *from_value)) {
    ADD_FAILURE() << "forms disagree on " << text << "\n text: " << error_of(from_text)
                  << "\n value: " << error_of(from_value);
    return from_text ? *from_text : Config{};
  }
  return *from_text;
}

}  // namespace vantlecor::config::test
