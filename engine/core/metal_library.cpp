// The Metal library choice.
#include "metal_library.h"

#include <cstdio>
#include <cstdlib>

#include "log.h"

namespace transcribe {
namespace {

constexpr const char* kPrecompiledStep = "metal_library_load_precompiled";
constexpr const char* kInitStep = "metal_library_init";
constexpr const char* kDisableVariable = "METAL_PRECOMPILED_DISABLE";

std::string format(const char* fmt, const char* a, const char* b = nullptr) {
  char buf[256];
  std::snprintf(buf, sizeof buf, fmt, a, b);
  return buf;
}

}  // namespace

const char* metal_variant_name(MetalVariant v) {
  switch (v) {
    case MetalVariant::kBase: return "base";
    case MetalVariant::kBf16: return "bf16";
    case MetalVariant::kTensor: return "tensor";
    case MetalVariant::kTensorBf16: return "tensor_bf16";
  }
  return "base";
}

MetalVariant choose_metal_variant(bool has_tensor, bool has_bfloat, bool system_14_or_later) {
  if (has_tensor) return has_bfloat ? MetalVariant::kTensorBf16 : MetalVariant::kTensor;
  return (has_bfloat && system_14_or_later) ? MetalVariant::kBf16 : MetalVariant::kBase;
}

MetalLoadPlan plan_metal_library(const MetalDeviceFeatures& device, const MetalBlobSizes& blobs,
                                 bool precompiled_disabled) {
  MetalLoadPlan plan;
  plan.variant = choose_metal_variant(device.has_tensor, device.has_bfloat, device.system_14_or_later);
  if (precompiled_disabled) {
    plan.log_lines.push_back(
        format("%s: precompiled metal library disabled by %s\n", kPrecompiledStep, kDisableVariable));
  } else if (blobs.variant[static_cast<int>(plan.variant)] == 0) {
    plan.log_lines.push_back(
        format("%s: no precompiled %s metal library embedded\n", kPrecompiledStep, metal_variant_name(plan.variant)));
  } else {
    plan.use_precompiled = true;
    return plan;
  }
  plan.log_lines.push_back(format("%s: using embedded metal library\n", kInitStep));
  if (device.has_bfloat) plan.macros.emplace_back("METAL_HAS_BF16", "1");
  if (device.has_tensor) plan.macros.emplace_back("METAL_HAS_TENSOR", "1");
  plan.macros.emplace_back("METAL_EMBED_LIBRARY", "1");
  return plan;
}

bool metal_library_init(const MetalDeviceFeatures& device) {
  const MetalLoadPlan plan = plan_metal_library(device, MetalBlobSizes{}, std::getenv(kDisableVariable) != nullptr);
  for (const auto& line : plan.log_lines) log(TRANSCRIBE_LOG_INFO, "%s", line.c_str());
  log(TRANSCRIBE_LOG_ERROR, "%s: error: Metal is not available on this platform\n", kInitStep);
  return false;
}

}  // namespace transcribe
