// Legacy Excel workbooks (xls, BIFF) through FreeXL. FreeXL hands date cells over as text;
// they are turned back into the serial day numbers the file stores.
#include <freexl.h>

#include "base/text.h"
#include "documents/sheet.h"
#include "documents/sheet_book.h"

namespace vantlecor::documents {
namespace {

base::Error freexl_error(std::string_view step, int code) {
  return base::Error(fmt::format("{} failed (FreeXL error {})", step, code));
}

class LegacyWorkbook final : public Workbook {
 public:
  explicit LegacyWorkbook(const void* handle) : handle_(handle) {}
  ~LegacyWorkbook() override { freexl_close(handle_); }
  LegacyWorkbook(const LegacyWorkbook&) = delete;
  LegacyWorkbook& operator=(const LegacyWorkbook&) = delete;

  base::Status load() {
    unsigned int value = 0;
    if (freexl_get_info(handle_, FREEXL_BIFF_PASSWORD, &value) == FREEXL_OK && value != FREEXL_BIFF_PLAIN) {
      return base::fail("the workbook is password-protected");
    }
    if (freexl_get_info(handle_, FREEXL_BIFF_DATEMODE, &value) == FREEXL_OK) base_1904_ = value == FREEXL_BIFF_DATEMODE_1904;
    unsigned int count = 0;
    if (const int rc = freexl_get_info(handle_, FREEXL_BIFF_SHEET_COUNT, &count); rc != FREEXL_OK) {
      return base::fail(freexl_error("counting the sheets", rc));
    }
    for (unsigned int i = 0; i < count && i <= 0xffff; ++i) {
      const char* name = nullptr;
      if (freexl_get_worksheet_name(handle_, static_cast<unsigned short>(i), &name) != FREEXL_OK) name = nullptr;
      names_.push_back(base::utf8_lossy(name != nullptr ? name : ""));
    }
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  base::Status read_sheet(std::size_t index, SheetRows& rows) override {
    if (const int rc = freexl_select_active_worksheet(handle_, static_cast<unsigned short>(index)); rc != FREEXL_OK) {
      return base::fail(freexl_error("selecting the sheet", rc));
    }
    unsigned int row_count = 0;
    unsigned short column_count = 0;
    if (const int rc = freexl_worksheet_dimensions(handle_, &row_count, &column_count); rc != FREEXL_OK) {
      return base::fail(freexl_error("reading the sheet's size", rc));
    }
    for (unsigned int r = 0; r < row_count; ++r) {
      std::vector<SheetCell> cells;
      for (unsigned short c = 0; c < column_count && c < kSheetColumnLimit; ++c) {
        FreeXL_CellValue cell;
        if (freexl_get_cell_value(handle_, r, c, &cell) != FREEXL_OK) continue;
        if (auto text = cell_text(cell)) cells.push_back({c, 1, std::move(*text)});
      }
      if (!rows.add_row(r, 1, std::move(cells))) break;
    }
    return {};
  }

 private:
  std::optional<std::string> cell_text(const FreeXL_CellValue& cell) const {
    switch (cell.type) {
      case FREEXL_CELL_INT: return fmt::format("{}", cell.value.int_value);
      case FREEXL_CELL_DOUBLE: return number_cell_text(cell.value.double_value);
      case FREEXL_CELL_TEXT:
      case FREEXL_CELL_SST_TEXT:
        return std::string(base::trim_unicode(base::utf8_lossy(cell.value.text_value != nullptr ? cell.value.text_value : "")));
      case FREEXL_CELL_DATE:
      case FREEXL_CELL_DATETIME:
      case FREEXL_CELL_TIME: {
        const std::string text = cell.value.text_value != nullptr ? cell.value.text_value : "";
        if (const auto serial = serial_day_number(text, base_1904_)) return number_cell_text(*serial);
        return text;
      }
      default: return std::nullopt;
    }
  }

  const void* handle_;
  bool base_1904_ = false;
  std::vector<std::string> names_;
};

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_legacy_workbook(const std::filesystem::path& path) {
  const void* handle = nullptr;
  if (const int rc = freexl_open(path.c_str(), &handle); rc != FREEXL_OK) {
    if (handle != nullptr) freexl_close(handle);
    return base::fail(freexl_error("reading the file as a legacy workbook", rc));
  }
  auto book = std::make_unique<LegacyWorkbook>(handle);
  VTRY(book->load());
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace vantlecor::documents
