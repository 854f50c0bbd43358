// Text of a PDF document held in memory, through libpoppler-cpp. Runs only inside the
// extraction child process, so a hostile file can crash or hang nothing but that child.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::documents {

// The text of every page in order, pages separated by a line feed; an error names why the
// bytes could not be read as a PDF.
base::Result<std::string> pdf_text_from_bytes(std::string_view bytes);

}  // namespace vantlecor::documents
