// The qwen3_asr audio encoder: features cut into chunks of 2·n_window frames, three stride-2
// convolutions and a projection per chunk with positions restarting in each, then transformer
// blocks over the joined sequence, a final norm and a two-layer projection to the decoder width.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "backend.h"
#include "debug_dump.h"
#include "log.h"
#include "nn.h"
#include "qwen3_asr.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "threads.h"

namespace transcribe::qwen3_asr {
namespace {

constexpr size_t kEncoderCtxBytes = size_t{16} << 20;
constexpr int kEncoderGraphNodes = 8192;

vt::Tensor* tagged(vt::Tensor* t, const char* name) { return debug_dump_tag(nn_set_name(t, name)); }

vt::Tensor* linear(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  return vt::add(ctx, vt::mul_mat(ctx, w, x), b);
}

// x [W, H, 1, N] through the three convolutions → [W', H', Ch, N].
vt::Tensor* conv_stack(vt::Context* ctx, const QwenAsrWeights& w, vt::Tensor* x) {
  for (int i = 0; i < 3; ++i) {
    x = vt::conv_2d(ctx, w.conv_w[i], x, 2, 2, 1, 1, 1, 1);
    x = vt::gelu_erf(ctx, vt::add(ctx, x, vt::reshape_3d(ctx, w.conv_b[i], 1, 1, w.conv_b[i]->ne[0])));
  }
  return x;
}

// Conv output [W, H, Ch, N] → per-step features (H fastest within each channel) × conv_out, plus positions.
vt::Tensor* subsample(vt::Context* ctx, const QwenAsrWeights& w, vt::Tensor* c, vt::Tensor* pos, vt::Tensor** sub) {
  const int64_t W = c->ne[0], H = c->ne[1], Ch = c->ne[2], N = c->ne[3];
  vt::Tensor* x = vt::cont(ctx, vt::permute(ctx, c, 2, 0, 1, 3));
  x = vt::reshape_3d(ctx, x, H * Ch, W, N);
  x = tagged(vt::mul_mat(ctx, w.conv_out, x), "enc.subsample.out");
  *sub = x;
  return vt::cont(ctx, vt::add(ctx, x, pos));
}

// Layer norm, the two projections with an exact GELU between.
vt::Tensor* head(vt::Context* ctx, const QwenAsrWeights& w, vt::Tensor* x, vt::Tensor** ln) {
  x = tagged(layer_norm(ctx, x, w.ln_post_w, w.ln_post_b), "enc.ln_post.out");
  *ln = x;
  x = vt::gelu_erf(ctx, linear(ctx, x, w.proj1_w, w.proj1_b));
  return linear(ctx, x, w.proj2_w, w.proj2_b);
}

}  // namespace

int32_t after_cnn(int32_t frames) {
  for (int i = 0; i < 3; ++i) frames = (frames + 1) / 2;
  return frames;
}

EncoderTiming compute_encoder_timing(int32_t n_mel_frames, const QwenAsrHparams& hp) {
  EncoderTiming t;
  t.n_mel_frames = n_mel_frames;
  t.chunk_frames = 2 * hp.n_window;
  if (n_mel_frames <= 0 || hp.n_window <= 0) return t;
  t.n_chunks = (n_mel_frames + t.chunk_frames - 1) / t.chunk_frames;
  t.last_chunk_frames = n_mel_frames - (t.n_chunks - 1) * t.chunk_frames;
  t.per_chunk_aftercnn = after_cnn(t.chunk_frames);
  t.last_chunk_aftercnn = after_cnn(t.last_chunk_frames);
  t.padded_len = t.n_chunks * t.per_chunk_aftercnn;
  t.t_enc = t.last_chunk_aftercnn + (t.n_chunks - 1) * t.per_chunk_aftercnn;
  t.whole_aftercnn = after_cnn(n_mel_frames);
  return t;
}

void pack_mel_chunks(const float* mel, int32_t n_mels, int32_t n_frames, const EncoderTiming& t,
                     std::vector<float>& out) {
  const size_t C = static_cast<size_t>(std::max(t.chunk_frames, 0));
  out.assign(static_cast<size_t>(std::max(t.n_chunks, 0)) * static_cast<size_t>(n_mels) * C, 0.0f);
  for (int32_t k = 0; k < t.n_chunks; ++k) {
    const int32_t start = k * t.chunk_frames;
    const int32_t frames = std::min(k == t.n_chunks - 1 ? t.last_chunk_frames : t.chunk_frames, n_frames - start);
    if (frames <= 0) continue;
    for (int32_t j = 0; j < n_mels; ++j)
      std::copy_n(mel + static_cast<size_t>(j) * static_cast<size_t>(n_frames) + static_cast<size_t>(start), frames,
                  out.begin() + static_cast<std::ptrdiff_t>((static_cast<size_t>(k) * static_cast<size_t>(n_mels) +
                                                             static_cast<size_t>(j)) * C));
  }
}

std::vector<float> sinusoid_position_table(int32_t channels, int32_t positions, double max_timescale) {
  std::vector<float> table(static_cast<size_t>(std::max(channels, 0)) * static_cast<size_t>(std::max(positions, 0)),
                           0.0f);
  if (channels < 1 || positions < 1 || channels % 2 != 0) return table;
  const int32_t half = channels / 2;
  const double inc = half > 1 ? std::log(max_timescale) / (half - 1) : 0.0;
  for (int32_t p = 0; p < positions; ++p)
    for (int32_t j = 0; j < half; ++j) {
      const double a = p * std::exp(-inc * j);
      float* row = table.data() + static_cast<size_t>(p) * static_cast<size_t>(channels);
      row[j] = static_cast<float>(std::sin(a));
      row[half + j] = static_cast<float>(std::cos(a));
    }
  return table;
}


EncoderGraph build_encoder_graph(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                 const EncoderTiming& t, bool flash) {
  EncoderGraph g;
  if (ctx == nullptr || t.n_chunks <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr encoder: invalid arg (ctx=%p, n_chunks=%d)", static_cast<void*>(ctx),
        t.n_chunks);
    return g;
  }
  const int64_t D = hp.enc_d_model;
  g.mel_in = nn_set_name(vt::new_tensor_4d(ctx, vt::Type::F32, t.chunk_frames, hp.num_mel_bins, 1, t.n_chunks),
                         "enc.mel_in");
  g.pos_emb_in = nn_set_name(vt::new_tensor_2d(ctx, vt::Type::F32, D, t.per_chunk_aftercnn), "enc.pos_emb.in");
  g.attn_mask_in = nn_set_name(
      vt::new_tensor_2d(ctx, flash ? vt::Type::F16 : vt::Type::F32, t.t_enc, t.t_enc), "enc.attn_mask.in");
  vt::Tensor* c = conv_stack(ctx, w, g.mel_in);
  if (c == nullptr) return g;
  if (c->ne[0] != t.per_chunk_aftercnn) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr encoder: post-conv W=%lld does not match per_chunk_aftercnn=%lld",
        static_cast<long long>(c->ne[0]), static_cast<long long>(t.per_chunk_aftercnn));
    return g;
  }
  vt::Tensor* x = subsample(ctx, w, c, g.pos_emb_in, &g.subsample);
  x = vt::reshape_2d(ctx, x, D, t.padded_len);
  if (t.t_enc < t.padded_len) x = vt::cont(ctx, vt::view_2d(ctx, x, D, t.t_enc, x->nb[1], 0));
  g.pos_add = x = tagged(x, "enc.pos_add.out");
  for (size_t i = 0; i < w.enc.size(); ++i) {
    x = transformer_encoder_block(ctx, x, g.attn_mask_in, w.enc[i], hp.enc_d_model, hp.enc_n_heads, flash);
    if (i == 0) g.block0 = tagged(x, "enc.block.0.out");
    if (i + 1 == w.enc.size()) {
      char name[64];
      std::snprintf(name, sizeof name, "enc.block.%d.out", static_cast<int>(i));
      g.block_last = tagged(x, name);
    }
  }
  g.out = tagged(head(ctx, w, x, &g.ln_post), "enc.proj.out");
  if (g.out == nullptr) return g;
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, kEncoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  for (vt::Tensor* d : {g.subsample, g.pos_add, g.block0, g.block_last, g.ln_post})
    if (d != nullptr && debug_dump_enabled()) vt::build_forward_expand(g.graph, d);
  return g;
}


