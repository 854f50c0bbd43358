#include "capture/privacy/redact.h"

#include <array>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/log.h"
#include "base/regex.h"
#include "base/text.h"

namespace vantlecor::capture::privacy {
namespace {

using base::Regex;
using base::RegexMatch;

using Counter = std::uint32_t RedactionCounts::*;
using Validation = bool (*)(std::string_view subject, const RegexMatch& m);

// How a passing match is rewritten.
enum class RedactRule {
  Whole,         // the tag alone
  LabelledCard,  // g1, then ": " and the tag
  ConnString,    // g1, "://", g2, then ":" the tag "@"
  KeepG1G2,      // g1, g2, then the tag
  Pin,           // "PIN", g1, then the tag
};

struct RedactDetector {
  const char* name;
  const char* pattern;
  Validation validate;  // null: every match passes
  RedactRule rule;
  std::string_view tag;
  Counter counter;
};

bool redact_is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

std::string redact_ascii_digits(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (redact_is_ascii_digit(c)) out += c;
  }
  return out;
}

bool redact_luhn(std::string_view digits) {
  int sum = 0;
  bool twice = false;
  for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
    int d = *it - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

// The value of two ASCII digits, or -1.
int redact_two_digits(std::string_view s) {
  if (s.size() < 2 || !redact_is_ascii_digit(s[0]) || !redact_is_ascii_digit(s[1])) return -1;
  return (s[0] - '0') * 10 + (s[1] - '0');
}

// The digits of a matched number after compatibility normalisation, so full-width and other
// compatibility digits count as the ASCII ones they stand for.
std::string redact_normalised_digits(std::string_view s) { return redact_ascii_digits(base::nfkc(s)); }

bool redact_card_test(std::string_view subject, const RegexMatch& m) {
  const std::string digits = redact_normalised_digits(m.group(subject, 0));
  const std::size_t n = digits.size();
  return ((n >= 13 && n <= 16) || n == 19) && redact_luhn(digits);
}

bool redact_itin_test(std::string_view subject, const RegexMatch& m) {
  const std::string_view g = m.group(subject, 1);
  const int v = g.size() == 2 ? redact_two_digits(g) : -1;
  return (v >= 70 && v <= 88) || (v >= 90 && v <= 99 && v != 93);
}

bool redact_ein_test(std::string_view subject, const RegexMatch& m) {
  const int v = redact_two_digits(m.group(subject, 0));
  return v >= 0 && v != 0 && v != 89;
}

bool redact_ssn_test(std::string_view subject, const RegexMatch& m) {
  const std::string_view area = m.group(subject, 1);
  return area != "000" && area != "666" && !area.starts_with('9') && m.group(subject, 2) != "00" &&
         m.group(subject, 3) != "0000";
}

bool redact_iban_test(std::string_view subject, const RegexMatch& m) {
  std::string s;
  for (char c : m.group(subject, 0)) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') s += c;
  }
  if (s.size() < 15 || s.size() > 34) return false;
  const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
  if (!upper(s[0]) || !upper(s[1]) || redact_two_digits(s.substr(2, 2)) < 0) return false;
  const std::string rotated = s.substr(4) + s.substr(0, 4);
  unsigned r = 0;
  for (char c : rotated) {
    if (redact_is_ascii_digit(c)) {
      r = (r * 10 + static_cast<unsigned>(c - '0')) % 97;
    } else if (upper(c)) {
      r = (r * 100 + static_cast<unsigned>(c - 'A' + 10)) % 97;
    } else {
      return false;
    }
  }
  return r == 1;
}

bool redact_routing_test(std::string_view subject, const RegexMatch& m) {
  const std::string_view s = m.group(subject, 0);
  if (s.size() != 9 || redact_ascii_digits(s).size() != 9) return false;
  const int prefix = redact_two_digits(s);
  const bool known_prefix =
      prefix <= 12 || (prefix >= 21 && prefix <= 32) || (prefix >= 61 && prefix <= 72) || prefix == 80;
  if (!known_prefix) return false;
  const auto d = [&](int i) { return s[static_cast<std::size_t>(i)] - '0'; };
  const int sum = 3 * (d(0) + d(3) + d(6)) + 7 * (d(1) + d(4) + d(7)) + (d(2) + d(5) + d(8));
  return sum % 10 == 0;
}

bool redact_sin_test(std::string_view subject, const RegexMatch& m) {
  const std::string digits = redact_normalised_digits(m.group(subject, 0));
  return digits.size() == 9 && digits[0] != '0' && digits[0] != '8' && redact_luhn(digits);
}

// The vendor token forms, tried in this order at each position.
#define REDACT_TOKEN_FORMS                                                                               \
  "AKIA[0-9A-Z]{16}|ASIA[0-9A-Z]{16}"                                                                    \
  "|ghp_[A-Za-z0-9]{36}|ghs_[A-Za-z0-9]{36}|gho_[A-Za-z0-9]{36}|ghu_[A-Za-z0-9]{36}|ghr_[A-Za-z0-9]{36}" \
  "|github_pat_[A-Za-z0-9_]{82}"                                                                         \
  "|sk-ant-[A-Za-z0-9_\\-]{32,}|sk-proj-[A-Za-z0-9_\\-]{32,}|sk-[A-Za-z0-9]{32,}"                        \
  "|xox[baprs]-[A-Za-z0-9-]{10,}"                                                                        \
  "|AIza[0-9A-Za-z\\-_]{35}"                                                                             \
  "|sk_live_[A-Za-z0-9]{20,}|pk_live_[A-Za-z0-9]{20,}|rk_live_[A-Za-z0-9]{20,}"                          \
  "|sk_test_[A-Za-z0-9]{20,}|pk_test_[A-Za-z0-9]{20,}|whsec_[A-Za-z0-9]{20,}"                            \
  "|SG\\.[A-Za-z0-9_\\-]{20,}\\.[A-Za-z0-9_\\-]{20,}"                                                    \
  "|AC[0-9a-f]{32}|SK[0-9a-f]{32}"

#define REDACT_MBI_L "[AC-HJKMNP-RT-Y]"
#define REDACT_MBI_A "[AC-HJKMNP-RT-Y0-9]"

// The private-key blocks: a begin marker, as little as possible, then the first end marker
// after it. They run over the whole text before the window detectors, found by two plain
// searches each so an opener without its end costs one scan of the rest, not one per opener.
struct RedactKeyBlock {
  const char* name;
  const char* begin;
  const char* end;
  std::string_view tag;
};

const std::array<RedactKeyBlock, 4> kRedactKeyBlocks = {{
    {"OpenSSH private-key", "-----BEGIN OPENSSH PRIVATE KEY-----", "-----END OPENSSH PRIVATE KEY-----",
     "[REDACTED:OPENSSH_KEY]"},
    {"PGP private-key", "-----BEGIN PGP PRIVATE KEY BLOCK-----", "-----END PGP PRIVATE KEY BLOCK-----",
     "[REDACTED:PGP_KEY]"},
    // The type prefix may be empty, so the untyped (PKCS#8) block is taken as well.
    {"PEM private-key", "-----BEGIN [A-Z0-9 ]*?PRIVATE KEY(?: BLOCK)?-----",
     "-----END [A-Z0-9 ]*?PRIVATE KEY(?: BLOCK)?-----", "[REDACTED:PRIVATE_KEY]"},
    {"PuTTY .ppk", "PuTTY-User-Key-File-\\d+:", "Private-MAC: [0-9a-f]+", "[REDACTED:PUTTY_KEY]"},
}};

// The detectors that run over each window, in order.
const std::array<RedactDetector, 19> kRedactDetectors = {{
    {"CC", "\\b\\d(?:[ -]?\\d){12,18}\\b", redact_card_test, RedactRule::Whole, "[REDACTED:CC]", &RedactionCounts::cc},
    {"Labelled-CC",
     "(?i)\\b(visa|mastercard|master\\s*card|amex|american\\s+express|discover|diners(?:\\s+club)?|jcb|unionpay|"
     "card\\s+number|card\\s*#|credit\\s*card|debit\\s*card|cc\\s*#?|ccn)"
     "\\s*[:#-]?\\s*((?:\\d[ -]?){12,18}\\d)",
     nullptr, RedactRule::LabelledCard, "[REDACTED:CC]", &RedactionCounts::cc},
    {"ITIN", "\\b9\\d{2}-(\\d{2})-\\d{4}\\b", redact_itin_test, RedactRule::Whole, "[REDACTED:ITIN]",
     &RedactionCounts::gov_id},
    {"EIN", "\\b\\d{2}-\\d{7}\\b", redact_ein_test, RedactRule::Whole, "[REDACTED:EIN]", &RedactionCounts::gov_id},
    {"SSN", "\\b(\\d{3})[-\\s](\\d{2})[-\\s](\\d{4})\\b", redact_ssn_test, RedactRule::Whole, "[REDACTED:SSN]",
     &RedactionCounts::ssn},
    {"Bearer", "(?i)\\b(?:authorization:\\s*)?bearer\\s+[A-Za-z0-9._\\-+/=]{20,}", nullptr, RedactRule::Whole,
     "[REDACTED:BEARER]", &RedactionCounts::bearer},
    {"JWT", "\\beyJ[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\.[A-Za-z0-9_-]{10,}\\b", nullptr, RedactRule::Whole,
     "[REDACTED:JWT]", &RedactionCounts::jwt},
    {"Token", "\\b(?:" REDACT_TOKEN_FORMS ")\\b", nullptr, RedactRule::Whole, "[REDACTED:TOKEN]",
     &RedactionCounts::token},
    {"Connection-string",
     "\\b(postgres(?:ql)?|mysql|mariadb|mongodb(?:\\+srv)?|redis(?:s)?|amqps?|rediss|sqlserver|mssql|jdbc:[a-z]+|"
     "https?|sftp|ftp|ssh)://([^:@\\s/]+):([^@\\s/]+)@",
     nullptr, RedactRule::ConnString, "[REDACTED:CONNSTR_PW]", &RedactionCounts::key},
    {"BTC legacy", "\\b[13][1-9A-HJ-NP-Za-km-z]{25,34}\\b", nullptr, RedactRule::Whole, "[REDACTED:BTC]",
     &RedactionCounts::crypto},
    {"BTC bech32", "\\bbc1[02-9ac-hj-np-z]{6,87}\\b", nullptr, RedactRule::Whole, "[REDACTED:BTC]",
     &RedactionCounts::crypto},
    {"ETH hex", "\\b0x[a-fA-F0-9]{40}\\b", nullptr, RedactRule::Whole, "[REDACTED:ETH]", &RedactionCounts::crypto},
    {"IBAN", "\\b[A-Z]{2}\\d{2}(?:[ ]?[A-Z0-9]){11,30}\\b", redact_iban_test, RedactRule::Whole, "[REDACTED:IBAN]",
     &RedactionCounts::bank_id},
    {"US routing", "\\b\\d{9}\\b", redact_routing_test, RedactRule::Whole, "[REDACTED:ROUTING]",
     &RedactionCounts::bank_id},
    {"SIN", "\\b(\\d{3})[-\\s]?(\\d{3})[-\\s]?(\\d{3})\\b", redact_sin_test, RedactRule::Whole, "[REDACTED:SIN]",
     &RedactionCounts::gov_id},
    {"MBI",
     "\\b\\d" REDACT_MBI_L REDACT_MBI_A "\\d-?" REDACT_MBI_L REDACT_MBI_A "\\d-?" REDACT_MBI_L REDACT_MBI_L "\\d\\d\\b",
     nullptr, RedactRule::Whole, "[REDACTED:MBI]", &RedactionCounts::gov_id},
    // A labelled password may hold spaces: everything to the end of its line goes.
    {"Password", "(?i)\\b(password|passwd|pwd|passphrase)(\\s*[:=]\\s*['\"]?)(\\S[^\\r\\n]{3,})", nullptr,
     RedactRule::KeepG1G2, "[REDACTED:PASSWORD]", &RedactionCounts::password},
    {"PIN", "(?i)\\bpin(\\s*[:=]\\s*['\"]?)(\\d{4,8})\\b", nullptr, RedactRule::Pin, "[REDACTED:PIN]",
     &RedactionCounts::password},
    {"Key", "(?i)(api[_-]?key|secret|token|password)(\\s*[=:]\\s*['\"]?)([A-Za-z0-9+/_\\-]{16,})", nullptr,
     RedactRule::KeepG1G2, "[REDACTED:KEY]", &RedactionCounts::key},
}};

// The compiled patterns, built together on the first call that gets past the pre-filter
// (a thread-safe one-time initialisation) and read-only afterwards.
struct RedactCompiled {
  std::vector<std::unique_ptr<Regex>> begins;  // of the key blocks
  std::vector<std::unique_ptr<Regex>> ends;
  std::vector<std::unique_ptr<Regex>> windows;  // of kRedactDetectors
};

const RedactCompiled& redact_compiled() {
  static const RedactCompiled compiled = [] {
    RedactCompiled out;
    for (const auto& b : kRedactKeyBlocks) {
      out.begins.push_back(std::make_unique<Regex>(b.name, b.begin));
      out.ends.push_back(std::make_unique<Regex>(b.name, b.end));
    }
    for (const auto& d : kRedactDetectors) out.windows.push_back(std::make_unique<Regex>(d.name, d.pattern));
    return out;
  }();
  return compiled;
}

void redact_append_replacement(std::string& out, const RedactDetector& d, std::string_view subject,
                               const RegexMatch& m) {
  switch (d.rule) {
    case RedactRule::Whole: break;
    case RedactRule::LabelledCard:
      out += m.group(subject, 1);
      out += ": ";
      break;
    case RedactRule::ConnString:
      out += m.group(subject, 1);
      out += "://";
      out += m.group(subject, 2);
      out += ':';
      break;
    case RedactRule::KeepG1G2:
      out += m.group(subject, 1);
      out += m.group(subject, 2);
      break;
    case RedactRule::Pin:
      out += "PIN";
      out += m.group(subject, 1);
      break;
  }
  out += d.tag;
  if (d.rule == RedactRule::ConnString) out += '@';
}

std::uint32_t redact_bump(std::uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// What stands in for a text a search could not finish scanning: nothing of it is kept.
constexpr std::string_view kRedactUnscannedTag = "[REDACTED:UNSCANNED]";

// Logs the first failed search of the process only: one is enough to see the fault, and a
// text that trips it tends to come back with every capture.
void redact_log_failure_once(const base::Error& error) {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  log::warn("privacy::redact", "secret scan failed; the text was withheld whole",
            {log::text("error", error.chain())});
}

// Every match of `re` in `subject`, each search resuming where the previous match ended; an
// error when a search could not finish.
base::Result<std::vector<RegexMatch>> redact_find_all(const RedactSearch& search, std::string_view name,
                                                      const Regex& re, std::string_view subject) {
  std::vector<RegexMatch> out;
  for (std::size_t from = 0; from <= subject.size();) {
    auto m = VTRY(search(name, re, subject, from));
    if (!m) break;
    from = m->whole.end > m->whole.begin ? m->whole.end : m->whole.end + 1;
    out.push_back(std::move(*m));
  }
  return out;
}

// Where the window's end lands in the working string as the detectors rewrite it: the text
// before `work` is final and stands for the first `taken` bytes of the window; the text after it
// is still the window's own text, so the next window can start at `taken`.
struct RedactBoundary {
  std::size_t work = std::string::npos;  // npos: the window runs to the end of the text
  std::size_t taken = 0;
};

// One pass of window detector `index` over `working`; replaces it only when something was
// replaced. A match wholly past the boundary is left for the next window; one that straddles
// it is replaced here whole and moves the boundary to its end.
base::Status redact_run_detector(const RedactSearch& search, std::size_t index, std::string& working,
                                 RedactBoundary& boundary, RedactionCounts& counts) {
  const RedactDetector& d = kRedactDetectors[index];
  const auto matches = VTRY(redact_find_all(search, d.name, *redact_compiled().windows[index], working));
  std::string out;
  std::size_t copied = 0;
  bool replaced = false;
  std::size_t new_work = boundary.work;
  for (const auto& m : matches) {
    if (m.whole.begin >= boundary.work) break;
    if (d.validate != nullptr && !d.validate(working, m)) continue;
    if (!replaced) out.reserve(working.size());
    replaced = true;
    out.append(working, copied, m.whole.begin - copied);
    redact_append_replacement(out, d, working, m);
    copied = m.whole.end;
    if (boundary.work != std::string::npos) {
      if (m.whole.end > boundary.work) boundary.taken += m.whole.end - boundary.work;  // straddles
      new_work = out.size() + (m.whole.end < boundary.work ? boundary.work - m.whole.end : 0);
    }
    counts.*d.counter = redact_bump(counts.*d.counter);
  }
  if (!replaced) return {};
  out.append(working, copied, std::string_view::npos);
  boundary.work = new_work;
  working = std::move(out);
  return {};
}

// The key blocks of `text` replaced, detector by detector.
base::Status redact_key_blocks(const RedactSearch& search, std::string& text, RedactionCounts& counts) {
  const RedactCompiled& compiled = redact_compiled();
  for (std::size_t i = 0; i < kRedactKeyBlocks.size(); ++i) {
    const RedactKeyBlock& block = kRedactKeyBlocks[i];
    std::string out;
    std::size_t copied = 0;
    for (std::size_t from = 0;;) {
      const auto begin = VTRY(search(block.name, *compiled.begins[i], text, from));
      if (!begin) break;
      const auto end = VTRY(search(block.name, *compiled.ends[i], text, begin->whole.end));
      if (!end) break;  // no end after this opener, so none after a later one either
      out.append(text, copied, begin->whole.begin - copied);
      out += block.tag;
      copied = end->whole.end;
      from = copied;
      counts.key = redact_bump(counts.key);
    }
    if (copied == 0) continue;
    out.append(text, copied, std::string_view::npos);
    text = std::move(out);
  }
  return {};
}

// Hints that open a text to the detectors besides an ASCII digit.
struct RedactHint {
  std::string_view needle;
  bool fold;  // compared with ASCII letters folded
};
constexpr std::array<RedactHint, 35> kRedactHints = {{
    {"eyJ", false},
    {"AKIA", false},
    {"ASIA", false},
    {"ghp_", false},
    {"ghs_", false},
    {"gho_", false},
    {"ghu_", false},
    {"ghr_", false},
    {"github_pat_", false},
    {"sk-", false},
    {"xox", false},
    {"AIza", false},
    {"sk_live_", false},
    {"pk_live_", false},
    {"rk_live_", false},
    {"sk_test_", false},
    {"pk_test_", false},
    {"whsec_", false},
    {"SG.", false},
    {"-----BEGIN", false},
    {"PuTTY-User-Key-File", false},
    {"bearer", true},
    {"password", true},
    {"passwd", true},
    {"pwd", true},
    {"passphrase", true},
    {"visa", true},
    {"mastercard", true},
    {"amex", true},
    {"discover", true},
    // Keywords of the Key detector, so a keyword secret without a digit is still scanned.
    {"secret", true},
    {"token", true},
    {"api_key", true},
    {"api-key", true},
    {"apikey", true},
}};

char redact_fold(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool redact_equal_folded(std::string_view a, std::string_view b) {
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (redact_fold(a[i]) != redact_fold(b[i])) return false;
  }
  return true;
}

char redact_unfold(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// For each pair of leading bytes, the hints that may start with it; every hint is at least
// three bytes long, so a position whose pair starts no hint is passed over at once.
struct RedactHintTable {
  std::array<std::vector<const RedactHint*>, 65536> by_pair;
  RedactHintTable() {
    for (const auto& h : kRedactHints) {
      const char a = h.needle[0];
      const char b = h.needle[1];
      add(a, b, h);
      if (!h.fold) continue;
      if (redact_unfold(a) != a) add(redact_unfold(a), b, h);
      if (redact_unfold(b) != b) add(a, redact_unfold(b), h);
      if (redact_unfold(a) != a && redact_unfold(b) != b) add(redact_unfold(a), redact_unfold(b), h);
    }
  }
  void add(char a, char b, const RedactHint& h) { by_pair[redact_pair(a, b)].push_back(&h); }
  static std::size_t redact_pair(char a, char b) {
    return (static_cast<std::size_t>(static_cast<unsigned char>(a)) << 8) | static_cast<unsigned char>(b);
  }
};

// True when a full-width digit (U+FF10 to U+FF19) starts at byte `i`: it stands for an ASCII
// one, so it opens the text as a digit does.
bool redact_fullwidth_digit_at(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '\xEF' && text[i + 1] == '\xBC' &&
         static_cast<unsigned char>(text[i + 2]) >= 0x90 && static_cast<unsigned char>(text[i + 2]) <= 0x99;
}

bool redact_has_hint(std::string_view text) {
  static const RedactHintTable table;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (redact_is_ascii_digit(text[i]) || redact_fullwidth_digit_at(text, i)) return true;
    if (i + 1 >= n) break;
    for (const RedactHint* h : table.by_pair[RedactHintTable::redact_pair(text[i], text[i + 1])]) {
      if (n - i < h->needle.size()) continue;
      const std::string_view here = text.substr(i, h->needle.size());
      if (h->fold ? redact_equal_folded(here, h->needle) : here == h->needle) return true;
    }
  }
  return text.find("://") != std::string_view::npos && text.find('@') != std::string_view::npos;
}

// Runs the window detectors over one window of a text (at most 256 KiB and its overlap).
base::Status redact_window(const RedactSearch& search, std::string& window_text, RedactBoundary& boundary,
                           RedactionCounts& counts) {
  if (!redact_has_hint(window_text)) return {};
  for (std::size_t i = 0; i < kRedactDetectors.size(); ++i) {
    VTRY(redact_run_detector(search, i, window_text, boundary, counts));
  }
  return {};
}

// Where the next window of `text` from `start` ends: after the last line feed within the
// window size, else at the last character boundary within it.
std::size_t redact_window_end(std::string_view text, std::size_t start) {
  if (text.size() - start <= kRedactionWindowBytes) return text.size();
  const std::string_view window = text.substr(start, kRedactionWindowBytes);
  const std::size_t lf = window.rfind('\n');
  if (lf != std::string_view::npos) return start + lf + 1;
  const std::size_t cut = base::truncate_utf8(window, kRedactionWindowBytes).size();
  return start + (cut > 0 ? cut : kRedactionWindowBytes);
}

// Runs the window detectors over consecutive windows of a text. Each window but the last is
// scanned with the overlap after it, so a secret that begins before its end is seen whole and
// replaced there; the next window starts after it. A window whose scan fails is withheld.
std::string redact_in_windows(const RedactSearch& search, std::string_view whole, RedactionCounts& counts) {
  std::string out;
  out.reserve(whole.size());
  for (std::size_t start = 0; start < whole.size();) {
    const std::size_t end = redact_window_end(whole, start);
    RedactBoundary boundary;
    std::string window_text;
    if (end == whole.size()) {
      window_text.assign(whole.substr(start));
    } else {
      window_text.assign(base::truncate_utf8(whole.substr(start), end - start + kRedactionOverlapBytes));
      boundary = {.work = end - start, .taken = end - start};
    }
    if (const auto scanned = redact_window(search, window_text, boundary, counts); !scanned) {
      redact_log_failure_once(scanned.error());
      out += kRedactUnscannedTag;
      start = end;
      continue;
    }
    if (boundary.work == std::string::npos) {
      out += window_text;
      break;
    }
    out.append(window_text, 0, boundary.work);
    start += boundary.taken;
  }
  return out;
}

base::Result<std::optional<RegexMatch>> redact_default_search(std::string_view, const Regex& pattern,
                                                              std::string_view subject, std::size_t from) {
  return pattern.find_checked(subject, from);
}

}  // namespace

bool contains_ignore_ascii_case(std::string_view haystack, std::string_view needle) {
  if (needle.empty()) return true;
  if (haystack.size() < needle.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (redact_equal_folded(haystack.substr(i, needle.size()), needle)) return true;
  }
  return false;
}

RedactionResult redact_secrets(std::string_view text) { return redact_secrets_with(text, redact_default_search); }

RedactionResult redact_secrets_with(std::string_view text, const RedactSearch& search) {
  RedactionResult result{std::string(text), {}};
  if (text.empty() || !redact_has_hint(text)) return result;
  if (const auto blocks = redact_key_blocks(search, result.text, result.counts); !blocks) {
    redact_log_failure_once(blocks.error());
    return {std::string(kRedactUnscannedTag), {}};
  }
  result.text = redact_in_windows(search, result.text, result.counts);
  return result;
}

std::string redact_and_tally(std::string_view text, RedactionCounts& counts) {
  RedactionResult result = redact_secrets(text);
  counts += result.counts;
  return std::move(result.text);
}

}  // namespace vantlecor::capture::privacy
