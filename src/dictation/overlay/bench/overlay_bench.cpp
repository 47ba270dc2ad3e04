// The overlay's and the tray pulse's costs on a real X11 desktop (Xvfb and a session bus of the
// bench's own): overlay_show_ms, from show_overlay to the panel mapped (median of 30), and
// pulse_cpu_percent, the process's CPU share over 5 s of recording with a moving input level.
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

#include "core/events/events.h"
#include "dictation/overlay/overlay.h"
#include "platform/linux_shell.h"
#include "core/runtime/clock.h"
#include "test_fixtures.h"
#include "dictation/tray/tray.h"
#include "x11_session.h"

namespace {

using namespace std::chrono_literals;
using namespace vireth;

class GtkMain final : public runtime::MainThread {
 public:
  void post(std::function<void()> f) override {
    g_idle_add(
        +[](gpointer data) -> gboolean {
          auto* f = static_cast<std::function<void()>*>(data);
          (*f)();
          delete f;
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)));
  }
};

// Runs the GTK loop until `done` or the deadline.
void pump_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  // A tick wakes the blocking loop to look at the clock; the loop itself sleeps between events.
  const guint tick = g_timeout_add(100, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
  while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  g_source_remove(tick);
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
  const auto home = std::filesystem::temp_directory_path() / "overlay-bench";
  std::filesystem::remove_all(home);
  vireth::testing::use_own_home(home);
  vireth::testing::X11Session session;
  if (!session.ok) {
    std::fprintf(stderr, "overlay-bench: no X11 session: %s\n", session.error.c_str());
    return 1;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "overlay-bench: GTK cannot open the display\n");
    return 1;
  }
  GtkMain main;
  events::EventBus bus;
  bus.add_sink(std::make_shared<events::RecordingSink>());
  auto panels = platform::make_gtk_panels();
  overlay::OverlayHost host;
  host.panels = panels.get();
  host.events = &bus;
  host.clock = &runtime::steady_clock();
  host.main_thread = &main;
  host.settings = [] { return settings::AppSettings{}; };
  overlay::Overlay overlay(host);
  overlay.create_recording_overlay();
  auto* window = gtk_widget_get_toplevel(static_cast<GtkWidget*>(panels->toolkit_window(overlay::kOverlayLabel)));
  std::atomic<bool> mapped{false};
  g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) -> gboolean {
                     static_cast<std::atomic<bool>*>(data)->store(true);
                     return FALSE;
                   }),
                   &mapped);
  std::vector<double> shows;
  for (int i = 0; i < 30; ++i) {
    mapped = false;
    const auto t0 = std::chrono::steady_clock::now();
    overlay.show_overlay("recording");
    pump_until([&] { return mapped.load(); }, 5s);
    shows.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    (void)panels->hide(overlay::kOverlayLabel);
    pump_until([] { return false; }, 20ms);
  }
  std::sort(shows.begin(), shows.end());
  std::printf("overlay_show_ms %.2f\n", shows[shows.size() / 2]);

  auto tray = platform::make_indicator_tray(home / "tray-icons");
  tray::TrayPulseSignals signals;
  tray::TrayHost th;
  th.tray = tray.get();
  th.clock = &runtime::steady_clock();
  th.resources_dir = test_fixtures::source_dir() / "resources";
  th.settings = [] { return settings::AppSettings{}; };
  th.wall_ms = [] {
    return std::optional<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count());
  };
  tray::TrayService service(th, signals);
  if (auto made = service.create_tray(); !made) {
    std::fprintf(stderr, "overlay-bench: no status item: %s\n", made.error().c_str());
    return 1;
  }
  service.update_tray_icon(tray::TrayIconState::Recording);
  // The level meter's writes, every 30 ms, a slow wave through the six frames.
  std::atomic<bool> stop{false};
  std::thread meter([&] {
    for (int n = 0; !stop; ++n) {
      signals.write_level(0.5 + 0.45 * std::sin(n / 8.0), *th.wall_ms());
      std::this_thread::sleep_for(30ms);
    }
  });
  pump_until([] { return false; }, 500ms);
  const double cpu0 = cpu_seconds();
  const auto t0 = std::chrono::steady_clock::now();
  pump_until([] { return false; }, 5s);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - cpu0;
  stop = true;
  meter.join();
  std::printf("pulse_cpu_percent %.2f\n", 100.0 * cpu / wall);
  service.update_tray_icon(tray::TrayIconState::Idle);
  service.stop_pulse();
  return 0;
}
