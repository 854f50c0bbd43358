// Secret redaction: each detector with a taken and a left-alone case, the validations, the
// order between detectors, the counters, the pre-filter, and long texts scanned in windows.
#include <gtest/gtest.h>

#include <string>

#include "capture/privacy/redact.h"
#include "support/log_capture.h"

namespace vantlecor::capture::privacy::test {
namespace {

using Counter = std::uint32_t RedactionCounts::*;

std::uint32_t redact_test_total(const RedactionCounts& c) {
  return c.cc + c.ssn + c.jwt + c.token + c.bearer + c.key + c.pw_fields + c.password + c.crypto + c.bank_id + c.gov_id;
}

std::size_t redact_test_tags(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("[REDACTED"); at != std::string::npos; at = text.find("[REDACTED", at + 1)) ++n;
  return n;
}

constexpr const char* kJwt =
    "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.dozjgNryP4J3jVmNHl0w5N_XgL0n3I9PlFUP0THsR8U";

struct RedactCase {
  std::string input;
  std::string expected;
  Counter counter;  // the one counter that grows (by the number of tags), or null for none
};

// Each detector and validation: a case it takes and a case it leaves alone.
TEST(RedactSecrets, DetectorsTakeWhatTheyRecogniseAndLeaveTheRest) {
  const std::string nbsp = "\u00A0";
  const RedactCase cases[] = {
      // Key blocks.
      {"a\n-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn\nNzaC1\n-----END OPENSSH PRIVATE KEY-----\nz",
       "a\n[REDACTED:OPENSSH_KEY]\nz", &RedactionCounts::key},
      {"-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn no end marker 1",
       "-----BEGIN OPENSSH PRIVATE KEY-----\nb3Blbn no end marker 1", nullptr},
      {"-----BEGIN PGP PRIVATE KEY BLOCK-----\n\nlQOYBF\n=abcd\n-----END PGP PRIVATE KEY BLOCK-----",
       "[REDACTED:PGP_KEY]", &RedactionCounts::key},
      {"-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQEN\n-----END PGP PUBLIC KEY BLOCK-----",
       "-----BEGIN PGP PUBLIC KEY BLOCK-----\nmQEN\n-----END PGP PUBLIC KEY BLOCK-----", nullptr},
      {"k=-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n-----END RSA PRIVATE KEY-----;", "k=[REDACTED:PRIVATE_KEY];",
       &RedactionCounts::key},
      {"-----BEGIN ENCRYPTED PRIVATE KEY-----\nMIIF\n-----END ENCRYPTED PRIVATE KEY-----", "[REDACTED:PRIVATE_KEY]",
       &RedactionCounts::key},
      // The untyped (PKCS#8) block is taken too.
      {"-----BEGIN PRIVATE KEY-----\nMIIEvQ\n-----END PRIVATE KEY-----", "[REDACTED:PRIVATE_KEY]",
       &RedactionCounts::key},
      {"-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----",
       "-----BEGIN CERTIFICATE-----\nMIIC\n-----END CERTIFICATE-----", nullptr},
      {"PuTTY-User-Key-File-3: ssh-ed25519\nEncryption: none\nPrivate-Lines: 1\nAAAA\nPrivate-MAC: 0a1b2c3d\ntail",
       "[REDACTED:PUTTY_KEY]\ntail", &RedactionCounts::key},
      {"PuTTY-User-Key-File-3: ssh-ed25519 without a MAC", "PuTTY-User-Key-File-3: ssh-ed25519 without a MAC", nullptr},
      // Cards.
      {"card 4111 1111 1111 1111 ok", "card [REDACTED:CC] ok", &RedactionCounts::cc},
      {"card 4111-1111-1111-1111", "card [REDACTED:CC]", &RedactionCounts::cc},
      {"card 4111 1111 1111 1112 ok", "card 4111 1111 1111 1112 ok", nullptr},
      {"n 41111111111111113 and 411111111111111118", "n 41111111111111113 and 411111111111111118", nullptr},
      {"Visa: 4111 1111 1111 1112", "Visa: [REDACTED:CC]", &RedactionCounts::cc},
      {"Visa #4111 1111 1111 1111", "Visa #[REDACTED:CC]", &RedactionCounts::cc},
      {"Card Number - 1234 5678 9012 3456", "Card Number: [REDACTED:CC]", &RedactionCounts::cc},
      {"visa card 12345", "visa card 12345", nullptr},
      // Government identifiers.
      {"ITIN 912-70-1234.", "ITIN [REDACTED:ITIN].", &RedactionCounts::gov_id},
      {"ITIN 912-93-1234 912-65-1234", "ITIN 912-93-1234 912-65-1234", nullptr},
      {"EIN 12-3456789", "EIN [REDACTED:EIN]", &RedactionCounts::gov_id},
      {"EIN 00-1234567 89-1234567", "EIN 00-1234567 89-1234567", nullptr},
      {"SSN 123-45-6789", "SSN [REDACTED:SSN]", &RedactionCounts::ssn},
      {"SSN 123 45 6789", "SSN [REDACTED:SSN]", &RedactionCounts::ssn},
      {"SSN 123" + nbsp + "45" + nbsp + "6789", "SSN [REDACTED:SSN]", &RedactionCounts::ssn},
      // Digits of another script pass the SSN test, which compares the groups as text.
      {"SSN \u0661\u0662\u0663-\u0664\u0665-\u0666\u0667\u0668\u0669 (1)", "SSN [REDACTED:SSN] (1)",
       &RedactionCounts::ssn},
      {"SSN 000-12-3456 666-12-3456 900-12-3456 123-00-4567 123-45-0000",
       "SSN 000-12-3456 666-12-3456 900-12-3456 123-00-4567 123-45-0000", nullptr},
      {"SIN 130692544", "SIN [REDACTED:SIN]", &RedactionCounts::gov_id},
      {"SIN 130 692 544", "SIN [REDACTED:SIN]", &RedactionCounts::gov_id},
      {"SIN 123456789 830692544", "SIN 123456789 830692544", nullptr},
      {"MBI 1EG4-TE5-MK73 and 1EG4TE5MK73", "MBI [REDACTED:MBI] and [REDACTED:MBI]", &RedactionCounts::gov_id},
      {"MBI 1EB4-TE5-MK73", "MBI 1EB4-TE5-MK73", nullptr},  // B is not an MBI letter
      // Bank identifiers.
      {"IBAN GB82WEST12345698765432", "IBAN [REDACTED:IBAN]", &RedactionCounts::bank_id},
      {"IBAN GB82WEST12345698765433", "IBAN GB82WEST12345698765433", nullptr},
      {"IBAN GB\u0668\u0662WEST12345698765432", "IBAN GB\u0668\u0662WEST12345698765432", nullptr},
      {"routing 021000021", "routing [REDACTED:ROUTING]", &RedactionCounts::bank_id},
      {"routing 021000022", "routing 021000022", nullptr},
      // Full-width digits read as the ASCII ones they stand for, so such a card is taken.
      {"card \uFF14\uFF11\uFF11\uFF11 \uFF11\uFF11\uFF11\uFF11 \uFF11\uFF11\uFF11\uFF11 \uFF11\uFF11\uFF11\uFF11 ok",
       "card [REDACTED:CC] ok", &RedactionCounts::cc},
      {"SIN \uFF11\uFF13\uFF10\uFF16\uFF19\uFF12\uFF15\uFF14\uFF14", "SIN [REDACTED:SIN]", &RedactionCounts::gov_id},
      // Card digits of another script (no compatibility form of ASCII ones) are not counted.
      {"\u0966\u0967\u0968\u0969 \u096A\u096B\u096C\u096D \u096E\u096F\u0966\u0967 \u0968\u0969\u096A\u096B (1)",
       "\u0966\u0967\u0968\u0969 \u096A\u096B\u096C\u096D \u096E\u096F\u0966\u0967 \u0968\u0969\u096A\u096B (1)",
       nullptr},
      // Credentials.
      {"Authorization: Bearer abcdefghijklmnopqrstuvwxyz.0123", "[REDACTED:BEARER]", &RedactionCounts::bearer},
      {"bearer short1", "bearer short1", nullptr},
      {std::string("jwt ") + kJwt + " end", "jwt [REDACTED:JWT] end", &RedactionCounts::jwt},
      {"eyJhbGc.eyJzdWIi.dozjgNr 1", "eyJhbGc.eyJzdWIi.dozjgNr 1", nullptr},
      {"AKIAIOSFODNN7EXAMPLE", "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"ASIAIOSFODNN7EXAMPLE", "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"x ghp_0123456789abcdefghijABCDEFGHIJ012345 y", "x [REDACTED:TOKEN] y", &RedactionCounts::token},
      {"x ghp_0123456789abcdefghijABCDEFGHIJ01234 y", "x ghp_0123456789abcdefghijABCDEFGHIJ01234 y", nullptr},
      {"github_pat_" + std::string(82, 'A'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"sk-ant-api03-" + std::string(40, 'x'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"sk-proj-" + std::string(32, 'Q'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"sk-" + std::string(48, 'a'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"xoxb-1234567890-abc", "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"AIzaSyA1234567890abcdefghijklmnopqrstuv", "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"sk_live_" + std::string(24, 'Z'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"whsec_" + std::string(20, 'k'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"SG." + std::string(22, 'a') + "." + std::string(43, 'b'), "[REDACTED:TOKEN]", &RedactionCounts::token},
      {"AC" + std::string(32, 'f') + " 1", "[REDACTED:TOKEN] 1", &RedactionCounts::token},
      {"sk_live_short1", "sk_live_short1", nullptr},
      {"db postgres://admin:hunter2@db.example.com:5432/app",
       "db postgres://admin:[REDACTED:CONNSTR_PW]@db.example.com:5432/app", &RedactionCounts::key},
      {"db postgres://admin@db.example.com:5432/app", "db postgres://admin@db.example.com:5432/app", nullptr},
      {"password: hunter22", "password: [REDACTED:PASSWORD]", &RedactionCounts::password},
      // A labelled password goes to the end of its line, spaces and all.
      {"Passphrase=\"correct horse\"", "Passphrase=\"[REDACTED:PASSWORD]", &RedactionCounts::password},
      {"password: correct horse battery staple\r\nuser: ann", "password: [REDACTED:PASSWORD]\r\nuser: ann",
       &RedactionCounts::password},
      {"pwd = " + std::string(300, 'p') + "\nok", "pwd = [REDACTED:PASSWORD]\nok", &RedactionCounts::password},
      {"password: abc", "password: abc", nullptr},
      {"pin=1234", "PIN=[REDACTED:PIN]", &RedactionCounts::password},
      {"pin=123", "pin=123", nullptr},
      {"api_key=abcdefghijklmnop1234", "api_key=[REDACTED:KEY]", &RedactionCounts::key},
      {"session_token: abcdefghij0123456789", "session_token: [REDACTED:KEY]", &RedactionCounts::key},
      {"api_key=short1", "api_key=short1", nullptr},
      // A key longer than usual is replaced to its end, not cut after its first characters.
      {"api_key=" + std::string(200, 'k') + " next", "api_key=[REDACTED:KEY] next", &RedactionCounts::key},
      // Cryptocurrency addresses.
      {"to 1A1zP1eP5QGefi2DMPTfTL5SLmv7DivfNa", "to [REDACTED:BTC]", &RedactionCounts::crypto},
      {"to bc1qar0srrr7xfkvy5l643lydnw9re59gtzzwf5mdq", "to [REDACTED:BTC]", &RedactionCounts::crypto},
      {"to 0x52908400098527886E0F7030069857D2E4169EE7", "to [REDACTED:ETH]", &RedactionCounts::crypto},
      {"to 0x5290840009852788", "to 0x5290840009852788", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = redact_secrets(c.input);
    EXPECT_EQ(r.text, c.expected) << c.input;
    const std::uint32_t tags = static_cast<std::uint32_t>(redact_test_tags(r.text));
    EXPECT_EQ(redact_test_total(r.counts), tags) << c.input;
    if (c.counter != nullptr) {
      EXPECT_EQ(r.counts.*c.counter, tags) << c.input;
    }
    EXPECT_EQ(r.counts.pw_fields, 0u);
  }
}

TEST(RedactSecrets, OrderBetweenDetectors) {
  // Bearer before JWT: one bearer tag, no JWT count.
  auto r = redact_secrets(std::string("Authorization: Bearer ") + kJwt);
  EXPECT_EQ(r.text, "[REDACTED:BEARER]");
  EXPECT_EQ(r.counts.bearer, 1u);
  EXPECT_EQ(r.counts.jwt, 0u);
  // JWT before Key: the keyword and separator stay, Key finds nothing more.
  r = redact_secrets(std::string("token: ") + kJwt);
  EXPECT_EQ(r.text, "token: [REDACTED:JWT]");
  EXPECT_EQ(r.counts.key, 0u);
  // Password before Key.
  r = redact_secrets("password=abcdefghijklmnopqrstuv");
  EXPECT_EQ(r.text, "password=[REDACTED:PASSWORD]");
  EXPECT_EQ(r.counts.password, 1u);
  EXPECT_EQ(r.counts.key, 0u);
  // ITIN before SSN; a routing number is tagged before SIN sees it.
  r = redact_secrets("912-80-1234 021000021");
  EXPECT_EQ(r.text, "[REDACTED:ITIN] [REDACTED:ROUTING]");
  EXPECT_EQ(r.counts.gov_id, 1u);
  EXPECT_EQ(r.counts.bank_id, 1u);
  // CC before IBAN: an IBAN written in groups whose digits pass the card test loses them.
  r = redact_secrets("IBAN DE89 3704 0044 0532 0130 00 / 4111 1111 1111 1111");
  EXPECT_EQ(r.counts.cc, 1u);
  EXPECT_NE(r.text.find("[REDACTED:CC]"), std::string::npos);
  // Two valid card numbers and one that fails: two counted, the failing one kept.
  r = redact_secrets("a 4111111111111111 b 5555555555554444 c 4111111111111112");
  EXPECT_EQ(r.text, "a [REDACTED:CC] b [REDACTED:CC] c 4111111111111112");
  EXPECT_EQ(r.counts.cc, 2u);
}

TEST(RedactSecrets, PreFilterOpensOnlyTextsWithADigitOrAHint) {
  struct Case {
    const char* input;
    bool redacted;
  };
  const Case cases[] = {
      {"", false},
      {"hello world, nothing to see here", false},
      {"apikey = abcdefghijklmnopqrst", true},  // a Key keyword opens the text without a digit
      {"My SECRET: abcdefghijklmnopqrstuvw", true},
      {"Token=abcdefghijklmnopqrstuv", true},
      {"API-KEY: abcdefghijklmnopqrstuv", true},
      {"Password: hunterhunter", true},
      {"bearer abcdefghijklmnopqrstuvwxyz", true},
      {"https://user:pass@example.com", true},  // "://" with "@"
  };
  for (const auto& c : cases) {
    const auto r = redact_secrets(c.input);
    EXPECT_EQ(r.text != c.input, c.redacted) << c.input;
    EXPECT_EQ(redact_test_total(r.counts) > 0, c.redacted) << c.input;
  }
  // The card label or a digit anywhere opens a text; its detectors then decide.
  EXPECT_EQ(redact_secrets("pay with VISA 4111 1111 1111 1111").text, "pay with VISA [REDACTED:CC]");
  EXPECT_TRUE(contains_ignore_ascii_case("xxBeArEr", "bearer"));
  EXPECT_TRUE(contains_ignore_ascii_case("abc", ""));
  EXPECT_FALSE(contains_ignore_ascii_case("bear", "bearer"));
  EXPECT_FALSE(
      contains_ignore_ascii_case("B\xC3\x89"
                                 "ARER",
                                 "b\xC3\xA9"
                                 "arer"));  // only ASCII folds
}

// A text of `size` bytes of neutral lines.
std::string redact_test_filler(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "the quick brown fox jumps over the lazy dog again\n";
  out.resize(size);
  return out;
}

TEST(RedactSecrets, LongTextsAreScannedInWindows) {
  const std::string secrets = "password: hunter22\ncard 4111 1111 1111 1111\n";
  // Exactly the window size, and one byte over it: both redacted.
  for (std::size_t size : {kRedactionWindowBytes, kRedactionWindowBytes + 1}) {
    std::string text = secrets + redact_test_filler(size - secrets.size());
    ASSERT_EQ(text.size(), size);
    const auto r = redact_secrets(text);
    EXPECT_EQ(r.counts.password, 1u) << size;
    EXPECT_EQ(r.counts.cc, 1u) << size;
    EXPECT_EQ(r.text.substr(0, 55), "password: [REDACTED:PASSWORD]\ncard [REDACTED:CC]\nthe qu");
  }

  // 4 MB with secrets spread through it, and a key block that straddles the first window's
  // edge (key blocks are matched over the whole text).
  const std::string block =
      "-----BEGIN RSA PRIVATE KEY-----\n" + std::string(100, 'M') + "\n-----END RSA PRIVATE KEY-----\n";
  std::string text = redact_test_filler(kRedactionWindowBytes - 60) + "\n" + block;
  int placed_cards = 0;
  while (text.size() < 4'000'000) {
    text += redact_test_filler(99'999) + "\ncard 4111 1111 1111 1111\n";
    ++placed_cards;
  }
  const auto r = redact_secrets(text);
  EXPECT_EQ(r.counts.cc, static_cast<std::uint32_t>(placed_cards));
  EXPECT_EQ(r.counts.key, 1u);
  EXPECT_EQ(redact_test_tags(r.text), static_cast<std::size_t>(placed_cards + 1));
  EXPECT_EQ(r.text.find("4111"), std::string::npos);

  // A single line longer than a window is cut at a character boundary: nothing is lost or
  // mangled, and secrets in each window are still found.
  std::string line;
  std::string unit = "pin=4321 ";
  for (int i = 0; i < 8; ++i) unit += "\u00E9";
  unit += ' ';  // 26 bytes: the window edges fall inside an "é"
  while (line.size() < 600'000) line += unit;
  const auto long_line = redact_secrets(line);
  EXPECT_EQ(long_line.text.find("4321"), std::string::npos);
  EXPECT_EQ(long_line.counts.password, static_cast<std::uint32_t>(redact_test_tags(long_line.text)));
  std::string restored = long_line.text;
  for (std::size_t at = restored.find("PIN=[REDACTED:PIN]"); at != std::string::npos;
       at = restored.find("PIN=[REDACTED:PIN]", at + 8)) {
    restored.replace(at, 18, "pin=4321");
  }
  EXPECT_EQ(restored, line);
}

}  // namespace
}  // namespace vantlecor::capture::privacy::test

namespace vantlecor::capture::privacy::test {
namespace {

// Letters and spaces without a line feed, so a window must be cut inside the line.
std::string redact_test_line(std::size_t size) {
  std::string out;
  while (out.size() < size) out += "the quick brown fox jumps over the lazy dog again ";
  out.resize(size);
  return out;
}

// A secret that straddles a window's end in a text without line feeds is still replaced
// whole: the window's scan reaches into the next one.
TEST(RedactSecrets, ASecretAcrossAWindowEdgeIsReplacedWhole) {
  struct Secret {
    std::string text;
    std::string tag;
  };
  const Secret secrets[] = {
      {"ghp_0123456789abcdefghijABCDEFGHIJ012345", "[REDACTED:TOKEN]"},
      {"AKIAIOSFODNN7EXAMPLE", "[REDACTED:TOKEN]"},
      {"4111 1111 1111 1111", "[REDACTED:CC]"},
      {kJwt, "[REDACTED:JWT]"},
      {"api_key=" + std::string(5000, 'k'), "api_key=[REDACTED:KEY]"},
  };
  for (const auto& secret : secrets) {
    for (const std::size_t before_edge : {std::size_t{1}, secret.text.size() / 2, secret.text.size() - 1}) {
      SCOPED_TRACE(secret.text.substr(0, 24) + " / " + std::to_string(before_edge));
      const std::string head = redact_test_line(kRedactionWindowBytes - before_edge - 1) + " ";
      const std::string tail = " " + redact_test_line(100'000);
      const auto r = redact_secrets(head + secret.text + tail);
      EXPECT_EQ(r.text, head + secret.tag + tail);
      EXPECT_EQ(redact_test_total(r.counts), 1u);
    }
  }
}

// A search that cannot finish withholds what it was scanning, never passes it on: the whole
// text when it happens to a key block, else only its window; the first failure is logged.
TEST(RedactSecrets, AFailedSearchWithholdsTheTextItScanned) {
  const auto failing_on = [](std::string_view failing, std::string_view poison) {
    return [failing, poison](std::string_view detector, const base::Regex& pattern, std::string_view subject,
                             std::size_t from) -> base::Result<std::optional<base::RegexMatch>> {
      if (detector == failing && subject.find(poison) != std::string_view::npos) {
        return base::fail(std::string(detector) + " regex search: match limit exceeded");
      }
      return pattern.find_checked(subject, from);
    };
  };
  test::LogCapture logs;
  const auto small = redact_secrets_with("SSN 123-45-6789 and more", failing_on("SSN", "SSN"));
  EXPECT_EQ(small.text, "[REDACTED:UNSCANNED]");

  // The poisoned line lies past the first window and its overlap.
  const std::string text = "card 4111 1111 1111 1111\n" + redact_test_filler(kRedactionWindowBytes + 2 * kRedactionOverlapBytes) +
                           "poison SSN 123-45-6789\n" + redact_test_filler(1000) + "pin=4321\n";
  const auto windowed = redact_secrets_with(text, failing_on("SSN", "poison"));
  EXPECT_TRUE(windowed.text.starts_with("card [REDACTED:CC]\nthe quick")) << windowed.text.substr(0, 40);
  EXPECT_TRUE(windowed.text.ends_with("[REDACTED:UNSCANNED]")) << windowed.text.substr(windowed.text.size() - 40);
  EXPECT_EQ(windowed.text.find("poison"), std::string::npos);
  EXPECT_EQ(windowed.text.find("4321"), std::string::npos);

  const auto block = redact_secrets_with(
      "x -----BEGIN RSA PRIVATE KEY-----\nMIIE\n-----END RSA PRIVATE KEY----- card 4111 1111 1111 1111",
      failing_on("PEM private-key", "BEGIN"));
  EXPECT_EQ(block.text, "[REDACTED:UNSCANNED]");
  EXPECT_EQ(logs.count("secret scan failed; the text was withheld whole"), 1);
}

// Openers without their end markers are left as they are, however many there are, and a
// block closed after them is still taken (from the first opener, as the shortest match is).
TEST(RedactSecrets, UnclosedKeyOpenersAreLeftAndALaterBlockStillTaken) {
  std::string openers;
  for (int i = 0; i < 1000; ++i) openers += "-----BEGIN OPENSSH PRIVATE KEY-----\nline " + std::to_string(i) + "\n";
  EXPECT_EQ(redact_secrets(openers).text, openers);
  const auto closed = redact_secrets("a " + openers + "-----END OPENSSH PRIVATE KEY----- z");
  EXPECT_EQ(closed.text, "a [REDACTED:OPENSSH_KEY] z");
  EXPECT_EQ(closed.counts.key, 1u);
}

}  // namespace
}  // namespace vantlecor::capture::privacy::test
