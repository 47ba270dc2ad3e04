// Binding one weight by name: the type sets and the shared check.
#include "weight_binding.h"

#include <iterator>

#include "backend.h"

namespace transcribe::weights {
namespace {

constexpr vt::Type kF32[] = {vt::Type::F32};
constexpr vt::Type kConv[] = {vt::Type::F32, vt::Type::F16};
constexpr vt::Type kMatrix[] = {vt::Type::F32,  vt::Type::F16,  vt::Type::BF16, vt::Type::Q4_0,
                                vt::Type::Q4_1, vt::Type::Q5_0, vt::Type::Q5_1, vt::Type::Q8_0,
                                vt::Type::Q4_K, vt::Type::Q5_K, vt::Type::Q6_K};

}  // namespace

bool Binder::operator()(const char* name, Set set, const Shape& shape, vt::Tensor*& slot) const {
  const vt::Type* types = set == Set::F32 ? kF32 : set == Set::Conv ? kConv : kMatrix;
  const size_t n = set == Set::F32 ? std::size(kF32) : set == Set::Conv ? std::size(kConv) : std::size(kMatrix);
  slot = require_tensor(ctx_, name, types, n, shape.ne, shape.n, family_);
  return slot != nullptr;
}

}  // namespace transcribe::weights
