// Text of a comma-separated values file: one line per record, fields joined by tabs, the header
// record first. Our own RFC 4180 reader: double-quote quoting with doubled quotes inside, CR, LF
// or CRLF ends a record, field counts may differ, fields trimmed, empty lines skipped.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"

namespace vantlecor::documents {

// At most this many data records (the header not counted) are read.
inline constexpr std::size_t kCsvRecordLimit = 10'000;

// Fails only when the file cannot be opened or its header record cannot be read; a record with
// invalid UTF-8 is skipped with a warning. Streams the file through an 8 KiB buffer. Blocking.
base::Result<std::string> extract_csv_text(const std::filesystem::path& path);

}  // namespace vantlecor::documents