transcribe_status encode_utterance(QwenAsrSession& s, int32_t n_mels, int32_t n_frames, int32_t& t_enc) {
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  const EncoderTiming t = compute_encoder_timing(n_frames, hp);
  if (t.n_chunks < 1) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr run: encoder timing is degenerate (n_mel_frames=%d)", n_frames);
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (!new_compute_ctx(s, kEncoderCtxBytes)) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr run: ggml_init for compute_ctx failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, t, s.enc_flash);
  if (g.graph == nullptr || g.out == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!ensure_sched(s)) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr run: ggml_backend_sched_new failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr run: encoder graph allocation failed \xE2\x80\x94 out of memory.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  std::vector<float> packed;
  pack_mel_chunks(s.mel.data(), n_mels, n_frames, t, packed);
  vt::backend_tensor_set(g.mel_in, packed.data(), 0, packed.size() * sizeof(float));
  const std::vector<float> pos = sinusoid_position_table(hp.enc_d_model, t.per_chunk_aftercnn, 10000.0);
  vt::backend_tensor_set(g.pos_emb_in, pos.data(), 0, pos.size() * sizeof(float));
  const size_t cells = static_cast<size_t>(t.t_enc) * static_cast<size_t>(t.t_enc);
  if (s.enc_flash) {
    const std::vector<uint16_t> zeros(cells, vt::fp32_to_fp16(0.0f));
    vt::backend_tensor_set(g.attn_mask_in, zeros.data(), 0, cells * sizeof(uint16_t));
  } else {
    const std::vector<float> zeros(cells, 0.0f);
    vt::backend_tensor_set(g.attn_mask_in, zeros.data(), 0, cells * sizeof(float));
  }
  set_sched_threads(s.sched, s.n_threads);
  const int64_t start = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  s.encode_us += vt::time_us() - start;
  if (st != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr run: encoder graph compute failed (%d)", static_cast<int>(st));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (debug_dump_enabled()) {
    char last[64];
    std::snprintf(last, sizeof last, "enc.block.%d.out", hp.enc_n_layers - 1);
    dump_tensor("enc.subsample.out", g.subsample, "enc.subsample");
    dump_tensor("enc.pos_add.out", g.pos_add, "enc.pos_add");
    dump_tensor("enc.block.0.out", g.block0, "enc.block.0");
    dump_tensor(last, g.block_last, "enc.block.last");
    dump_tensor("enc.ln_post.out", g.ln_post, "enc.ln_post");
    dump_tensor("enc.proj.out", g.out, "enc.proj");
  }
  t_enc = t.t_enc;
  s.enc_host.resize(static_cast<size_t>(hp.output_dim) * static_cast<size_t>(t.t_enc));
  vt::backend_tensor_get(g.out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::qwen3_asr

namespace transcribe::qwen3_asr {

EncoderGraph build_encoder_graph_batched(vt::Context* ctx, const QwenAsrWeights& w, const QwenAsrHparams& hp,
                                         int32_t n_chunks_max, int32_t n_batch, bool flash) {
  EncoderGraph g;
  if (ctx == nullptr || n_chunks_max <= 0 || n_batch <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr encoder(batched): invalid arg (n_chunks_max=%d, n_batch=%d)", n_chunks_max,
        n_batch);
    return g;
  }
  const int64_t D = hp.enc_d_model, chunk = 2 * int64_t{hp.n_window}, per_chunk = after_cnn(2 * hp.n_window);
  const int64_t L = n_chunks_max * per_chunk;
  g.mel_in = nn_set_name(vt::new_tensor_4d(ctx, vt::Type::F32, chunk, hp.num_mel_bins, 1, int64_t{n_batch} * n_chunks_max),
                         "enc.mel_in");
  g.pos_emb_in = nn_set_name(vt::new_tensor_2d(ctx, vt::Type::F32, D, per_chunk), "enc.pos_emb.in");
  g.attn_mask_in = nn_set_name(vt::new_tensor_4d(ctx, flash ? vt::Type::F16 : vt::Type::F32, L, L, 1, n_batch),
                               "enc.attn_mask.in");
  vt::Tensor* c = conv_stack(ctx, w, g.mel_in);
  if (c == nullptr) return g;
  if (c->ne[0] != per_chunk) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr encoder(batched): post-conv W=%lld != per_chunk_aftercnn=%lld",
        static_cast<long long>(c->ne[0]), static_cast<long long>(per_chunk));
    return g;
  }
  vt::Tensor* x = vt::reshape_3d(ctx, subsample(ctx, w, c, g.pos_emb_in, &g.subsample), D, L, n_batch);
  for (const EncoderBlock& b : w.enc)
    x = transformer_encoder_block(ctx, x, g.attn_mask_in, b, hp.enc_d_model, hp.enc_n_heads, flash);
  g.out = nn_set_name(head(ctx, w, x, &g.ln_post), "enc.proj.out");
  if (g.out == nullptr) return g;
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, kEncoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "qwen3_asr encoder(batched): ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

