// The simulated platform's services: each answers from the shared SimState.
#include <algorithm>
#include <fstream>
#include <iterator>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/sim.h"

namespace vireth::platform {
namespace {

class SimPaths final : public Paths {
 public:
  explicit SimPaths(std::shared_ptr<SimState> s) : s_(std::move(s)) {}
  std::optional<std::filesystem::path> executable() const override { return s_->executable; }
  std::optional<std::filesystem::path> user_data_dir() const override { return s_->user_data_dir; }
  std::optional<std::filesystem::path> user_state_dir() const override { return s_->user_state_dir; }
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
// open error set there refuses them too. A ".txt" or ".rtf" file opens in a simulated editor (a
// word processor's rich document for ".rtf"), a window titled by the file's name in front; an application launched with the address of an HTML
// file shows it in a simulated browser, a window titled by the page's <title> with one focused
// text area.
class SimOpener final : public Opener {
 public:
  SimOpener(std::shared_ptr<SimSession> session, std::shared_ptr<SimDesktop> desktop)
      : session_(std::move(session)), desktop_(std::move(desktop)) {}
  std::expected<void, std::string> open_path(const std::filesystem::path& path) override {
    auto opened = session_->open(path.string());
    const auto extension = path.extension();
    if (opened && (extension == ".txt" || extension == ".rtf"))
      show_window(extension == ".rtf" ? "sim.wordprocessor" : "sim.editor", path.filename().string());
    return opened;
  }
  std::expected<void, std::string> open_url(const std::string& url) override { return session_->open(url); }
  // Recorded as "launch", the first desktop id and the arguments, separated by spaces.
  std::expected<void, std::string> launch_application(std::span<const std::string> desktop_ids,
                                                      std::span<const std::string> args) override {
    if (desktop_ids.empty()) return std::unexpected(std::string("no application"));
    std::string line = "launch " + desktop_ids.front();
    for (const auto& arg : args) line += " " + arg;
    auto opened = session_->open(line);
    for (const auto& arg : args) {
      if (!opened || !arg.ends_with(".html")) continue;
      const std::filesystem::path file = arg.starts_with("file://") ? arg.substr(7) : arg;
      const std::string page = file_text(file);
      const auto from = page.find("<title>"), to = page.find("</title>");
      if (from == std::string::npos || to == std::string::npos || to <= from) continue;
      std::string title = page.substr(from + 7, to - from - 7);
      std::filesystem::path tree = file;
      tree.replace_extension(".json");
      if (std::filesystem::is_regular_file(tree)) {
        show_page(std::move(title), file_text(tree));
      } else {
        show_window("sim.browser", std::move(title));
      }
    }
    return opened;
  }

 private:
  static std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // The page's window from the accessibility tree beside it (a tree that cannot be read shows the
  // plain browser window).
  void show_page(std::string title, std::string tree) {
    // The page's own title goes into the tree, so that a reload brings it back.
    auto doc = nlohmann::json::parse(tree, nullptr, false);
    if (doc.is_object()) {
      doc["title"] = title;
      tree = doc.dump();
    }
    auto app = sim_app_from_json(tree);
    if (!app) return show_window("sim.browser", std::move(title));
    desktop_->edit([&](SimDesktopState& s) {
      std::int32_t pid = 100;
      for (const auto& a : s.apps) pid = std::max(pid, a.pid + 1);
      app->pid = pid;
      app->app_id = "sim.browser";
      app->window_number = pid;
      app->page = std::move(tree);
      s.apps.insert(s.apps.begin(), std::move(*app));
    });
  }

  void show_window(std::string app_id, std::string title) {
    desktop_->edit([&](SimDesktopState& s) {
      std::int32_t pid = 100;
      for (const auto& a : s.apps) pid = std::max(pid, a.pid + 1);
      const bool word_processor = app_id == "sim.wordprocessor";
      auto app = sim_text_app(pid, std::move(app_id), std::move(title));
      app.fields.front().rich_document = word_processor;
      app.window_number = pid;
      s.apps.insert(s.apps.begin(), std::move(app));
    });
  }
  std::shared_ptr<SimSession> session_;
  std::shared_ptr<SimDesktop> desktop_;
};

std::unique_ptr<Platform> platform_over(const std::shared_ptr<SimState>& state) {
  Platform::Services services;
  services.paths = std::make_unique<SimPaths>(state);
  services.machine = std::make_unique<SimMachine>(state);
  services.locale = std::make_unique<SimLocale>(state);
  services.audio = sim_audio_service(state->audio);
  services.keyboard = sim_keyboard_service(state->desktop, state->keys);
  services.pointer = sim_pointer_service(state->desktop);
  services.pasteboard = sim_pasteboard_service(state->desktop);
  services.desktop = sim_desktop_service(state->desktop);
  services.on_device_model = sim_on_device_model(state->on_device);
  services.key_listener = sim_key_listener_service(state->keys);
  services.activity = sim_activity_service(state->session);
  services.permissions = sim_permissions_service(state->session, state->keys);
  services.opener = std::make_unique<SimOpener>(state->session, state->desktop);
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
  state.user_state_dir = root / "state" / "vireth";
  state.resources_dir = root / "resources";
  state.home_dir = root / "home";
  return state;
}

SimState sim_program_state(const std::filesystem::path& root) {
  SimState state = sim_state_in(root);
  SimAudioDevice microphone;
  microphone.id = 1;
  microphone.name = "Simulated microphone";
  microphone.default_config = StreamConfig{16000, 1, SampleFormat::F32, std::nullopt};
  microphone.ranges = std::vector<ConfigRange>{{1, 16000, 48000, SampleFormat::F32, std::nullopt}};
  microphone.hum = 0.05f;
  state.audio->add_device(std::move(microphone));
  state.audio->set_default_input(1);
  return state;
}

}  // namespace vireth::platform
