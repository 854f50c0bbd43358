// Choosing a message's body text and stripping HTML, on messages parsed by the real parser.
#include "mime/body_text.h"

#include <gtest/gtest.h>

#include "mime/message.h"

namespace vantlecor {
namespace {

std::string body_of(const std::string& message) {
  auto parsed = mime::Message::parse(message);
  EXPECT_TRUE(parsed) << parsed.error().chain();
  if (!parsed) return "<no message>";
  const auto body = parsed->body();
  return body ? mime::mail_body_text(*body) : std::string("<no body>");
}

std::string multipart(const std::string& type, const std::string& boundary, const std::vector<std::string>& parts) {
  std::string out = "Content-Type: multipart/" + type + "; boundary=\"" + boundary + "\"\r\n\r\n";
  for (const auto& p : parts) out += "--" + boundary + "\r\n" + p + "\r\n";
  return out + "--" + boundary + "--\r\n";
}

std::string part(const std::string& type, const std::string& body) { return "Content-Type: " + type + "\r\n\r\n" + body; }

TEST(HtmlToText, TagsSpacesAndEntities) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<p>One</p><p>Two</p>", " One Two "},
      {"a\r\nb", "a\nb"},
      {"a \t  b", "a b"},
      {"<b>x</b>\n<i>y</i>", " x \n y "},
      {"Fish &amp; chips", "Fish & chips"},
      {"Fish &amp;amp; chips", "Fish &amp; chips"},
      {"&amp;lt;", "<"},
      {"&lt;&gt;&nbsp;&quot;&#39;&apos;&eacute;&#233;", "<> \"''&eacute;&#233;"},
      {"<style>p{}</style>kept", " p{} kept"},
  };
  for (const auto& [html, text] : cases) EXPECT_EQ(mime::html_to_text(html), text) << html;
}

TEST(MailBodyText, ChoosesPlainOverHtmlAtEachLevel) {
  const std::string head = "From: a@example.com\r\n";
  struct Case {
    const char* name;
    std::string message;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"no content type is plain text", head + "\r\nhello\r\n", "hello\r\n"},
      {"html first, plain second", head + multipart("alternative", "b", {part("text/html", "<p>H</p>"), part("text/plain", "P")}), "P"},
      {"html only", head + multipart("alternative", "b", {part("text/html", "<p>H</p>")}), " H "},
      {"an empty plain part blocks the html", head + multipart("alternative", "b", {part("text/plain", ""), part("text/html", "H")}), ""},
      {"nested alternative inside mixed",
       head + multipart("mixed", "o", {multipart("alternative", "i", {part("text/html", "x"), part("text/plain", "inner")}),
                                       part("application/pdf", "%PDF")}),
       "inner"},
      {"attachment only", head + multipart("mixed", "o", {part("application/octet-stream", "bytes")}), ""},
      {"upper-case type", head + multipart("mixed", "o", {part("TEXT/PLAIN", "caps")}), "caps"},
      {"quoted-printable in Latin-1",
       head + multipart("mixed", "o", {"Content-Type: text/plain; charset=iso-8859-1\r\nContent-Transfer-Encoding: "
                                       "quoted-printable\r\n\r\nGr=FC=DFe"}),
       "Grüße"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(body_of(c.message), c.text);
  }
}

// Nested multiparts down to `depth` levels with a plain part at the bottom.
std::string nested(int depth) {
  std::string out = "From: a@example.com\r\n";
  for (int i = 0; i < depth; ++i) out += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) + "\r\n";
  out += "Content-Type: text/plain\r\n\r\ndeep\r\n";
  for (int i = depth - 1; i >= 0; --i) out += "--b" + std::to_string(i) + "--\r\n";
  return out;
}

TEST(MailBodyText, NestingIsBounded) {
  EXPECT_EQ(body_of(nested(10)), "deep");
  EXPECT_EQ(body_of(nested(mime::kMaxBodyDepth)), "deep");
  EXPECT_EQ(body_of(nested(mime::kMaxBodyDepth + 1)), "");
  EXPECT_EQ(body_of(nested(100'000)), "");  // parsed without exhausting the stack
}

TEST(MimeMessage, HeadersAreDecodedAndFoundWithoutCase) {
  auto message = mime::Message::parse(
      "from: Ann <ann@example.com>\r\nsubject: =?UTF-8?B?R3LDvMOfZQ==?= =?ISO-8859-1?Q?caf=E9?=\r\n\r\nbody\r\n");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->header("Subject"), "Grüßecafé");
  EXPECT_EQ(message->header("FROM"), "Ann <ann@example.com>");
  EXPECT_EQ(message->header("Cc"), std::nullopt);
}

}  // namespace
}  // namespace vantlecor
