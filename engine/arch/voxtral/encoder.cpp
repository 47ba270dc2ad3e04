// The voxtral audio encoder and projector: samples padded to whole chunks, log-mel frames per
// chunk, two convolutions (the second halving the frame rate) with learned positions, transformer
// blocks over each chunk on its own, a final norm, and a projector that stacks every
// `downsample_factor` vectors and maps them to the decoder's width. One graph per chunk for a run,
// one graph for every chunk of a batch.
#include <algorithm>
#include <cstdio>

#include "backend.h"
#include "debug_dump.h"
#include "log.h"
#include "tensor/log.h"
#include "tensor/ops.h"
#include "threads.h"
#include "voxtral.h"

namespace transcribe::voxtral {
namespace {

constexpr int kEncoderGraphNodes = 8192;

// x [M, Fc, B] (mel-major frames) → projector output [hidden, Nc, B]; the block outputs and the
// encoder output go to `blocks` and `enc_out` when given.
vt::Tensor* encoder_body(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp, vt::Tensor* mel,
                         bool flash, std::vector<vt::Tensor*>* blocks, vt::Tensor** enc_out) {
  const int64_t D = hp.enc_d_model, S = hp.max_source_positions, B = mel->ne[2];
  const auto conv = [&](vt::Tensor* x, vt::Tensor* k, vt::Tensor* b, int stride) {
    // x [L, C, B] time-major → [D, L_out, B]
    return vt::gelu_erf(ctx, vt::add(ctx, conv1d_channels_first(ctx, k, x, stride, 1, 1), b));
  };
  vt::Tensor* x = conv(vt::permute(ctx, mel, 1, 0, 2, 3), w.conv0_w, w.conv0_b, 1);
  x = conv(vt::permute(ctx, x, 1, 0, 2, 3), w.conv1_w, w.conv1_b, 2);
  if (x == nullptr || x->ne[1] != S) return nullptr;
  x = vt::add(ctx, x, w.pos_emb);
  for (size_t i = 0; i < w.enc.size(); ++i) {
    x = transformer_encoder_block(ctx, x, nullptr, w.enc[i], hp.enc_d_model, hp.enc_n_heads, flash);
    if (blocks != nullptr) {
      char name[64];
      std::snprintf(name, sizeof name, "enc.block.%d.out", static_cast<int>(i));
      blocks->push_back(debug_dump_tag(nn_set_name(x, name)));
    }
  }
  x = layer_norm(ctx, x, w.ln_post_w, w.ln_post_b);
  if (enc_out != nullptr) *enc_out = debug_dump_tag(nn_set_name(x, "enc.out"));
  const int64_t Nc = S / hp.downsample_factor;
  vt::Tensor* z = vt::reshape_3d(ctx, vt::cont(ctx, x), D * hp.downsample_factor, Nc, B);
  z = vt::gelu_erf(ctx, mul_mat_f32acc(ctx, w.linear_1, z));
  return mul_mat_f32acc(ctx, w.linear_2, z);
}

// The samples zero-padded to K chunks.
std::vector<float> padded(const float* samples, int32_t n, int32_t K, const ChunkGeometry& g) {
  std::vector<float> out(static_cast<size_t>(K) * static_cast<size_t>(g.samples), 0.0f);
  std::copy_n(samples, std::min<size_t>(static_cast<size_t>(n), out.size()), out.begin());
  return out;
}

}  // namespace

ChunkGeometry chunk_geometry(const VoxtralHparams& hp) {
  ChunkGeometry g;
  g.samples = hp.n_samples >= 1 ? hp.n_samples : (hp.chunk_length >= 1 ? hp.chunk_length : 30) * hp.sample_rate;
  g.frames = hp.nb_max_frames >= 1 ? hp.nb_max_frames : (hp.hop_length > 0 ? g.samples / hp.hop_length : 0);
  g.tokens = hp.max_source_positions >= 1 && hp.downsample_factor >= 1
                 ? hp.max_source_positions / hp.downsample_factor
                 : 0;
  return g;
}

int32_t chunk_count(int32_t n_samples, const ChunkGeometry& g) {
  if (g.samples < 1 || n_samples <= 0) return 1;
  return std::max<int32_t>(1, static_cast<int32_t>((int64_t{n_samples} + g.samples - 1) / g.samples));
}

void append_chunk(const float* mel, int32_t bins, int32_t frames, int32_t j, int32_t chunk_frames,
                  std::vector<float>& out) {
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(bins) * static_cast<size_t>(chunk_frames));
  for (int32_t f = 0; f < chunk_frames; ++f)
    for (int32_t b = 0; b < bins; ++b)
      out[at + static_cast<size_t>(f) * static_cast<size_t>(bins) + static_cast<size_t>(b)] =
          mel[static_cast<size_t>(b) * static_cast<size_t>(frames) + static_cast<size_t>(j) * chunk_frames + f];
}

