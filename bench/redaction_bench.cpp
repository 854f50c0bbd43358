// Secret redaction on three deterministic texts, each beside a floor measured in the same
// run: one JIT scan for every match of `\d` over the same text.
//   (a) 32 KiB of screen text: rows of words and numbers with a few secrets — aim <= 30x floor
//   (b) 32 KiB with neither a digit nor a hint                              — aim <= 5x floor
//   (c) 4 MiB of editor text with secrets spread through it — cost per MiB <= 1.5x that of (a)
//   (d) 1 MiB of screen text with 1,000 private-key openers that never close — within 2x of
//       redacting the same text with each opener's begin marker blanked out
// Prints the median time of each, microseconds per KiB and the ratios. Usage: redaction_bench
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "capture/privacy/redact.h"
#include "median_time.h"

namespace {

const char* const kWords[] = {"alpha",  "report", "meeting",  "status",  "customer", "shipped", "review",
                              "update", "budget", "planning", "notes",   "summary",  "today",   "weekly",
                              "design", "draft",  "quarter",  "release", "backlog",  "feature", "people"};

std::string bench_word(std::mt19937& rng) { return kWords[rng() % std::size(kWords)]; }

// (a): rows such as a mail list, a table or a chat would show, with a secret now and then.
std::string bench_screen_text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const char* const secrets[] = {"card 4111 1111 1111 1111", "password: hunter2hunter", "SSN 123-45-6789",
                                 "api_key=abcdefghijklmnop1234", "ghp_0123456789abcdefghijABCDEFGHIJ012345"};
  std::string out;
  int row = 0;
  while (out.size() < size) {
    out += "2026-03-" + std::to_string(10 + rng() % 18) + " " + std::to_string(8 + rng() % 10) + ":" +
           std::to_string(10 + rng() % 50) + "  " + bench_word(rng) + " " + bench_word(rng) + " #" +
           std::to_string(rng() % 100000) + "  total " + std::to_string(rng() % 10000) + "." +
           std::to_string(10 + rng() % 90) + "  " + bench_word(rng) + " " + bench_word(rng) + "\n";
    if (++row % 80 == 0) out += std::string(secrets[(row / 80) % std::size(secrets)]) + "\n";
  }
  out.resize(size);
  return out;
}

// (b): prose of letters only, none of them a hint.
std::string bench_plain_text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::string out;
  int words = 0;
  while (out.size() < size) {
    out += bench_word(rng);
    out += ++words % 12 == 0 ? ".\n" : " ";
  }
  out.resize(size);
  return out;
}

// (c): source code with numbers on many lines and a secret every ~64 KiB.
std::string bench_editor_text(std::size_t size, std::uint32_t seed) {
  std::mt19937 rng(seed);
  const char* const secrets[] = {"    const DB = \"postgres://app:s3cretpw@db.internal:5432/main\";",
                                 "    // card 5555 5555 5555 4444 for the test account",
                                 "    headers.set(\"Authorization\", \"Bearer abcdefghijklmnopqrstuvwxyz012345\");",
                                 "    aws_key = \"AKIAIOSFODNN7EXAMPLE\""};
  std::string out;
  std::size_t next_secret = 65536;
  int n = 0;
  while (out.size() < size) {
    out += "    let " + bench_word(rng) + "_" + std::to_string(rng() % 100) + " = " + bench_word(rng) + "(items[" +
           std::to_string(rng() % 16) + "], " + std::to_string(rng() % 1000) + ");\n";
    if (out.size() > next_secret) {
      out += std::string(secrets[n++ % std::size(secrets)]) + "\n";
      next_secret += 65536;
    }
  }
  out.resize(size);
  return out;
}

// Every match of `\d` found with the JIT: the floor a single pattern pass costs.
struct DigitScan {
  DigitScan() {
    int error = 0;
    PCRE2_SIZE offset = 0;
    code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>("\\d"), 2, PCRE2_UTF | PCRE2_UCP, &error, &offset, nullptr);
    pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
    data = pcre2_match_data_create_from_pattern(code, nullptr);
  }
  ~DigitScan() {
    pcre2_match_data_free(data);
    pcre2_code_free(code);
  }
  std::size_t run(const std::string& text) const {
    std::size_t matches = 0;
    PCRE2_SIZE from = 0;
    while (pcre2_jit_match(code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), from, 0, data, nullptr) > 0) {
      ++matches;
      from = pcre2_get_ovector_pointer(data)[1];
    }
    return matches;
  }
  pcre2_code* code = nullptr;
  pcre2_match_data* data = nullptr;
};

