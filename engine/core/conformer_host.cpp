// Host-side preparation of a conformer encoder: its frame count after subsampling, the
// relative-position rows its blocks read, and the batch norm folded into a scale and a shift.
#include <cmath>

#include "backend.h"
#include "conformer.h"

namespace transcribe {

int32_t subsampled_frame_count(int32_t mel_frames, int32_t factor) {
  if (mel_frames <= 0 || factor <= 0) return 0;
  if (factor == 1) return mel_frames;
  if ((factor & (factor - 1)) == 0) return (mel_frames - 1) / factor + 1;
  return mel_frames / factor;
}

void relative_position_rows(int32_t d, int32_t rows, std::vector<float>& table, std::vector<float>& inv_freq) {
  table.assign(static_cast<size_t>(std::max(rows, 0)) * static_cast<size_t>(std::max(d, 0)), 0.0f);
  inv_freq.clear();
  if (d < 2) return;
  const int32_t half = d / 2;
  for (int32_t k = 0; k < half; ++k)
    inv_freq.push_back(std::exp(static_cast<float>(2 * k) * (-9.2103405f / static_cast<float>(d))));
  for (int32_t i = 0; i < rows; ++i) {
    const float r = static_cast<float>((rows + 1) / 2 - 1 - i);
    float* row = &table[static_cast<size_t>(i) * static_cast<size_t>(d)];
    for (int32_t k = 0; k < half; ++k) {
      row[2 * k] = std::sin(r * inv_freq[static_cast<size_t>(k)]);
      row[2 * k + 1] = std::cos(r * inv_freq[static_cast<size_t>(k)]);
    }
  }
}

transcribe_status fold_batch_norms(const std::vector<BatchNormFold>& blocks, int64_t d, vt::Backend* backend,
                                   vt::Context*& ctx, vt::Buffer*& buffer) {
  if (blocks.empty()) return TRANSCRIBE_OK;
  ctx = vt::init({2 * blocks.size() * vt::tensor_overhead() + 256, nullptr, true});
  if (ctx == nullptr) return TRANSCRIBE_ERR_BACKEND;
  for (const BatchNormFold& b : blocks) {
    b.layer->bn_scale = vt::new_tensor_1d(ctx, vt::Type::F32, d);
    b.layer->bn_shift = vt::new_tensor_1d(ctx, vt::Type::F32, d);
  }
  buffer = vt::backend_alloc_ctx_tensors(ctx, backend);
  if (buffer == nullptr) return TRANSCRIBE_ERR_BACKEND;
  const size_t n = static_cast<size_t>(d), bytes = n * sizeof(float);
  std::vector<float> w(n), b(n), mean(n), var(n), scale(n), shift(n);
  for (const BatchNormFold& f : blocks) {
    vt::backend_tensor_get(f.weight, w.data(), 0, bytes);
    vt::backend_tensor_get(f.bias, b.data(), 0, bytes);
    vt::backend_tensor_get(f.mean, mean.data(), 0, bytes);
    vt::backend_tensor_get(f.var, var.data(), 0, bytes);
    for (size_t c = 0; c < n; ++c) {
      scale[c] = w[c] / std::sqrt(var[c] + 1e-5f);
      shift[c] = b[c] - mean[c] * scale[c];
    }
    vt::backend_tensor_set(f.layer->bn_scale, scale.data(), 0, bytes);
    vt::backend_tensor_set(f.layer->bn_shift, shift.data(), 0, bytes);
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe
