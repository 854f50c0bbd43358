#include "storage/document_lookups.h"

#include "base/text.h"
#include "storage/database.h"
#include "storage/query_rows.h"
#include "storage/stats.h"

namespace vantlecor::storage {

namespace {

constexpr QueryTexts kResolveTexts{.prepare = "failed to prepare resolve_documents_by_name",
                                   .collect = "failed to read resolve_documents_by_name row",
                                   .query = "failed to query resolve_documents_by_name"};

base::Result<std::vector<DocumentCandidate>> documents_matching(Storage& storage, std::string_view name) {
  return read_all<DocumentCandidate>(
      storage,
      "SELECT id, title, source_id FROM content_items WHERE source_type = 'Document' AND (title LIKE ?1 ESCAPE '\\' "
      "OR source_id LIKE ?1 ESCAPE '\\') ORDER BY timestamp DESC LIMIT ?2",
      kResolveTexts,
      [&](Statement& stmt) { stmt.bind(1, "%" + escape_like(name) + "%").bind(2, kDocumentCandidateLimit); },
      [](const Statement& s) -> base::Result<DocumentCandidate> {
        auto id = VTRY(text_column(s, 0));
        auto title = VTRY(optional_text_column(s, 1));
        auto source_id = VTRY(text_column(s, 2));
        return DocumentCandidate{std::move(id), std::move(title), std::move(source_id)};
      });
}

std::uint64_t count_under(const Connection& conn, std::string_view folder) {
  const bool ends_with_separator = folder.ends_with('/') || folder.ends_with('\\');
  const std::string escaped = escape_like(folder);
  const std::string slash_prefix = escaped + (ends_with_separator ? "" : "/");
  const std::string backslash_prefix = escaped + "\\\\";
  auto stmt = Statement::prepare(conn,
                                 "SELECT COUNT(*) FROM content_items WHERE source_type = 'Document' AND (source_id "
                                 "LIKE ?1 ESCAPE '\\' OR source_id LIKE ?2 ESCAPE '\\')");
  if (!stmt) return 0;
  stmt->bind(1, slash_prefix + "%").bind(2, backslash_prefix + "%");
  auto row = stmt->step();
  if (!row || !*row) return 0;
  return static_cast<std::uint64_t>(stmt->column_int64(0));
}

}  // namespace

base::Result<DocumentResolution> resolve_documents_by_name(Storage& storage, std::string_view name) {
  const std::string trimmed(base::trim_unicode(name));
  if (trimmed.empty()) return DocumentNotFound{};
  auto rows = VTRY(documents_matching(storage, trimmed));  // the reader is back in the pool here
  if (rows.empty()) return DocumentNotFound{trimmed};
  if (rows.size() > 1) return DocumentAmbiguous{std::move(rows)};
  auto item = VTRY(content_item_by_id(storage, rows.front().id));
  if (!item) return DocumentNotFound{trimmed};  // removed since the lookup
  return DocumentFound{std::move(rows.front().id), std::move(*item)};
}

DocumentFolderCounts count_documents_under_prefixes(Storage& storage, const std::vector<std::string>& folders) {
  DocumentFolderCounts out;
  out.total = content_count_by_source(storage, SourceType::Document).value_or(0);
  auto conn = storage_read_conn(storage);
  if (!conn) return out;
  for (const auto& folder : folders) out.folders.push_back({folder, count_under(**conn, folder)});
  return out;
}

}  // namespace vantlecor::storage
