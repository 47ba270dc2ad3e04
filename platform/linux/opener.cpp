// Opening a path with the desktop's default handler: GIO's default application for the path's
// file URI (no program is looked up on PATH), started without waiting for it; and a desktop
// application by its desktop file, its program started with arguments of ours.
#include <gio/gio.h>
#include <gio/gdesktopappinfo.h>

#include <vector>

#include <memory>

#include "platform/opener.h"

namespace vireth::platform::linux_impl {
namespace {

class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    g_object_unref(file);
    auto started = open_url(uri);
    g_free(uri);
    return started;
  }

  std::expected<void, std::string> open_url(const std::string& url) override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) return {};
    std::string message = error ? error->message : "no default application";
    if (error) g_error_free(error);
    return std::unexpected(message);
  }

  // The program is the one the desktop file names, as GIO found it when it read the file; it runs
  // with `args` alone (the desktop file's own field codes are not used).
  std::expected<void, std::string> launch_application(std::span<const std::string> desktop_ids,
                                                      std::span<const std::string> args) override {
    for (const auto& id : desktop_ids) {
      GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
      if (!info) continue;
      const char* executable = g_app_info_get_executable(G_APP_INFO(info));
      char* program = executable ? g_find_program_in_path(executable) : nullptr;
      g_object_unref(info);
      if (!program) continue;
      std::vector<char*> argv{program};
      for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      GError* error = nullptr;
      const bool started = g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_STDOUT_TO_DEV_NULL, nullptr, nullptr, nullptr, &error);
      g_free(program);
      if (started) return {};
      std::string message = error ? error->message : "the application did not start";
      if (error) g_error_free(error);
      return std::unexpected(message);
    }
    return std::unexpected(std::string("none of the applications is installed"));
  }
};

}  // namespace

std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }

}  // namespace vireth::platform::linux_impl
