// Pattern matching of paths (by folder level) and of addresses (as text).
#include "pages/shell_plugins/scope.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace vireth::shell_plugins {
namespace fs = std::filesystem;
namespace {

// Text against a pattern in which "*" stands for any run of characters.
bool glob_text(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> levels_of(const fs::path& path) {
  std::vector<std::string> out;
  for (const auto& part : path.relative_path()) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

// Path levels against pattern levels: "**" any number of levels, otherwise one level each.
bool glob_levels(std::span<const std::string> pattern, std::span<const std::string> levels) {
  if (pattern.empty()) return levels.empty();
  if (pattern.front() == "**") {
    for (std::size_t skip = 0; skip <= levels.size(); ++skip) {
      if (glob_levels(pattern.subspan(1), levels.subspan(skip))) return true;
    }
    return false;
  }
  return !levels.empty() && glob_text(pattern.front(), levels.front()) && glob_levels(pattern.subspan(1), levels.subspan(1));
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  auto out = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : out;
}

// The pattern's levels with its folder variable replaced; nothing when the variable's folder is
// unknown or the variable is not one of the five.
std::optional<std::vector<std::string>> expand(std::string_view pattern, const ScopeFolders& folders) {
  const struct {
    std::string_view name;
    const std::optional<fs::path>& folder;
  } variables[] = {{"$APPDATA", folders.app_data}, {"$RESOURCE", folders.resource}, {"$DOCUMENT", folders.document},
                   {"$DOWNLOAD", folders.download}, {"$DESKTOP", folders.desktop}};
  for (const auto& v : variables) {
    if (!pattern.starts_with(v.name)) continue;
    const auto rest = pattern.substr(v.name.size());
    if (!v.folder || (!rest.empty() && rest.front() != '/')) return std::nullopt;
    auto levels = levels_of(resolved(*v.folder));
    for (const auto& part : levels_of(fs::path(std::string(rest)))) levels.push_back(part);
    return levels;
  }
  return std::nullopt;
}

bool any_matches(std::span<const std::string_view> patterns, const ScopeFolders& folders, const std::vector<std::string>& levels) {
  for (const auto pattern : patterns) {
    const auto expanded = expand(pattern, folders);
    if (expanded && glob_levels(*expanded, levels)) return true;
  }
  return false;
}

}  // namespace

ScopeFolders ScopeFolders::of(const platform::Paths& paths) {
  using Folder = platform::Paths::UserFolder;
  return {paths.user_data_dir(), paths.resources_dir(), paths.user_folder(Folder::documents),
          paths.user_folder(Folder::downloads), paths.user_folder(Folder::desktop)};
}

bool path_in_scope(const shell::Scope& scope, const ScopeFolders& folders, const fs::path& path) {
  // The system stops at a NUL: the file it opens would not be the path judged here.
  if (!path.is_absolute() || path.native().find('\0') != std::string::npos) return false;
  const auto levels = levels_of(resolved(path));
  return any_matches(scope.allow, folders, levels) && !any_matches(scope.deny, folders, levels);
}

bool url_in_scope(const shell::Scope& scope, std::string_view url) {
  auto matches = [url](std::span<const std::string_view> patterns) {
    for (const auto pattern : patterns) {
      if (glob_text(pattern, url)) return true;
    }
    return false;
  };
  return matches(scope.allow) && !matches(scope.deny);
}

bool opener_admits(std::string_view url) {
  if (!url_in_scope(shell::configuration().opener_scope, url)) return false;
  const bool plain = std::ranges::all_of(url, [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
  });
  if (!plain) return false;
  constexpr std::string_view kMail = "mailto:";
  if (!url.starts_with(kMail)) return true;
  const auto question = url.find('?');
  if (question == std::string_view::npos) return true;
  for (auto rest = url.substr(question + 1); !rest.empty();) {
    const auto amp = rest.find('&');
    auto name = rest.substr(0, std::min(rest.find('='), amp));
    std::string lowered(name);
    for (auto& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lowered != "subject" && lowered != "body") return false;
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
  }
  return true;
}

}  // namespace vireth::shell_plugins
