// Opening a path with the desktop's default handler: GIO's default application for the path's
// file URI (no program is looked up on PATH), started without waiting for it.
#include <gio/gio.h>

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
};

}  // namespace

std::unique_ptr<Opener> make_gio_opener() { return std::make_unique<GioOpener>(); }

}  // namespace vireth::platform::linux_impl