unsigned bench_tags(const vantlecor::capture::RedactionCounts& c) {
  return c.cc + c.ssn + c.jwt + c.token + c.bearer + c.key + c.password + c.crypto + c.bank_id + c.gov_id;
}

struct BenchFigure {
  double redact_us;
  double floor_us;
};

BenchFigure bench_measure(const char* label, const std::string& text, int rounds) {
  static const DigitScan scan;
  std::size_t sink = 0;
  const auto warm = vantlecor::capture::privacy::redact_secrets(text);  // compiles the patterns
  const double redact =
      bench_median_us(rounds, [&] { sink += vantlecor::capture::privacy::redact_secrets(text).text.size(); });
  const double floor = bench_median_us(rounds, [&] { sink += scan.run(text); });
  const double kib = static_cast<double>(text.size()) / 1024.0;
  std::printf(
      "%-34s %9.0f KiB  redact %10.1f us (%7.3f us/KiB)  floor %9.1f us (%7.3f us/KiB)  ratio %5.1fx  tags %u\n", label,
      kib, redact, redact / kib, floor, floor / kib, redact / floor, bench_tags(warm.counts));
  if (sink == 42) std::printf(" ");
  return {redact, floor};
}

}  // namespace

// (d): screen text with `openers` unclosed key-block begin markers spread through it, and the
// same text with those markers overwritten by spaces.
std::pair<std::string, std::string> bench_unclosed_openers(std::size_t size, int openers, std::uint32_t seed) {
  const std::string opener = "-----BEGIN RSA PRIVATE KEY-----\n";
  std::string with = bench_screen_text(size, seed);
  std::string without = with;
  const std::size_t step = size / static_cast<std::size_t>(openers);
  for (int i = 0; i < openers; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * step;
    with.replace(at, opener.size(), opener);
    without.replace(at, opener.size(), std::string(opener.size() - 1, ' ') + "\n");
  }
  return {with, without};
}

int main() {
  const auto a = bench_measure("(a) 32 KiB screen text", bench_screen_text(32 * 1024, 1), 400);
  const auto b = bench_measure("(b) 32 KiB without digit or hint", bench_plain_text(32 * 1024, 2), 2000);
  const auto c = bench_measure("(c) 4 MiB editor text", bench_editor_text(4 * 1024 * 1024, 3), 15);
  const auto [unclosed, blanked] = bench_unclosed_openers(1024 * 1024, 1000, 4);
  const auto d = bench_measure("(d) 1 MiB, 1,000 unclosed openers", unclosed, 15);
  const auto d_plain = bench_measure("(d) the same 1 MiB without them", blanked, 15);
  const double a_per_mib = a.redact_us * 32.0;  // 32 KiB is 1/32 MiB
  const double c_per_mib = c.redact_us / 4.0;
  const bool a_ok = a.redact_us <= 30 * a.floor_us;
  const bool b_ok = b.redact_us <= 5 * b.floor_us;
  const bool c_ok = c_per_mib <= 1.5 * a_per_mib;
  const bool d_ok = d.redact_us <= 2 * d_plain.redact_us;
  std::printf("(d) %.2fx the same text without the openers (aim <= 2x): %s\n", d.redact_us / d_plain.redact_us,
              d_ok ? "met" : "MISSED");
  std::printf("(a) %.1fx floor (aim <= 30x): %s\n", a.redact_us / a.floor_us, a_ok ? "met" : "MISSED");
  std::printf("(b) %.1fx floor (aim <= 5x): %s\n", b.redact_us / b.floor_us, b_ok ? "met" : "MISSED");
  std::printf("(c) %.0f us/MiB against (a) %.0f us/MiB: %.2fx (aim <= 1.5x): %s\n", c_per_mib, a_per_mib,
              c_per_mib / a_per_mib, c_ok ? "met" : "MISSED");
  return 0;
}
