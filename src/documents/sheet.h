// Text of a workbook (xlsx, xls, ods): every sheet's rows as lines of tab-separated cell texts,
// each sheet under a "[name]" header when the workbook has more than one sheet. Runs only in
// the extraction child ("--extract-sheet"), never in the program's own process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::documents {

// At most this many rows of a sheet, counted from its first row with a value, and this many
// columns are read; a sheet part larger than kMaxSheetPartBytes decompressed is not read.
inline constexpr std::uint64_t kSheetRowLimit = 5000;
inline constexpr std::uint32_t kSheetColumnLimit = 16384;
inline constexpr std::uint64_t kMaxSheetPartBytes = 200ull * 1024 * 1024;
// The child never writes more text than its parent keeps.
inline constexpr std::size_t kMaxChildText = 64ull * 1024 * 1024;

// The extension decides the reader (case matters): xlsx/xlsm/xlam, xls/xla, ods; xlsb has no
// reader here and fails to open; any other extension tries the legacy, OOXML and OpenDocument
// readers in turn. Fails only when the workbook cannot be opened ("failed to open spreadsheet
// {path}"); a sheet that cannot be read is skipped with a warning.
base::Result<std::string> extract_spreadsheet_text(const std::filesystem::path& path);

// A number cell's text: whole numbers below 10^15 in magnitude as integer digits ("0" for
// -0.0), every other value in its shortest round-trip form written out without an exponent.
std::string number_cell_text(double value);

// The serial day number (days since 1899-12-30, or 1904-01-01 for 1904 workbooks; Excel's
// 1900 leap day kept) of an ISO date, date-time or time-of-day text; none when it is none of
// those. "2024-03-05", "2024-03-05T14:07:09", "2024-03-05 14:07:09", "14:07:09".
std::optional<double> serial_day_number(std::string_view iso, bool base_1904 = false);

}  // namespace vantlecor::documents
