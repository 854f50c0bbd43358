// Lookups over the indexed documents (items of type "Document", whose source id is the
// file's path): a typed or spoken name resolved to one document, and document counts per
// indexed folder. Both run on read connections.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/result.h"
#include "storage/content_items.h"

namespace vantlecor::storage {

struct DocumentCandidate {
  std::string id;
  std::optional<std::string> title;
  std::string source_id;  // the document's path
  bool operator==(const DocumentCandidate&) const = default;
};

inline constexpr std::int64_t kDocumentCandidateLimit = 6;

// Exactly one document matched; its whole record.
struct DocumentFound {
  std::string id;
  ContentItem item;
};
// Two to six documents matched, newest first.
struct DocumentAmbiguous {
  std::vector<DocumentCandidate> candidates;
};
// Nothing matched; the trimmed name looked up (empty for a blank name).
struct DocumentNotFound {
  std::string name;
};
using DocumentResolution = std::variant<DocumentFound, DocumentAmbiguous, DocumentNotFound>;

// Documents whose title or path contains `name` (trimmed; "%", "_" and "\" match
// literally; ASCII letters in either case). A blank name touches nothing. Errors "failed to
// prepare / query resolve_documents_by_name", "failed to read resolve_documents_by_name row",
// and content_item_by_id's for the single match.
base::Result<DocumentResolution> resolve_documents_by_name(Storage& storage, std::string_view name);

struct FolderDocumentCount {
  std::string folder;  // as given
  std::uint64_t count = 0;
  bool operator==(const FolderDocumentCount&) const = default;
};

struct DocumentFolderCounts {
  std::uint64_t total = 0;
  std::vector<FolderDocumentCount> folders;  // in the order given
};

// Every document, and the documents under each folder (followed by "/" or "\"). Only
// statistics: a failed count reads 0, no connection gives no folder entries. Folder texts are
// matched literally ("%" and "_" in a folder name are no wildcards); ASCII letters in any case.
DocumentFolderCounts count_documents_under_prefixes(Storage& storage, const std::vector<std::string>& folders);

}  // namespace vantlecor::storage
