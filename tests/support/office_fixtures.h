// Office documents for tests, written at test time by tests/support/office_fixtures.py with
// Debian's Python libraries (python3-docx, python3-openpyxl, python3-odf, python3-xlwt).
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

namespace vantlecor::test {

// Writes a document of `kind` ("docx", "xlsx", "xls", "ods") from `spec` (see the script);
// throws when the script fails.
void write_office(const std::string& kind, const std::filesystem::path& file, const nlohmann::json& spec);

}  // namespace vantlecor::test
