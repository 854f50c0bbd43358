#include "retrieval/rerank.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <utility>

#include "base/log.h"
#include "base/regex.h"
#include "base/text.h"
#include "base/time.h"
#include "retrieval/windows.h"
#include "retrieval/words.h"

namespace vantlecor::retrieval {

namespace {

constexpr std::array<std::string_view, 41> kPassiveTopicWords = {
    "bill",          "bills",          "payment",      "paid",         "invoice",   "transfer",
    "transaction",   "bank",           "balance",      "spend",        "spending",  "owe",
    "charge",        "deposit",        "package",      "parcel",       "delivery",  "delivered",
    "tracking",      "shipment",       "ship",         "sign-in",      "sign in",   "login",
    "log in",        "security alert", "verification", "subscription", "subscribe", "unsubscribe",
    "promo",         "promotion",      "deal",         "coupon",       "digest",    "notification",
    "notifications", "newsletter",     "job",          "jobs",         "job match"};

constexpr std::array<std::string_view, 48> kPassiveItemPhrases = {"daily digest",
                                                                  "digest \u2014",
                                                                  "digest -",
                                                                  "classified items",
                                                                  "items for your review",
                                                                  "items for review",
                                                                  "orvane is holding",
                                                                  "weekly digest",
                                                                  "infoalerts",
                                                                  "interac e-transfer",
                                                                  "interac debit",
                                                                  "account balance",
                                                                  "e-transfer",
                                                                  "payment processed",
                                                                  "receipt for your payment",
                                                                  "new ebill",
                                                                  "e-bill",
                                                                  "transaction alert",
                                                                  "unsubscribe",
                                                                  "newsletter",
                                                                  "% off",
                                                                  "limited-time",
                                                                  "limited time offer",
                                                                  "promotional email",
                                                                  "manage email notifications",
                                                                  "view in browser",
                                                                  "email preferences",
                                                                  "new sign-in",
                                                                  "new sign in",
                                                                  "sign-in detected",
                                                                  "new login",
                                                                  "new location",
                                                                  "verify your email",
                                                                  "verification code",
                                                                  "delivered your parcel",
                                                                  "tracking number",
                                                                  "delivery notification",
                                                                  "out for delivery",
                                                                  "item not delivered",
                                                                  "your parcel",
                                                                  "impressions last week",
                                                                  "weekly analytics",
                                                                  "weekly recap",
                                                                  "analytics recap",
                                                                  "new job",
                                                                  "job matches",
                                                                  "jobs matching",
                                                                  "saved search"};

constexpr std::array<std::string_view, 2> kChromeTitleWords = {"devtools", "developer tools"};

constexpr std::array<std::string_view, 10> kChromePhrases = {"file edit selection view go",
                                                             "file edit selection view",
                                                             "file home insert draw design",
                                                             "file home insert page layout",
                                                             "more actions sign in open in",
                                                             "elements console sources network",
                                                             "console sources network performance",
                                                             "file home share view",
                                                             "type here to search",
                                                             "show hidden icons"};

constexpr std::size_t kMinChromeWords = 8;
constexpr std::size_t kMinDuplicateWords = 12;
constexpr std::size_t kDuplicateComparisons = 40;
constexpr double kDuplicateRatio = 0.82;
constexpr std::size_t kPerSourceCap = 3;

const base::Regex& active_task_re() {
  static const base::Regex re(
      "active task",
      R"((?xi)(?: \b[A-Z]{2,5}[-\s]\d{2,}\b | \bArticle\s+\d{2,}\b | \bINV[-_\s]?\d{3,}\b | (?:^|[^a-zA-Z0-9])\#\d{2,}\b ))");
  return re;
}

// Every branch of the active-task pattern needs two digits in a row. A character that is an
// ASCII digit, or not ASCII at all (a digit of another script may be one), may be a digit; a
// text without two such characters in a row cannot match, and the pattern's search is skipped.
bool may_name_a_task(std::string_view text) {
  bool digit_before = false;
  for (const char ch : text) {
    const auto b = static_cast<unsigned char>(ch);
    if ((b & 0xC0) == 0x80) continue;  // inside a character
    const bool digit = b >= 0x80 || (b >= '0' && b <= '9');
    if (digit && digit_before) return true;
    digit_before = digit;
  }
  return false;
}

bool contains_any(std::string_view text, std::span<const std::string_view> needles) {
  return std::ranges::any_of(needles, [&](std::string_view n) { return text.find(n) != std::string_view::npos; });
}

// Letters and digits of any script; ASCII answered without the property tables.
bool is_alnum(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  return base::is_alphanumeric(c);
}

// The parsed forms of the context, read once per stage.
struct ParsedContext {
  std::optional<base::SystemTime> now;
  std::optional<base::SystemTime> min;
  std::optional<base::SystemTime> max;
  bool any_bound = false;

