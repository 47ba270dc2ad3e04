// The whisper session's buffers, encoder pass and end of run.
#include "session.h"

#include <cstdio>
#include <initializer_list>
#include <string>

#include "debug_dump.h"
#include "env.h"
#include "graphs.h"
#include "log.h"
#include "rules.h"
#include "tensor/log.h"
#include "tensor/ops.h"

namespace transcribe::whisper {

WhisperSession::~WhisperSession() {
  kv_cache_free(kv);
  enc_out_free(enc_out);
}

bool ensure_compute_ctx(WhisperSession& s, size_t bytes) {
  if (s.compute_ctx != nullptr && s.compute_ctx_size >= bytes) {
    vt::reset(s.compute_ctx);
    return true;
  }
  if (s.compute_ctx) vt::free(s.compute_ctx);
  s.compute_ctx = vt::init({bytes, nullptr, true});
  s.compute_ctx_size = s.compute_ctx ? bytes : 0;
  return s.compute_ctx != nullptr;
}

void enc_out_free(WhisperSession::EncOut& e) {
  safe_backend_buffer_free(e.buffer);
  if (e.ctx) vt::free(e.ctx);
  e = WhisperSession::EncOut{};
}

bool enc_out_init(WhisperSession::EncOut& e, vt::Backend* backend, int64_t ne0, int64_t ne1) {
  enc_out_free(e);
  e.ctx = vt::init({vt::tensor_overhead() + 256, nullptr, true});
  if (e.ctx == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper enc_out: ggml_init failed");
    return false;
  }
  e.tensor = vt::new_tensor_2d(e.ctx, vt::Type::F32, ne0, ne1);
  vt::set_name(e.tensor, "enc_out");
  e.buffer = vt::backend_alloc_ctx_tensors(e.ctx, backend);
  if (e.buffer == nullptr) {
    log(TRANSCRIBE_LOG_ERROR, "whisper enc_out: buffer alloc failed");
    enc_out_free(e);
    return false;
  }
  e.ne0 = ne0;
  e.ne1 = ne1;
  return true;
}

vt::Sched* place_graph(WhisperSession& s, vt::Graph* graph, const char* alloc_message) {
  if (s.sched == nullptr) {
    auto& list = s.wmodel().backends.backends;
    s.sched = vt::sched_new(list.data(), static_cast<int>(list.size()), 16384, false, true);
    if (s.sched == nullptr) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: ggml_backend_sched_new failed");
      return nullptr;
    }
    set_sched_threads(s.sched, s.n_threads);
  }
  vt::sched_reset(s.sched);
  if (graph != nullptr && vt::sched_alloc_graph(s.sched, graph)) return s.sched;
  if (alloc_message) log(TRANSCRIBE_LOG_ERROR, "%s", alloc_message);
  return nullptr;
}

