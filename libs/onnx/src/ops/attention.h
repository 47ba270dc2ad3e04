// Attention of many heads in one kernel: the scores of a block of query rows against every key,
// their softmax and its product by the values, the score rows never leaving the thread's cache.
#pragma once

#include <cstdint>

namespace vonnx::detail {

// One operand of attention as the projection that made it lays it out: element d of position t of
// head h of batch entry b at data[b * batch + t * row + h * head + d], the head's values
// contiguous. A stride of 0 gives every batch entry (or head) the same rows: a broadcast operand.
struct HeadRows {
  const float* data;
  int64_t batch, row, head;
};

struct AttentionShape {
  int64_t batch = 0, heads = 0;
  int64_t queries = 0, keys = 0;
  int64_t depth = 0;        // of a query and a key
  int64_t value_depth = 0;  // of a value
};

// For each batch entry b and head h, with Q, K and V the head's rows of q, k and v:
// out[b, t, h, :] = row t of softmax(scale * Q K^T) V, the softmax over the keys; out is
// [batch, queries, heads, value_depth], row-major (what the heads' results transposed back to
// positions first would be). No keys give zeros. The keys and values of every head (the keys
// alone for a few rows of queries) are packed once into a buffer of the calling thread (kept for
// its next call), then the blocks of query rows are split over the kernel's threads; AVX2
// register tiles where avx2_kernels(), else portable loops.
void attention(const AttentionShape& shape, float scale, const HeadRows& q, const HeadRows& k, const HeadRows& v,
               float* out);

}  // namespace vonnx::detail
