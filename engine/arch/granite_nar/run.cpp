// The non-autoregressive run: features, the encoder graph, the weighted first pass over the BPE
// logits, the projector graph, the context check, one decoder pass over audio embeddings and
// slots, and the collapse of the slots into the transcript.
#include <algorithm>

#include "backend.h"
#include "debug_dump.h"
#include "granite_nar.h"
#include "log.h"
#include "tensor/log.h"

namespace transcribe::granite_nar {
namespace {

constexpr size_t kEncoderCtxMiB = 32, kProjectorCtxMiB = 16, kDecoderCtxMiB = 128;
constexpr int kSchedNodes = 32768;
#define NAR_OOM " \xE2\x80\x94 out of memory."

template <typename T>
void upload(vt::Tensor* t, const std::vector<T>& v) {
  vt::backend_tensor_set(t, v.data(), 0, v.size() * sizeof(T));
}

template <typename T = float>
std::vector<T> download(const vt::Tensor* t) {
  std::vector<T> v(static_cast<size_t>(vt::nelements(t)));
  vt::backend_tensor_get(t, v.data(), 0, v.size() * sizeof(T));
  return v;
}

void zero(vt::Tensor* t) {
  if (t != nullptr) upload(t, std::vector<float>(static_cast<size_t>(vt::nelements(t)), 0.0f));
}

// The result of a run: the text and one segment over the whole utterance.
void store_result(GraniteNarSession& s, std::string text, int32_t n_samples) {
  const int32_t sr = s.nmodel().hparams.sample_rate;
  SegmentElement seg;
  seg.text = text;
  seg.t0_ms = 0;
  seg.t1_ms = sr > 0 ? static_cast<int64_t>(n_samples) * 1000 / sr : 0;
  s.text = std::move(text);
  s.segments = {std::move(seg)};
  s.returned_timestamps = 0;
  s.has_result = 1;
}

// Allocates `graph` on the session's scheduler (made on first use); 0, 4 or 7.
transcribe_status place(GraniteNarSession& s, vt::Graph* graph, const char* oom) {
  if (s.sched == nullptr) {
    auto& list = s.nmodel().backends.backends;
    s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), kSchedNodes, false, true);
    if (s.sched == nullptr) return fail_with(TRANSCRIBE_ERR_GGUF_LOAD, "granite_nar run: sched_new failed");
  }
  vt::sched_reset(s.sched);
  if (!vt::sched_alloc_graph(s.sched, graph)) return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "%s", oom);
  set_sched_threads(s.sched, s.n_threads);
  return TRANSCRIBE_OK;
}

transcribe_status compute(GraniteNarSession& s, vt::Graph* graph, const char* what, int64_t& us) {
  const int64_t t0 = vt::time_us();
  const vt::Status st = vt::sched_graph_compute(s.sched, graph);
  us = vt::time_us() - t0;
  if (st != vt::Status::Success)
    return fail_with(TRANSCRIBE_ERR_GGUF_LOAD, "granite_nar run: %s compute failed (%d)", what, static_cast<int>(st));
  return TRANSCRIBE_OK;
}