  explicit ParsedContext(const RerankContext& c) {
    auto parse = [](const std::optional<std::string>& t) -> std::optional<base::SystemTime> {
      if (!t) return std::nullopt;
      auto p = base::parse_rfc3339(*t);
      return p ? std::optional(*p) : std::nullopt;
    };
    now = parse(c.now);
    if (c.window) {
      min = parse(c.window->min_timestamp);
      max = parse(c.window->max_timestamp);
    }
    any_bound = min || max;
  }

  bool in_window(const std::optional<base::SystemTime>& t) const {
    if (!t) return false;
    if (min && *t < *min) return false;
    if (max && *t > *max) return false;
    return true;
  }
};

std::optional<base::SystemTime> parse_time(std::string_view text) {
  auto t = base::parse_rfc3339(text);
  return t ? std::optional(*t) : std::nullopt;
}

float recency_factor(std::int64_t age) {
  if (age < 0) return 1.0f;
  if (age < 60) return 4.0f;
  if (age < 300) return 2.5f;
  if (age < 3600) return 1.5f;
  if (age < 86400) return 1.2f;
  if (age < 604800) return 0.95f;
  if (age < 2592000) return 0.85f;
  return 0.7f;
}

float boost_factor(const RetrievalCandidate& c, const RerankContext& context, const ParsedContext& parsed,
                   const std::optional<base::SystemTime>& stamp) {
  float f = 1.0f;
  if (c.source_type == "ScreenCapture" && rerank_is_ui_chrome(c.title, c.text)) f *= 0.45f;
  if (may_name_a_task(c.title) && active_task_re().search(c.title)) {
    f *= 1.4f;
  } else if (may_name_a_task(c.text) && active_task_re().search(c.text)) {
    f *= 1.4f;
  }
  if (parsed.now && stamp)
    f *= recency_factor(std::chrono::duration_cast<std::chrono::seconds>(*parsed.now - *stamp).count());
  if (context.current_app && c.origin && base::ascii_iequals(*context.current_app, *c.origin)) f *= 1.5f;
  const std::string_view type = c.source_type;
  const bool in_window = context.window && parsed.in_window(stamp);
  if (type == "Followup") {
    f *= 1.5f;
  } else if (type == "FocusSummary") {
    f *= 0.6f;
  } else if (type == "ActivityCard" || type == "ActivitySegment") {
    f *= 1.8f;
  } else if (type == "CalendarEvent") {
    if (in_window) f *= 1.4f;
  } else if (type == "CodeRepo" || type == "MeetingRecording" || type == "MeetingTranscript") {
    if (in_window) f *= 1.6f;
  }
  if (c.interruption_level) {
    const std::string_view level = *c.interruption_level;
    if (level == "Urgent") {
      f *= 1.5f;
    } else if (level == "Important") {
      f *= 1.3f;
    } else if (level == "Noise" || level == "Silent") {
      f *= 0.5f;
    }
  }
  return f;
}

// A candidate's lower-cased words, hashed, sorted and each once, with the count of words that
// fall in each of 128 hash buckets: set comparisons stay cheap.
constexpr std::size_t kWordBuckets = 128;
struct WordSet {
  std::vector<std::uint64_t> words;
  std::array<std::uint16_t, kWordBuckets> buckets{};
  std::size_t size() const { return words.size(); }
};

WordSet word_set(std::string_view lowered_title, std::string_view lowered_prefix) {
  WordSet set;
  const std::hash<std::string_view> hash;
  for (std::string_view text : {lowered_title, lowered_prefix}) {
    for (std::string_view w : character_runs(text, is_alnum)) set.words.push_back(hash(w));
  }
  std::ranges::sort(set.words);
  set.words.erase(std::unique(set.words.begin(), set.words.end()), set.words.end());
  for (std::uint64_t h : set.words) ++set.buckets[h % kWordBuckets];
  return set;
}

// |A ∩ B| / |A ∪ B| >= 0.82. Words in common share a bucket, so the sum of the smaller bucket
// counts bounds the intersection; only a pair that bound leaves in reach is walked word by word.
bool near_duplicate(const WordSet& a, const WordSet& b) {
  const double total = static_cast<double>(a.size() + b.size());
  const double needed = kDuplicateRatio * total / (1.0 + kDuplicateRatio) - 1e-9;
  std::size_t bound = 0;
  for (std::size_t k = 0; k < kWordBuckets; ++k) bound += std::min(a.buckets[k], b.buckets[k]);
  if (static_cast<double>(bound) < needed) return false;
  std::size_t i = 0, j = 0, common = 0;
  while (i < a.size() && j < b.size()) {
    if (static_cast<double>(common + std::min(a.size() - i, b.size() - j)) < needed) return false;
    if (a.words[i] == b.words[j]) {
      ++common;
      ++i;
      ++j;
    } else if (a.words[i] < b.words[j]) {
      ++i;
    } else {
      ++j;
    }
  }
  const double union_size = total - static_cast<double>(common);
  return union_size > 0 && static_cast<double>(common) / union_size >= kDuplicateRatio;
}

// What the stage reads of one candidate, lower-cased once.
struct Prepared {
  std::string title;
  std::string prefix;  // the first 4000 characters of the text
};

Prepared prepare(const RetrievalCandidate& c) {
  return {base::to_lower(c.title), base::to_lower(base::first_chars(c.text, kRerankTextChars))};
}

// Moves the candidates `demoted` marks to the end, both parts in order; their count.
std::size_t demote(std::vector<RetrievalCandidate>& list, const std::vector<bool>& demoted) {
  std::vector<RetrievalCandidate> kept, moved;
  kept.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) (demoted[i] ? moved : kept).push_back(std::move(list[i]));
  const std::size_t n = moved.size();
  for (auto& c : moved) kept.push_back(std::move(c));
  list = std::move(kept);
  return n;
}

std::string_view source_key(const RetrievalCandidate& c) {
  const std::string_view t = c.source_type;
  if (t == "Document" || t == "CodeRepo" || t == "InboxItem" || t == "ChannelMessage" || t == "MeetingRecording" ||
      t == "MeetingTranscript")
    return c.source_id ? std::string_view(*c.source_id) : std::string_view(c.id);
  if (t == "ScreenCapture" || t == "FocusSummary")
    return c.origin ? std::string_view(*c.origin) : std::string_view(c.id);
  return c.id;
}

// `sets` holds the word set of each candidate, in list order.
void collapse_near_duplicates(std::vector<RetrievalCandidate>& list, std::vector<WordSet> sets) {
  if (list.size() < 2) return;
  std::vector<bool> demoted(list.size(), false);
  std::vector<WordSet> compared;
  for (std::size_t i = 0; i < list.size(); ++i) {
    WordSet& set = sets[i];
    if (set.size() < kMinDuplicateWords) continue;
    const std::size_t reach = std::min(compared.size(), kDuplicateComparisons);
    bool duplicate = false;
    for (std::size_t k = 0; k < reach && !duplicate; ++k) duplicate = near_duplicate(set, compared[k]);
    if (duplicate) {
      demoted[i] = true;
    } else {
      compared.push_back(std::move(set));
    }
  }
  if (const std::size_t n = demote(list, demoted); n > 0)
    log::debug(kRerankTarget, "rerank: near-duplicate content collapse demoted candidates",
               {log::display("demoted", n)});
}

template <class Key>
std::size_t cap_per_key(std::vector<RetrievalCandidate>& list, std::size_t cap, Key key) {
  std::unordered_map<std::string_view, std::size_t> seen;
  std::vector<bool> demoted(list.size(), false);
  for (std::size_t i = 0; i < list.size(); ++i) demoted[i] = ++seen[key(list[i])] > cap;
  return demote(list, demoted);
}

void windowed_quota_rescue(std::vector<RetrievalCandidate>& list, std::uint32_t top_k, const ParsedContext& parsed) {
  if (!parsed.any_bound || list.size() <= top_k) return;
  std::vector<bool> inside(list.size());
  std::size_t total_in = 0, head_in = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    inside[i] = parsed.in_window(parse_time(list[i].timestamp));
    total_in += inside[i];
    if (i < top_k) head_in += inside[i];
  }
  const std::size_t quota = std::min<std::size_t>(total_in, top_k / 2);
  if (quota == 0 || head_in >= quota) return;
  std::vector<RetrievalCandidate> top, rest;
  std::size_t outside_joined = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (top.size() < top_k && (inside[i] || outside_joined < top_k - quota)) {
      outside_joined += !inside[i];
      top.push_back(std::move(list[i]));
    } else {
      rest.push_back(std::move(list[i]));
    }
  }
  for (auto& c : rest) top.push_back(std::move(c));
  list = std::move(top);
  log::debug(
      kRerankTarget, "rerank: windowed-quota rescue promoted in-window candidates into the top-K",
      {log::display("promoted", quota - head_in), log::display("quota", quota), log::display("total_in", total_in)});
}

}  // namespace

