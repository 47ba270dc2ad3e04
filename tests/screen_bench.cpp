// The screen read's costs on an X11 desktop of the bench's own (Xvfb, session bus, AT-SPI bus)
// against the GTK test window. Prints
//   screen_read_ms   the median of 20 reads of the test window's text through AT-SPI (a page
//                    of some 2,000 characters), from the window list to the text
//   ocr_window_ms    the median of 5 recognitions of a 1024 × 768 window picture (the picture
//                    window's own, drawn into a white picture of that size)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <vector>

#include "assistant/screen/window_text.h"
#include "assistant/screen/screen_read.h"
#include "core/app/app_handle.h"
#include "core/machine_facts/machine_facts.h"
#include "core/settings/store.h"
#include "platform/linux.h"
#include "test_fixtures.h"
#include "x11_session.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

std::unique_ptr<vireth::testing::Child> open_window(const std::vector<std::string>& argv, const std::string& text) {
  auto window = std::make_unique<vireth::testing::Child>();
  if (!window->start(argv, true)) return nullptr;
  bool ready = false;
  for (int i = 0; i < 50 && !ready; ++i) {
    const auto line = window->line(1s);
    ready = line && line->starts_with("READY");
  }
  if (!ready || !window->send("set " + text) || window->line() != "OK") return nullptr;
  return window;
}

}  // namespace

int main() {
  using namespace vireth;
  vireth::testing::X11Session session;
  if (!session.ok) {
    std::fprintf(stderr, "no X11 session: %s\n", session.error.c_str());
    return 1;
  }
  setenv("GDK_BACKEND", "x11", 1);
  auto platform = platform::make_linux_platform();
  const auto root = std::filesystem::temp_directory_path() / "vireth-screen-bench";
  settings::SettingsStore store(settings::StoreContext{root / "data" / "vireth"});
  machine_facts::ComputerFacts facts(platform->machine(), "0.0.0");
  app::AppHandle handle(store, facts);
  screen::ScreenServices services{.app = handle, .platform = *platform};
  const std::string program = test_fixtures::built_program("vireth-test-textapp");

  std::string page;
  while (page.size() < 2000) page += "The quarterly figures rose in every region but the north, where rain slowed the harvest. ";
  {
    auto window = open_window({program}, page);
    if (!window) {
      std::fprintf(stderr, "the test window did not start\n");
      return 1;
    }
    std::vector<double> times;
    for (int i = 0; i < 20; ++i) {
      const auto start = Clock::now();
      const auto read = screen::read_front_window(services, screen::ScreenRequest{"summarise this", false, screen::ScreenRequestKind::summarise},
                                                  std::nullopt, true, false);
      const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
      if (!read || read->text.size() < 1000) {
        std::fprintf(stderr, "read %d: no text yet\n", i);
        std::this_thread::sleep_for(200ms);
        continue;
      }
      times.push_back(ms);
    }
    std::printf("screen_read_ms %.1f\n", median(times));
  }
  {
    auto window = open_window({program, "--picture"}, "Invoice total due on Friday, paid by card at the front desk");
    if (!window) {
      std::fprintf(stderr, "the picture window did not start\n");
      return 1;
    }
    std::this_thread::sleep_for(500ms);
    auto& capture = platform->screen_capture();
    const auto front = platform->desktop().front_window_owner();
    const auto shown = front ? screen::capture_window_image(capture, front->window_number) : std::nullopt;
    if (!shown) {
      std::fprintf(stderr, "no picture of the window\n");
      return 1;
    }
    platform::WindowImage picture{1024, 768, std::vector<std::uint8_t>(1024u * 768u * 4u, 255)};
    for (std::uint32_t y = 0; y < std::min(shown->height, 768u); ++y)
      std::copy_n(shown->rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * shown->width * 4), std::min(shown->width, 1024u) * 4,
                  picture.rgba.begin() + static_cast<std::ptrdiff_t>(std::size_t{y} * 1024 * 4));
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
      const auto start = Clock::now();
      const auto text = screen::ocr_window_image(capture, picture, false);
      times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      if (!text || text->find("Invoice") == std::string::npos) std::fprintf(stderr, "recognition %d read: %s\n", i, text ? text->c_str() : "none");
    }
    std::printf("ocr_window_ms %.1f\n", median(times));
  }
  return 0;
}