EncoderGraph build_encoder_graph(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp, int32_t n_frames,
                                 bool flash) {
  EncoderGraph g;
  if (ctx == nullptr || n_frames <= 0 || n_frames % 2 != 0) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral encoder: invalid n_mel_frames=%d (must be positive even)", n_frames);
    return g;
  }
  if (n_frames / 2 != hp.max_source_positions) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral encoder: T_enc=%d != max_source_positions=%d (mel must be padded to %d frames)",
        n_frames / 2, hp.max_source_positions, 2 * hp.max_source_positions);
    return g;
  }
  g.mel_in = nn_set_name(vt::new_tensor_3d(ctx, vt::Type::F32, hp.num_mel_bins, n_frames, 1), "enc.mel.in");
  vt::set_input(g.mel_in);
  g.out = g.proj_out = encoder_body(ctx, w, hp, g.mel_in, flash, &g.blocks, &g.enc_out);
  if (g.out == nullptr) return EncoderGraph{};
  debug_dump_tag(nn_set_name(g.out, "proj.out"));
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, kEncoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral encoder: ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  vt::build_forward_expand(g.graph, g.enc_out);
  for (vt::Tensor* b : g.blocks) vt::build_forward_expand(g.graph, b);
  return g;
}

EncoderGraph build_encoder_graph_batched(vt::Context* ctx, const VoxtralWeights& w, const VoxtralHparams& hp,
                                         int32_t n_frames, int32_t n_chunks, bool flash) {
  EncoderGraph g;
  if (ctx == nullptr || n_frames <= 0 || n_frames % 2 != 0 || n_chunks < 1 || !flash) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral encoder(batched): invalid arg (n_mel_frames=%d, n_chunks=%d, use_flash=%d)",
        n_frames, n_chunks, flash ? 1 : 0);
    return g;
  }
  if (n_frames / 2 != hp.max_source_positions) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral encoder(batched): T_enc=%d != max_source_positions=%d", n_frames / 2,
        hp.max_source_positions);
    return g;
  }
  g.mel_in = nn_set_name(vt::new_tensor_3d(ctx, vt::Type::F32, hp.num_mel_bins, n_frames, n_chunks),
                         "enc.mel.in.batched");
  vt::set_input(g.mel_in);
  g.out = g.proj_out = nn_set_name(encoder_body(ctx, w, hp, g.mel_in, true, nullptr, nullptr), "proj.out.batched");
  if (g.out == nullptr) return EncoderGraph{};
  vt::set_output(g.out);
  g.graph = vt::new_graph_custom(ctx, kEncoderGraphNodes, false);
  if (g.graph == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "voxtral encoder(batched): ggml_new_graph_custom failed");
    return g;
  }
  vt::build_forward_expand(g.graph, g.out);
  return g;
}

transcribe_status encode_utterance(VoxtralSession& s, const float* samples, int32_t n, int32_t& n_audio) {
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  const ChunkGeometry geo = chunk_geometry(hp);
  const int32_t K = chunk_count(n, geo);
  const std::vector<float> audio = padded(samples, n, K, geo);
  int64_t t0 = vt::time_us();
  int bins = 0, frames = 0;
  if (const auto st = m.frontend->compute(audio.data(), audio.size(), s.mel, bins, frames, s.n_threads))
    return fail(st, "voxtral run: MelFrontend::compute failed (%s)", transcribe_status_string(st));
  s.mel_us = vt::time_us() - t0;
  if (bins != hp.num_mel_bins) return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: mel bins %d != %d", bins, hp.num_mel_bins);
  if (int64_t{frames} < int64_t{K} * geo.frames)
    return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: mel frames %d < %d*%d", frames, K, geo.frames);
  if (debug_dump_enabled()) {
    const int64_t shape[2] = {bins, frames};
    dump_host_f32("enc.mel.in", s.mel.data(), static_cast<int64_t>(s.mel.size()), shape, 2, "frontend.mel.norm");
  }
  const size_t per_chunk = static_cast<size_t>(hp.hidden_size) * static_cast<size_t>(geo.tokens);
  s.enc_host.assign(per_chunk * static_cast<size_t>(K), 0.0f);
  if (!ensure_sched(s)) return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: ggml_backend_sched_new failed");
  t0 = vt::time_us();
  std::vector<float> chunk;
  for (int32_t j = 0; j < K; ++j) {
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (!new_compute_ctx(s, 32 * kMiB))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run: ggml_init (encoder) failed \xE2\x80\x94 out of memory.");
    const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, geo.frames, s.enc_flash);
    if (g.graph == nullptr || g.out == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
    if (!place(s, g.graph))
      return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run: encoder graph allocation failed \xE2\x80\x94 out of memory.");
    chunk.clear();
    append_chunk(s.mel.data(), bins, frames, j, geo.frames, chunk);
    vt::backend_tensor_set(g.mel_in, chunk.data(), 0, chunk.size() * sizeof(float));
    set_sched_threads(s.sched, s.n_threads);
    const vt::Status st = vt::sched_graph_compute(s.sched, g.graph);
    if (st != vt::Status::Success)
      return fail(TRANSCRIBE_ERR_GGUF_LOAD, "voxtral run: encoder compute failed (%d)", static_cast<int>(st));
    if (j == 0 && debug_dump_enabled()) {
      for (size_t i = 0; i < g.blocks.size(); ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "enc.block.%zu.out", i);
        dump_tensor(name, g.blocks[i], "enc.block");
      }
      dump_tensor("enc.out", g.enc_out, "enc");
      dump_tensor("proj.out", g.proj_out, "proj");
    }
    vt::backend_tensor_get(g.out, s.enc_host.data() + static_cast<size_t>(j) * per_chunk, 0, per_chunk * sizeof(float));
  }
  s.encode_us = vt::time_us() - t0;
  n_audio = K * geo.tokens;
  return TRANSCRIBE_OK;
}

