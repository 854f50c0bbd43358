#include "documents/sheet.h"

#include <charconv>
#include <chrono>
#include <cmath>

#include "base/log.h"
#include "base/text.h"
#include "documents/sheet_book.h"

namespace vantlecor::documents {
namespace {


// Writes a shortest round-trip form "d.ddde±x" out as plain decimals.
std::string without_exponent(std::string_view shortest) {
  const auto e = shortest.find('e');
  if (e == std::string_view::npos) return std::string(shortest);
  std::string_view mantissa = shortest.substr(0, e);
  int exponent = 0;
  std::string_view exp_text = shortest.substr(e + 1);
  if (exp_text.starts_with('+')) exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  const auto dot = mantissa.find('.');
  std::string digits(mantissa.substr(0, dot));
  const long point = static_cast<long>(digits.size()) + exponent;
  if (dot != std::string_view::npos) digits += mantissa.substr(dot + 1);
  std::string out = sign;
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= static_cast<long>(digits.size())) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

using Opener = base::Result<std::unique_ptr<Workbook>> (*)(const std::filesystem::path&);

base::Result<std::unique_ptr<Workbook>> open_workbook(const std::filesystem::path& path) {
  const std::string ext = path.has_extension() ? path.extension().string().substr(1) : std::string();
  if (ext == "xlsx" || ext == "xlsm" || ext == "xlam") return open_ooxml_workbook(path);
  if (ext == "xls" || ext == "xla") return open_legacy_workbook(path);
  if (ext == "ods") return open_opendocument_workbook(path);
  if (ext == "xlsb") return base::fail("binary workbooks (xlsb) have no reader in this program");
  std::string tried;
  for (Opener open : {&open_legacy_workbook, &open_ooxml_workbook, &open_opendocument_workbook}) {
    auto book = open(path);
    if (book) return book;
    if (!tried.empty()) tried += "; ";
    tried += book.error().chain();
  }
  return base::fail(tried);
}

}  // namespace

std::string number_cell_text(double value) {
  if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 1e15) {
    return fmt::format("{}", static_cast<long long>(value));  // -0.0 gives "0"
  }
  char buffer[64];
  const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return without_exponent(std::string_view(buffer, ec == std::errc() ? end - buffer : 0));
}

std::optional<double> serial_day_number(std::string_view iso, bool base_1904) {
  auto number = [&](std::size_t at, std::size_t len) -> std::optional<int> {
    if (at + len > iso.size()) return std::nullopt;
    int v = 0;
    const auto [end, ec] = std::from_chars(iso.data() + at, iso.data() + at + len, v);
    if (ec != std::errc() || end != iso.data() + at + len) return std::nullopt;
    return v;
  };
  double days = 0;
  std::size_t at = 0;
  if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-') {
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d) return std::nullopt;
    const std::chrono::year_month_day ymd{std::chrono::year(*y), std::chrono::month(static_cast<unsigned>(*m)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!ymd.ok()) return std::nullopt;
    const std::chrono::sys_days day(ymd);
    using namespace std::chrono;
    if (base_1904) {
      days = static_cast<double>((day - sys_days(year(1904) / January / 1)).count());
    } else {
      // Excel counts a 29 February 1900 that never was: dates before March 1900 are one less.
      const auto since = (day - sys_days(year(1899) / December / 30)).count();
      days = static_cast<double>(day < sys_days(year(1900) / March / 1) ? since - 1 : since);
    }
    at = 10;
    if (at == iso.size()) return days;
    if (iso[at] != 'T' && iso[at] != ' ') return std::nullopt;
    ++at;
  }
  const auto h = number(at, 2), mi = number(at + 3, 2), s = number(at + 6, 2);
  if (!h || !mi || !s || iso[at + 2] != ':' || iso[at + 5] != ':') return std::nullopt;
  double seconds = *h * 3600.0 + *mi * 60.0 + *s;
  std::size_t rest = at + 8;
  if (rest < iso.size() && iso[rest] == '.') {
    double fraction = 0;
    const auto [end, ec] = std::from_chars(iso.data() + rest, iso.data() + iso.size(), fraction);
    if (ec != std::errc()) return std::nullopt;
    seconds += fraction;
    rest = static_cast<std::size_t>(end - iso.data());
  }
  if (rest != iso.size()) return std::nullopt;
  return days + seconds / 86400.0;
}

base::Result<std::string> extract_spreadsheet_text(const std::filesystem::path& path) {
  const std::string path_text = path.string();
  auto book = open_workbook(path);
  if (!book) {
    return base::fail(base::Error::wrap(fmt::format("failed to open spreadsheet {}", path_text), book.error()));
  }
  const std::vector<std::string>& names = (*book)->sheet_names();
  std::string out;
  for (std::size_t i = 0; i < names.size() && out.size() <= kMaxChildText; ++i) {
    SheetRows rows(path_text, names[i]);
    auto read = (*book)->read_sheet(i, rows);
    if (!read) {
      log::warn(kSheetTarget, "failed to read sheet — skipping",
                {log::text("path", path_text), log::text("sheet", names[i]), log::text("error", read.error().chain())});
      continue;
    }
    std::string block = rows.text(kMaxChildText - out.size());
    if (block.empty()) continue;
    if (!out.empty()) out += "\n\n";
    if (names.size() >= 2) out += fmt::format("[{}]\n", names[i]);
    out += block;
  }
  if (out.size() > kMaxChildText) out.resize(base::truncate_utf8(out, kMaxChildText).size());
  return out;
}

std::function<base::Result<std::size_t>(char*, std::size_t)> bounded_part_source(ZipEntry& entry, std::string part) {
  return [&entry, part = std::move(part), total = std::uint64_t{0}](char* buffer,
                                                                     std::size_t size) mutable -> base::Result<std::size_t> {
    const std::size_t n = VTRY(entry.read(buffer, size));
    total += n;
    if (total > kMaxSheetPartBytes) {
      return base::fail(fmt::format("{} holds more than {} MiB uncompressed — it may be a ZIP bomb", part,
                                    kMaxSheetPartBytes / (1024 * 1024)));
    }
    return n;
  };
}

}  // namespace vantlecor::documents
