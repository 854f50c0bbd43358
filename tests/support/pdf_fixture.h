// Writes small real PDF documents for tests: each entry of `pages` is one page, each string
// one line of text drawn on it (an empty page has no text at all).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vantlecor::test {

void write_pdf(const std::filesystem::path& file, const std::vector<std::vector<std::string>>& pages);

}  // namespace vantlecor::test
