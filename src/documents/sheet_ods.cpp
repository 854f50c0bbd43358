// OpenDocument spreadsheets (ods): content.xml streamed once, every table's rows gathered as
// they come; repeated rows and columns stay counts.
#include <charconv>

#include "base/text.h"
#include "documents/sheet.h"
#include "documents/sheet_book.h"
#include "documents/xml_events.h"
#include "documents/zip_package.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kContentPart = "content.xml";
constexpr std::string_view kMimeType = "application/vnd.oasis.opendocument.spreadsheet";

std::uint64_t repeat_of(const XmlTag& tag, std::string_view local) {
  const auto text = tag.attribute(local);
  if (!text) return 1;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), v);
  if (ec != std::errc() || end != text->data() + text->size() || v == 0) return 1;
  return v;
}

// One cell's value while it is read: the value type and value attributes, and its paragraphs.
struct OdsCell {
  std::string type;
  std::optional<std::string> value;
  std::string text;
  int paragraphs = 0;

  std::optional<std::string> cell_text() const {
    if (type.empty()) return std::nullopt;
    if (type == "float" || type == "percentage" || type == "currency") {
      const std::string raw = value.value_or("");
      const std::string_view v = base::trim_unicode(raw);
      double d = 0;
      const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
      if (ec == std::errc() && end == v.data() + v.size()) return number_cell_text(d);
      return std::string(v);
    }
    if (type == "date" || type == "time" || type == "boolean") return value.value_or("");
    if (type == "string" && value) return std::string(base::trim_unicode(*value));
    return std::string(base::trim_unicode(text));
  }
};

// One sheet's outcome: its rows, or why it could not be read.
struct OdsSheet {
  std::string name;
  std::optional<SheetRows> rows;
  std::string error;
};

// content.xml's tables, rows and cells, gathered in one pass.
class OdsContent final : public XmlHandler {
 public:
  OdsContent(std::string path, std::vector<OdsSheet>& sheets) : path_(std::move(path)), sheets_(sheets) {}

  bool start(const XmlTag& tag) override {
    const std::string_view local = tag.local_name();
    if (local == "table") {
      if (sheet_) {
        ++nested_tables_;  // a table inside a cell is not a sheet
      } else {
        sheet_.emplace(path_, base::utf8_lossy(tag.attribute("name").value_or("")));
        stopped_ = false;
        row_index_ = 0;
      }
      return true;
    }
    if (!sheet_ || nested_tables_ > 0) return true;
    if (local == "table-row") {
      row_repeat_ = repeat_of(tag, "number-rows-repeated");
      column_ = 0;
      cells_.clear();
    } else if (local == "table-cell" || local == "covered-table-cell") {
      cell_repeat_ = std::min<std::uint64_t>(repeat_of(tag, "number-columns-repeated"), kSheetColumnLimit);
      cell_.emplace();
      cell_->type = tag.attribute("value-type").value_or("");
      const std::string_view value_attribute = cell_->type == "date"      ? "date-value"
                                               : cell_->type == "time"    ? "time-value"
                                               : cell_->type == "boolean" ? "boolean-value"
                                               : cell_->type == "string"  ? "string-value"
                                                                          : "value";
      if (const auto value = tag.attribute(value_attribute)) cell_->value = std::string(*value);
    } else if (cell_) {
      if (local == "p") {
        if (cell_->paragraphs++ > 0) cell_->text.push_back('\n');
      } else if (local == "s") {
        cell_->text.append(std::min<std::uint64_t>(repeat_of(tag, "c"), 1024), ' ');
      } else if (local == "tab") {
        cell_->text.push_back('\t');
      } else if (local == "line-break") {
        cell_->text.push_back('\n');
      }
    }
    return true;
  }

  bool end(std::string_view, std::string_view local) override {
    if (local == "table") {
      if (nested_tables_ > 0) {
        --nested_tables_;
      } else if (sheet_) {
        sheets_.push_back({sheet_->sheet(), std::move(sheet_), {}});
        sheet_.reset();
      }
      return true;
    }
    if (!sheet_ || nested_tables_ > 0) return true;
    if (local == "table-row") {
      if (!stopped_ && !cells_.empty()) stopped_ = !sheet_->add_row(row_index_, row_repeat_, std::move(cells_));
      cells_.clear();
      row_index_ += row_repeat_;
    } else if ((local == "table-cell" || local == "covered-table-cell") && cell_) {
      if (auto text = cell_->cell_text(); text && column_ < kSheetColumnLimit) {
        cells_.push_back({column_, static_cast<std::uint32_t>(cell_repeat_), std::move(*text)});
      }
      column_ = static_cast<std::uint32_t>(std::min<std::uint64_t>(column_ + cell_repeat_, kSheetColumnLimit));
      cell_.reset();
    }
    return true;
  }

  bool text(std::string_view characters) override {
    if (cell_ && cell_->paragraphs > 0) cell_->text.append(characters);
    return true;
  }

  // After a fault: the sheet it struck fails with it.
  void fail_open_sheet(const std::string& error) {
    if (sheet_) sheets_.push_back({sheet_->sheet(), std::nullopt, error});
  }

 private:
  std::string path_;
  std::vector<OdsSheet>& sheets_;
  std::optional<SheetRows> sheet_;
  bool stopped_ = false;
  int nested_tables_ = 0;
  std::uint64_t row_index_ = 0, row_repeat_ = 1, cell_repeat_ = 1;
  std::uint32_t column_ = 0;
  std::vector<SheetCell> cells_;
  std::optional<OdsCell> cell_;
};

class OdsWorkbook final : public Workbook {
 public:
  OdsWorkbook(ZipPackage package, std::string path) : package_(std::move(package)), path_(std::move(path)) {}

  // Reads content.xml whole; a fault inside it leaves the sheets read so far, and the sheet it
  // struck fails.
  base::Status load() {
    if (!package_.contains(kContentPart)) return base::fail("not an OpenDocument workbook: no content.xml");
    if (package_.contains("mimetype")) {
      auto entry = package_.open_entry("mimetype");
      auto mime = entry ? entry->read_up_to(256) : base::Result<std::string>(base::fail(entry.error()));
      if (!mime || base::trim_unicode(*mime) != kMimeType) return base::fail("not an OpenDocument spreadsheet");
    }
    ZipEntry entry = VTRY(package_.open_entry(kContentPart));
    if (entry.recorded_size() > kMaxSheetPartBytes) {
      return base::fail(fmt::format("content.xml is {} MiB uncompressed, above the {} MiB limit — it may be a ZIP bomb",
                                    entry.recorded_size() / (1024 * 1024), kMaxSheetPartBytes / (1024 * 1024)));
    }
    OdsContent content(path_, sheets_);
    if (auto parsed = parse_xml(bounded_part_source(entry, std::string(kContentPart)), content); !parsed) {
      content.fail_open_sheet(parsed.error().message);
    }
    for (const auto& sheet : sheets_) names_.push_back(sheet.name);
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  base::Status read_sheet(std::size_t index, SheetRows& rows) override {
    OdsSheet& sheet = sheets_[index];
    if (!sheet.rows) return base::fail(sheet.error);
    rows = std::move(*sheet.rows);
    return {};
  }

 private:
  ZipPackage package_;
  std::string path_;
  std::vector<std::string> names_;
  std::vector<OdsSheet> sheets_;
};

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_opendocument_workbook(const std::filesystem::path& path) {
  ZipPackage package = VTRY(ZipPackage::open(path));
  auto book = std::make_unique<OdsWorkbook>(std::move(package), path.string());
  VTRY(book->load());
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace vantlecor::documents
