// Text of a presentation package (PPTX): every slide part's paragraphs, slides in the order of
// the numbers in their part names, "---" between slides. Notes, masters and media are not read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::documents {

// A deck is read within a budget: at most this many slide parts and this much slide XML in
// all; past either the text read so far is returned with a warning.
inline constexpr std::size_t kMaxSlideParts = 10'000;
inline constexpr std::uint64_t kMaxDeckXmlBytes = 100ull * 1024 * 1024;

// Fails only when the file cannot be opened or is not a ZIP archive; an unreadable or
// malformed slide is skipped or cut with a warning. Blocking; no shared state.
base::Result<std::string> extract_pptx_text(const std::filesystem::path& path);

// The sort key of a slide part name: the decimal number between "ppt/slides/slide" and ".xml"
// (each stripped as often as it repeats), 0 when there is none.
std::uint32_t slide_number(std::string_view part_name);

}  // namespace vantlecor::documents