bool EncodedBatch::any() const { return std::find(valid.begin(), valid.end(), 1) != valid.end(); }

transcribe_status encode_batch(VoxtralSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                               EncodedBatch& out) {
  const VoxtralModel& m = s.vmodel();
  const VoxtralHparams& hp = m.hparams;
  const ChunkGeometry geo = chunk_geometry(hp);
  const size_t U = static_cast<size_t>(n);
  out.valid.assign(U, 0);
  out.chunks.assign(U, 0);
  out.audio.assign(U, {});
  std::vector<std::vector<float>> mel(U);
  std::vector<int32_t> frames(U, 0);
  const int64_t t0 = vt::time_us();
  parallel_for(n, s.n_threads >= 1 ? s.n_threads : resolve_threads(8), [&](int32_t i) {
    const size_t u = static_cast<size_t>(i);
    if (samples[i] == nullptr || counts[i] <= 0) return true;
    const int32_t K = chunk_count(counts[i], geo);
    const std::vector<float> audio = padded(samples[i], counts[i], K, geo);
    int bins = 0, nf = 0;
    if (m.frontend->compute(audio.data(), audio.size(), mel[u], bins, nf, 1) != TRANSCRIBE_OK) return true;
    if (bins != hp.num_mel_bins || int64_t{nf} < int64_t{K} * geo.frames) return true;
    out.chunks[u] = K;
    frames[u] = nf;
    out.valid[u] = 1;
    return true;
  });
  out.mel_us = vt::time_us() - t0;
  if (!out.any()) return TRANSCRIBE_OK;
  if (!ensure_sched(s)) return TRANSCRIBE_ERR_GGUF_LOAD;
  std::vector<std::pair<size_t, int32_t>> list;  // (utterance, chunk)
  std::vector<float> packed;
  const size_t per_chunk = static_cast<size_t>(hp.hidden_size) * static_cast<size_t>(geo.tokens);
  for (size_t u = 0; u < U; ++u) {
    if (!out.valid[u]) continue;
    out.audio[u].assign(per_chunk * static_cast<size_t>(out.chunks[u]), 0.0f);
    for (int32_t j = 0; j < out.chunks[u]; ++j) {
      list.emplace_back(u, j);
      append_chunk(mel[u].data(), hp.num_mel_bins, frames[u], j, geo.frames, packed);
    }
  }
  if (!new_compute_ctx(s, 64 * kMiB))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY, "voxtral run_batch: ggml_init (encoder) failed \xE2\x80\x94 out of memory.");
  const EncoderGraph g = build_encoder_graph_batched(s.compute_ctx, m.weights, hp, geo.frames,
                                                     static_cast<int32_t>(list.size()), s.enc_flash);
  if (g.graph == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (!place(s, g.graph))
    return fail(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                "voxtral run_batch: encoder graph allocation failed \xE2\x80\x94 out of memory.");
  vt::backend_tensor_set(g.mel_in, packed.data(), 0, packed.size() * sizeof(float));
  set_sched_threads(s.sched, s.n_threads);
  const int64_t t1 = vt::time_us();
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return TRANSCRIBE_ERR_GGUF_LOAD;
  out.enc_us = vt::time_us() - t1;
  std::vector<float> all(per_chunk * list.size());
  vt::backend_tensor_get(g.out, all.data(), 0, all.size() * sizeof(float));
  for (size_t l = 0; l < list.size(); ++l) {
    const auto [u, j] = list[l];
    std::copy_n(all.begin() + static_cast<std::ptrdiff_t>(l * per_chunk), per_chunk,
                out.audio[u].begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(j) * per_chunk));
  }
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::voxtral
