// The cohere_asr encoder: log-mel features, the length limit, the conformer graph (8× convolutional
// subsampling, relative-position blocks, projection to the decoder width), the host position
// table it reads, and the copy of its output to the host.
#include <cmath>
#include <cstring>

#include "backend.h"
#include "cohere.h"
#include "debug_dump.h"
#include "env.h"
#include "log.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::cohere {
namespace {

constexpr size_t kEncoderScratch = size_t{8} << 20;

vt::Tensor* graph_input(vt::Tensor* t, const char* name) {
  vt::set_name(t, name);
  vt::set_input(t);
  return t;
}

vt::Tensor* tagged(vt::Tensor* t, const char* name) {
  if (t == nullptr) return nullptr;
  vt::set_name(t, name);
  return debug_dump_tag(t);
}

// The shared steps of both encoder paths: graph, scheduler, inputs, compute. `quiet` drops the
// messages the batched path does not log.
struct EncodeStep {
  const char* ctx_failed;
  const char* alloc_failed;
  bool quiet;
};

transcribe_status encode_graph(CohereSession& s, const float* mel, int32_t frames, const EncodeStep& msg,
                               CohereEncoderGraph& g, int64_t& compute_us) {
  const CohereModel& m = s.cmodel();
  const CohereHparams& hp = m.hparams;
  if (!new_compute_ctx(s, kEncoderScratch)) {
    log(TRANSCRIBE_LOG_ERROR, "%s", msg.ctx_failed);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  s.enc_out = nullptr;
  g = build_encoder_graph(s.compute_ctx, m.weights, hp, frames, flash_kv_type_for(s.compute_type), s.enc_flash,
                          m.backend_name.c_str());
  if (g.mel_in == nullptr || g.out == nullptr || g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!ensure_sched(s)) {
    if (!msg.quiet) log(TRANSCRIBE_LOG_ERROR, "cohere run: ggml_backend_sched_new failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, g.graph)) {
    log(TRANSCRIBE_LOG_ERROR, "%s", msg.alloc_failed);
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  vt::backend_tensor_set(g.mel_in, mel, 0, vt::nbytes(g.mel_in));
  if (!msg.quiet) dump_tensor("enc.mel.in", g.mel_in, "encoder.mel");
  const int32_t t_prime = static_cast<int32_t>(g.pre_encode_out->ne[1]);
  rel_position_table(hp.d_model, t_prime, s.pos_table, s.inv_freq);
  vt::backend_tensor_set(g.pos_emb_in, s.pos_table.data(), 0, s.pos_table.size() * sizeof(float));
  if (!msg.quiet) dump_tensor("enc.pos_emb", g.pos_emb_in, "encoder.pos_emb");
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success) {
    if (!msg.quiet) log(TRANSCRIBE_LOG_ERROR, "cohere run: encoder graph compute failed (%d)", static_cast<int>(st));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  compute_us = vt::time_us() - t0;
  return TRANSCRIBE_OK;
}

void dump_encoder(const CohereEncoderGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char name[64];
  dump_tensor("enc.pre_encode.out", g.pre_encode_out, "encoder.pre_encode");
  if (g.block0_out) dump_tensor("enc.block.0.out", g.block0_out, "encoder.block0.out");
  if (g.mid_out) {
    std::snprintf(name, sizeof name, "enc.block.%d.out", n_layers / 2 - 1);
    dump_tensor(name, g.mid_out, "encoder.block_mid.out");
  }
  if (g.last_out) {
    std::snprintf(name, sizeof name, "enc.block.%d.out", n_layers - 1);
    dump_tensor(name, g.last_out, "encoder.block_last.out");
  }
  if (g.final) dump_tensor("enc.final", g.final, "encoder.final");
  dump_tensor("enc_dec_proj.out", g.out, "encoder.enc_dec_proj");
}

}  // namespace

ConvChoice conv_choice(const char* backend_name) {
  const char* name = backend_name != nullptr ? backend_name : "";
  ConvChoice c;
  c.direct_pointwise = use_direct_pw_conv(name);
  const bool gpu_default = std::strstr(name, "Vulkan") != nullptr || std::strstr(name, "CUDA") != nullptr;
  c.direct_depthwise = env_switch("TRANSCRIBE_CONV_DIRECT_DW", "TRANSCRIBE_CONV_NO_DIRECT_DW", gpu_default);
  return c;
}

int32_t encoder_frame_count(int32_t mel_frames, int32_t factor) { return subsampled_frame_count(mel_frames, factor); }

void rel_position_table(int32_t d, int32_t t_prime, std::vector<float>& table, std::vector<float>& inv_freq) {
  relative_position_rows(d, 2 * t_prime - 1, table, inv_freq);
}

CohereEncoderGraph build_encoder_graph(vt::Context* ctx, const CohereWeights& w, const CohereHparams& hp,
                                       int32_t n_mel_frames, int32_t flash_kv_type, bool flash,
                                       const char* backend_name) {
  CohereEncoderGraph g;
  if (ctx == nullptr || n_mel_frames <= 0) {
    log(TRANSCRIBE_LOG_ERROR, "cohere encoder: invalid arg (ctx=%p, n_mel_frames=%d)", static_cast<void*>(ctx),
        n_mel_frames);
    return g;
  }
  if (hp.subsampling_factor != 8 || hp.num_mels != 128) {
    log(TRANSCRIBE_LOG_ERROR,
        "cohere encoder: unsupported geometry subsampling_factor=%d num_mels=%d (only 8/128 implemented)",
        hp.subsampling_factor, hp.num_mels);
    return g;
  }
  const ConvChoice choice = conv_choice(backend_name);
  ConvPathFlags flags;
  flags.direct_pointwise = choice.direct_pointwise;
  flags.direct_depthwise = choice.direct_depthwise;
  flags.pre_encode_direct_depthwise = choice.direct_depthwise;
  flags.causal_downsampling = false;

  vt::Tensor* mel = graph_input(vt::new_tensor_2d(ctx, vt::Type::F32, n_mel_frames, 128), "mel.in");
  vt::Tensor* x = conformer_pre_encode(ctx, w.pre, mel, flags, "enc.pre_encode", "cohere", nullptr);
  if (x == nullptr) return g;
  g.pre_encode_out = debug_dump_tag(x);
  const int64_t t_prime = x->ne[1];
  vt::Tensor* pos = graph_input(vt::new_tensor_2d(ctx, vt::Type::F32, hp.d_model, 2 * t_prime - 1), "pos_emb.in");

  ConformerBlockOptions o;
  o.d_model = hp.d_model;
  o.n_heads = hp.enc_n_heads;
  o.conv_kernel = hp.conv_kernel;
  o.flash_kv_type = flash_kv_type;
  o.use_flash = flash;
  o.conv = flags;
  const int32_t n = hp.enc_n_layers;
  for (int32_t i = 0; i < n; ++i) {
    x = conformer_block(ctx, x, pos, w.enc[static_cast<size_t>(i)].w, o, nullptr);
    if (x == nullptr) return CohereEncoderGraph{};
    char name[64];
    std::snprintf(name, sizeof name, "enc.block.%d.out", i);
    if (i == 0) g.block0_out = tagged(x, name);
    if (i > 0 && i + 1 == n / 2) g.mid_out = tagged(x, name);
    if (i > 0 && i == n - 1) g.last_out = tagged(x, name);
  }
  g.final = tagged(x, "enc.final");
  vt::Tensor* out = vt::add(ctx, vt::mul_mat(ctx, w.proj_w, x), w.proj_b);
  g.out = tagged(out, "enc_dec_proj.out");
  vt::set_output(g.out);
  g.mel_in = mel;
  g.pos_emb_in = pos;
  g.graph = vt::new_graph_custom(ctx, 16384, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "cohere encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

transcribe_status encode_utterance(CohereSession& s, const float* samples, int32_t n) {
  debug_dump_init();
  const CohereModel& m = s.cmodel();
  const CohereHparams& hp = m.hparams;
  if (!m.frontend) {
    log(TRANSCRIBE_LOG_ERROR, "cohere run: model has no MelFrontend (load skipped?)");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  int64_t t0 = vt::time_us();
  int mels = 0, frames = 0;
  if (const auto st = m.frontend->compute(samples, static_cast<size_t>(n), s.mel, mels, frames, 0)) {
    log(TRANSCRIBE_LOG_ERROR, "cohere run: MelFrontend::compute failed (%s)", transcribe_status_string(st));
    return st;
  }
  s.mel_us = vt::time_us() - t0;
  const int32_t t_enc = encoder_frame_count(frames, hp.subsampling_factor);
  if (hp.pos_emb_max_len > 0 && t_enc > hp.pos_emb_max_len) {
    log(TRANSCRIBE_LOG_ERROR,
        "cohere run: input too long \xE2\x80\x94 %d encoder frames exceed the %d the model supports (~%.0f s max). "
        "See transcribe_capabilities.max_audio_ms.",
        t_enc, hp.pos_emb_max_len, static_cast<double>(m.caps.max_audio_ms) / 1000.0);
    return TRANSCRIBE_ERR_AUDIO_TOO_LONG;
  }
  CohereEncoderGraph g;
  int64_t us = 0;
  const EncodeStep msg = {"cohere run: ggml_init for compute_ctx failed \xE2\x80\x94 out of memory.",
                          "cohere run: encoder graph allocation failed \xE2\x80\x94 out of memory.", false};
  if (const auto st = encode_graph(s, s.mel.data(), frames, msg, g, us)) return st;
  s.encode_us = us;
  dump_encoder(g, hp.enc_n_layers);
  s.enc_out = g.out;
  const int64_t e = g.out->ne[0], t = g.out->ne[1];
  if (e < 1 || t < 1) {
    log(TRANSCRIBE_LOG_ERROR, "cohere run: encoder output has degenerate shape [%d, %d]", static_cast<int>(e),
        static_cast<int>(t));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  s.enc_host.resize(static_cast<size_t>(e * t));
  vt::backend_tensor_get(g.out, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  return TRANSCRIBE_OK;
}

bool encode_one_to_host(CohereSession& s, const std::vector<float>& mel, int32_t frames, std::vector<float>& out,
                        int32_t& t_enc, int64_t& compute_us) {
  CohereEncoderGraph g;
  int64_t us = 0;
  const EncodeStep msg = {"cohere encode_one_to_host: ggml_init failed \xE2\x80\x94 out of memory.",
                          "cohere encode_one_to_host: encoder graph allocation failed \xE2\x80\x94 out of memory.", true};
  if (encode_graph(s, mel.data(), frames, msg, g, us) != TRANSCRIBE_OK) return false;
  const int64_t e = g.out->ne[0], t = g.out->ne[1];
  if (e < 1 || t < 1) return false;
  out.resize(static_cast<size_t>(e * t));
  vt::backend_tensor_get(g.out, out.data(), 0, out.size() * sizeof(float));
  t_enc = static_cast<int32_t>(t);
  compute_us += us;
  return true;
}

}  // namespace transcribe::cohere
