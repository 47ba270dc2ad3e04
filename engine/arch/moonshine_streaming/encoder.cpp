// Building and running the streaming moonshine encoder.
#include "encoder.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "backend.h"
#include "debug_dump.h"
#include "log.h"
#include "nn.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr int kStemPad = 4, kStemKernel = 5, kStemStride = 2;

vt::Tensor* input(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

vt::Tensor* named(vt::Tensor* t, const char* name) { return debug_dump_tag(nn_set_name(t, name)); }

// Which block outputs are dumped: all of up to 8 blocks, else the first, the last and the blocks
// at a quarter, half and three quarters (rounded to nearest, ties to even).
bool dumped_block(size_t i, size_t n) {
  if (n <= 8) return true;
  const double last = static_cast<double>(n - 1);
  for (double f : {0.0, 0.25, 0.5, 0.75, 1.0})
    if (static_cast<size_t>(std::nearbyint(f * last)) == i) return true;
  return false;
}

// Causal convolution of x [T, C]: four zero frames in front, kernel 5, stride 2, channel bias.
vt::Tensor* causal_conv(vt::Context* ctx, vt::Tensor* x, vt::Tensor* w, vt::Tensor* b) {
  vt::Tensor* y = conv1d(ctx, w, vt::pad_ext(ctx, x, kStemPad, 0, 0, 0, 0, 0, 0, 0), kStemStride, 0, 1);
  return vt::add(ctx, y, vt::reshape_2d(ctx, b, 1, b->ne[0]));
}

// q, k, v [a, T] → [hp, T, H], zero-padded from the head size h to hp.
vt::Tensor* heads(vt::Context* ctx, vt::Tensor* x, int h, int H, int hp) {
  vt::Tensor* t = vt::cont(ctx, vt::permute(ctx, vt::reshape_3d(ctx, x, h, H, x->ne[1]), 0, 2, 1, 3));
  return hp > h ? vt::pad(ctx, t, hp - h, 0, 0, 0) : t;
}

// Sliding-window attention of one block: [d, T] in, [a, T] out.
vt::Tensor* attention(vt::Context* ctx, vt::Tensor* y, const EncoderBlockWeights& b, vt::Tensor* mask,
                      const MoonshineStreamingHParams& hp, bool flash) {
  const int h = hp.enc_head_dim, H = hp.enc_n_heads;
  const int m = hp.pad_head_dim_to_multiple_of;
  const int hp_ = m > 0 ? (h + m - 1) / m * m : h;
  const int64_t T = y->ne[1];
  vt::Tensor* q = heads(ctx, vt::mul_mat(ctx, b.q, y), h, H, hp_);
  vt::Tensor* k = heads(ctx, vt::mul_mat(ctx, b.k, y), h, H, hp_);
  vt::Tensor* v = heads(ctx, vt::mul_mat(ctx, b.v, y), h, H, hp_);
  const float scale = 1.0f / std::sqrt(static_cast<float>(h));
  vt::Tensor* out = nullptr;  // [hp, H, T]
  if (flash) {
    out = vt::reshape_3d(ctx, vt::flash_attn_ext(ctx, q, k, v, mask, scale, 0.0f, 0.0f), hp_, H, T);
  } else {
    vt::Tensor* p = vt::soft_max_ext(ctx, vt::mul_mat(ctx, k, q), mask, scale, 0.0f);  // [Tk, Tq, H]
    vt::Tensor* vt_ = vt::cont(ctx, vt::permute(ctx, v, 1, 0, 2, 3));                  // [T, hp, H]
    out = vt::cont(ctx, vt::permute(ctx, vt::mul_mat(ctx, vt_, p), 0, 2, 1, 3));        // [hp, H, T]
  }
  if (hp_ > h) out = vt::cont(ctx, vt::view_3d(ctx, out, h, H, T, out->nb[1], out->nb[2], 0));
  return vt::reshape_2d(ctx, vt::cont(ctx, out), int64_t{h} * H, T);
}

}  // namespace

