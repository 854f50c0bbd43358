#include "documents/pptx.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "documents/paragraphs.h"
#include "documents/xml_events.h"
#include "documents/zip_package.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kPptxTarget = "vantlecor_desktop_lib::content::document::pptx";
constexpr std::string_view kSlidePrefix = "ppt/slides/slide";
constexpr std::string_view kSlideSuffix = ".xml";
constexpr std::size_t kSlideLimit = 10 * 1024 * 1024;

struct SlidePart {
  std::string name;
  std::uint32_t number;
};

// The slide parts in central-directory order; entries that cannot be opened are passed over.
std::vector<SlidePart> slide_parts(const ZipPackage& package) {
  std::vector<SlidePart> out;
  const std::int64_t count = package.entry_count();
  for (std::int64_t i = 0; i < count; ++i) {
    auto name = package.name_at(i);
    if (!name || !name->starts_with(kSlidePrefix) || !name->ends_with(kSlideSuffix)) continue;
    if (!package.open_entry_at(i)) continue;
    out.push_back({*name, slide_number(*name)});
  }
  std::stable_sort(out.begin(), out.end(), [](const SlidePart& a, const SlidePart& b) { return a.number < b.number; });
  return out;
}

// The paragraph rules of one slide part, event by event.
class SlideText final : public XmlHandler {
 public:
  bool start(const XmlTag& tag) override {
    // An empty a:t also opens text collection: nothing closes it until an a:t end tag.
    if (tag.name() == "a:t") in_text_ = true;
    skip_end_ = tag.empty();
    return true;
  }
  bool end(std::string_view qualified, std::string_view) override {
    if (skip_end_) {  // an empty element's end is not an end tag
      skip_end_ = false;
      return true;
    }
    if (qualified == "a:t") {
      in_text_ = false;
    } else if (qualified == "a:p") {
      paragraphs_.close();
    }
    return true;
  }
  bool text(std::string_view characters) override {
    if (in_text_) paragraphs_.append(characters);
    return true;
  }
  std::string finish() { return paragraphs_.finish("\n"); }

 private:
  Paragraphs paragraphs_;
  bool in_text_ = false;
  bool skip_end_ = false;
};

std::string slide_text(std::string_view xml) {
  SlideText handler;
  if (auto parsed = parse_xml(xml, handler); !parsed) {
    log::warn(kPptxTarget, "XML parse error in pptx — returning partial text", {log::text("error", parsed.error().message)});
  }
  return handler.finish();
}

}  // namespace

std::uint32_t slide_number(std::string_view name) {
  while (name.starts_with(kSlidePrefix)) name.remove_prefix(kSlidePrefix.size());
  while (name.ends_with(kSlideSuffix)) name.remove_suffix(kSlideSuffix.size());
  if (name.starts_with('+')) name.remove_prefix(1);
  if (name.empty() || name.front() < '0' || name.front() > '9') return 0;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (ec != std::errc() || end != name.data() + name.size()) return 0;
  return value;
}

base::Result<std::string> extract_pptx_text(const std::filesystem::path& path) {
  const ZipPackage package = VTRY(ZipPackage::open(path));
  std::vector<std::string> slides;
  std::size_t parts_read = 0;
  std::uint64_t xml_bytes = 0;
  for (const SlidePart& part : slide_parts(package)) {
    if (parts_read == kMaxSlideParts || xml_bytes >= kMaxDeckXmlBytes) {
      log::warn(kPptxTarget, "pptx slide budget reached — returning partial text",
                {log::text("path", path.string()), log::display("slides_read", parts_read)});
      break;
    }
    ++parts_read;
    auto entry = package.open_entry(part.name);
    if (!entry) {
      log::warn(kPptxTarget, "failed to open slide XML — skipping",
                {log::text("slide", part.name), log::text("error", entry.error().chain())});
      continue;
    }
    const std::size_t allowed = std::min<std::uint64_t>(kSlideLimit, kMaxDeckXmlBytes - xml_bytes);
    auto xml = entry->read_up_to(allowed);
    if (xml) xml_bytes += xml->size();
    if (xml && !base::is_valid_utf8(*xml)) xml = base::fail("invalid UTF-8 in slide XML");
    if (!xml) {
      log::warn(kPptxTarget, "failed to read slide XML — skipping",
                {log::text("slide", part.name), log::text("error", xml.error().chain())});
      continue;
    }
    std::string text = slide_text(*xml);
    if (!base::trim_unicode(text).empty()) slides.push_back(std::move(text));
  }
  std::string out;
  for (const auto& s : slides) {
    if (!out.empty()) out += "\n\n---\n\n";
    out += s;
  }
  return out;
}

}  // namespace vantlecor::documents
