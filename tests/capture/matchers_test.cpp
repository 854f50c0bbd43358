// Address and domain matchers: hosts of addresses, the program's own surfaces, the sign-in
// list row by row, application names and excluded-domain patterns.
#include <gtest/gtest.h>

#include "capture/privacy/address.h"
#include "capture/privacy/app_names.h"
#include "capture/privacy/auth_domain.h"
#include "capture/privacy/excluded_domain.h"
#include "capture/privacy/own_web_surface.h"

namespace vantlecor::capture::privacy::test {
namespace {

using Opt = std::optional<std::string>;

TEST(AddressMatchers, UrlHost) {
  const std::pair<const char*, Opt> cases[] = {
      {"https://Mail.Example.com:8443/inbox?x=1", "Mail.Example.com"},
      {"http://example.com", "example.com"},
      {"https://user:secret@bank.example/login", "bank.example"},  // user-info is not the host
      {"https://a@b@real.example/", "real.example"},
      {"ftp://example.com/", std::nullopt},
      {"HTTPS://example.com/", std::nullopt},
      {"https://:443/", std::nullopt},
      {"https://", std::nullopt},
      {"https://user@/path", std::nullopt},
      {"example.com", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto host = url_host(text);
    EXPECT_EQ(host ? Opt(std::string(*host)) : Opt(), expected) << text;
  }
  const auto urls = find_urls("see https://a.example/x?q=1, and http://b.example then https:// and http://c/");
  ASSERT_EQ(urls.size(), 3u);
  EXPECT_EQ(urls[0], "https://a.example/x?q=1,");
  EXPECT_EQ(urls[1], "http://b.example");
  EXPECT_EQ(urls[2], "http://c/");
}

TEST(AddressMatchers, OwnWebSurface) {
  const OwnSurfaces ui{41234};
  const std::tuple<const char*, OwnSurfaces, Opt> cases[] = {
      {"http://localhost:5173/settings", {}, "localhost:5173"},
      {"http://localhost:3000/", {}, std::nullopt},
      {"http://localhost/", {}, std::nullopt},
      {"http://127.0.0.1:+5000/x", {}, "127.0.0.1:5000"},
      {"http://127.0.0.1:70000/", {}, std::nullopt},
      {"https://api.vantlecor.app/home", {}, "api.vantlecor.app"},
      {"https://EU.API.Vantlecor.App/", {}, "eu.api.vantlecor.app"},
      {"https://notapi.vantlecor.app/", {}, std::nullopt},
      {"https://x:y@api.vantlecor.app/", {}, "api.vantlecor.app"},
      {"https://api.vantlecor.app@evil.example/", {}, std::nullopt},
      {"http://127.0.0.1:41234/?w=main", ui, "127.0.0.1:41234"},  // the loopback UI server
      {"http://127.0.0.1:41234/", {}, std::nullopt},
      {"http://localhost:41234/", ui, std::nullopt},
      {"api.vantlecor.app", {}, std::nullopt},
  };
  for (const auto& [text, own, expected] : cases) EXPECT_EQ(is_own_web_surface(text, own), expected) << text;
}

TEST(AddressMatchers, EverySignInRowMatchesItsPages) {
  const auto rules = sign_in_rules();
  ASSERT_EQ(rules.size(), 14u);
  struct Row {
    const char* hit;
    const char* reported;
    const char* miss;
  };
  const Row rows[] = {
      {"https://accounts.google.com/signin", "accounts.google.com", "https://docs.google.com/"},
      {"https://appleid.apple.com/", "appleid.apple.com", "https://www.apple.com/"},
      {"https://login.live.com/login.srf", "login.live.com", "https://live.com/"},
      {"https://login.microsoftonline.com/common/oauth2", "login.microsoftonline.com", "https://microsoftonline.com/"},
      {"https://login.salesforce.com/", "login.salesforce.com", "https://www.salesforce.com/"},
      {"https://LOGIN.YAHOO.COM/", "login.yahoo.com", "https://mail.yahoo.com/"},
      {"https://secure.login.gov/", "secure.login.gov", "https://www.login.gov/"},
      {"https://signin.aws.amazon.com/oauth", "signin.aws.amazon.com", "https://aws.amazon.com/"},
      {"https://tenant.eu.auth0.com/u/login", "*.auth0.com", "https://notauth0.com/"},
      {"https://okta.com/", "*.okta.com", "https://myokta.com/"},
      {"https://acme.onelogin.com/", "*.onelogin.com", "https://onelogin.com.evil.example/"},
      {"https://account.microsoft.com/security/", "account.microsoft.com/security", "https://account.microsoft.com/"},
      {"https://github.com/login/oauth/authorize", "github.com/login", "https://github.com/loginx"},
      {"https://github.com/sessions", "github.com/sessions", "https://github.com/"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(auth_domain_match(row.hit, rules), Opt(row.reported)) << row.hit;
    EXPECT_EQ(auth_domain_match(row.miss, rules), std::nullopt) << row.miss;
  }
  EXPECT_EQ(auth_domain_match("https://github.com", rules), std::nullopt);
  EXPECT_EQ(auth_domain_match("https://github.com/login", rules), Opt("github.com/login"));
  EXPECT_EQ(auth_domain_match("https://me:pw@accounts.google.com/", rules), Opt("accounts.google.com"));
  EXPECT_EQ(auth_domain_match("https://accounts.google.com@evil.example/", rules), std::nullopt);
  EXPECT_EQ(auth_domain_match("https://:1/", rules), std::nullopt);
  EXPECT_EQ(find_auth_url_in_text("Sign in - https://acme.okta.com/app and https://github.com/login", rules),
            Opt("*.okta.com"));
}

TEST(SignInPageGate, AddressesTitlesAndOcrTextAsTheGateReadsThem) {
  struct Case {
    const char* name;
    std::optional<std::string_view> url;
    std::string_view title;
    std::optional<std::string_view> text;
    bool from_ocr;
    Opt reported;
  };
  const Case cases[] = {
      {"exact host without a scheme", "accounts.google.com/signin/v2", "Sign in", {}, false, "accounts.google.com"},
      {"a port after the host", "https://accounts.google.com:443/signin", "t", {}, false, "accounts.google.com"},
      {"a deep tenant subdomain", "https://a.b.c.okta.com/", "t", {}, false, "*.okta.com"},
      {"below /sessions", "https://github.com/sessions/two-factor", "t", {}, false, "github.com/sessions"},
      {"a query right after the prefix", "https://github.com/login?return_to=/x", "t", {}, false, std::nullopt},
      {"path prefixes keep their case", "https://github.com/LOGIN", "t", {}, false, std::nullopt},
      {"hosts do not", "https://GitHub.com/login/device", "t", {}, false, "github.com/login"},
      {"a capitalised scheme is no scheme", "HTTPS://github.com/login", "t", {}, false, std::nullopt},
      {"a host in the title, in capitals",
       {},
       "Sign in \u2013 SIGNIN.AWS.AMAZON.COM",
       {},
       false,
       "signin.aws.amazon.com"},
      {"inside a longer word", {}, "xlogin.yahoo.comx", {}, false, "login.yahoo.com"},
      {"a domain named in the title", {}, "acme.onelogin.com \u2014 portal", {}, false, std::nullopt},
      {"an address in the title", {}, "Portal https://acme.onelogin.com/login", {}, false, "*.onelogin.com"},
      {"text from OCR", {}, "Remote", "open https://github.com/login now", true, "github.com/login"},
      {"text from the accessibility tree", {}, "Editor", "open https://github.com/login now", false, std::nullopt},
      {"OCR text without an address", {}, "Remote", "accounts.google.com", true, std::nullopt},
  };
  SignInPageGate gate(sign_in_rules());
  for (const auto& c : cases) {
    CaptureGateContext context{
        .page_text = c.text, .url = c.url, .app_name = "app", .window_title = c.title, .text_from_ocr = c.from_ocr};
    const auto reason = gate.check(context);
    EXPECT_EQ(reason ? Opt(std::get<skip::AuthDomain>(*reason).domain) : Opt(), c.reported) << c.name;
  }
  // The title test reads the built-in hosts, whatever rules the gate was given.
  SignInPageGate bare({});
  const auto reason = bare.check({.app_name = "app", .window_title = "LOGIN.LIVE.COM"});
  ASSERT_TRUE(reason);
  EXPECT_EQ(std::get<skip::AuthDomain>(*reason).domain, "login.live.com");
  EXPECT_FALSE(bare.check({.url = "https://login.live.com/", .app_name = "app", .window_title = "t"}));
}

TEST(AppNames, NormalisingAndLists) {
  EXPECT_EQ(normalize_app_name("  Ditto.EXE "), "ditto");
  EXPECT_EQ(normalize_app_name("Name.exe.exe"), "name.exe");
  EXPECT_EQ(normalize_app_list({"Slack.exe", "   ", "", "ÉDITEUR"}), (std::vector<std::string>{"slack", "éditeur"}));

  struct Case {
    const char* name;
    bool forced, browser, own;
  };
  const Case cases[] = {
      {"  Ditto.EXE ", true, false, false},
      {"ditto2.exe", false, false, false},
      {"copyq", true, false, false},
      {"chrome.exe", false, true, false},
      {"CHROME.EXE", false, true, false},
      {"chrome", false, true, false},  // process names here carry no ".exe"
      {"firefox-esr", false, true, false},
      {"chromium", false, true, false},
      {"chromium-browser", false, true, false},
      {"chromex", false, false, false},
      {"Vantlecor Desktop.exe", false, false, true},
      {"VANTLECOR-DESKTOP", false, false, true},
      {"vantlecor_desktop", false, false, true},
      {"vantlecor", false, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_forced_excluded_app(c.name), c.forced) << c.name;
    EXPECT_EQ(is_browser_app(c.name), c.browser) << c.name;
    EXPECT_EQ(is_own_process_name(c.name), c.own) << c.name;
  }
  EXPECT_TRUE(is_app_excluded({"Slack.exe"}, "slack.exe"));
  EXPECT_TRUE(is_app_excluded({"Slack.exe"}, "SLACK"));
  EXPECT_TRUE(is_app_excluded({"slack"}, "Slack.exe"));
  EXPECT_FALSE(is_app_excluded({"   "}, "   "));
  EXPECT_FALSE(is_app_excluded({}, "slack"));
}

TEST(DomainPatterns, CompileAndMatch) {
  const auto patterns = compile_domain_patterns({"  *.Bank.COM ", "*.", "", "  ", "mail.example.org", "*"});
  ASSERT_EQ(patterns.size(), 3u);
  EXPECT_EQ(patterns[0], (DomainPattern{"bank.com", "*.bank.com"}));
  EXPECT_EQ(patterns[1], (DomainPattern{"mail.example.org", "mail.example.org"}));
  EXPECT_EQ(patterns[2], (DomainPattern{"*", "*"}));

  const std::pair<const char*, Opt> cases[] = {
      {"https://online.bank.com/accounts", "*.bank.com"},
      {"https://BANK.com", "*.bank.com"},
      {"https://mybank.com/", std::nullopt},
      {"https://x.mail.example.org:8080/", "mail.example.org"},
      {"https://user:pw@bank.com/", "*.bank.com"},
      {"https://bank.com@evil.example/", std::nullopt},
      {"bank.com", std::nullopt},
  };
  for (const auto& [text, expected] : cases) {
    const auto reason = match_domain_patterns(patterns, text);
    EXPECT_EQ(reason ? Opt(std::get<skip::ExcludedDomain>(*reason).pattern) : Opt(), expected) << text;
  }
}

}  // namespace
}  // namespace vantlecor::capture::privacy::test