transcribe_status run_encoder(WhisperSession& s, const WhisperModel& m, const float* features, int n_mels,
                              int n_frames, bool dump, int& n_enc) {
  int64_t t = vt::time_us();
  if (!ensure_compute_ctx(s, size_t{8} << 20)) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: ensure_compute_ctx (encoder) failed");
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  EncoderGraph g = build_encoder_graph(s.compute_ctx, m.tensors, m.hparams, n_frames, s.encoder_flash);
  if (g.graph == nullptr || g.output == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  if (s.enc_out.tensor == nullptr || s.enc_out.ne0 != g.output->ne[0] || s.enc_out.ne1 != g.output->ne[1]) {
    if (!enc_out_init(s.enc_out, m.backends.primary, g.output->ne[0], g.output->ne[1])) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: enc_out_init failed");
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
  }
  vt::Tensor* dst = vt::view_2d(s.compute_ctx, s.enc_out.tensor, g.output->ne[0], g.output->ne[1],
                                s.enc_out.tensor->nb[1], 0);
  vt::build_forward_expand(g.graph, vt::cpy(s.compute_ctx, g.output, dst));
  t = lap(s.perf, kEncBuild, t);
  vt::Sched* sched = place_graph(s, g.graph, "whisper run: ggml_backend_sched_alloc_graph failed (encoder)");
  if (sched == nullptr) return TRANSCRIBE_ERR_GGUF_LOAD;
  vt::backend_tensor_set(g.input, features, 0, size_t(n_mels) * size_t(n_frames) * sizeof(float));
  t = lap(s.perf, kEncAlloc, t);
  const vt::Status cs = vt::sched_graph_compute(sched, g.graph);
  if (cs != vt::Status::Success) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: encoder graph compute failed (%d)", static_cast<int>(cs));
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  lap(s.perf, kEncCompute, t);
  if (dump) {
    const std::pair<vt::Tensor*, const char*> taps[] = {{g.mel_in, "encoder.mel"},       {g.conv1_out, "encoder.conv1"},
                                                        {g.conv2_out, "encoder.conv2"},  {g.pos_emb, "encoder.pos_emb"},
                                                        {g.embed_out, "encoder.embed"}};
    for (const auto& [t, stage] : taps)
      if (t) dump_tensor(vt::get_name(t), t, stage);
    dump_encoder_blocks(g.block_outs, g.final);
  }
  n_enc = static_cast<int>(g.output->ne[1]);
  s.enc_out.ne1 = n_enc;
  return TRANSCRIBE_OK;
}

void finish_run(WhisperSession& s, bool decode_started, int64_t decode_start_us, const std::vector<int32_t>& text_tokens,
                const WhisperModel& m, bool timestamps) {
  s.decode_us = decode_started ? vt::time_us() - decode_start_us : 0;
  const int32_t ts_begin = m.hparams.no_timestamps_token_id + 1;
  const std::string text =
      decode_text_tokens(text_tokens, 0, text_tokens.size(), m.tokenizer_, ts_begin, m.hparams.vocab_size);
  if (!timestamps) {
    SegmentElement seg;
    seg.text = text;
    s.segments.push_back(std::move(seg));
  }
  s.text = text;
  // The decoded text tokens, each with its own text, so that a caller can compare ids.
  for (size_t i = 0; i < text_tokens.size(); ++i) {
    TokenElement e;
    e.id = text_tokens[i];
    e.text = m.tokenizer_.detokenize(&text_tokens[i], 1);
    s.tokens.push_back(std::move(e));
  }
  s.returned_timestamps = timestamps ? TRANSCRIBE_TIMESTAMPS_SEGMENT : 0;
  s.has_result = 1;
  if (env_flag("TRANSCRIBE_PERF_DEBUG")) log_perf(s.perf, env_get("TRANSCRIBE_PERF_DEBUG"));
}

int64_t lap(PerfCounters& perf, PerfPhase phase, int64_t since_us) {
  const int64_t now = vt::time_us();
  perf.add(phase, now - since_us);
  return now;
}

void log_perf(const PerfCounters& p, const char* value) {
  const auto ms = [&](PerfPhase ph) { return static_cast<double>(p.total_us[ph]) / 1000.0; };
  const auto avg = [&](PerfPhase ph) {
    return p.count[ph] < 1 ? 0.0 : static_cast<double>(p.total_us[ph]) / static_cast<double>(p.count[ph]);
  };
  const auto sum = [&](std::initializer_list<PerfPhase> list) {
    double t = 0;
    for (PerfPhase ph : list) t += ms(ph);
    return t;
  };
  constexpr uint32_t kLevel = TRANSCRIBE_LOG_DEBUG;
  log(kLevel, "[whisper-perf] chunks=%d  encs=%d  crosses=%d  prompts=%d  steps=%d", p.chunks, p.count[kEncCompute],
      p.count[kCrossCompute], p.count[kPromptCompute], p.count[kStepCompute]);
  log(kLevel, "[whisper-perf] enc    total=%7.2f ms  build=%7.2f  alloc=%7.2f  compute=%7.2f  tget=%7.2f",
      sum({kEncBuild, kEncAlloc, kEncCompute, kEncTget}), ms(kEncBuild), ms(kEncAlloc), ms(kEncCompute), ms(kEncTget));
  log(kLevel, "[whisper-perf] cross  total=%7.2f ms  build=%7.2f  alloc=%7.2f  compute=%7.2f",
      sum({kCrossBuild, kCrossAlloc, kCrossCompute}), ms(kCrossBuild), ms(kCrossAlloc), ms(kCrossCompute));
  log(kLevel, "[whisper-perf] prompt total=%7.2f ms  build=%7.2f  alloc=%7.2f  compute=%7.2f  tget=%7.2f  cpu=%7.2f",
      sum({kPromptBuild, kPromptAlloc, kPromptCompute, kPromptTget, kPromptCpu}), ms(kPromptBuild), ms(kPromptAlloc),
      ms(kPromptCompute), ms(kPromptTget), ms(kPromptCpu));
  log(kLevel, "[whisper-perf] step   total=%7.2f ms  build=%7.2f  alloc=%7.2f  compute=%7.2f  tget=%7.2f  cpu=%7.2f",
      sum({kStepBuild, kStepAlloc, kStepCompute, kStepTget, kStepCpu}), ms(kStepBuild), ms(kStepAlloc),
      ms(kStepCompute), ms(kStepTget), ms(kStepCpu));
  log(kLevel, "[whisper-perf] step avg us  build=%6.1f  alloc=%6.1f  compute=%6.1f  tget=%6.1f  cpu=%6.1f",
      avg(kStepBuild), avg(kStepAlloc), avg(kStepCompute), avg(kStepTget), avg(kStepCpu));
  const std::string v = value ? value : "";
  if (v.find("cpu") == std::string::npos && v.find("all") == std::string::npos) return;
  log(kLevel, "[whisper-perf] prompt cpu  suppress=%7.2f  ts=%7.2f  sample=%7.2f  logprob=%7.2f  (ms)",
      ms(kPromptSuppress), ms(kPromptTs), ms(kPromptSample), ms(kPromptLogprob));
  log(kLevel, "[whisper-perf] step   cpu  suppress=%7.2f  ts=%7.2f  sample=%7.2f  logprob=%7.2f  (ms)",
      ms(kStepSuppress), ms(kStepTs), ms(kStepSample), ms(kStepLogprob));
  log(kLevel, "[whisper-perf] step avg us  suppress=%6.1f  ts=%6.1f  sample=%6.1f  logprob=%6.1f", avg(kStepSuppress),
      avg(kStepTs), avg(kStepSample), avg(kStepLogprob));
}

}  // namespace transcribe::whisper
