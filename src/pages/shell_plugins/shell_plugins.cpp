// The plugin commands this build carries, by full name.
#include "pages/shell_plugins/shell_plugins.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "pages/app_config/app_config.h"
#include "core/app/login_item.h"
#include "pages/app_config/page_permissions.h"
#include "pages/shell_plugins/scope.h"

namespace vireth::shell_plugins {
namespace fs = std::filesystem;
namespace {

using wire::OrderedJson;
using Answer = wire::Result<OrderedJson>;

struct Call {
  std::string_view command;
  std::string_view window;
  const OrderedJson& arguments;
  const platform::Platform& platform;
  events::EventBus& events;

  wire::Result<std::string> text(std::string_view key) const {
    const auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
    if (it == arguments.end() || !it->is_string()) {
      return std::unexpected(std::string(command) + ": missing the text argument `" + std::string(key) + "`");
    }
    return it->get<std::string>();
  }

  // The argument `path`, when `scope` admits it.
  wire::Result<fs::path> scoped_path(const shell::Scope& scope) const {
    auto path = text("path");
    if (!path) return std::unexpected(path.error());
    if (!path_in_scope(scope, ScopeFolders::of(platform.paths()), *path)) {
      return std::unexpected(std::string(command) + ": not allowed by the scope: " + *path);
    }
    return fs::path(*path);
  }
};

using Handler = Answer (*)(const Call&);

Answer failure(const Call& call, const fs::path& path, const std::error_code& error) {
  return std::unexpected(std::string(call.command) + ": " + path.string() + ": " + error.message());
}

// A regular file's bytes, at most kPageReadBytes of them. Opened without waiting (a FIFO or a
// device would otherwise hold the calling thread until a writer came), then refused unless it is
// a regular file.
wire::Result<std::string> read_regular_file(const Call& call, const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::unexpected(failure(call, path, std::error_code(errno, std::generic_category())).error());
  struct stat info {};
  std::string bytes;
  std::error_code error;
  if (::fstat(fd, &info) != 0) {
    error = std::error_code(errno, std::generic_category());
  } else if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return std::unexpected(std::string(call.command) + ": " + path.string() + ": not a regular file");
  } else if (static_cast<std::uint64_t>(info.st_size) > kPageReadBytes) {
    ::close(fd);
    return std::unexpected(std::string(call.command) + ": " + path.string() + ": larger than the " +
                           std::to_string(kPageReadBytes >> 20) + " MiB a page may read");
  } else {
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
      const auto n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) error = std::error_code(errno, std::generic_category());
      if (n <= 0) break;
      got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);  // a file that shrank meanwhile is what it now holds
  }
  ::close(fd);
  if (error) return std::unexpected(failure(call, path, error).error());
  return bytes;
}

