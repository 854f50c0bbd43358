#include "documents/pdf_text.h"

#include <climits>
#include <memory>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

namespace vantlecor::documents {
namespace {

// poppler reports parse problems through a process-wide callback; keep the last one so the
// failure can say what was wrong.
void remember_error(const std::string& message, void* closure) { *static_cast<std::string*>(closure) = message; }

}  // namespace

base::Result<std::string> pdf_text_from_bytes(std::string_view bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return base::fail("document is too large");
  std::string last_error;
  poppler::set_debug_error_function(remember_error, &last_error);
  std::unique_ptr<poppler::document> doc(
      poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
  if (!doc) {
    std::string why = last_error.empty() ? "not a readable PDF document" : last_error;
    poppler::set_debug_error_function(nullptr, nullptr);
    return base::fail(why);
  }
  if (doc->is_locked()) {
    poppler::set_debug_error_function(nullptr, nullptr);
    return base::fail("the document is encrypted");
  }
  std::string text;
  const int pages = doc->pages();
  for (int i = 0; i < pages; ++i) {
    std::unique_ptr<poppler::page> page(doc->create_page(i));
    if (!page) continue;
    if (i > 0) text += '\n';
    poppler::byte_array utf8 = page->text().to_utf8();
    text.append(utf8.begin(), utf8.end());
  }
  poppler::set_debug_error_function(nullptr, nullptr);
  return text;
}

}  // namespace vantlecor::documents
