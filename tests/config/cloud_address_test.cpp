// Which cloud addresses the program accepts, and what a refusal logs.
#include "config/cloud_address.h"

#include <gtest/gtest.h>

#include "config/config.h"
#include "support/log_capture.h"

namespace vantlecor {
namespace {

constexpr const char* kWarning = "API base URL is not in the allowlist — using compile-time default";

TEST(CloudAddress, AllowlistTable) {
  struct Case {
    std::string url;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {"https://api.vantlecor.app", true},
      {"https://api.vantlecor.app/", true},
      {"https://eu.api.vantlecor.app", true},
      {"https://a.eu.api.vantlecor.app:8443/", true},
      {"https://vantlecor.app", false},
      {"https://api.vantlecor.app:443", true},
      {"HTTPS://Api.Vantlecor.APP", true},
      {"http://localhost:5173", true},
      {"http://localhost:5000/", true},
      {"http://127.0.0.1:5000", true},
      {"http://localhost", false},
      {"http://localhost:80", false},
      {"http://localhost:8080", false},
      {"https://localhost:5173", false},
      {"http://api.vantlecor.app", false},
      {"http://eu.api.vantlecor.app:5000", false},
      {"https://api.vantlecor.app/api", false},
      // Trailing slashes are removed before anything is appended, so any number is the same address.
      {"https://api.vantlecor.app//", true},
      {"http://127.0.0.1:5000///", true},
      {"https://api.vantlecor.app/api//", false},
      {"https://api.vantlecor.app//api", false},
      {"https://api.vantlecor.app?", false},
      {"https://api.vantlecor.app/?a=1", false},
      {"https://api.vantlecor.app#", false},
      {"https://api.vantlecor.app/#top", false},
      {"https://user@api.vantlecor.app", false},
      {"https://user:secret@api.vantlecor.app", false},
      {"https://:secret@api.vantlecor.app", false},
      {"https://evilapi.vantlecor.app", false},
      {"https://api.vantlecor.app.evil.test", false},
      {"https://api.vantlecor.app.", false},
      {"ftp://api.vantlecor.app", false},
      {"api.vantlecor.app", false},
      {"", false},
      {"not a url", false},
      // Raw forms that one URL reader could take for another host.
      {" https://api.vantlecor.app", false},
      {"https://api.vantlecor.app ", false},
      {"https://api.vantlecor.app\t", false},
      {"https://api.vant\nlecor.app", false},
      {"https://evil.test\\@api.vantlecor.app", false},
      {"https://evil.test\\.api.vantlecor.app", false},
      {"https://evil.test%2f.api.vantlecor.app", false},
      {"https://api.vantlecor%2Eapp", false},
      {"https://api.v\xc3\xa4ntlecor.app", false},
      {"https://evil.test\xe3\x80\x82"
       "api.vantlecor.app",
       false},
      {"http://127.0.0.1%00:5000", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(config::is_allowed_api_base_url(c.url), c.allowed) << c.url;
    test::LogCapture logs;
    const std::string used = config::api_base_url(c.url);
    if (c.allowed) {
      EXPECT_EQ(used, c.url);  // exactly as written, trailing "/" and letter case kept
      EXPECT_TRUE(logs.events().empty()) << c.url;
    } else {
      EXPECT_EQ(used, "https://api.vantlecor.app") << c.url;
      EXPECT_EQ(logs.count(kWarning), 1) << c.url;
    }
  }
}

TEST(CloudAddress, FallbackIsTheSettingsDefault) {
  EXPECT_EQ(config::default_api_base_url_text(), config::kDefaultApiBaseUrl);
  EXPECT_TRUE(config::is_allowed_api_base_url(config::default_api_base_url_text()));
}

TEST(CloudAddress, RefusalIsLoggedWithoutCredentialsOrQuery) {
  test::LogCapture logs;
  EXPECT_EQ(config::api_base_url("https://ann:hunter2@evil.test:8443/x?token=abc#frag"), config::kDefaultApiBaseUrl);
  const auto warning = logs.find(kWarning);
  ASSERT_TRUE(warning.has_value());
  EXPECT_EQ(warning->level, log::Level::Warn);
  EXPECT_EQ(warning->target, "vantlecor_desktop_lib::config");
  EXPECT_EQ(warning->fields.at("configured_url"), "https://evil.test:8443/x");
  EXPECT_EQ(warning->fields.at("fallback"), "https://api.vantlecor.app");

  struct Case {
    std::string in;
    std::string out;
  };
  for (const Case& c : std::vector<Case>{{"https://a.test/p", "https://a.test/p"},
                                         {"user:pw@host", "host"},
                                         {"https://u:p@w@host/path", "https://host/path"},
                                         {"https://host?secret=1", "https://host"},
                                         {"#x", ""}}) {
    EXPECT_EQ(config::redact_url_for_log(c.in), c.out) << c.in;
  }
}

TEST(CloudAddress, OverrideIsTheRunsBuiltInAddressButNeverTheSettingsDefault) {
  struct Reset {
    ~Reset() { config::clear_api_base_url_override(); }
  } reset;
  test::LogCapture logs;
  // Outside the allowlist: ignored with a warning, the compile-time address stays.
  EXPECT_FALSE(config::set_api_base_url_override("http://192.0.2.7:5000"));
  const auto refused = logs.find("cloud address override is not in the allowlist — ignored");
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->level, log::Level::Warn);
  EXPECT_EQ(refused->fields.at("configured_url"), "http://192.0.2.7:5000");
  EXPECT_EQ(config::default_api_base_url(), config::kDefaultApiBaseUrl);
  EXPECT_EQ(config::cloud_call_base_url("https://eu.api.vantlecor.app"), "https://eu.api.vantlecor.app");

  ASSERT_TRUE(config::set_api_base_url_override("http://localhost:5000///"));
  EXPECT_EQ(config::api_base_url_override(), "http://localhost:5000");
  EXPECT_EQ(config::default_api_base_url(), "http://localhost:5000");
  // Every cloud call goes to it, whatever the settings name.
  EXPECT_EQ(config::cloud_call_base_url("https://eu.api.vantlecor.app"), "http://localhost:5000");
  EXPECT_EQ(config::cloud_call_base_url("https://evil.test"), "http://localhost:5000");
  // The settings record and its allowlist repair keep the compile-time address.
  EXPECT_EQ(config::config_default().cloud_inference.api_base_url, config::kDefaultApiBaseUrl);
  EXPECT_EQ(config::api_base_url("https://evil.test"), config::kDefaultApiBaseUrl);
}

}  // namespace
}  // namespace vantlecor
