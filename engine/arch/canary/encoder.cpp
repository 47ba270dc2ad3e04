// The canary encoder: the conformer graph (8× convolutional subsampling, relative-position
// blocks, the optional projection to the decoder width), the relative-position table it reads,
// and the two runners (the single run's, with dumps, and the batched run's host copy).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "backend.h"
#include "canary.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::canary {
namespace {

constexpr size_t kEncoderCtxBytes = size_t{8} << 20;

vt::Tensor* input_named(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

vt::Tensor* dump_named(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  return debug_dump_tag(t);
}

// The messages that differ between the two runners; `single` also logs the others and dumps.
struct Runner {
  const char* ctx_failed;
  const char* alloc_failed;
  bool single;
};

transcribe_status compute_encoder(CanarySession& s, const float* mel, int32_t frames, const Runner& r,
                                  CanaryEncoderGraph& g, int64_t& compute_us) {
  const CanaryModel& m = s.cmodel();
  const CanaryHparams& hp = m.hparams;
  s.enc_out = nullptr;
  if (!new_compute_ctx(s, kEncoderCtxBytes)) {
    log(TRANSCRIBE_LOG_ERROR, "%s", r.ctx_failed);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  g = build_encoder_graph(s.compute_ctx, m.weights, hp, frames, flash_kv_type_for(s.compute_type), s.enc_flash,
                          m.backend_name.c_str());
  if (g.mel_in == nullptr || g.out == nullptr || g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!ensure_sched(s)) {
    if (r.single) log(TRANSCRIBE_LOG_ERROR, "canary run: ggml_backend_sched_new failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "%s", r.alloc_failed);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  vt::backend_tensor_set(g.mel_in, mel, 0, vt::nbytes(g.mel_in));
  if (r.single) dump_tensor("enc.mel.in", g.mel_in, "encoder.mel");
  if (g.pos_emb_in != nullptr) {
    rel_position_table(hp.enc_d_model, static_cast<int32_t>(g.pos_emb_in->ne[1]), s.pos_table, s.inv_freq);
    vt::backend_tensor_set(g.pos_emb_in, s.pos_table.data(), 0, s.pos_table.size() * sizeof(float));
    if (r.single) dump_tensor("enc.pos_emb", g.pos_emb_in, "encoder.pos_emb");
  }
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success) {
    if (r.single) log(TRANSCRIBE_LOG_ERROR, "canary run: encoder compute failed (%d)", static_cast<int>(st));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  compute_us = vt::time_us() - t0;
  return TRANSCRIBE_OK;
}

void dump_encoder(const CanaryEncoderGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char name[64], stage[64];
  if (g.pre_encode_out) dump_tensor("enc.pre_encode.out", g.pre_encode_out, "encoder.pre_encode");
  if (g.block0_out) dump_tensor("enc.block.0.out", g.block0_out, "encoder.block0.out");
  for (auto [t, i] : {std::pair{g.mid_out, n_layers / 2}, std::pair{g.last_out, n_layers - 1}}) {
    if (t == nullptr) continue;
    std::snprintf(name, sizeof name, "enc.block.%d.out", i);
    std::snprintf(stage, sizeof stage, "encoder.block%d.out", i);
    dump_tensor(name, t, stage);
  }
  if (g.native) dump_tensor("enc.native", g.native, "encoder.native_out");
  if (g.final) dump_tensor("enc.final", g.final, "encoder.final");
}

}  // namespace

int32_t encoder_frame_count(int32_t mel_frames, int32_t factor) { return subsampled_frame_count(mel_frames, factor); }

void rel_position_table(int32_t d, int32_t rows, std::vector<float>& table, std::vector<float>& inv_freq) {
  relative_position_rows(d, rows, table, inv_freq);
}

ConformerStack build_conformer_stack(vt::Context* ctx, const PreEncodeWeights& pre,
                                     const std::vector<CanaryEncoderBlock>& blocks, const ConformerSizes& sz,
                                     int32_t n_mel_frames, const ConformerRun& run) {
  ConformerStack g;
  if (ctx == nullptr || n_mel_frames <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "%s encoder: invalid arg (ctx=%p, n_mel_frames=%d)", run.family, static_cast<void*>(ctx),
        n_mel_frames);
    return g;
  }
  if (sz.subsampling_factor != 8 || sz.num_mels != 128) {
    log(TRANSCRIBE_LOG_ERROR, "%s encoder: unsupported geometry subsampling_factor=%d num_mels=%d%s", run.family,
        sz.subsampling_factor, sz.num_mels, run.geometry_note);
    return g;
  }
  // The convolution forms: pointwise by the back end's name, depthwise direct unless switched
  // off; the subsampling front keeps its im2col depthwise form and no edge padding.
  ConvPathFlags conv;
  conv.direct_pointwise = use_direct_pw_conv(run.backend_name != nullptr ? run.backend_name : "");
  conv.direct_depthwise = env_switch("TRANSCRIBE_CONV_DIRECT_DW", "TRANSCRIBE_CONV_NO_DIRECT_DW", true);
  conv.pre_encode_direct_depthwise = false;
  conv.causal_downsampling = false;

  vt::Tensor* mel = input_named(vt::new_tensor_2d(ctx, vt::Type::F32, n_mel_frames, 128), "mel.in");
  vt::Tensor* x = conformer_pre_encode(ctx, pre, mel, conv, "enc.pre_encode", run.family, nullptr);
  if (x == nullptr) return g;
  g.pre_encode_out = debug_dump_tag(x);
  const int64_t t_prime = x->ne[1];
  const int32_t n = sz.n_layers;
  vt::Tensor* pos = nullptr;
  if (n >= 1) pos = input_named(vt::new_tensor_2d(ctx, vt::Type::F32, sz.d_model, 2 * t_prime - 1), "pos_emb.in");

  ConformerBlockOptions o;
  o.d_model = sz.d_model;
  o.n_heads = sz.n_heads;
  o.conv_kernel = sz.conv_kernel;
  o.flash_kv_type = run.kv_type;
  o.use_flash = run.flash;
  o.conv = conv;
  for (int32_t i = 0; i < n; ++i) {
    x = conformer_block(ctx, x, pos, blocks[static_cast<size_t>(i)].w, o, nullptr);
    if (x == nullptr) return ConformerStack{};
    char name[64];
    std::snprintf(name, sizeof name, "enc.block.%d.out", i);
    if (i == 0) g.block0_out = dump_named(x, name);
    else if (i == n / 2) g.mid_out = dump_named(x, name);
    if (i > 0 && i == n - 1) g.last_out = dump_named(x, name);
  }
  g.mel_in = mel;
  g.pos_emb_in = pos;
  g.out = x;
  return g;
}

CanaryEncoderGraph build_encoder_graph(vt::Context* ctx, const CanaryWeights& w, const CanaryHparams& hp,
                                       int32_t n_mel_frames, int32_t kv_type, bool flash, const char* backend_name) {
  CanaryEncoderGraph g;
  const ConformerStack st = build_conformer_stack(ctx, w.pre, w.enc, conformer_sizes(hp), n_mel_frames,
                                                  {kv_type, flash, backend_name, "canary", " (only 8/128 implemented)"});
  if (st.out == nullptr) return g;
  g.pre_encode_out = st.pre_encode_out;
  g.block0_out = st.block0_out;
  g.mid_out = st.mid_out;
  g.last_out = st.last_out;
  vt::Tensor* x = st.out;
  // "enc.native" is dumped from the last block's output (the pre-encode output without blocks).
  g.native = x;
  if (hp.encoder_decoder_proj) {
    x = vt::add(ctx, vt::mul_mat(ctx, w.proj_w, x), w.proj_b);
  } else {
    x = vt::cont(ctx, x);  // a tensor of its own, so "enc.final" does not rename the block output
  }
  g.out = g.final = dump_named(x, "enc.final");
  vt::set_output(g.out);
  g.mel_in = st.mel_in;
  g.pos_emb_in = st.pos_emb_in;
  g.graph = vt::new_graph_custom(ctx, 16384, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

transcribe_status encode_utterance(CanarySession& s, const float* samples, int32_t n) {
  const CanaryModel& m = s.cmodel();
  const CanaryHparams& hp = m.hparams;
  if (!m.frontend) {
    log(TRANSCRIBE_LOG_ERROR, "canary run: model has no MelFrontend");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const int64_t t0 = vt::time_us();
  int mels = 0, frames = 0;
  if (const auto st = m.frontend->compute(samples, static_cast<size_t>(n), s.mel, mels, frames, 0)) {
    log(TRANSCRIBE_LOG_ERROR, "canary run: MelFrontend::compute failed (%s)", transcribe_status_string(st));
    return st;
  }
  s.mel_us = vt::time_us() - t0;
  const int32_t t_enc = encoder_frame_count(frames, hp.subsampling_factor);
  if (hp.pos_emb_max_len >= 1 && t_enc > hp.pos_emb_max_len) {
    log(TRANSCRIBE_LOG_ERROR,
        "canary run: input too long \xE2\x80\x94 %d encoder frames exceed the %d the model supports (~%.0f s max). "
        "See transcribe_capabilities.max_audio_ms.",
        t_enc, hp.pos_emb_max_len, static_cast<double>(m.caps.max_audio_ms) / 1000.0);
    return TRANSCRIBE_ERR_AUDIO_TOO_LONG;
  }
  CanaryEncoderGraph g;
  int64_t us = 0;
  const Runner r = {"canary run: compute context allocation failed \xE2\x80\x94 out of memory.",
                    "canary run: encoder graph allocation failed \xE2\x80\x94 out of memory.", true};
  if (const auto st = compute_encoder(s, s.mel.data(), frames, r, g, us)) return st;
  s.encode_us = us;
  dump_encoder(g, hp.enc_n_layers);
  const int64_t D = g.out->ne[0], T = g.out->ne[1];
  if (D < 1 || T < 1) {
    log(TRANSCRIBE_LOG_ERROR, "canary run: encoder output has degenerate shape [%d, %d]", static_cast<int>(D),
        static_cast<int>(T));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.enc_out = g.out;
  s.enc_host.resize(static_cast<size_t>(D * T));
  vt::backend_tensor_get(g.out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  return TRANSCRIBE_OK;
}

transcribe_status encode_one_to_host(CanarySession& s, const std::vector<float>& mel, int32_t frames,
                                     std::vector<float>& out, int32_t& t_enc, int64_t& compute_us) {
  if (frames < 1) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  CanaryEncoderGraph g;
  int64_t us = 0;
  const Runner r = {"canary encode_one_to_host: compute context allocation failed \xE2\x80\x94 out of memory.",
                    "canary encode_one_to_host: encoder graph allocation failed \xE2\x80\x94 out of memory.", false};
  if (const auto st = compute_encoder(s, mel.data(), frames, r, g, us)) return st;
  const int64_t D = g.out->ne[0], T = g.out->ne[1];
  if (D < 1 || T < 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  out.resize(static_cast<size_t>(D * T));
  vt::backend_tensor_get(g.out, out.data(), 0, out.size() * sizeof(float));
  t_enc = static_cast<int32_t>(T);
  compute_us += us;
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::canary
