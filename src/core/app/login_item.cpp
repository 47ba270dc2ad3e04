// The XDG autostart entry.
#include "core/app/login_item.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include <fmt/format.h>

namespace vireth::shell {

std::optional<std::filesystem::path> login_item_path() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && *config == '/') return std::filesystem::path(config) / "autostart" / "vireth.desktop";
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home) / ".config" / "autostart" / "vireth.desktop";
  return std::nullopt;
}

std::string login_item_entry(const std::filesystem::path& executable) {
  // Exec quoting: the path in double quotes with `"`, `` ` ``, `$` and `\` escaped, then the
  // escaping of the key's string value (each backslash doubled), and `%` doubled.
  std::string quoted = "\"";
  for (const char c : executable.string()) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += "\\\\";
    if (c == '%') quoted += '%';
    if (c == '\n' || c == '\r') continue;  // no line breaks inside a key
    quoted += c;
  }
  quoted += '"';
  return fmt::format("[Desktop Entry]\nType=Application\nName=Vireth\nComment=Speech to text\nExec={} {}\n"
                     "Icon=audio-input-microphone\nTerminal=false\nX-GNOME-Autostart-enabled=true\n",
                     quoted, kLoginItemArgument);
}

std::expected<void, std::string> enable_login_item(const std::filesystem::path& entry, const std::filesystem::path& executable) {
  std::error_code ec;
  std::filesystem::create_directories(entry.parent_path(), ec);
  if (ec) return std::unexpected(fmt::format("cannot create {}: {}", entry.parent_path().string(), ec.message()));
  const auto temporary = entry.string() + fmt::format(".tmp-{}", ::getpid());
  {
    std::ofstream out(temporary, std::ios::trunc);
    out << login_item_entry(executable);
    out.flush();
    if (!out) {
      std::filesystem::remove(temporary, ec);
      return std::unexpected(fmt::format("cannot write {}", temporary));
    }
  }
  std::filesystem::rename(temporary, entry, ec);
  if (ec) {
    std::filesystem::remove(temporary, ec);
    return std::unexpected(fmt::format("cannot write {}: {}", entry.string(), ec.message()));
  }
  return {};
}

std::expected<void, std::string> disable_login_item(const std::filesystem::path& entry) {
  std::error_code ec;
  std::filesystem::remove(entry, ec);
  if (ec) return std::unexpected(fmt::format("cannot remove {}: {}", entry.string(), ec.message()));
  return {};
}

}  // namespace vireth::shell