int32_t encoder_frames(int64_t n, int32_t frame_len) {
  if (frame_len < 1 || n < frame_len) return 0;
  const int64_t T = n / frame_len, half = (T + 1) / 2;
  return static_cast<int32_t>((half + 1) / 2);
}

void fill_window_mask(std::vector<float>& out, int32_t T, int32_t left, int32_t right) {
  const float inf = std::numeric_limits<float>::infinity();
  out.assign(static_cast<size_t>(T) * static_cast<size_t>(T), -inf);
  for (int32_t i = 0; i < T; ++i)
    for (int32_t j = 0; j < T; ++j)
      if ((j <= i && i - j < left) || (j > i && j - i < right)) out[static_cast<size_t>(i) * T + j] = 0.0f;
}

EncoderGraph build_encoder_graph(vt::Context* ctx, const MoonshineStreamingWeights& w,
                                 const MoonshineStreamingHParams& hp, int n, bool flash) {
  EncoderGraph g;
  const int L = hp.frame_len;
  if (ctx == nullptr || n <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming encoder: invalid arg (ctx=%p, n_samples=%d)",
        static_cast<void*>(ctx), n);
    return g;
  }
  if (n < L) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming encoder: input too short (n_samples=%d \xE2\x86\x92 T_enc=0)", n);
    return g;
  }
  if (n % L != 0) {
    log(TRANSCRIBE_LOG_ERROR,
        "moonshine_streaming encoder: n_samples=%d not a multiple of frame_len=%d (caller must right-pad before "
        "calling)",
        n, L);
    return g;
  }
  const int64_t T = n / L;
  g.T_enc = encoder_frames(n, L);
  g.audio_in = named(input(vt::new_tensor_1d(ctx, vt::Type::F32, n), "enc.audio.in"), "enc.audio.in");
  vt::Tensor* x = named(vt::norm(ctx, vt::reshape_2d(ctx, g.audio_in, L, T), hp.cmvn_eps), "enc.embedder.cmvn.out");
  x = vt::mul(ctx, x, vt::exp(ctx, w.comp_log_k));
  x = vt::log(ctx, vt::add(ctx, x, vt::sqrt(ctx, vt::add(ctx, vt::mul(ctx, x, x), vt::fill(ctx, x, 1.0f)))));
  x = named(x, "enc.embedder.comp.out");
  x = named(vt::silu(ctx, vt::mul_mat(ctx, w.linear, x)), "enc.embedder.linear.out");  // [d, T]
  x = vt::cont(ctx, vt::transpose(ctx, x));                                           // [T, d]
  x = named(vt::silu(ctx, causal_conv(ctx, x, w.conv1_w, w.conv1_b)), "enc.embedder.conv1.out");
  x = named(causal_conv(ctx, x, w.conv2_w, w.conv2_b), "enc.embedder.conv2.out");  // [T_enc, d]
  x = vt::cont(ctx, vt::transpose(ctx, x));                                          // [d, T_enc]
  const size_t n_blocks = w.enc_blocks.size();
  for (size_t l = 0; l < n_blocks; ++l) {
    const EncoderBlockWeights& b = w.enc_blocks[l];
    char name[64];
    std::snprintf(name, sizeof name, "enc.swa_mask.%zu", l);
    vt::Tensor* mask = input(vt::new_tensor_2d(ctx, vt::Type::F32, g.T_enc, g.T_enc), name);
    g.masks.push_back(mask);
    vt::Tensor* att = attention(ctx, layer_norm(ctx, x, b.norm_attn, nullptr), b, vt::cast(ctx, mask, vt::Type::F16),
                                hp, flash);
    x = vt::add(ctx, x, vt::mul_mat(ctx, b.out, att));
    vt::Tensor* y = vt::gelu_erf(ctx, vt::add(ctx, vt::mul_mat(ctx, b.fc1, layer_norm(ctx, x, b.norm_ffn, nullptr)), b.fc1_b));
    x = vt::add(ctx, x, vt::add(ctx, vt::mul_mat(ctx, b.fc2, y), b.fc2_b));
    std::snprintf(name, sizeof name, "enc.block.%zu.out", l);
    x = dumped_block(l, n_blocks) ? named(x, name) : nn_set_name(x, name);
    g.block_outs.push_back(x);
  }
  g.out = named(layer_norm(ctx, x, w.enc_final_norm, nullptr), "enc.final");
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, 8192, false);
  if (g.graph != nullptr) vt::build_forward_expand(g.graph, g.out);
  return g;
}

