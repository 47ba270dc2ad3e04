// Opening a file or folder with the desktop's default handler (the file browser for a folder),
// as the user would by double-clicking it.
#pragma once

#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace vireth::platform {

class Opener {
 public:
  virtual ~Opener() = default;

  // Starts the default handler of `path` without waiting for it to finish; fails with the
  // system's message when no handler can be started. The path need not exist.
  virtual std::expected<void, std::string> open_path(const std::filesystem::path& path) = 0;

  // Starts the default handler of the address `url` ("https://…", "mailto:…") the same way.
  virtual std::expected<void, std::string> open_url(const std::string& url) = 0;

  // Starts the first installed desktop application of `desktop_ids` ("chromium.desktop") with its
  // own program and `args` after it (no shell), without waiting for it; fails when none of them
  // is installed or it cannot be started.
  virtual std::expected<void, std::string> launch_application(std::span<const std::string> desktop_ids,
                                                              std::span<const std::string> args) = 0;
};

}  // namespace vireth::platform
