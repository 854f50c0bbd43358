#include "support/zip_fixture.h"

#include <zip.h>

#include <cstring>
#include <stdexcept>

#include "support/files.h"

namespace vantlecor::test {

void write_zip(const std::filesystem::path& file, const std::vector<ZipFixtureEntry>& entries) {
  std::filesystem::remove(file);
  int error = 0;
  zip_t* archive = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (archive == nullptr) throw std::runtime_error("zip_open failed");
  for (const auto& e : entries) {
    zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
    const zip_int64_t index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip_file_add failed");
    zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    if (e.encrypted &&
        zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), ZIP_EM_AES_256, "secret") != 0) {
      throw std::runtime_error("zip_file_set_encryption failed");
    }
  }
  if (zip_close(archive) != 0) throw std::runtime_error("zip_close failed");
}

void set_recorded_size(const std::filesystem::path& file, const std::string& name, std::uint32_t size) {
  std::string bytes = read_file(file);
  auto put32 = [&](std::size_t at) { std::memcpy(bytes.data() + at, &size, 4); };  // little-endian host
  bool patched = false;
  for (std::size_t at = 0; at + 46 <= bytes.size(); ++at) {
    if (bytes.compare(at, 4, "PK\x03\x04", 4) == 0 && at + 30 + name.size() <= bytes.size() &&
        bytes.compare(at + 30, name.size(), name) == 0) {
      put32(at + 22);
      patched = true;
    }
    if (bytes.compare(at, 4, "PK\x01\x02", 4) == 0 && at + 46 + name.size() <= bytes.size() &&
        bytes.compare(at + 46, name.size(), name) == 0) {
      put32(at + 24);
    }
  }
  if (!patched) throw std::runtime_error("entry not found: " + name);
  write_file(file, bytes);
}

std::string slide_xml(const std::vector<std::vector<std::string>>& paragraphs) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree><p:sp><p:txBody>";
  for (const auto& runs : paragraphs) {
    xml += "<a:p>";
    for (const auto& run : runs) xml += "<a:r><a:rPr lang=\"en-US\"/><a:t>" + run + "</a:t></a:r>";
    xml += "</a:p>";
  }
  return xml + "</p:txBody></p:sp></p:spTree></p:cSld></p:sld>";
}

}  // namespace vantlecor::test