std::vector<std::string> query_terms(std::string_view query) { return query_content_words(query); }

bool rerank_is_ui_chrome(std::string_view title, std::string_view text) {
  const std::string lowered_title = base::to_lower(title);
  if (contains_any(lowered_title, kChromeTitleWords)) return true;
  const std::string combined = lowered_title + " " + base::to_lower(text);
  if (!contains_any(combined, kChromePhrases)) return false;
  const auto words = character_runs(text, is_alnum);
  if (words.size() < kMinChromeWords) return true;
  std::vector<std::string> distinct;
  distinct.reserve(words.size());
  for (std::string_view w : words) distinct.push_back(base::to_lower(w));
  std::ranges::sort(distinct);
  const auto unique_count =
      static_cast<std::size_t>(std::distance(distinct.begin(), std::unique(distinct.begin(), distinct.end())));
  return static_cast<double>(unique_count) / static_cast<double>(words.size()) < 0.5;
}

bool rerank_is_digest(std::string_view source_type, std::string_view title, std::string_view text) {
  if (source_type != "InboxItem" && source_type != "ChannelEmail" && source_type != "ChannelMemory" &&
      source_type != "ChannelMessage")
    return false;
  std::string combined(title);
  combined += '\n';
  combined += text;
  return contains_any(base::to_lower(combined), kPassiveItemPhrases);
}

