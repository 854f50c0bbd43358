// Hands an address or a file to the user's desktop: opens a URL in the default application
// for its scheme, or shows a file in its folder. Linux backend: xdg-open.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace vantlecor::platform {

class Opener {
 public:
  virtual ~Opener() = default;
  // The caller has already checked the address against its scope.
  virtual base::Status open_url(std::string_view url) = 0;
  // Opens the folder that holds `path` (an existing file or folder).
  virtual base::Status reveal_item_in_dir(const std::filesystem::path& path) = 0;
};

// Runs "xdg-open" (found in PATH, started with an argument list, never a shell), reaped on a
// worker so the caller never blocks.
std::shared_ptr<Opener> make_xdg_opener();

// The same with `program` (a path, or a name found in PATH) in place of xdg-open: it receives
// the address or folder as its one argument. For runs that watch what the program opens.
std::shared_ptr<Opener> make_program_opener(std::string program);

}  // namespace vantlecor::platform
