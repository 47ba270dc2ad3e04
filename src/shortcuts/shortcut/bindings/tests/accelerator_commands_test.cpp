// What this machine offers for speech recognition: the engine's GPU devices, listed once per
// process.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "shortcuts/shortcut/bindings/accelerator_commands.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using AcceleratorOfferTest = ShortcutTest;

// One test owns the process-wide device cache: it is built once from the engine's devices.
TEST_F(AcceleratorOfferTest, OfferListsGpuDevicesOnce) {
  std::atomic<int> enumerations{0};
  app_->backend_devices = [&] {
    ++enumerations;
    return std::vector<ComputeDevice>{{"cpu", "CPU", "", 1ull << 34},
                                      {"gpu", "gpu0", "Test GPU", 17179869184ull},
                                      {"accel", "blas", "", 0},
                                      {"gpu", "gpu1", "", (1ull << 20) * 3 + 5}};
  };
  const auto offer = to_json(available_accelerators(*app_));
  EXPECT_EQ(offer.dump(), R"({"transcribe":["auto","cpu","gpu"],"ort":["cpu"],"gpu_devices":[)"
                           R"({"id":1,"name":"Test GPU","total_vram_mb":16384},{"id":3,"name":"gpu1","total_vram_mb":3}]})");
  app_->backend_devices = [&] {
    ++enumerations;
    return std::vector<ComputeDevice>{};
  };
  EXPECT_EQ(to_json(available_accelerators(*app_)).dump(), offer.dump());
  EXPECT_EQ(enumerations, 1);
}

}  // namespace
}  // namespace vireth::shortcut
