// A parsed MIME message (RFC 5322 with MIME parts), read through GMime: its header values with
// encoded words decoded, its part tree and each text part's decoded body. Shared by the mail
// connectors and the saved-message reader.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

struct _GMimeObject;
struct _GMimeMessage;

namespace vantlecor::mime {

// One part of a parsed message; valid while its Message lives. Any thread, one at a time per
// message (GMime objects are not shared between threads here).
class Part {
 public:
  explicit Part(_GMimeObject* object) : object_(object) {}

  // "type/subtype" lower-cased, without parameters; a part without a Content-Type is text/plain.
  std::string mime_type() const;
  // The direct sub-parts of a multipart; empty for every other part.
  std::vector<Part> children() const;
  // The body with its transfer encoding undone and converted from its character set to UTF-8
  // (ill-formed bytes become U+FFFD); none when the part has no body or it cannot be decoded.
  std::optional<std::string> decoded_text() const;

 private:
  _GMimeObject* object_;
};

class Message {
 public:
  // Parses `bytes` as one message. Fails when the parser finds no message in them.
  static base::Result<Message> parse(std::string_view bytes);

  // The decoded value of the first header named `name` (compared without ASCII case); none
  // when there is no such header.
  std::optional<std::string> header(std::string_view name) const;
  // The message's top-level body part; none for a message without one.
  std::optional<Part> body() const;

 private:
  struct Unref {
    void operator()(_GMimeMessage* m) const;
  };
  explicit Message(_GMimeMessage* m) : message_(m) {}
  std::unique_ptr<_GMimeMessage, Unref> message_;
};

}  // namespace vantlecor::mime
