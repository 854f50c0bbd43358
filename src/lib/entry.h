// The program's entry: the argument list alone decides whether this process is one of the
// worker children the application starts from its own executable, or the application.
#pragma once

#include <span>
#include <string>

namespace vantlecor::lib {

enum class EntryMode { Application, EmbedWorker, ExtractPdf, ExtractSheet };

// Exact matching: element 1 byte for byte, and an exact element count (element 0 is the
// program path). Anything else is an application start.
EntryMode select_entry_mode(std::span<const std::string> args);

// Runs the chosen mode and returns the process exit status.
int entry_main(std::span<const std::string> args);

// The worker modes, each writing only to its standard streams.
int run_pdf_extraction(const std::string& path);
int run_sheet_extraction(const std::string& path);
int run_embed_worker(const std::string& model_path, const std::string& tokenizer_path);

}  // namespace vantlecor::lib
