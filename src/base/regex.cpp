#include "base/regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace vantlecor::base {

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  std::uint32_t group_count = 0;
};

std::string_view RegexMatch::group(std::string_view subject, std::size_t n) const {
  if (n == 0) return subject.substr(whole.begin, whole.size());
  if (n > groups.size() || !groups[n - 1]) return {};
  return subject.substr(groups[n - 1]->begin, groups[n - 1]->size());
}

namespace {

std::string regex_error_text(int rc);

// The compiled code of `pattern` (UTF, Unicode classes, ill-formed subjects matched as they
// stand); null with the library's error code and offset when it does not compile.
pcre2_code* regex_compile_code(std::string_view pattern, int& error, PCRE2_SIZE& offset) {
  return pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                       PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr);
}

}  // namespace

Regex::Regex(std::string_view name, std::unique_ptr<Compiled> compiled) : name_(name), compiled_(std::move(compiled)) {
  // Without JIT support the interpreter matches the same way, only slower.
  (void)pcre2_jit_compile(compiled_->code, PCRE2_JIT_COMPLETE);
  pcre2_pattern_info(compiled_->code, PCRE2_INFO_CAPTURECOUNT, &compiled_->group_count);
}

Regex::Regex(std::string_view name, std::string_view pattern)
    : Regex(name, [&] {
        auto compiled = std::make_unique<Compiled>();
        int error = 0;
        PCRE2_SIZE offset = 0;
        compiled->code = regex_compile_code(pattern, error, offset);
        if (compiled->code == nullptr) {
          std::fprintf(stderr, "%.*s regex compiles\n", static_cast<int>(name.size()), name.data());
          std::abort();
        }
        return compiled;
      }()) {}

Result<std::unique_ptr<Regex>> Regex::compile(std::string_view name, std::string_view pattern) {
  auto compiled = std::make_unique<Compiled>();
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled->code = regex_compile_code(pattern, error, offset);
  if (compiled->code == nullptr) return fail(regex_error_text(error) + " at offset " + std::to_string(offset));
  return std::unique_ptr<Regex>(new Regex(name, std::move(compiled)));
}

Regex::~Regex() { pcre2_code_free(compiled_->code); }

namespace {

// The library's text for an error code.
std::string regex_error_text(int rc) {
  PCRE2_UCHAR buffer[256];
  if (pcre2_get_error_message(rc, buffer, sizeof buffer) < 0) return "error " + std::to_string(rc);
  return reinterpret_cast<const char*>(buffer);
}

// One search with the caller's match data; an error code other than "no match" in `rc`.
std::optional<RegexMatch> regex_match_at(const pcre2_code* code, std::uint32_t group_count, std::string_view subject,
                                         std::size_t from, pcre2_match_data* data, int& rc) {
  rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), from, 0, data, nullptr);
  if (rc <= 0) return std::nullopt;
  const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  RegexMatch m;
  m.whole = {ovector[0], ovector[1]};
  m.groups.reserve(group_count);
  for (std::uint32_t g = 1; g <= group_count; ++g) {
    if (static_cast<int>(g) < rc && ovector[2 * g] != PCRE2_UNSET) {
      m.groups.push_back(Span{ovector[2 * g], ovector[2 * g + 1]});
    } else {
      m.groups.push_back(std::nullopt);
    }
  }
  return m;
}

