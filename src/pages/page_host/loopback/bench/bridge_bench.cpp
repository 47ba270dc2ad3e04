// bridge-bench: the command bridge over the loopback host against the core on the simulated
// platform. Prints `invoke_roundtrip_us` (p50 and p99 of `get_app_settings` from the main
// window's page over HTTP) and `asset_serve_us` (p50 and p99 of a GET of the largest script of
// the asset table), each against its target. A tool, not a test: nothing here fails on speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <vector>

#include <httplib.h>

#include "pages/commands/testing/sim_core.h"
#include "pages/page_assets/asset_table.h"
#include "pages/page_host/loopback/loopback_host.h"

namespace {

using namespace vireth;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 1000;
constexpr double kInvokeTargetP99Us = 2000;  // nearly every command answers within a frame's share
constexpr double kAssetTargetP50Us = 5000;   // the largest script arrives well inside a page load

struct Figures {
  double p50, p99;
};

Figures percentiles(std::vector<double> us) {
  std::sort(us.begin(), us.end());
  return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

template <class F>
Figures time_rounds(F&& once) {
  for (int i = 0; i < kRounds / 10; ++i) once();  // warm-up
  std::vector<double> us;
  us.reserve(kRounds);
  for (int i = 0; i < kRounds; ++i) {
    const auto start = Clock::now();
    once();
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  return percentiles(std::move(us));
}

}  // namespace

int main() {
  // Never the real home: every folder the core touches is inside a temporary one.
  const auto root = std::filesystem::temp_directory_path() / ("bridge-bench-" + std::to_string(::getpid()));
  for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    std::filesystem::create_directories(root / name);
    setenv(name, (root / name).c_str(), 1);
  }
  {
    commands::testing::SimCore core(root / "core");
    runtime::LoopMainThread loop;
    std::jthread serving([&loop](std::stop_token stop) {
      while (!stop.stop_requested()) loop.run_for(std::chrono::milliseconds(20));
    });
    events::EventBus bus;
    auto host = page_host::LoopbackHost::start(
        loop, bus,
        {{"main"}, [&core](commands::CommandCall call) { return core.table->invoke(std::move(call)); }, &page_assets::embedded_assets()});
    if (!host) {
      std::fprintf(stderr, "bridge-bench: %s\n", host.error().c_str());
      return 1;
    }
    const auto url = (*host)->url("main");
    const httplib::Headers auth = {{"Authorization", "Bearer " + url.substr(url.find("token=") + 6)}};
    httplib::Client client("127.0.0.1", (*host)->port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);

    bool failed = false;
    const auto invoke = time_rounds([&] {
      auto res = client.Post("/invoke/get_app_settings", auth, "{}", "application/json");
      failed |= !res || res->status != 200;
    });

    std::string_view largest;
    std::size_t largest_size = 0;
    for (const auto& entry : page_assets::embedded_assets().entries) {
      if (entry.key.ends_with(".js") && entry.compressed.size() >= largest_size) {
        largest = entry.key;
        largest_size = entry.compressed.size();
      }
    }
    const auto asset = time_rounds([&] {
      auto res = client.Get(std::string(largest));
      failed |= !res || res->status != 200;
    });
    if (failed) std::fprintf(stderr, "bridge-bench: a request failed\n");
    std::printf("invoke_roundtrip_us p50 %.1f p99 %.1f (target p99 <= %.0f) get_app_settings, %d rounds\n", invoke.p50, invoke.p99,
                kInvokeTargetP99Us, kRounds);
    std::printf("asset_serve_us p50 %.1f p99 %.1f (target p50 <= %.0f) %.*s, %zu bytes compressed\n", asset.p50, asset.p99,
                kAssetTargetP50Us, static_cast<int>(largest.size()), largest.data(), largest_size);
    serving.request_stop();
  }
  std::filesystem::remove_all(root);
  return 0;
}