Answer read_bytes(const Call& call, bool as_text) {
  auto path = call.scoped_path(shell::configuration().fs_scope);
  if (!path) return std::unexpected(path.error());
  auto bytes = read_regular_file(call, *path);
  if (!bytes) return std::unexpected(bytes.error());
  if (as_text) return OrderedJson(std::move(*bytes));
  // Kept as bytes: the hosts write them as the array of numbers the pages take (wire::page_text).
  return OrderedJson::binary(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
}

Answer login_item(const Call& call, std::optional<bool> enable) {
  const auto entry = shell::login_item_path();
  if (!entry) return std::unexpected(std::string(call.command) + ": no home folder is known");
  if (!enable) {
    std::error_code error;
    return OrderedJson(fs::exists(*entry, error));
  }
  const auto executable = call.platform.paths().executable();
  if (*enable && !executable) return std::unexpected(std::string(call.command) + ": the running program's path is unknown");
  auto done = *enable ? shell::enable_login_item(*entry, *executable) : shell::disable_login_item(*entry);
  if (!done) return std::unexpected(std::string(call.command) + ": " + done.error());
  return OrderedJson();
}

Answer emit_event(const Call& call, bool to_one_window) {
  auto name = call.text("event");
  if (!name) return std::unexpected(name.error());
  const auto payload = call.arguments.value("payload", OrderedJson());
  std::expected<void, std::string> sent;
  if (to_one_window) {
    auto target = call.text("target");
    if (!target) return std::unexpected(target.error());
    sent = call.events.emit_to(*target, *name, payload);
  } else {
    sent = call.events.emit(*name, payload);
  }
  // No window listening is not a failure of the sender; a malformed name is.
  if (!sent && !events::is_kebab_case(*name)) return std::unexpected(std::string(call.command) + ": " + sent.error());
  return OrderedJson();
}

// "en_US.UTF-8" and "de_CH@euro" as language tags ("en-US", "de-CH"); nothing for "C" or "POSIX".
std::optional<std::string> language_tag(std::string locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return std::nullopt;
  for (auto& c : locale) {
    if (c == '_') c = '-';
  }
  return locale;
}

struct Carried {
  std::string_view name;
  Handler run;
};

const Carried kCarried[] = {
    {"plugin:autostart|enable", [](const Call& c) { return login_item(c, true); }},
    {"plugin:autostart|disable", [](const Call& c) { return login_item(c, false); }},
    {"plugin:autostart|is_enabled", [](const Call& c) { return login_item(c, std::nullopt); }},
    {"plugin:opener|open_url",
     [](const Call& c) -> Answer {
       auto url = c.text("url");
       if (!url) return std::unexpected(url.error());
       if (!opener_admits(*url)) return std::unexpected(std::string(c.command) + ": not allowed by the scope: " + *url);
       auto opened = c.platform.opener().open_url(*url);
       if (!opened) return std::unexpected(std::string(c.command) + ": " + opened.error());
       return OrderedJson();
     }},
    // Shows a file of the data folder in its folder; any other path is refused before it is
    // looked at, so the answer tells nothing of what exists elsewhere.
    {"plugin:opener|reveal_item_in_dir",
     [](const Call& c) -> Answer {
       auto path = c.scoped_path(shell::configuration().reveal_scope);
       if (!path) return std::unexpected(path.error());
       std::error_code error;
       if (!fs::exists(*path, error)) return failure(c, *path, std::make_error_code(std::errc::no_such_file_or_directory));
       auto opened = c.platform.opener().open_path(path->parent_path());
       if (!opened) return std::unexpected(std::string(c.command) + ": " + opened.error());
       return OrderedJson();
     }},
    {"plugin:fs|read_text_file", [](const Call& c) { return read_bytes(c, true); }},
    {"plugin:fs|read_file", [](const Call& c) { return read_bytes(c, false); }},
    {"plugin:fs|write_text_file",
     [](const Call& c) -> Answer {
       auto path = c.scoped_path(shell::configuration().fs_write_scope);
       if (!path) return std::unexpected(path.error());
       auto data = c.text("data");
       if (!data) return std::unexpected(data.error());
       // A new file is the user's alone, as every file in the data folder. Opened without waiting
       // (a named pipe with no reader answers ENXIO) and refused unless it is a regular file: a
       // pipe would hold the calling thread until its reader came.
       const int fd = ::open(path->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
       const auto not_regular = std::string(c.command) + ": " + path->string() + ": not a regular file";
       if (fd < 0 && errno == ENXIO) return std::unexpected(not_regular);
       if (fd < 0) return failure(c, *path, std::error_code(errno, std::generic_category()));
       struct stat info {};
       if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
         ::close(fd);
         return std::unexpected(not_regular);
       }
       std::size_t written = 0;
       while (written < data->size()) {
         const auto n = ::write(fd, data->data() + written, data->size() - written);
         if (n < 0 && errno == EINTR) continue;
         if (n < 0) {
           const std::error_code error(errno, std::generic_category());
           ::close(fd);
           return failure(c, *path, error);
         }
         written += static_cast<std::size_t>(n);
       }
       if (::close(fd) != 0) return failure(c, *path, std::error_code(errno, std::generic_category()));
       return OrderedJson();
     }},
    {"plugin:os|locale",
     [](const Call& c) -> Answer {
       const auto locale = c.platform.locale().current_locale();
       const auto tag = locale ? language_tag(*locale) : std::nullopt;
       return tag ? OrderedJson(*tag) : OrderedJson();
     }},
    {"plugin:app|version", [](const Call&) -> Answer { return OrderedJson(shell::configuration().version); }},
    {"plugin:app|name", [](const Call&) -> Answer { return OrderedJson(shell::configuration().product_name); }},
    {"plugin:app|identifier", [](const Call&) -> Answer { return OrderedJson(shell::configuration().identifier); }},
    {"plugin:event|emit", [](const Call& c) { return emit_event(c, false); }},
    {"plugin:event|emit_to", [](const Call& c) { return emit_event(c, true); }},
};

}  // namespace

Answer ShellPlugins::call(std::string_view command, std::string_view window, const OrderedJson& arguments) const {
  if (auto access = shell::check_plugin_access(command, window, shell::PageOrigin::local); !access) {
    return std::unexpected(access.error());
  }
  for (const auto& carried : kCarried) {
    if (carried.name == command) return carried.run(Call{command, window, arguments, platform_, events_});
  }
  return std::unexpected(std::string(command) + ": not available in this build");
}

std::vector<std::string_view> ShellPlugins::carried() {
  std::vector<std::string_view> out;
  for (const auto& c : kCarried) out.push_back(c.name);
  return out;
}

}  // namespace vireth::shell_plugins
