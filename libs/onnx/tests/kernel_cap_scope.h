// The kernels' cap for the length of a scope, in the tests that run a graph under each cap.
#pragma once

#include "ops/matvec.h"

namespace vonnx::testing {

// The kernels' cap for a scope: set at the start, the one before put back at the end.
class KernelCapScope {
 public:
  explicit KernelCapScope(detail::MatvecKernels cap) : before_(detail::set_matvec_kernels(cap)) {}
  ~KernelCapScope() { detail::set_matvec_kernels(before_); }
  KernelCapScope(const KernelCapScope&) = delete;
  KernelCapScope& operator=(const KernelCapScope&) = delete;

 private:
  detail::MatvecKernels before_;
};

}  // namespace vonnx::testing
