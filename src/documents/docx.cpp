#include "documents/docx.h"

#include "base/log.h"
#include "base/text.h"
#include "documents/paragraphs.h"
#include "documents/xml_events.h"
#include "documents/zip_package.h"

namespace vantlecor::documents {
namespace {

constexpr std::string_view kDocxTarget = "vantlecor_desktop_lib::content::document::docx";
constexpr std::string_view kPart = "word/document.xml";
constexpr std::uint64_t kPartLimit = 50ull * 1024 * 1024;

// The text after the first ":" of a qualified name, or the whole name.
std::string_view local_part(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// A WordprocessingML element as written: no prefix at all, or exactly "w". Declarations are
// not consulted.
bool is_word_element(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos || qualified.substr(0, colon) == "w";
}

// The paragraph rules of the document part, event by event.
class DocumentText final : public XmlHandler {
 public:
  bool start(const XmlTag& tag) override {
    const std::string_view qualified = tag.name();
    const std::string_view local = local_part(qualified);
    if (tag.empty()) {
      inline_mark(qualified, local);
      skip_end_ = true;  // an empty element's end is not an end tag
    } else if (local == "p" && is_word_element(qualified)) {
      ++depth_;
    } else if (local == "t" && is_word_element(qualified)) {
      in_text_ = true;
    } else {
      inline_mark(qualified, local);
    }
    return true;
  }
  bool end(std::string_view qualified, std::string_view) override {
    if (skip_end_) {
      skip_end_ = false;
      return true;
    }
    const std::string_view local = local_part(qualified);
    if (local == "t") {
      in_text_ = false;
    } else if (local == "p" && depth_ > 0) {
      --depth_;
      paragraphs_.close();
    }
    return true;
  }
  bool text(std::string_view characters) override {
    if (in_text_) paragraphs_.append(characters);
    return true;
  }
  std::string finish() { return paragraphs_.finish("\n\n"); }

 private:
  // A line break or tab inside a paragraph, written as a start tag or an empty element.
  void inline_mark(std::string_view qualified, std::string_view local) {
    if (depth_ == 0 || !is_word_element(qualified)) return;
    if (local == "br" || local == "cr") paragraphs_.append("\n");
    if (local == "tab") paragraphs_.append(" ");
  }

  Paragraphs paragraphs_;
  std::size_t depth_ = 0;
  bool in_text_ = false;
  bool skip_end_ = false;
};

std::string document_text(std::string_view xml) {
  DocumentText handler;
  if (auto parsed = parse_xml(xml, handler); !parsed) {
    log::warn(kDocxTarget, "XML parse error in docx — returning partial text", {log::text("error", parsed.error().message)});
  }
  return handler.finish();
}

}  // namespace

base::Result<std::string> extract_docx_text(const std::filesystem::path& path) {
  const std::string path_text = path.string();
  ZipPackage package = VTRY(ZipPackage::open(path));
  auto entry = package.open_entry(kPart);
  if (!entry) {
    return base::fail(base::Error::wrap(
        fmt::format("{} does not contain word/document.xml — may not be a valid .docx", path_text), entry.error()));
  }
  if (entry->recorded_size() > kPartLimit) {
    return base::fail(fmt::format("word/document.xml uncompressed size {} MB exceeds {} MB limit — possible ZIP bomb",
                                  entry->recorded_size() / (1024 * 1024), kPartLimit / (1024 * 1024)));
  }
  auto xml = entry->read_up_to(kPartLimit);
  if (xml && !base::is_valid_utf8(*xml)) xml = base::fail("the part is not valid UTF-8");
  if (!xml) return base::fail(base::Error::wrap("failed to read word/document.xml", xml.error()));
  return document_text(*xml);
}

}  // namespace vantlecor::documents