float rerank_boost_factor(const RetrievalCandidate& candidate, const RerankContext& context) {
  return boost_factor(candidate, context, ParsedContext(context), parse_time(candidate.timestamp));
}

namespace {

void reshape(std::vector<RetrievalCandidate>& candidates, std::vector<WordSet> sets, std::uint32_t top_k,
             const RerankContext& context) {
  collapse_near_duplicates(candidates, std::move(sets));
  if (candidates.size() >= 4) {
    if (const std::size_t n = cap_per_key(candidates, kPerSourceCap, source_key); n > 0)
      log::debug(kRerankTarget, "rerank: per-source diversification demoted candidates beyond cap",
                 {log::display("demoted", n)});
  }
  if (!context.quota_mode) return;
  const bool one_type = std::ranges::all_of(
      candidates, [&](const RetrievalCandidate& c) { return c.source_type == candidates.front().source_type; });
  if (!candidates.empty() && !one_type) {
    const std::size_t cap = std::max<std::size_t>(3, static_cast<std::size_t>(std::ceil(0.4 * top_k)));
    const std::size_t n =
        cap_per_key(candidates, cap, [](const RetrievalCandidate& c) -> std::string_view { return c.source_type; });
    if (n > 0)
      log::debug(kRerankTarget, "rerank: source-type share cap demoted candidates beyond cap",
                 {log::display("demoted", n), log::display("max_per_type", cap)});
  }
  windowed_quota_rescue(candidates, top_k, ParsedContext(context));
}

std::vector<WordSet> word_sets(const std::vector<Prepared>& prepared) {
  std::vector<WordSet> sets;
  sets.reserve(prepared.size());
  for (const auto& p : prepared) sets.push_back(word_set(p.title, p.prefix));
  return sets;
}

std::vector<Prepared> prepare_all(const std::vector<RetrievalCandidate>& candidates) {
  std::vector<Prepared> prepared;
  prepared.reserve(candidates.size());
  for (const auto& c : candidates) prepared.push_back(prepare(c));
  return prepared;
}

}  // namespace

