// The simulated platform's services: each answers from the shared SimState.
#include <utility>

#include "platform/sim.h"

namespace vireth::platform {
namespace {

class SimPaths final : public Paths {
 public:
  explicit SimPaths(std::shared_ptr<SimState> s) : s_(std::move(s)) {}
  std::optional<std::filesystem::path> executable() const override { return s_->executable; }
  std::optional<std::filesystem::path> user_data_dir() const override { return s_->user_data_dir; }
  std::filesystem::path resources_dir() const override { return s_->resources_dir; }
  std::optional<std::filesystem::path> user_folder(UserFolder folder) const override {
    if (!s_->home_dir) return std::nullopt;
    switch (folder) {
      case UserFolder::documents: return *s_->home_dir / "Documents";
      case UserFolder::downloads: return *s_->home_dir / "Downloads";
      case UserFolder::desktop: return *s_->home_dir / "Desktop";
    }
    return std::nullopt;
  }

 private:
  std::shared_ptr<SimState> s_;
};

class SimMachine final : public Machine {
 public:
  explicit SimMachine(std::shared_ptr<SimState> s) : s_(std::move(s)) {}
  std::optional<std::string> cpu_brand() const override { return s_->cpu_brand; }
  std::optional<std::uint32_t> physical_cores() const override { return s_->physical_cores; }
  std::optional<std::uint64_t> memory_bytes() const override { return s_->memory_bytes; }
  std::uint32_t online_processors() const override { return s_->online_processors; }
  OsFamily os_family() const override { return s_->os_family; }
  std::string_view os_name() const override { return s_->os_name; }
  std::string_view arch() const override { return s_->arch; }
  std::optional<std::string> os_version() const override { return s_->os_version; }
  std::string os_product_name() const override {
    if (s_->os_product_name) return *s_->os_product_name;
    return s_->os_family == OsFamily::MacOS ? "macOS" : "Linux";
  }
  std::optional<bool> lid_closed() const override { return s_->lid_closed; }
  std::expected<bool, std::string> has_battery() const override { return s_->has_battery; }
  bool on_mains_power() const override { return s_->on_mains_power; }

 private:
  std::shared_ptr<SimState> s_;
};

class SimLocale final : public Locale {
 public:
  explicit SimLocale(std::shared_ptr<SimState> s) : s_(std::move(s)) {}
  std::vector<std::string> preferred_languages() const override { return s_->preferred_languages; }
  std::optional<std::string> current_locale() const override { return s_->current_locale; }

 private:
  std::shared_ptr<SimState> s_;
};

// Opened paths are recorded as the session's opened links (SimSession::opened_links), and an
// open error set there refuses them too.
class SimOpener final : public Opener {
 public:
  explicit SimOpener(std::shared_ptr<SimSession> session) : session_(std::move(session)) {}
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override { return session_->open(path.string()); }
  std::expected<void, std::string> open_url(const std::string& url) override { return session_->open(url); }

 private:
  std::shared_ptr<SimSession> session_;
};

std::unique_ptr<Platform> platform_over(const std::shared_ptr<SimState>& state) {
  Platform::Services services;
  services.paths = std::make_unique<SimPaths>(state);
  services.machine = std::make_unique<SimMachine>(state);
  services.locale = std::make_unique<SimLocale>(state);
  services.audio = sim_audio_service(state->audio);
  services.keyboard = sim_keyboard_service(state->desktop);
  services.pasteboard = sim_pasteboard_service(state->desktop);
  services.desktop = sim_desktop_service(state->desktop);
  services.on_device_model = sim_on_device_model(state->on_device);
  services.key_listener = sim_key_listener_service(state->keys);
  services.activity = sim_activity_service(state->session);
  services.permissions = sim_permissions_service(state->session, state->keys);
  services.opener = std::make_unique<SimOpener>(state->session);
  services.screen_capture = sim_screen_capture_service(state->screen);
  return std::make_unique<Platform>(std::move(services));
}

}  // namespace

SimPlatform::SimPlatform(SimState state)
    : state_(std::make_shared<SimState>(std::move(state))), platform_(platform_over(state_)) {}

std::unique_ptr<Platform> make_sim_platform(SimState state) {
  return platform_over(std::make_shared<SimState>(std::move(state)));
}

SimState sim_state_in(const std::filesystem::path& root) {
  SimState state;
  state.executable = root / "bin" / "vireth";
  state.user_data_dir = root / "data" / "vireth";
  state.resources_dir = root / "resources";
  state.home_dir = root / "home";
  return state;
}

}  // namespace vireth::platform
