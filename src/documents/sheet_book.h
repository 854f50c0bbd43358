// The workbook readers behind extract_spreadsheet_text: each lists its sheets and streams one
// sheet's rows into SheetRows. Used only by sheet.cpp.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "documents/sheet_rows.h"
#include "documents/zip_package.h"

namespace vantlecor::documents {

class Workbook {
 public:
  virtual ~Workbook() = default;
  virtual const std::vector<std::string>& sheet_names() const = 0;
  // Reads sheet `index` into `rows`; an error skips the sheet.
  virtual base::Status read_sheet(std::size_t index, SheetRows& rows) = 0;
};

base::Result<std::unique_ptr<Workbook>> open_ooxml_workbook(const std::filesystem::path& path);
base::Result<std::unique_ptr<Workbook>> open_legacy_workbook(const std::filesystem::path& path);
base::Result<std::unique_ptr<Workbook>> open_opendocument_workbook(const std::filesystem::path& path);

// The source of a sheet part's decompressed bytes for the XML reader, failing once more than
// kMaxSheetPartBytes came out ("... it may be a ZIP bomb").
std::function<base::Result<std::size_t>(char*, std::size_t)> bounded_part_source(ZipEntry& entry,
                                                                                  std::string part);

}  // namespace vantlecor::documents
