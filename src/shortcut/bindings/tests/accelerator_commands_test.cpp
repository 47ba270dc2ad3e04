// The compute accelerator commands: each setter saves its field and marks the reload pending,
// refuses what its type cannot hold with the bridge's argument error, and the offer lists the
// engine's GPU devices once per process.
#include <gtest/gtest.h>

#include <atomic>

#include "shortcut/bindings/accelerator_commands.h"
#include "shortcut_fixture.h"

namespace vireth::shortcut {
namespace {

using Json = wire::OrderedJson;

class AcceleratorCommandsTest : public ShortcutTest {
 protected:
  void SetUp() override {
    ShortcutTest::SetUp();
    app_->mark_model_reload_pending = [this] { ++reloads_; };
  }
  wire::Result<Json> run(std::string_view name, Json args) {
    const auto* c = find_settings_command(name);
    EXPECT_TRUE(c) << name;
    return c ? c->run(*app_, args) : wire::Result<Json>(std::unexpected(std::string("none")));
  }
  std::atomic<int> reloads_{0};
};

TEST_F(AcceleratorCommandsTest, SettersSaveAndMarkReload) {
  ASSERT_TRUE(run("change_ort_accelerator_setting", {{"accelerator", "cuda"}}));  // not offered, still saved
  EXPECT_EQ(stored().ort_accelerator, settings::OrtAcceleratorSetting::Cuda);
  ASSERT_TRUE(run("change_transcribe_accelerator_setting", {{"accelerator", "gpu"}}));
  EXPECT_EQ(stored().transcribe_accelerator, settings::TranscribeAcceleratorSetting::Gpu);
  ASSERT_TRUE(run("change_transcribe_gpu_device", {{"device", 2}}));
  ASSERT_TRUE(run("change_transcribe_gpu_device", {{"device", -1}}));
  EXPECT_EQ(stored().transcribe_gpu_device, -1);
  EXPECT_EQ(reloads_, 4);
  EXPECT_TRUE(events().empty());

  struct Refusal {
    std::string_view command, argument;
    Json args;
  };
  const auto before = stored();
  for (const auto& r : {Refusal{"change_transcribe_accelerator_setting", "accelerator", {{"accelerator", "metal"}}},
                        Refusal{"change_ort_accelerator_setting", "accelerator", Json::object()},
                        Refusal{"change_transcribe_gpu_device", "device", {{"device", 2147483648LL}}},
                        Refusal{"change_transcribe_gpu_device", "device", {{"device", "0"}}}}) {
    const auto result = run(r.command, r.args);
    ASSERT_FALSE(result) << r.args.dump();
    EXPECT_EQ(result.error().rfind(fmt::format("invalid args `{}` for command `{}`: ", r.argument, r.command), 0), 0u)
        << result.error();
  }
  EXPECT_EQ(reloads_, 4);
  EXPECT_EQ(stored().transcribe_accelerator, before.transcribe_accelerator);
  EXPECT_EQ(stored().ort_accelerator, before.ort_accelerator);
  EXPECT_EQ(stored().transcribe_gpu_device, -1);
}

// One test owns the process-wide device cache: it is built once from the engine's devices.
TEST_F(AcceleratorCommandsTest, OfferListsGpuDevicesOnce) {
  std::atomic<int> enumerations{0};
  app_->backend_devices = [&] {
    ++enumerations;
    return std::vector<ComputeDevice>{{"cpu", "CPU", "", 1ull << 34},
                                      {"gpu", "gpu0", "Test GPU", 17179869184ull},
                                      {"accel", "blas", "", 0},
                                      {"gpu", "gpu1", "", (1ull << 20) * 3 + 5}};
  };
  const auto offer = run("get_available_accelerators", Json::object());
  ASSERT_TRUE(offer);
  EXPECT_EQ(offer->dump(), R"({"transcribe":["auto","cpu","gpu"],"ort":["cpu"],"gpu_devices":[)"
                           R"({"id":1,"name":"Test GPU","total_vram_mb":16384},{"id":3,"name":"gpu1","total_vram_mb":3}]})");
  app_->backend_devices = [&] {
    ++enumerations;
    return std::vector<ComputeDevice>{};
  };
  EXPECT_EQ(run("get_available_accelerators", Json::object())->dump(), offer->dump());
  EXPECT_EQ(enumerations, 1);
}

}  // namespace
}  // namespace vireth::shortcut
