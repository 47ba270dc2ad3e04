// The canary_qwen encoder: the canary conformer stack followed by the perception projection, and
// its two runners (the single run's, with messages and dumps, and the batched run's quiet one).
#include <cstdio>
#include <tuple>

#include "backend.h"
#include "canary_qwen.h"
#include "conformer.h"
#include "debug_dump.h"
#include "log.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::canary_qwen {
namespace {

constexpr size_t kEncoderBytes = size_t{32} << 20;

void log_if(bool loud, const char* fmt, auto... args) {
  if (loud) log(TRANSCRIBE_LOG_ERROR, fmt, args...);
}

// Builds, places, fills and computes the encoder graph of `n_frames` mel frames.
transcribe_status compute(CanaryQwenSession& s, const float* mel, int32_t n_frames, bool loud, EncoderGraph& g,
                          int64_t& compute_us) {
  const CanaryQwenModel& m = s.cmodel();
  const CanaryQwenHparams& hp = m.hparams;
  if (!audio_lm::new_compute_ctx(s, kEncoderBytes)) {
    log_if(loud, "canary_qwen run: ggml_init failed (encoder)");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  g = build_encoder_graph(s.compute_ctx, m.weights, hp, n_frames, kFlashKvChoose, s.enc_flash, m.backend_name.c_str());
  if (g.out == nullptr || g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!audio_lm::ensure_sched(s)) {
    log_if(loud, "canary_qwen run: ggml_backend_sched_new failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (!audio_lm::place(s, g.graph)) {
    log_if(loud, "canary_qwen run: encoder graph allocation failed \xE2\x80\x94 out of memory.");
    return TRANSCRIBE_ERR_OUT_OF_MEMORY;
  }
  vt::backend_tensor_set(g.mel_in, mel, 0, vt::nbytes(g.mel_in));
  if (loud && debug_dump_enabled()) {
    const int64_t shape[2] = {hp.num_mels, n_frames};
    dump_host_f32("enc.mel.in", mel, int64_t{hp.num_mels} * n_frames, shape, 2, "frontend.mel.norm");
  }
  if (g.pos_emb_in != nullptr) {
    const int32_t t_prime = static_cast<int32_t>((g.pos_emb_in->ne[1] + 1) / 2);
    rel_position_table(s.pos_table, s.inv_freq, hp.enc_d_model, t_prime);
    vt::backend_tensor_set(g.pos_emb_in, s.pos_table.data(), 0, s.pos_table.size() * sizeof(float));
    if (loud) dump_tensor("enc.pos_emb", g.pos_emb_in, "encoder.pos_emb");
  }
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
  if (st != vt::Status::Success) {
    log_if(loud, "canary_qwen run: encoder compute failed (%d)", static_cast<int>(st));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  compute_us = vt::time_us() - t0;
  return TRANSCRIBE_OK;
}

void dump_encoder(const EncoderGraph& g, int32_t n_layers) {
  if (!debug_dump_enabled()) return;
  char name[64];
  dump_tensor("enc.pre_encode.out", g.pre_encode_out, "encoder.pre_encode");
  if (g.block0_out != nullptr) dump_tensor("enc.block.0.out", g.block0_out, "encoder.block0");
  for (auto [t, i, stage] : {std::tuple{g.mid_out, n_layers / 2, "encoder.block_mid"},
                             std::tuple{g.last_out, n_layers - 1, "encoder.block_last"}}) {
    if (t == nullptr) continue;
    std::snprintf(name, sizeof name, "enc.block.%d.out", i);
    dump_tensor(name, t, stage);
  }
  dump_tensor("enc.final", g.final, "encoder.final");
  dump_tensor("perception.proj.out", g.out, "perception.proj.out");
}

void to_host(const vt::Tensor* out, std::vector<float>& host, int32_t& t_audio) {
  host.resize(static_cast<size_t>(vt::nelements(out)));
  vt::backend_tensor_get(out, host.data(), 0, host.size() * sizeof(float));
  t_audio = static_cast<int32_t>(out->ne[1]);
}

}  // namespace

void rel_position_table(std::vector<float>& table, std::vector<float>& inv_freq, int32_t d_model, int32_t t_prime) {
  relative_position_rows(d_model, 2 * t_prime - 1, table, inv_freq);
}

EncoderGraph build_encoder_graph(vt::Context* ctx, const CanaryQwenWeights& w, const CanaryQwenHparams& hp,
                                 int32_t n_mel_frames, int32_t kv_type, bool flash, const char* backend_name) {
  EncoderGraph g;
  const canary::ConformerStack st = canary::build_conformer_stack(
      ctx, w.pre, w.enc, encoder_sizes(hp), n_mel_frames, {kv_type, flash, backend_name, "canary_qwen", ""});
  g.mel_in = st.mel_in;
  g.pos_emb_in = st.pos_emb_in;
  if (st.out == nullptr) return g;
  g.pre_encode_out = st.pre_encode_out;
  g.block0_out = st.block0_out;
  g.mid_out = st.mid_out;
  g.last_out = st.last_out;
  g.final = debug_dump_tag(vt::set_name(vt::cont(ctx, vt::transpose(ctx, st.out)), "enc.final"));
  g.out = vt::set_name(vt::add(ctx, vt::mul_mat(ctx, w.proj_w, st.out), w.proj_b), "perception.proj.out");
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, 16384, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "canary_qwen encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  vt::build_forward_expand(g.graph, g.final);
  return g;
}

transcribe_status encode_utterance(CanaryQwenSession& s, int32_t n_frames, int32_t& t_audio) {
  EncoderGraph g;
  int64_t us = 0;
  if (const auto st = compute(s, s.mel.data(), n_frames, true, g, us)) return st;
  s.encode_us = us;
  dump_encoder(g, s.cmodel().hparams.enc_n_layers);
  to_host(g.out, s.enc_host, t_audio);
  return TRANSCRIBE_OK;
}

transcribe_status encode_quietly(CanaryQwenSession& s, const std::vector<float>& mel, int32_t n_frames,
                                 std::vector<float>& out, int32_t& t_audio, int64_t& compute_us) {
  EncoderGraph g;
  int64_t us = 0;
  if (const auto st = compute(s, mel.data(), n_frames, false, g, us)) return st;
  compute_us += us;
  to_host(g.out, out, t_audio);
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::canary_qwen
