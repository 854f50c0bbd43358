// Text of a saved e-mail message (EML): the From, To, Cc, Subject and Date lines, a blank line
// and the body text (the plain alternative, else the HTML one without tags).
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace vantlecor::documents {

// Fails when the file cannot be read (or is above 20 MiB: read no further than that) or holds
// no message. Blocking; no shared state.
base::Result<std::string> extract_eml_text(const std::filesystem::path& path);

}  // namespace vantlecor::documents
