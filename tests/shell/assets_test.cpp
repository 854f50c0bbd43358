#include <gtest/gtest.h>

#include <brotli/encode.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/hash.h"
#include "shell/app_config.h"
#include "shell/assets.h"
#include "support/build_paths.h"

namespace vantlecor::shell {
namespace {

std::vector<unsigned char> pack(std::string_view plain) {
  std::size_t size = BrotliEncoderMaxCompressedSize(plain.size()) + 16;
  std::vector<unsigned char> out(size);
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, plain.size(),
                                    reinterpret_cast<const uint8_t*>(plain.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// "'sha256-<base64>'", a source as a security policy lists it.
std::string csp_hash(std::string_view text) {
  auto digest = base::sha256(text);
  char b64[64];
  sodium_bin2base64(b64, sizeof b64, digest.data(), digest.size(), sodium_base64_VARIANT_ORIGINAL);
  return "'sha256-" + std::string(b64) + "'";
}

// A small table like the build makes: a page, a script, a style sheet and a logo.
struct Fixture {
  std::string page = "<!doctype html><div id=\"root\"></div><script>boot()</script>";
  std::string script = "console.log('ui')";
  std::vector<std::vector<unsigned char>> packed{pack(page), pack(script), pack("svg"), {1, 2, 3}};
  std::vector<EmbeddedAsset> assets{
      {"/index.html", packed[0], {}, page.size()},
      {"/assets/index-ab12cd34.js", packed[1], {}, script.size()},
      {"/logo.svg", packed[2], {}, 3},
      {"/broken.css", packed[3], {}, 10},
  };
  std::vector<std::string_view> global{"'sha256-SCRIPT'"};
  std::vector<std::string_view> page_hashes{"'sha256-INLINE'"};
  std::vector<PageScriptHashes> pages{{"/index.html", page_hashes}};
  AssetTable table{assets, global, pages};
};

TEST(EmbeddedAssets, RequestPathsFindTheirFilesWithRouterFallbacks) {
  Fixture f;
  const std::string policy = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'";
  struct Case {
    const char* path;
    int status;
    std::string body;
  };
  const Case cases[] = {
      {"/", 200, f.page},
      {"", 200, f.page},
      {"/index.html", 200, f.page},
      {"/settings", 200, f.page},
      {"/settings/privacy/deep/", 200, f.page},
      {"/logo", 200, f.page},  // tried with ".html", then "/index.html", then the page
      {"/logo.svg", 200, "svg"},
      {"/assets/index%2Dab12cd34.js", 200, f.script},
      {"//assets/index-ab12cd34.js", 200, f.script},
      {"/broken.css", 500, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AssetResponse r = serve_embedded(f.table, c.path, policy);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
  }
  AssetResponse page = serve_embedded(f.table, "/home", policy);
  EXPECT_EQ(page.content_type, "text/html;charset=utf-8");
  EXPECT_EQ(
      page.security_policy,
      "default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-SCRIPT' 'sha256-INLINE'; style-src 'self'");
  AssetResponse script = serve_embedded(f.table, "/assets/index-ab12cd34.js", policy);
  EXPECT_EQ(script.content_type, "text/javascript");
  EXPECT_TRUE(script.security_policy.empty());

  AssetTable no_page{std::span(f.assets).subspan(1, 2), f.global, {}};
  EXPECT_EQ(serve_embedded(no_page, "/missing", policy).status, 404);
}

TEST(EmbeddedAssets, AcceptEncodingPicksTheStoredForm) {
  struct Case {
    const char* header;
    AssetEncoding expected;
  };
  const Case cases[] = {
      {"", AssetEncoding::Identity},
      {"identity", AssetEncoding::Identity},
      {"gzip, deflate, br", AssetEncoding::Brotli},
      {"BR", AssetEncoding::Brotli},
      {"gzip", AssetEncoding::Gzip},
      {"x-gzip", AssetEncoding::Gzip},
      {"br;q=0, gzip", AssetEncoding::Gzip},
      {"br; q=0.0 , gzip ;q=0.8", AssetEncoding::Gzip},
      {"br;q=0.001", AssetEncoding::Brotli},
      {"br;q=0, gzip;q=0", AssetEncoding::Identity},
      {"*", AssetEncoding::Brotli},
      {"br;q=0, *", AssetEncoding::Gzip},
      {"*;q=0", AssetEncoding::Identity},
      {"deflate, compress", AssetEncoding::Identity},
      {"brotli, gzipped", AssetEncoding::Identity},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(choose_asset_encoding(c.header), c.expected);
  }
}

// The stored bytes are handed out without decompressing; only the plain form and a file whose
// name names no type are decompressed.
TEST(EmbeddedAssets, EncodedAnswersCarryTheStoredBytes) {
  Fixture f;
  AssetResponse br = serve_embedded(f.table, "/assets/index-ab12cd34.js", "", "gzip, br");
  EXPECT_EQ(br.status, 200);
  EXPECT_EQ(br.encoding, AssetEncoding::Brotli);
  EXPECT_EQ(br.encoded.data(), f.packed[1].data());
  EXPECT_EQ(br.encoded.size(), f.packed[1].size());
  EXPECT_TRUE(br.body.empty());
  EXPECT_EQ(br.content_type, "text/javascript");
  // The fixture stores no gzip form: a gzip-only browser gets the plain bytes.
  AssetResponse gz = serve_embedded(f.table, "/assets/index-ab12cd34.js", "", "gzip");
  EXPECT_EQ(gz.encoding, AssetEncoding::Identity);
  EXPECT_EQ(gz.body, f.script);
  // A broken stored form is found out only when the plain bytes are needed.
  EXPECT_EQ(serve_embedded(f.table, "/broken.css", "", "br").status, 200);
  EXPECT_EQ(serve_embedded(f.table, "/broken.css", "", "").status, 500);
}

TEST(EmbeddedAssets, PolicyGainsSelfOnlyWhenHashesAreAdded) {
  Fixture f;
  EXPECT_EQ(page_security_policy(f.table, "/index.html", "default-src 'self'; script-src https://x.example"),
            "default-src 'self'; script-src https://x.example 'self' 'sha256-SCRIPT' 'sha256-INLINE'");
  AssetTable bare{f.assets, {}, {}};
  EXPECT_EQ(page_security_policy(bare, "/index.html", "script-src https://x.example"), "script-src https://x.example");
}

TEST(EmbeddedAssets, PercentDecodingReplacesInvalidUtf8) {
  EXPECT_EQ(percent_decode_path("/a%20b%2Fc"), "/a b/c");
  EXPECT_EQ(percent_decode_path("/%FFx%C3%A9"), "/\xEF\xBF\xBDx\xC3\xA9");
  EXPECT_EQ(percent_decode_path("/100%"), "/100%");
}

// The build embeds the stand-in set while no UI build exists; its hashes must be those of
// the files themselves, the script file's first.
TEST(EmbeddedAssets, BuiltTableCarriesTheScriptHashesOfItsFiles) {
  const AssetTable& table = embedded_assets();
  AssetResponse page = serve_embedded(table, "/", content_security_policy());
  ASSERT_EQ(page.status, 200);
  bool stand_in = false;
  for (const auto& a : table.assets) stand_in |= a.key == "/assets/index-t3st0001.js";
  if (!stand_in) GTEST_SKIP() << "a real UI build is embedded";

  auto file = [](const char* rel) {
    std::filesystem::path path = vantlecor::test::source_dir() / "ui/standin" / rel;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  std::string html = file("index.html");
  EXPECT_EQ(page.body, html);
  std::string inline_script = "document.documentElement.dataset.hostPage = \"fixture\";";
  ASSERT_NE(html.find("<script>" + inline_script + "</script>"), std::string::npos);
  std::string expected_tail = " " + csp_hash(file("assets/index-t3st0001.js")) + " " + csp_hash(inline_script);
  std::string script_src = page.security_policy.substr(page.security_policy.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  EXPECT_TRUE(script_src.ends_with(expected_tail)) << script_src;
  EXPECT_EQ(script_src.find("'sha256-"), script_src.size() - expected_tail.size() + 1);
}

// Whichever UI the build embedded (the real one or the stand-in): the page's policy lists the
// hash of its one script file, then the hash of its inline script, and nothing else hashed.
TEST(EmbeddedAssets, PagePolicyHashesTheEmbeddedScriptThenTheInlineOne) {
  const AssetTable& table = embedded_assets();
  AssetResponse page = serve_embedded(table, "/index.html", content_security_policy());
  ASSERT_EQ(page.status, 200);
  const std::string& html = page.body;
  std::size_t src = html.find("<script type=\"module\" crossorigin src=\"");
  ASSERT_NE(src, std::string::npos) << html;
  src += std::string_view("<script type=\"module\" crossorigin src=\"").size();
  std::string script_key = html.substr(src, html.find('"', src) - src);
  AssetResponse script = serve_embedded(table, script_key, content_security_policy());
  ASSERT_EQ(script.status, 200);
  EXPECT_NE(script.content_type.find("javascript"), std::string::npos) << script.content_type;
  std::size_t open = html.find("<script>");
  ASSERT_NE(open, std::string::npos);
  open += 8;
  std::string inline_script = html.substr(open, html.find("</script>", open) - open);

  std::string script_src = page.security_policy.substr(page.security_policy.find("script-src"));
  script_src = script_src.substr(0, script_src.find(';'));
  const std::string tail = " " + csp_hash(script.body) + " " + csp_hash(inline_script);
  EXPECT_TRUE(script_src.ends_with(tail)) << script_src;
  EXPECT_EQ(script_src.find("'sha256-"), script_src.size() - tail.size() + 1) << script_src;
}

}  // namespace
}  // namespace vantlecor::shell
