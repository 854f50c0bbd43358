// A strict streaming XML reader over libxml2's SAX2 parser: start tags (with whether they were
// written as empty elements), end tags and character data with the predefined and numeric
// references resolved, delivered as they are parsed, so a fault keeps everything before it.
// No DTD is processed: declarations are parsed and dropped, nothing external is loaded, and a
// reference to a declared entity is an error, never an expansion. CDATA sections are skipped.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::documents {

// The tag being started; valid during XmlHandler::start only.
class XmlTag {
 public:
  std::string_view name() const { return qualified_; }  // as written, prefix included
  std::string_view local_name() const { return local_; }
  bool empty() const { return empty_; }  // written as <name/>
  // The value of the attribute whose local name is `local`, whatever its prefix.
  std::optional<std::string_view> attribute(std::string_view local) const;

 private:
  friend struct XmlParse;
  std::string_view qualified_;
  std::string_view local_;
  bool empty_ = false;
  const void* attributes_ = nullptr;  // libxml2's attribute quintuples
  int attribute_count_ = 0;
};

// What a parse reports to. A false return stops the parse at once (not an error). An empty
// element is reported as start (with empty() set) followed by end.
class XmlHandler {
 public:
  virtual bool start(const XmlTag& tag) = 0;
  virtual bool end(std::string_view qualified_name, std::string_view local_name) = 0;
  virtual bool text(std::string_view characters) = 0;

 protected:
  ~XmlHandler() = default;
};

// Fills the buffer with up to `size` bytes; 0 at the end; an error stops the parse.
using XmlSource = std::function<base::Result<std::size_t>(char* buffer, std::size_t size)>;

// Parses to the end, to the handler's stop, or to the first fault. The error is the parser's
// message with its line and column, or the source's own error.
base::Status parse_xml(std::string_view bytes, XmlHandler& handler);
base::Status parse_xml(const XmlSource& source, XmlHandler& handler);

}  // namespace vantlecor::documents
