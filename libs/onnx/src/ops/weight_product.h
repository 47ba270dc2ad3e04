// The float product of a value and constant weights packed once when the session is made: the
// weights lie in panels of kWeightPanelColumns columns that the 4 x 24 register tile of the AVX2
// kernel reads in order, the left side is packed a block of rows and depth at a time per call, and
// the bias and an activation are applied as each tile is stored. Processors without AVX2 and FMA
// (or the Portable kernel cap) run portable loops over the same panels.
#pragma once

#include <cstdint>

namespace vonnx::detail {

enum class Activation : int64_t;

constexpr int64_t kWeightPanelColumns = 24;

// Floats of the panels of a k x n weight matrix: one panel of k rows of 24 values per 24 columns,
// the columns past n zero.
int64_t weight_panels_size(int64_t k, int64_t n);

// Packs op(B) (k x n; B is stored k x n, or n x k when `transposed`) times `scale` into panels
// (weight_panels_size(k, n) floats, 64-byte aligned).
void pack_weight_panels(const float* b, bool transposed, int64_t k, int64_t n, float scale, float* panels);

// C (m x n, rows ldc apart) = act(A (m x k, rows lda apart) * B + bias) with B as packed panels and
// bias n values (or null), split over the kernel's threads by blocks of rows and of columns.
void weight_product(int64_t m, int64_t n, int64_t k, const float* a, int64_t lda, const float* panels,
                    const float* bias, Activation act, float* c, int64_t ldc);

}  // namespace vonnx::detail