// Bytes of the UTF-8 character that starts at `at` (one for a stray byte), so a search that
// moves on by a character never starts inside one.
std::size_t utf8_step(std::string_view subject, std::size_t at) {
  const auto lead = static_cast<unsigned char>(subject[at]);
  const std::size_t want = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::size_t n = 1;
  while (n < want && at + n < subject.size() && (static_cast<unsigned char>(subject[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// How a walk over the matches ended: `rc` is "no match" at the plain end, or the library's
// error code for a search it could not finish, which began at byte `from`.
struct WalkEnd {
  int rc = PCRE2_ERROR_NOMATCH;
  std::size_t from = 0;
};

// Every match from the start of `subject` that `accept` takes, in order, to `visit`, until no
// further match or a search that ends in an error.
template <class Accept, class Visit>
WalkEnd for_each_match(const pcre2_code* code, std::uint32_t group_count, std::string_view subject,
                       pcre2_match_data* data, Accept&& accept, Visit&& visit) {
  std::size_t from = 0;
  while (from <= subject.size()) {
    int rc = 0;
    auto m = regex_match_at(code, group_count, subject, from, data, rc);
    if (!m) return {rc < 0 ? rc : PCRE2_ERROR_NOMATCH, from};
    if (!accept(*m)) {
      if (m->whole.begin >= subject.size()) break;
      from = m->whole.begin + utf8_step(subject, m->whole.begin);
      continue;
    }
    // An empty match moves on by one byte so the search always advances.
    from = m->whole.end > m->whole.begin ? m->whole.end : m->whole.end + 1;
    visit(std::move(*m));
  }
  return {};
}

struct RegexMatchData {
  explicit RegexMatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) {}
  ~RegexMatchData() { pcre2_match_data_free(data); }
  RegexMatchData(const RegexMatchData&) = delete;
  RegexMatchData& operator=(const RegexMatchData&) = delete;
  pcre2_match_data* data;
};

}  // namespace

std::optional<RegexMatch> Regex::find(std::string_view subject, std::size_t from) const {
  auto found = find_checked(subject, from);
  return found ? std::move(*found) : std::nullopt;
}

Result<std::optional<RegexMatch>> Regex::find_checked(std::string_view subject, std::size_t from) const {
  if (from > subject.size()) return std::optional<RegexMatch>{};
  RegexMatchData md(compiled_->code);
  if (md.data == nullptr) return fail(name_ + " regex search: no memory for its match data");
  int rc = 0;
  auto m = regex_match_at(compiled_->code, compiled_->group_count, subject, from, md.data, rc);
  if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) return fail(name_ + " regex search: " + regex_error_text(rc));
  return m;
}

bool Regex::search(std::string_view subject) const { return find(subject).has_value(); }

std::vector<RegexMatch> Regex::find_all(std::string_view subject) const {
  std::vector<RegexMatch> out;
  RegexMatchData md(compiled_->code);
  if (md.data == nullptr) return out;
  (void)for_each_match(
      compiled_->code, compiled_->group_count, subject, md.data, [](const RegexMatch&) { return true; },
      [&](RegexMatch&& m) { out.push_back(std::move(m)); });
  return out;
}

Result<bool> Regex::replace_all_into(std::string_view subject, std::string& out, const Replacer& replace,
                                     const Acceptor& accept) const {
  out.clear();
  RegexMatchData md(compiled_->code);
  if (md.data == nullptr) return fail(name_ + " regex search: no memory for its match data");
  bool matched = false;
  std::size_t copied = 0;
  const auto takes = [&](const RegexMatch& m) { return !accept || accept(subject, m); };
  const WalkEnd end =
      for_each_match(compiled_->code, compiled_->group_count, subject, md.data, takes, [&](RegexMatch&& m) {
        if (!matched) {
          // Room for replacements a little longer than what they
          // replace, so it seldom grows.
          out.reserve(subject.size() + subject.size() / 8 + 64);
          matched = true;
        }
        out.append(subject.substr(copied, m.whole.begin - copied));
        replace(out, m);
        copied = m.whole.end;
      });
  if (end.rc != PCRE2_ERROR_NOMATCH) {
    out.append(subject.substr(copied, end.from > copied ? end.from - copied : 0));
    return fail(name_ + " regex search: " + regex_error_text(end.rc));
  }
  if (matched) out.append(subject.substr(copied));
  return matched;
}

}  // namespace vantlecor::base