// Encoder graph and first pass: the first-pass tokens in `tokens`.
transcribe_status encode(GraniteNarSession& s, std::vector<int32_t>& tokens) {
  const GraniteNarModel& m = s.nmodel();
  const GraniteNarParams& hp = m.hparams;
  if (const auto st = renew_compute_context(s, kEncoderCtxMiB << 20, "granite_nar")) return st;
  const EncoderGraph g = build_encoder_graph(s.compute_ctx, m.weights, hp, s.T);
  if (g.base.graph == nullptr || g.base.out == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (const auto st = place(s, g.base.graph, "granite_nar run: encoder graph allocation failed" NAR_OOM)) return st;
  granite::fill_encoder_inputs(g.base, hp.enc, s.features.data());
  if (const auto st = compute(s, g.base.graph, "encoder", s.encode_us)) return st;
  if (debug_dump_enabled()) {
    dump_tensor("enc.input_linear.out", g.base.input_linear, "encoder");
    for (const vt::Tensor* t : g.base.named) dump_tensor(vt::get_name(t), t, "encoder");
    dump_tensor("enc.ctc_logits", g.base.ctc_logits, "encoder");
  }
  s.enc_cat = download(g.base.out);
  s.ctc_logits = download(g.base.ctc_logits);
  s.bpe_logits = g.bpe_logits != nullptr ? download(g.bpe_logits) : std::vector<float>{};
  std::vector<float> importance = download(g.blank_probs);
  for (float& p : importance) p = 1.0f - p;
  tokens.clear();
  if (hp.bpe_output_dim >= 1 && !importance.empty())
    tokens = bpe_ctc_first_pass(importance, s.bpe_logits.data(), hp.bpe_output_dim, s.T, hp.bpe_pool_window,
                                hp.bpe_blank_id);
  return TRANSCRIBE_OK;
}

// Projector graph: the audio embeddings in s.audio (s.n_audio of them).
transcribe_status project(GraniteNarSession& s) {
  const GraniteNarModel& m = s.nmodel();
  const GraniteNarParams& hp = m.hparams;
  vt::Context* ctx = vt::init({kProjectorCtxMiB << 20, nullptr, true});
  if (ctx == nullptr)
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite_nar run: projector compute context allocation failed" NAR_OOM);
  const auto done = [&](transcribe_status st) {
    vt::free(ctx);
    return st;
  };
  const ProjectorGraph g = build_projector_graph(ctx, m.weights, hp, s.T);
  if (g.graph == nullptr || g.out == nullptr) return done(TRANSCRIBE_ERR_GGUF_LOAD);
  if (const auto st = place(s, g.graph, "granite_nar run: projector graph allocation failed" NAR_OOM)) return done(st);
  upload(g.enc_in, s.enc_cat);
  zero(g.t_pad_zero);
  int64_t us = 0;
  if (const auto st = compute(s, g.graph, "projector", us)) return done(st);
  s.encode_us += us;
  if (debug_dump_enabled()) {
    dump_tensor("proj.qformer.out", g.qformer_out, "projector");
    dump_tensor("proj.out", g.out, "projector");
  }
  s.n_audio = std::min(g.n_windows * g.n_queries, s.T / hp.prj_downsample_rate);
  std::vector<float> all = download(g.out);
  all.resize(static_cast<size_t>(s.n_audio) * static_cast<size_t>(hp.prj_llm_dim));
  s.audio = std::move(all);
  return done(TRANSCRIBE_OK);
}

// The decoder pass over the audio embeddings and `slots`: the slots' logits in `logits`.
transcribe_status refine(GraniteNarSession& s, const std::vector<int32_t>& slots, std::vector<float>& logits) {
  const GraniteNarModel& m = s.nmodel();
  const GraniteNarParams& hp = m.hparams;
  vt::Context* ctx = vt::init({kDecoderCtxMiB << 20, nullptr, true});
  if (ctx == nullptr)
    return fail_with(TRANSCRIBE_ERR_OUT_OF_MEMORY, "granite_nar run: decoder compute context allocation failed" NAR_OOM);
  const auto done = [&](transcribe_status st) {
    vt::free(ctx);
    return st;
  };
  const int32_t n_text = static_cast<int32_t>(slots.size());
  const DecoderGraph g = build_decoder_graph(ctx, m.weights, hp, s.n_audio, n_text);
  if (g.graph == nullptr || g.logits == nullptr) return done(TRANSCRIBE_ERR_GGUF_LOAD);
  if (const auto st = place(s, g.graph, "granite_nar run: decoder graph allocation failed" NAR_OOM)) return done(st);
  upload(g.audio_in, s.audio);
  upload(g.text_ids, slots);
  std::vector<int32_t> positions(static_cast<size_t>(s.n_audio + n_text));
  for (size_t i = 0; i < positions.size(); ++i) positions[i] = static_cast<int32_t>(i);
  upload(g.positions, positions);
  if (const auto st = compute(s, g.graph, "decoder", s.decode_us)) return done(st);
  if (debug_dump_enabled()) {
    dump_tensor("dec.flat_embeds", g.flat_embeds, "decoder");
    dump_tensor("dec.text_logits", g.logits, "decoder");
  }
  logits = download(g.logits);
  return done(TRANSCRIBE_OK);
}

}  // namespace

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params*) {
  if (session == nullptr || samples == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<GraniteNarSession*>(session);
  const GraniteNarModel& m = s.nmodel();
  const GraniteNarParams& hp = m.hparams;
  debug_dump_init();
  if (!m.frontend) return fail_with(TRANSCRIBE_ERR_INVALID_ARGUMENT, "granite_nar run: model has no MelFrontend");
  const int64_t t0 = vt::time_us();
  if (const auto st = granite::stack_mel_frames(*m.frontend, samples, n, s.n_threads, s.features, s.T, "granite_nar"))
    return fail_with(st, "granite_nar run: mel/stack failed (%s)", transcribe_status_string(st));
  s.mel_us = vt::time_us() - t0;
  if (debug_dump_enabled()) {
    const int64_t shape[2] = {s.T, hp.enc.input_dim};
    dump_host_f32("enc.mel.in", s.features.data(), static_cast<int64_t>(s.features.size()), shape, 2, "encoder");
  }
  std::vector<int32_t> tokens;
  if (const auto st = encode(s, tokens)) return st;
  if (tokens.empty()) {
    store_result(s, "", n);
    return TRANSCRIBE_OK;
  }
  if (const auto st = project(s)) return st;
  const std::vector<int32_t> slots = slot_sequence(tokens, hp.text_eos_id);
  const int32_t n_text = static_cast<int32_t>(slots.size()), limit = context_limit(s);
  if (s.n_audio + n_text > limit)
    return fail_with(TRANSCRIBE_ERR_AUDIO_TOO_LONG,
                     "granite_nar run: input too long \xE2\x80\x94 %d audio + %d text tokens exceed the %d-token "
                     "context. Shorten audio or see transcribe_capabilities.max_audio_ms.",
                     s.n_audio, n_text, limit);
  if (hp.text_embedding_multiplier > 0.0f)
    for (float& v : s.audio) v /= hp.text_embedding_multiplier;
  std::vector<float> logits;
  if (const auto st = refine(s, slots, logits)) return st;
  const std::vector<int32_t> out = collapse_slots(logits, hp.text_vocab_size, n_text, hp.text_eos_id);
  store_result(s, m.tokenizer_.detokenize(out.data(), static_cast<int32_t>(out.size())), n);
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::granite_nar
