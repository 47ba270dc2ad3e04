// Scope checks of the asset protocol and the file and opener plugins: whether a path or an
// address is admitted by a scope's patterns (lib/app_config.h). A path is first made absolute
// and free of "." and ".." and of symbolic links, as far as it exists, so neither a "../" nor a
// link inside an admitted folder reaches a file outside it; a relative path is never admitted.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "pages/app_config/app_config.h"
#include "platform/paths.h"

namespace vireth::shell_plugins {

// The folders the path variables name; a variable whose folder is unknown matches nothing.
struct ScopeFolders {
  std::optional<std::filesystem::path> app_data;  // $APPDATA
  std::optional<std::filesystem::path> resource;  // $RESOURCE
  std::optional<std::filesystem::path> document;  // $DOCUMENT
  std::optional<std::filesystem::path> download;  // $DOWNLOAD
  std::optional<std::filesystem::path> desktop;   // $DESKTOP

  static ScopeFolders of(const platform::Paths& paths);
};

bool path_in_scope(const shell::Scope& scope, const ScopeFolders& folders, const std::filesystem::path& path);
bool url_in_scope(const shell::Scope& scope, std::string_view url);

// Whether the opener may hand `url` to the desktop: the opener scope admits it, it holds no
// control character or white space (a desktop handler could read either as the start of another
// argument or header), and a mail address carries no fields but "subject" and "body" (a mail
// program may take "attach" for a file to send).
bool opener_admits(std::string_view url);

}  // namespace vireth::shell_plugins
