#include "mime/message.h"

#include <gmime/gmime.h>

#include <mutex>

#include "base/text.h"

namespace vantlecor::mime {
namespace {

void ensure_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { g_mime_init(); });
}

template <typename T>
struct GUnref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
template <typename T>
using GPtr = std::unique_ptr<T, GUnref<T>>;

}  // namespace

std::string Part::mime_type() const {
  GMimeContentType* type = g_mime_object_get_content_type(object_);
  if (type == nullptr) return "text/plain";
  char* text = g_mime_content_type_get_mime_type(type);
  std::string out = base::ascii_lower(text != nullptr ? text : "text/plain");
  g_free(text);
  return out;
}

std::vector<Part> Part::children() const {
  std::vector<Part> out;
  if (!GMIME_IS_MULTIPART(object_)) return out;
  auto* multipart = GMIME_MULTIPART(object_);
  const int count = g_mime_multipart_get_count(multipart);
  out.reserve(static_cast<std::size_t>(std::max(count, 0)));
  for (int i = 0; i < count; ++i) {
    if (GMimeObject* child = g_mime_multipart_get_part(multipart, i)) out.emplace_back(child);
  }
  return out;
}

std::optional<std::string> Part::decoded_text() const {
  if (!GMIME_IS_PART(object_)) return std::nullopt;
  GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object_));
  if (content == nullptr) return std::nullopt;
  // Undo the transfer encoding into memory, then convert from the declared character set.
  GPtr<GMimeStream> sink(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(content, sink.get()) < 0) return std::nullopt;
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(sink.get()));
  std::string_view raw(reinterpret_cast<const char*>(bytes->data), bytes->len);
  const char* charset = g_mime_object_get_content_type_parameter(object_, "charset");
  if (charset == nullptr || g_ascii_strcasecmp(charset, "utf-8") == 0 || g_ascii_strcasecmp(charset, "us-ascii") == 0) {
    return base::utf8_lossy(raw);
  }
  GError* error = nullptr;
  gsize written = 0;
  char* converted = g_convert(raw.data(), static_cast<gssize>(raw.size()), "UTF-8",
                              g_mime_charset_iconv_name(charset), nullptr, &written, &error);
  if (converted == nullptr) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string out = base::utf8_lossy(std::string_view(converted, written));
  g_free(converted);
  return out;
}

void Message::Unref::operator()(_GMimeMessage* m) const {
  if (m != nullptr) g_object_unref(m);
}

base::Result<Message> Message::parse(std::string_view bytes) {
  ensure_initialised();
  // The memory stream copies the bytes; the parser reads from it once.
  GPtr<GMimeStream> stream(
      g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size()));
  GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  GMimeMessage* message = g_mime_parser_construct_message(parser.get(), nullptr);
  if (message == nullptr) return base::fail("no message could be parsed from the bytes");
  return Message(message);
}

std::optional<std::string> Message::header(std::string_view name) const {
  const std::string key(name);
  const char* value = g_mime_object_get_header(GMIME_OBJECT(message_.get()), key.c_str());
  if (value == nullptr) return std::nullopt;
  return base::utf8_lossy(value);
}

std::optional<Part> Message::body() const {
  GMimeObject* part = g_mime_message_get_mime_part(message_.get());
  if (part == nullptr) return std::nullopt;
  return Part(part);
}

}  // namespace vantlecor::mime
