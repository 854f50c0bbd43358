// Writes ZIP packages for the document readers' tests through libzip: office packages with
// hand-written parts, and hostile archives (encrypted entries, sizes that lie).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vantlecor::test {

struct ZipFixtureEntry {
  std::string name;
  std::string data;
  bool encrypted = false;  // AES-256 with a password the reader never has
};

// Writes the entries, deflated, in the given order.
void write_zip(const std::filesystem::path& file, const std::vector<ZipFixtureEntry>& entries);

// Rewrites the decompressed size the archive records for entry `name`, in its local header
// and in the central directory, leaving the data as it is.
void set_recorded_size(const std::filesystem::path& file, const std::string& name, std::uint32_t size);

// The text of a PPTX slide part whose paragraphs each hold the given runs.
std::string slide_xml(const std::vector<std::vector<std::string>>& paragraphs);

}  // namespace vantlecor::test
