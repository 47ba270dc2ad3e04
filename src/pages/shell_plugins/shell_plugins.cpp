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
  const DesktopReach& reach;
  ChosenFiles& chosen;

  std::unexpected<std::string> fails(std::string_view why) const {
    return std::unexpected(std::string(command) + ": " + std::string(why));
  }
  std::unexpected<std::string> not_available() const { return fails("not available in this build"); }

  wire::Result<std::string> text(std::string_view key) const {
    const auto it = arguments.is_object() ? arguments.find(key) : arguments.end();
    if (it == arguments.end() || !it->is_string()) {
      return std::unexpected(std::string(command) + ": missing the text argument `" + std::string(key) + "`");
    }
    return it->get<std::string>();
  }

  // The argument `path`, when `scope` admits it or the user chose that file in a dialog.
  wire::Result<fs::path> scoped_path(const shell::Scope& scope) const {
    auto path = text("path");
    if (!path) return std::unexpected(path.error());
    if (!path_in_scope(scope, ScopeFolders::of(platform.paths()), *path) && !chosen.has(*path)) {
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

// The file filters of a dialog's options: [{"name": "...", "extensions": ["json"]}].
wire::Result<std::vector<platform::FileFilter>> file_filters(const Call& call, const OrderedJson& options) {
  std::vector<platform::FileFilter> filters;
  const auto it = options.find("filters");
  if (it == options.end() || it->is_null()) return filters;
  const auto malformed = [&] { return call.fails("the filters must be a list of names with their extensions"); };
  if (!it->is_array()) return malformed();
  for (const auto& f : *it) {
    if (!f.is_object() || !f.contains("name") || !f["name"].is_string() || !f.contains("extensions") || !f["extensions"].is_array())
      return malformed();
    platform::FileFilter filter{f["name"].get<std::string>(), {}};
    for (const auto& e : f["extensions"]) {
      if (!e.is_string()) return malformed();
      filter.extensions.push_back(e.get<std::string>());
    }
    filters.push_back(std::move(filter));
  }
  return filters;
}

// One file chosen in the desktop's chooser: its path, or null when the user cancelled. The file
// is admitted for the file commands from then on.
Answer choose_file(const Call& call, platform::FileChoice::Kind kind) {
  if (!call.reach.dialogs) return call.not_available();
  // The pages always send their options: a call without them is no page's and shows no chooser.
  const auto found = call.arguments.is_object() ? call.arguments.find("options") : call.arguments.end();
  if (found == call.arguments.end() || !found->is_object()) return call.fails("the options are missing");
  const auto& options = *found;
  if (options.value("multiple", false) || options.value("directory", false))
    return call.fails("only one file can be chosen, not several nor a folder");
  auto filters = file_filters(call, options);
  if (!filters) return std::unexpected(filters.error());
  const bool save = kind == platform::FileChoice::Kind::save;
  platform::FileChoice choice;
  choice.kind = kind;
  const auto title = options.find("title");
  choice.title = title != options.end() && title->is_string() ? title->get<std::string>() : save ? "Save File" : "Open File";
  choice.filters = std::move(*filters);
  // The proposed name alone: the chooser opens where the desktop keeps the user's last folder.
  const auto default_path = options.find("defaultPath");
  if (default_path != options.end() && default_path->is_string())
    choice.default_name = fs::path(default_path->get<std::string>()).filename().string();
  choice.parent = call.reach.main_window;
  auto chosen = call.reach.dialogs->choose(choice);
  if (!chosen) return call.fails(chosen.error());
  if (!*chosen) return OrderedJson();
  call.chosen.add(**chosen);
  return OrderedJson((*chosen)->string());
}

// The release the update server offers when it is newer, in the form the pages take; null when
// there is none.
Answer check_for_update(const Call& call) {
  if (!call.reach.updater) return call.not_available();
  auto updater = call.reach.updater();
  if (!updater) return call.fails(updater.error().message);
  auto found = updater->check();
  if (!found) return call.fails(found.error().message);
  if (!*found) return OrderedJson();
  const auto& update = **found;
  const auto or_null = [](const std::optional<std::string>& text) { return text ? OrderedJson(*text) : OrderedJson(); };
  return OrderedJson{{"currentVersion", shell::configuration().version},
                     {"version", update.version},
                     {"date", or_null(update.pub_date)},
                     {"body", or_null(update.notes)}};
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
    {"plugin:dialog|open", [](const Call& c) { return choose_file(c, platform::FileChoice::Kind::open); }},
    {"plugin:dialog|save", [](const Call& c) { return choose_file(c, platform::FileChoice::Kind::save); }},
    // The calling panel, moved by the window manager while the button pressed on its grip is down.
    {"plugin:window|start_dragging",
     [](const Call& c) -> Answer {
       if (!c.reach.panels) return c.not_available();
       if (auto started = c.reach.panels->begin_move_drag(c.window); !started) return c.fails(started.error());
       return OrderedJson();
     }},
    // Answers at once; the quit and the new start follow on the shell's own path.
    {"plugin:process|restart",
     [](const Call& c) -> Answer {
       if (!c.reach.restart) return c.not_available();
       c.reach.restart();
       return OrderedJson();
     }},
    {"plugin:updater|check", check_for_update},
};

constexpr std::string_view kWaitsOnNetwork = "plugin:updater|check";

// The canonical form of a path as far as it exists: a chosen file and a later mention of it meet
// there however either was written.
fs::path canonical_form(const fs::path& path) {
  std::error_code error;
  auto canonical = fs::weakly_canonical(path, error);
  return error ? path.lexically_normal() : canonical;
}

}  // namespace

Answer ShellPlugins::call(std::string_view command, std::string_view window, const OrderedJson& arguments) const {
  if (auto access = shell::check_plugin_access(command, window, shell::PageOrigin::local); !access) {
    return std::unexpected(access.error());
  }
  for (const auto& carried : kCarried) {
    if (carried.name == command) return carried.run(Call{command, window, arguments, platform_, events_, reach_, chosen_});
  }
  return std::unexpected(std::string(command) + ": not available in this build");
}

std::vector<std::string_view> ShellPlugins::carried() {
  std::vector<std::string_view> out;
  for (const auto& c : kCarried) out.push_back(c.name);
  return out;
}

bool ShellPlugins::waits_on_network(std::string_view command) { return command == kWaitsOnNetwork; }

void ChosenFiles::add(const fs::path& path) {
  std::lock_guard lock(mutex_);
  paths_.insert(canonical_form(path));
}

// Only an absolute path names a chosen file: a relative one would depend on the working folder.
bool ChosenFiles::has(const fs::path& path) const {
  if (!path.is_absolute()) return false;
  const auto canonical = canonical_form(path);
  std::lock_guard lock(mutex_);
  return paths_.contains(canonical);
}

}  // namespace vireth::shell_plugins
