// OOXML workbooks (xlsx, xlsm, xlam): the sheet list of xl/workbook.xml with its relationships,
// the shared strings, and each worksheet part streamed row by row.
#include <charconv>
#include <map>

#include "base/text.h"
#include "documents/sheet.h"
#include "documents/sheet_book.h"
#include "documents/xml_events.h"
#include "documents/zip_package.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kWorkbookPart = "xl/workbook.xml";
constexpr std::string_view kWorkbookRels = "xl/_rels/workbook.xml.rels";

// Streams one part through the XML reader within the sheet part limit.
base::Status stream_part(const ZipPackage& package, const std::string& part, XmlHandler& handler) {
  ZipEntry entry = VTRY(package.open_entry(part));
  if (entry.recorded_size() > kMaxSheetPartBytes) {
    return base::fail(fmt::format("{} is {} MiB uncompressed, above the {} MiB limit — it may be a ZIP bomb", part,
                                  entry.recorded_size() / (1024 * 1024), kMaxSheetPartBytes / (1024 * 1024)));
  }
  auto parsed = parse_xml(bounded_part_source(entry, part), handler);
  if (!parsed) return base::fail(fmt::format("{}: {}", part, parsed.error().message));
  return {};
}

// Calls `on_start` for every start tag of a part; the other events are ignored.
template <typename OnStart>
class StartTags final : public XmlHandler {
 public:
  explicit StartTags(OnStart on_start) : on_start_(std::move(on_start)) {}
  bool start(const XmlTag& tag) override {
    on_start_(tag);
    return true;
  }
  bool end(std::string_view, std::string_view) override { return true; }
  bool text(std::string_view) override { return true; }

 private:
  OnStart on_start_;
};

// "BC12" → column 54 (from 0); none without letters or past the column limit.
std::optional<std::uint32_t> column_of(std::string_view ref) {
  std::uint64_t column = 0;
  std::size_t i = 0;
  for (; i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z'; ++i) {
    column = column * 26 + static_cast<std::uint64_t>(ref[i] - 'A' + 1);
    if (column > kSheetColumnLimit) return kSheetColumnLimit;  // dropped by the row
  }
  if (i == 0) return std::nullopt;
  return static_cast<std::uint32_t>(column - 1);
}

std::optional<std::uint64_t> unsigned_of(std::string_view text) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// A part path named by a relationship target of xl/workbook.xml.
std::string resolve_target(std::string_view target) {
  if (target.starts_with('/')) return std::string(target.substr(1));
  std::string base = "xl/";
  while (target.starts_with("../")) {
    target.remove_prefix(3);
    base.clear();
  }
  return base + std::string(target);
}

class OoxmlWorkbook final : public Workbook {
 public:
  explicit OoxmlWorkbook(ZipPackage package) : package_(std::move(package)) {}

  base::Status load() {
    if (!package_.contains(kWorkbookPart)) return base::fail("not an OOXML workbook: no xl/workbook.xml");
    std::map<std::string, std::string> targets;  // relationship id → part
    std::string strings_part = "xl/sharedStrings.xml";
    if (package_.contains(kWorkbookRels)) {
      StartTags relationships([&](const XmlTag& tag) {
        if (tag.local_name() != "Relationship") return;
        const auto id = tag.attribute("Id");
        const auto target = tag.attribute("Target");
        const auto type = tag.attribute("Type");
        if (id && target) targets[std::string(*id)] = resolve_target(*target);
        if (target && type && type->ends_with("/sharedStrings")) strings_part = resolve_target(*target);
      });
      VTRY(stream_part(package_, std::string(kWorkbookRels), relationships));
    }
    StartTags sheets([&](const XmlTag& tag) {
      if (tag.local_name() != "sheet") return;
      names_.push_back(base::utf8_lossy(tag.attribute("name").value_or("")));
      const auto id = tag.attribute("id");
      const auto found = id ? targets.find(std::string(*id)) : targets.end();
      parts_.push_back(found != targets.end() ? found->second : std::string());
    });
    VTRY(stream_part(package_, std::string(kWorkbookPart), sheets));
    if (package_.contains(strings_part)) VTRY(load_strings(strings_part));
    return {};
  }

  const std::vector<std::string>& sheet_names() const override { return names_; }

  base::Status read_sheet(std::size_t index, SheetRows& rows) override {
    if (parts_[index].empty()) return base::fail("the sheet has no part in the workbook's relationships");
    SheetCells cells(*this, rows);
    return stream_part(package_, parts_[index], cells);
  }