namespace {

void dump_encoder(const EncoderGraph& g) {
  for (const char* name : {"enc.embedder.cmvn.out", "enc.embedder.comp.out", "enc.embedder.linear.out",
                           "enc.embedder.conv1.out", "enc.embedder.conv2.out"})
    dump_tensor(name, vt::graph_get_tensor(g.graph, name), name);
  dump_tensor("enc.audio.in", g.audio_in, "encoder.audio.in");
  dump_encoder_blocks(g.block_outs, g.out, dumped_block);
}

}  // namespace

bool ensure_sched(MoonshineStreamingSession& s) {
  if (s.sched != nullptr) return true;
  auto& list = s.smodel().backends.backends;
  s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
  if (s.sched == nullptr) log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming: ggml_backend_sched_new failed");
  return s.sched != nullptr;
}

bool place_graph(MoonshineStreamingSession& s, vt::Graph* graph, const char* what) {
  if (!ensure_sched(s)) return false;
  vt::sched_reset(s.sched);
  if (vt::sched_alloc_graph(s.sched, graph)) return true;
  log(TRANSCRIBE_LOG_ERROR, "%s", what);
  return false;
}

bool compute_graph(MoonshineStreamingSession& s, vt::Graph* graph) {
  set_sched_threads(s.sched, s.n_threads);
  return vt::sched_graph_compute(s.sched, graph) == vt::Status::Success;
}

transcribe_status encode_window(MoonshineStreamingSession& s, const float* samples, int32_t n, bool dump,
                                std::vector<float>& frames, int32_t& T_enc) {
  const MoonshineStreamingModel& m = s.smodel();
  const MoonshineStreamingHParams& hp = m.hparams;
  if (samples == nullptr || n <= 0 || n % hp.frame_len != 0) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming encode_window: invalid n_samples=%d (frame_len=%d)", n,
        hp.frame_len);
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const int64_t start = vt::time_us();
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({16 * kMiB, nullptr, true});
  if (s.compute_ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR,
        "moonshine_streaming encode_window: compute context allocation failed \xE2\x80\x94 out of memory.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, n, s.enc_flash);
  if (g.graph == nullptr || g.out == nullptr || g.T_enc < 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place_graph(s, g.graph,
                   "moonshine_streaming encode_window: encoder graph allocation failed \xE2\x80\x94 out of memory."))
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  vt::backend_tensor_set(g.audio_in, samples, 0, static_cast<size_t>(n) * sizeof(float));
  std::vector<float> mask;
  for (size_t l = 0; l < g.masks.size(); ++l) {
    fill_window_mask(mask, g.T_enc, hp.sliding_windows[2 * l], hp.sliding_windows[2 * l + 1]);
    vt::backend_tensor_set(g.masks[l], mask.data(), 0, mask.size() * sizeof(float));
  }
  if (!compute_graph(s, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "moonshine_streaming encode_window: encoder compute failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (dump) dump_encoder(g);
  T_enc = g.T_enc;
  frames.resize(static_cast<size_t>(hp.enc_d_model) * static_cast<size_t>(g.T_enc));
  vt::backend_tensor_get(g.out, frames.data(), 0, frames.size() * sizeof(float));
  s.encode_us += vt::time_us() - start;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine_streaming
