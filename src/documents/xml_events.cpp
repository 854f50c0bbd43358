#include "documents/xml_events.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <cstring>
#include <mutex>

namespace vantlecor::documents {
namespace {

// No network and no messages on standard error; entities are never substituted.
constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

// libxml2's global set-up is not itself thread-safe: done once, before the first parse.
void ensure_initialised() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

std::string_view view(const xmlChar* text) {
  return text == nullptr ? std::string_view() : std::string_view(reinterpret_cast<const char*>(text));
}

}  // namespace

std::optional<std::string_view> XmlTag::attribute(std::string_view local) const {
  // Each attribute is five pointers: local name, prefix, URI, value start, value end.
  const auto* values = static_cast<const xmlChar* const*>(attributes_);
  for (int i = 0; i < attribute_count_; ++i) {
    const xmlChar* const* a = values + 5 * i;
    if (view(a[0]) == local) {
      return std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<std::size_t>(a[4] - a[3]));
    }
  }
  return std::nullopt;
}

// One parse: the handler, the parser context and what went wrong.
struct XmlParse {
  XmlHandler& handler;
  const XmlSource& source;
  xmlParserCtxtPtr context = nullptr;
  std::string qualified;  // reused buffer for prefix:local
  std::string source_error;
  std::string parse_error;
  bool stopped = false;

  static XmlParse& of(void* user) { return *static_cast<XmlParse*>(user); }

  void stop_if(bool keep_going) {
    if (!keep_going && !stopped) {
      stopped = true;
      xmlStopParser(context);
    }
  }

  std::string_view qualify(const xmlChar* local, const xmlChar* prefix) {
    if (prefix == nullptr) return view(local);
    qualified.assign(view(prefix));
    qualified.push_back(':');
    qualified.append(view(local));
    return qualified;
  }

  static void on_start(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                       int attribute_count, int, const xmlChar** attributes) {
    XmlParse& self = of(user);
    if (self.stopped) return;
    XmlTag tag;
    tag.qualified_ = self.qualify(local, prefix);
    tag.local_ = view(local);
    // The parser calls this with its cursor on the tag's closing "/>" or ">".
    const xmlParserInputPtr input = self.context->input;
    tag.empty_ = input != nullptr && input->cur != nullptr && input->cur < input->end && *input->cur == '/';
    tag.attributes_ = attributes;
    tag.attribute_count_ = attribute_count;
    self.stop_if(self.handler.start(tag));
  }

  static void on_end(void* user, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    XmlParse& self = of(user);
    if (self.stopped) return;
    self.stop_if(self.handler.end(self.qualify(local, prefix), view(local)));
  }

  static void on_text(void* user, const xmlChar* chars, int length) {
    XmlParse& self = of(user);
    if (self.stopped) return;
    self.stop_if(self.handler.text(std::string_view(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(length))));
  }

  static void on_cdata(void*, const xmlChar*, int) {}

  static void on_error(void* user, xmlErrorPtr error) {
    XmlParse& self = of(user);
    if (error == nullptr || error->level < XML_ERR_ERROR || !self.parse_error.empty()) return;
    std::string message = error->message != nullptr ? error->message : "malformed XML";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    self.parse_error = fmt::format("{} at line {} column {}", message, error->line, error->int2);
  }

  static int on_read(void* user, char* buffer, int size) {
    XmlParse& self = of(user);
    auto n = self.source(buffer, static_cast<std::size_t>(size));
    if (!n) {
      self.source_error = n.error().chain();
      return -1;
    }
    return static_cast<int>(*n);
  }

  base::Status run() {
    ensure_initialised();
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = &XmlParse::on_start;
    sax.endElementNs = &XmlParse::on_end;
    sax.characters = &XmlParse::on_text;
    sax.ignorableWhitespace = &XmlParse::on_text;
    sax.cdataBlock = &XmlParse::on_cdata;
    sax.serror = &XmlParse::on_error;
    // No entity, declaration, subset or document callbacks: nothing is stored or expanded.
    context = xmlCreateIOParserCtxt(&sax, this, &XmlParse::on_read, nullptr, this, XML_CHAR_ENCODING_NONE);
    if (context == nullptr) return base::fail("the XML parser could not be created");
    xmlCtxtUseOptions(context, kOptions);
    context->userData = this;
    xmlParseDocument(context);
    const bool well_formed = context->wellFormed != 0;
    xmlFreeParserCtxt(context);
    context = nullptr;
    if (stopped) return {};
    if (!source_error.empty()) return base::fail(source_error);
    if (!parse_error.empty()) return base::fail(parse_error);
    if (!well_formed) return base::fail("malformed XML");
    return {};
  }
};

base::Status parse_xml(const XmlSource& source, XmlHandler& handler) {
  XmlParse parse{handler, source};
  return parse.run();
}

base::Status parse_xml(std::string_view bytes, XmlHandler& handler) {
  std::size_t at = 0;
  const XmlSource source = [&](char* buffer, std::size_t size) -> base::Result<std::size_t> {
    const std::size_t n = std::min(size, bytes.size() - at);
    std::memcpy(buffer, bytes.data() + at, n);
    at += n;
    return n;
  };
  return parse_xml(source, handler);
}

}  // namespace vantlecor::documents