 private:
  // The shared string table: each item's text runs, phonetic runs left out.
  class SharedStrings final : public XmlHandler {
   public:
    explicit SharedStrings(std::vector<std::string>& out) : out_(out) {}
    bool start(const XmlTag& tag) override {
      const std::string_view local = tag.local_name();
      if (local == "si") current_.clear();
      else if (local == "rPh") in_phonetic_ = true;
      else if (local == "t") in_text_ = true;
      return true;
    }
    bool end(std::string_view, std::string_view local) override {
      if (local == "si") out_.push_back(std::move(current_)), current_.clear();
      else if (local == "rPh") in_phonetic_ = false;
      else if (local == "t") in_text_ = false;
      return true;
    }
    bool text(std::string_view characters) override {
      if (in_text_ && !in_phonetic_) current_.append(characters);
      return true;
    }

   private:
    std::vector<std::string>& out_;
    std::string current_;
    bool in_phonetic_ = false;
    bool in_text_ = false;
  };

  // One worksheet part's rows and cells, handed to SheetRows row by row.
  class SheetCells final : public XmlHandler {
   public:
    SheetCells(const OoxmlWorkbook& book, SheetRows& rows) : book_(book), rows_(rows) {}
    bool start(const XmlTag& tag) override {
      const std::string_view local = tag.local_name();
      if (local == "row") {
        if (const auto at = tag.attribute("r")) {
          if (const auto n = unsigned_of(*at); n && *n > 0) row_index_ = *n - 1;
        }
        next_column_ = 0;
        cells_.clear();
      } else if (local == "c") {
        const auto ref = tag.attribute("r");
        column_ = ref ? column_of(*ref) : std::optional<std::uint32_t>(next_column_);
        type_ = tag.attribute("t").value_or("n");
        value_.clear();
        inline_text_.clear();
        has_value_ = false;
      } else if (local == "v") {
        in_value_ = has_value_ = true;
      } else if (local == "is") {
        in_inline_ = has_value_ = true;
      } else if (local == "rPh") {
        in_phonetic_ = true;
      }
      return true;
    }
    bool end(std::string_view, std::string_view local) override {
      if (local == "v") {
        in_value_ = false;
      } else if (local == "is") {
        in_inline_ = false;
      } else if (local == "rPh") {
        in_phonetic_ = false;
      } else if (local == "c") {
        if (column_ && has_value_) {
          if (auto text = book_.cell_text(type_, value_, inline_text_)) cells_.push_back({*column_, 1, std::move(*text)});
        }
        next_column_ = column_.value_or(next_column_) + 1;
      } else if (local == "row") {
        const bool keep_going = rows_.add_row(row_index_, 1, std::move(cells_));
        cells_.clear();
        ++row_index_;
        return keep_going;
      }
      return true;
    }
    bool text(std::string_view characters) override {
      if (in_value_) value_.append(characters);
      else if (in_inline_ && !in_phonetic_) inline_text_.append(characters);
      return true;
    }

   private:
    const OoxmlWorkbook& book_;
    SheetRows& rows_;
    std::uint64_t row_index_ = 0;
    std::uint32_t next_column_ = 0;
    std::optional<std::uint32_t> column_;
    std::vector<SheetCell> cells_;
    std::string type_, value_, inline_text_;
    bool has_value_ = false, in_value_ = false, in_inline_ = false, in_phonetic_ = false;
  };

  base::Status load_strings(const std::string& part) {
    SharedStrings handler(strings_);
    return stream_part(package_, part, handler);
  }

  // A cell's text by its type; none for a cell that holds nothing.
  std::optional<std::string> cell_text(std::string_view type, std::string_view value,
                                       std::string_view inline_text) const {
    auto trimmed = [](std::string_view s) { return std::string(base::trim_unicode(s)); };
    if (type == "s") {
      const auto i = unsigned_of(base::trim_unicode(value));
      if (!i || *i >= strings_.size()) return std::string();
      return trimmed(strings_[*i]);
    }
    if (type == "inlineStr") return trimmed(inline_text);
    if (type == "str") return trimmed(value);
    if (type == "b") return std::string(base::trim_unicode(value) == "1" ? "true" : "false");
    if (type == "e") return std::string();
    if (type == "d") {
      if (const auto serial = serial_day_number(base::trim_unicode(value))) return number_cell_text(*serial);
      return trimmed(value);
    }
    const std::string_view number = base::trim_unicode(value);
    double v = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
    if (ec == std::errc() && end == number.data() + number.size()) return number_cell_text(v);
    return trimmed(value);
  }

  ZipPackage package_;
  std::vector<std::string> names_;
  std::vector<std::string> parts_;
  std::vector<std::string> strings_;
};

}  // namespace

base::Result<std::unique_ptr<Workbook>> open_ooxml_workbook(const std::filesystem::path& path) {
  ZipPackage package = VTRY(ZipPackage::open(path));
  auto book = std::make_unique<OoxmlWorkbook>(std::move(package));
  VTRY(book->load());
  return std::unique_ptr<Workbook>(std::move(book));
}

}  // namespace vantlecor::documents
