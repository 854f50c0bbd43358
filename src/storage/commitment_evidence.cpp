#include "storage/commitment_evidence.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "storage/connection.h"
#include "storage/database.h"
#include "storage/query_rows.h"

namespace vantlecor::storage {

namespace {

constexpr std::size_t kMinTokenBytes = 5;
constexpr std::size_t kDateChars = 10;
// The trigram index first; its rows come before the word index's in the merged list.
constexpr std::array<std::string_view, 2> kEvidenceIndexes = {"content_items_fts_trigram", "content_items_fts"};

constexpr std::array<std::string_view, 13> kCompletionPhrases = {
    "payment received",
    "payment confirmation",
    "payment successful",
    "payment was successful",
    "thank you for your payment",
    "thanks for your payment",
    "your payment of",
    "has been paid",
    "successfully paid",
    "receipt for",
    "your receipt",
    "order confirmation",
    "confirmation of payment",
};

struct EvidenceRow {
  std::string timestamp;
  std::string text;
};

bool has_ascii_digit(std::string_view piece) {
  return std::ranges::any_of(piece, [](char c) { return c >= '0' && c <= '9'; });
}

bool reads_as_confirmation(std::string_view text) {
  const std::string lowered = base::to_lower(text);
  return std::ranges::any_of(kCompletionPhrases,
                             [&](std::string_view phrase) { return lowered.find(phrase) != std::string::npos; });
}

base::Status gather_evidence(const Connection& conn, std::string_view index, std::string_view token,
                             std::string_view after, std::vector<EvidenceRow>& rows) {
  const std::string name(index);
  auto stmt = VTRY(Statement::prepare(conn, "SELECT ci.timestamp, ci.text_content FROM " + name +
                                                " fts JOIN content_items ci ON ci.rowid = fts.rowid WHERE " + name +
                                                " MATCH ?1 AND ci.timestamp > ?2 ORDER BY ci.timestamp DESC LIMIT 25"));
  stmt.bind(1, token).bind(2, after);
  while (VTRY(stmt.step())) {
    auto timestamp = VTRY(text_column(stmt, 0));
    auto text = VTRY(text_column(stmt, 1));
    rows.push_back({std::move(timestamp), std::move(text)});
  }
  return {};
}

}  // namespace

std::optional<std::string> commitment_evidence_token(std::string_view description) {
  std::optional<std::string_view> best;
  for (std::string_view piece : base::split_at_non_alphanumeric(description)) {
    if (piece.size() < kMinTokenBytes || !has_ascii_digit(piece)) continue;
    if (!best || piece.size() >= best->size()) best = piece;
  }
  if (!best) return std::nullopt;
  return std::string(*best);
}

std::optional<std::string> commitment_evidence_search(const Connection& conn, std::string_view token,
                                                      std::string_view after) {
  std::vector<EvidenceRow> rows;
  for (std::string_view index : kEvidenceIndexes) {
    if (auto st = gather_evidence(conn, index, token, after, rows); !st) {
      log::debug(kStorageTarget, "commitment completion-evidence search failed",
                 {log::text("error", st.error().chain()), log::text("token", std::string(token))});
      return std::nullopt;
    }
  }
  std::ranges::stable_sort(rows, [](const EvidenceRow& a, const EvidenceRow& b) { return a.timestamp > b.timestamp; });
  for (const auto& row : rows) {
    if (reads_as_confirmation(row.text)) return std::string(base::first_chars(row.timestamp, kDateChars));
  }
  return std::nullopt;
}

}  // namespace vantlecor::storage
