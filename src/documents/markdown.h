// A document as Markdown text. Deterministic; cannot fail.
#pragma once

#include <string>

#include "documents/document_spec.h"

namespace vantlecor::documents {

// The document as Markdown with "\n" line breaks only: "# " and the title, the subtitle in
// "*…*", then the blocks (headings as "##" to "####", bullets as "- " lines, tables as pipe
// tables with at least one column). Every text is trimmed of Unicode white space. In table
// headers and cells each "|" is written "\|" and each line break (CR LF, LF or CR) as one
// space, so a cell never cuts its row in two. A non-empty result ends with exactly one line
// feed.
std::string markdown_text_builder(const DocumentSpec& spec);

}  // namespace vantlecor::documents