transcribe_status encode_all_batched(QwenAsrSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                                     std::vector<uint8_t>& valid, std::vector<std::vector<float>>& enc,
                                     std::vector<int32_t>& t_enc, int64_t& mel_us, int64_t& enc_us) {
  const QwenAsrModel& m = s.qmodel();
  const QwenAsrHparams& hp = m.hparams;
  const size_t B = static_cast<size_t>(n);
  valid.assign(B, 0);
  enc.assign(B, {});
  t_enc.assign(B, 0);
  std::vector<std::vector<float>> mel(B);
  std::vector<int32_t> frames(B, 0), mels(B, 0);
  const int64_t t0 = vt::time_us();
  parallel_for(n, s.n_threads >= 1 ? s.n_threads : resolve_threads(8), [&](int32_t i) {
    const size_t b = static_cast<size_t>(i);
    if (samples[i] == nullptr || counts[i] <= 0) return true;
    int nm = 0, nf = 0;
    if (m.frontend->compute(samples[i], static_cast<size_t>(counts[i]), mel[b], nm, nf, 1) != TRANSCRIBE_OK) return true;
    mels[b] = nm;
    frames[b] = nf;
    valid[b] = 1;
    return true;
  });
  mel_us += vt::time_us() - t0;
  std::vector<EncoderTiming> timing(B);
  int32_t n_chunks_max = 1;
  bool any = false;
  for (size_t b = 0; b < B; ++b) {
    if (!valid[b]) continue;
    timing[b] = compute_encoder_timing(frames[b], hp);
    if (timing[b].n_chunks <= 0) {
      valid[b] = 0;
      continue;
    }
    t_enc[b] = timing[b].t_enc;
    n_chunks_max = std::max(n_chunks_max, timing[b].n_chunks);
    any = true;
  }
  if (!any) return TRANSCRIBE_OK;
  if (!new_compute_ctx(s, kEncoderCtxBytes)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const EncoderGraph g = build_encoder_graph_batched(s.compute_ctx, m.weights, hp, n_chunks_max, n, s.enc_flash);
  if (g.graph == nullptr || !ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) return TRANSCRIBE_ERR_GGUF_LOAD;
  const int32_t chunk = 2 * hp.n_window, per_chunk = after_cnn(chunk);
  const size_t slot = static_cast<size_t>(n_chunks_max) * static_cast<size_t>(hp.num_mel_bins) * static_cast<size_t>(chunk);
  std::vector<float> packed(slot * B, 0.0f), one;
  for (size_t b = 0; b < B; ++b) {
    if (!valid[b]) continue;
    pack_mel_chunks(mel[b].data(), mels[b], frames[b], timing[b], one);
    std::copy(one.begin(), one.end(), packed.begin() + static_cast<std::ptrdiff_t>(b * slot));
  }
  vt::backend_tensor_set(g.mel_in, packed.data(), 0, packed.size() * sizeof(float));
  const std::vector<float> pos = sinusoid_position_table(hp.enc_d_model, per_chunk, 10000.0);
  vt::backend_tensor_set(g.pos_emb_in, pos.data(), 0, pos.size() * sizeof(float));
  const size_t L = static_cast<size_t>(n_chunks_max) * static_cast<size_t>(per_chunk);
  std::vector<float> mask(L * L * B, -std::numeric_limits<float>::infinity());
  for (size_t b = 0; b < B; ++b)
    for (size_t r = 0; r < L; ++r)
      std::fill_n(mask.begin() + static_cast<std::ptrdiff_t>((b * L + r) * L), std::max(1, t_enc[b]), 0.0f);
  if (s.enc_flash) {
    std::vector<uint16_t> half(mask.size());
    std::transform(mask.begin(), mask.end(), half.begin(), [](float v) { return vt::fp32_to_fp16(v); });
    vt::backend_tensor_set(g.attn_mask_in, half.data(), 0, half.size() * sizeof(uint16_t));
  } else {
    vt::backend_tensor_set(g.attn_mask_in, mask.data(), 0, mask.size() * sizeof(float));
  }
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t1 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  enc_us += vt::time_us() - t1;
  if (st != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  const size_t O = static_cast<size_t>(hp.output_dim);
  for (size_t b = 0; b < B; ++b) {
    if (!valid[b]) continue;
    enc[b].resize(O * static_cast<size_t>(t_enc[b]));
    vt::backend_tensor_get(g.out, enc[b].data(), b * L * O * sizeof(float), enc[b].size() * sizeof(float));
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::qwen3_asr