void rerank_candidates(std::vector<RetrievalCandidate>& candidates, std::uint32_t top_k, const RerankContext& context) {
  reshape(candidates, word_sets(prepare_all(candidates)), top_k, context);
}

std::vector<RetrievalCandidate> rerank_stage(std::string query, std::vector<RetrievalCandidate> candidates,
                                             RerankContext context, std::uint32_t top_k) {
  if (candidates.empty()) return candidates;
  const std::string lowered_query = base::to_lower(query);
  const bool passive_question = contains_any(lowered_query, kPassiveTopicWords);
  const std::vector<std::string> terms = query_terms(query);
  const ParsedContext parsed(context);
  const std::size_t n = candidates.size();

  const std::vector<Prepared> prepared = prepare_all(candidates);
  std::vector<float> weight(n, 0.0f);
  if (!terms.empty()) {
    std::unordered_map<std::string_view, float> idf;
    for (const std::string& t : terms) {
      if (idf.contains(t)) continue;
      std::size_t df = 0;
      for (const auto& p : prepared)
        df += p.title.find(t) != std::string::npos || p.prefix.find(t) != std::string::npos;
      idf[t] = df > 0 ? std::max(std::log(static_cast<float>(n) / static_cast<float>(df)), 0.0f) : 0.0f;
    }
    for (std::size_t i = 0; i < n; ++i) {
      for (const std::string& t : terms) {
        const float w = idf[t];
        if (w == 0.0f) continue;
        if (prepared[i].title.find(t) != std::string::npos) weight[i] += 3.0f * w;
        if (prepared[i].prefix.find(t) != std::string::npos) weight[i] += w;
      }
    }
  }
  for (std::size_t i = 0; i < n; ++i) {
    RetrievalCandidate& c = candidates[i];
    const float boost = boost_factor(c, context, parsed, parse_time(c.timestamp));
    c.score = terms.empty() ? boost * c.score : (weight[i] + 1.0f) * boost * c.score;
    if (!passive_question && rerank_is_digest(c.source_type, c.title, c.text)) c.score *= 0.1f;
  }
  std::vector<WordSet> sets = word_sets(prepared);
  if (n >= 2) {
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::ranges::stable_sort(order,
                             [&](std::size_t a, std::size_t b) { return candidates[a].score > candidates[b].score; });
    std::vector<RetrievalCandidate> sorted;
    std::vector<WordSet> sorted_sets;
    sorted.reserve(n);
    sorted_sets.reserve(n);
    for (std::size_t i : order) {
      sorted.push_back(std::move(candidates[i]));
      sorted_sets.push_back(std::move(sets[i]));
    }
    candidates = std::move(sorted);
    sets = std::move(sorted_sets);
  }
  reshape(candidates, std::move(sets), top_k, context);
  if (candidates.size() > top_k) candidates.resize(top_k);
  return candidates;
}

}  // namespace vantlecor::retrieval
