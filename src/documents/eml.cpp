#include "documents/eml.h"

#include <array>

#include "base/text.h"
#include "documents/file_read.h"
#include "mime/body_text.h"
#include "mime/message.h"

namespace vantlecor::documents {

base::Result<std::string> extract_eml_text(const std::filesystem::path& path) {
  const std::string path_text = path.string();
  auto bytes = read_file_within(path, kMaxDocumentBytes);
  if (!bytes) return base::fail(base::Error::wrap(fmt::format("failed to read {}", path_text), bytes.error()));
  auto message = mime::Message::parse(*bytes);
  if (!message) return base::fail(base::Error::wrap(fmt::format("failed to parse email {}", path_text), message.error()));

  std::string out;
  static constexpr std::array<std::string_view, 5> kHeaders = {"From", "To", "Cc", "Subject", "Date"};
  for (std::string_view name : kHeaders) {
    const auto value = message->header(name);
    if (!value) continue;
    const std::string_view trimmed = base::trim_unicode(*value);
    if (trimmed.empty()) continue;
    out += fmt::format("{}: {}\n", name, trimmed);
  }
  // The empty line after the headers; the lines are joined by line feeds, so an item without
  // any header line starts with nothing.
  const auto body = message->body();
  const std::string text = body ? mime::mail_body_text(*body) : std::string();
  const std::string_view trimmed = base::trim_unicode(text);
  if (!trimmed.empty()) {
    out += '\n';
    out += trimmed;
  }
  return out;
}

}  // namespace vantlecor::documents
