// The Metal library choice.
#include <gtest/gtest.h>

#include "log_capture.h"
#include "metal_library.h"

namespace transcribe {
namespace {

TEST(MetalLibrary, VariantTable) {
  struct Case {
    bool tensor, bf16, v14;
    const char* want;
  } cases[] = {{true, true, false, "tensor_bf16"}, {true, false, false, "tensor"}, {true, false, true, "tensor"},
               {false, true, true, "bf16"},        {false, true, false, "base"},   {false, false, true, "base"}};
  for (const auto& c : cases)
    EXPECT_STREQ(metal_variant_name(choose_metal_variant(c.tensor, c.bf16, c.v14)), c.want)
        << c.tensor << c.bf16 << c.v14;
}

TEST(MetalLibrary, PlanByEmbeddedBlobs) {
  MetalBlobSizes blobs;
  blobs.variant[static_cast<int>(MetalVariant::kTensor)] = 100;
  MetalDeviceFeatures tensor_device;
  tensor_device.has_tensor = true;
  const auto pre = plan_metal_library(tensor_device, blobs, false);
  EXPECT_TRUE(pre.use_precompiled);
  EXPECT_EQ(pre.variant, MetalVariant::kTensor);
  EXPECT_TRUE(pre.log_lines.empty());

  MetalDeviceFeatures old_bf16;  // bfloat on a system older than 14: base, which is not embedded
  old_bf16.has_bfloat = true;
  const auto plan = plan_metal_library(old_bf16, blobs, false);
  EXPECT_FALSE(plan.use_precompiled);
  EXPECT_EQ(plan.variant, MetalVariant::kBase);
  ASSERT_EQ(plan.log_lines.size(), 2u);
  EXPECT_EQ(plan.log_lines[0], "metal_library_load_precompiled: no precompiled base metal library embedded\n");
  EXPECT_EQ(plan.log_lines[1], "metal_library_init: using embedded metal library\n");
  const std::vector<std::pair<std::string, std::string>> macros = {{"METAL_HAS_BF16", "1"},
                                                                   {"METAL_EMBED_LIBRARY", "1"}};
  EXPECT_EQ(plan.macros, macros);
}

TEST(MetalLibrary, DisabledCompilesSourceWithMacros) {
  MetalBlobSizes blobs;
  for (auto& s : blobs.variant) s = 10;
  const auto plan = plan_metal_library({true, true, true}, blobs, true);
  EXPECT_FALSE(plan.use_precompiled);
  ASSERT_EQ(plan.log_lines.size(), 2u);
  EXPECT_EQ(plan.log_lines[0],
            "metal_library_load_precompiled: precompiled metal library disabled by METAL_PRECOMPILED_DISABLE\n");
  EXPECT_EQ(plan.macros.size(), 3u);
  const auto pre = plan_metal_library({true, true, true}, blobs, false);
  EXPECT_TRUE(pre.use_precompiled);
  EXPECT_EQ(pre.variant, MetalVariant::kTensorBf16);
  EXPECT_TRUE(pre.log_lines.empty());
}

TEST(MetalLibrary, LoaderAnswersNotAvailable) {
  test::LogCapture cap;
  EXPECT_FALSE(metal_library_init({}));
  EXPECT_TRUE(cap.contains("metal_library_init: error: Metal is not available on this platform\n"));
}

}  // namespace
}  // namespace transcribe
