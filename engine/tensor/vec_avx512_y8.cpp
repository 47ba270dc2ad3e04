// AVX-512BW/VL forms of the Q5_0 and Q5_1 integer dots: the block dots of vec_avx2_inl.h with each
// block's fifth bits put in under a mask (its 32 bits of qh) in place of a shuffle and a compare.
// vec.cpp calls them only when the CPU has AVX-512BW/VL. As in the AVX2 files, the headers come
// before the target pragma, so that their shared inline code stays portable.
#include <immintrin.h>

#include <cstring>

#include "tensor/quant.h"
#include "tensor/vec.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma,f16c,avx512f,avx512bw,avx512vl")

#include "tensor/vec_avx2_inl.h"

namespace vt::avx512 {
namespace {

// Or's a block's fifth bits into its levels (q < 16, so adding 16 under the mask is or-ing it).
struct WithFifthBits {
  __m256i operator()(__m256i q, const uint8_t* qh) const {
    uint32_t bits;
    std::memcpy(&bits, qh, sizeof bits);
    return _mm256_mask_add_epi8(q, _cvtu32_mask32(bits), q, _mm256_set1_epi8(0x10));
  }
};

}  // namespace

float dot_row_y8_fifth(Type type, const void* row, const Y8& y, int64_t k) {
  if (type == Type::Q5_0) return avx2::dot_blocks(static_cast<const BlockQ5_0*>(row), y, k, WithFifthBits{});
  return avx2::dot_blocks(static_cast<const BlockQ5_1*>(row), y, k, WithFifthBits{});
}

}  // namespace vt::avx512

#pragma GCC pop_options
