// Choice of the Metal shader library for a GPU device: one of four precompiled libraries by the
// device's bfloat and tensor-API features, or the embedded shader source compiled with the
// matching macros. Only the choice is platform-independent; on this platform there is no Metal,
// and the loader answers that the library is not available.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace transcribe {

enum class MetalVariant { kBase, kBf16, kTensor, kTensorBf16 };

// "base", "bf16", "tensor", "tensor_bf16".
const char* metal_variant_name(MetalVariant v);

// tensor+bfloat → tensor_bf16; tensor → tensor; bfloat on macOS 14 or later → bf16; else base.
MetalVariant choose_metal_variant(bool has_tensor, bool has_bfloat, bool system_14_or_later);

struct MetalDeviceFeatures {
  bool has_bfloat = false;
  bool has_tensor = false;
  bool system_14_or_later = false;
};

// Sizes (end − start) of the four embedded precompiled libraries, in variant order.
struct MetalBlobSizes {
  size_t variant[4] = {0, 0, 0, 0};
};

// What the loader does for one device before it touches Metal: the precompiled variant to try
// (when `use_precompiled`), the macros for a source compile, and the info lines it logs first.
struct MetalLoadPlan {
  bool use_precompiled = false;
  MetalVariant variant = MetalVariant::kBase;
  std::vector<std::pair<std::string, std::string>> macros;
  std::vector<std::string> log_lines;
};

MetalLoadPlan plan_metal_library(const MetalDeviceFeatures& device, const MetalBlobSizes& blobs,
                                 bool precompiled_disabled);

// The loader of this platform: logs the plan's lines and that Metal is not available, and
// returns false (no library).
bool metal_library_init(const MetalDeviceFeatures& device);

}  // namespace transcribe
