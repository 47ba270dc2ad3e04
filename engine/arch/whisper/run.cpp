// The whisper run: setup of task, language and prompt, then per window the encoder, language
// detection, cross keys and values, and decoding attempts at rising temperatures.
#include "run.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>

#include "debug_dump.h"
#include "graphs.h"
#include "log.h"
#include "rules.h"
#include "session.h"
#include "tensor/fp16.h"
#include "tensor/log.h"

namespace transcribe::whisper {
namespace {

constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD;
constexpr float kMaskOff = -1e9f;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string trim(const char* text) {
  std::string t = text ? text : "";
  size_t a = 0, b = t.size();
  while (a < b && is_blank(t[a])) ++a;
  while (b > a && is_blank(t[b - 1])) --b;
  return t.substr(a, b - a);
}

transcribe_status encode_prompt(const WhisperModel& m, const Plan& plan, std::vector<int32_t>& out) {
  const std::string trimmed = trim(plan.ext.initial_prompt);
  if (trimmed.empty()) return TRANSCRIBE_OK;
  const std::string text = " " + trimmed;
  for (size_t pos = text.find("<|"); pos != std::string::npos; pos = text.find("<|", pos + 2)) {
    const size_t close = text.find("|>", pos + 2);
    if (close == std::string::npos) break;
    const std::string piece = text.substr(pos, close + 2 - pos);
    const int32_t id = m.tokenizer_.token_to_id(piece);
    if (id >= plan.eot) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: initial_prompt contains disallowed special token \"%s\" (id %d)",
          piece.c_str(), id);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
  }
  if (m.tokenizer_.encode(text, out) != TRANSCRIBE_OK) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: tokenizer.encode failed on initial_prompt");
    return kFail;
  }
  for (int32_t id : out)
    if (id >= plan.eot) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: initial_prompt contains disallowed special token id %d", id);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
  return TRANSCRIBE_OK;
}

}  // namespace

transcribe_status make_plan(const WhisperModel& m, const transcribe_run_params* p, Plan& plan) {
  const WhisperHParams& hp = m.hparams;
  const bool multilingual = m.caps.lang_detect != 0;
  plan.eot = m.tokenizer_.eos_id() >= 0 ? m.tokenizer_.eos_id() : 50257;
  plan.ts_begin = hp.no_timestamps_token_id + 1;
  plan.n_vocab = hp.vocab_size;
  plan.n_text_ctx = hp.max_target_positions;
  const uint32_t task = p ? p->task : 0;
  if (p != nullptr) {
    if (p->timestamps == TRANSCRIBE_TIMESTAMPS_WORD) return TRANSCRIBE_ERR_UNSUPPORTED_TIMESTAMPS;
    plan.timestamps = p->timestamps == TRANSCRIBE_TIMESTAMPS_DEFAULT || p->timestamps == TRANSCRIBE_TIMESTAMPS_SEGMENT;
  }
  if (multilingual) {
    plan.task_token = task == 1 ? hp.translate_token_id : hp.transcribe_token_id;
    if (plan.task_token < 0) return kFail;
  } else if (task == 1) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: this model does not support translate (non-multilingual variant)");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  const char* language = p ? p->language : nullptr;
  if (language != nullptr && *language != '\0') {
    if (multilingual) {
      const auto it = std::find(m.language_codes.begin(), m.language_codes.end(), language);
      const size_t i = static_cast<size_t>(it - m.language_codes.begin());
      if (it == m.language_codes.end() || i >= m.language_token_ids.size()) {
        log(TRANSCRIBE_LOG_ERROR, "whisper run: language '%s' not in model's language table \xE2\x80\x94 cannot build decoder prompt",
            language);
        return TRANSCRIBE_ERR_INVALID_ARGUMENT;
      }
      plan.lang_token = m.language_token_ids[i];
    } else if (std::strcmp(language, "en") != 0) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: language '%s' is not supported by this non-multilingual model (only 'en')",
          language);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
  }
  return TRANSCRIBE_OK;
}

transcribe_status read_extension(const WhisperModel& m, const transcribe_run_params* p, Plan& plan) {
  const transcribe_ext_header* ext = p ? p->ext : nullptr;
  if (const transcribe_status st = transcribe_ext_check(ext, fourcc("WHRN"), sizeof(transcribe_whisper_run_ext)))
    return st;
  if (ext != nullptr) std::memcpy(&plan.ext, ext, sizeof plan.ext);
  else transcribe_whisper_run_ext_init(&plan.ext);
  const transcribe_whisper_run_ext& e = plan.ext;
  if (e.prompt_condition == TRANSCRIBE_WHISPER_PROMPT_ALL_SEGMENTS && !e.condition_on_prev_tokens) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: prompt_condition=ALL_SEGMENTS requires condition_on_prev_tokens=true (HF parity)");
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  }
  plan.sop = m.hparams.prev_sot_token_id >= 0 ? m.hparams.prev_sot_token_id : m.tokenizer_.token_to_id("<|startofprev|>");
  const bool given = e.prompt_tokens != nullptr && e.n_prompt_tokens != 0;
  const bool wants = given || !trim(e.initial_prompt).empty() || e.condition_on_prev_tokens;
  if (plan.sop < 0 && wants) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: model has no <|startofprev|> token; initial_prompt / condition_on_prev_tokens unavailable");
    return kFail;
  }
  plan.prompt_cap = e.max_prompt_tokens >= 1 ? e.max_prompt_tokens : plan.n_text_ctx / 2 - 1;
  if (given) {
    if (e.prompt_tokens[0] == plan.sop) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: prompt_tokens must not include <|startofprev|> (id %d) at index 0; the library "
          "prepends it. See transcribe_whisper_run_ext docs.", plan.sop);
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    plan.prompt.assign(e.prompt_tokens, e.prompt_tokens + e.n_prompt_tokens);
  } else if (const transcribe_status st = encode_prompt(m, plan, plan.prompt)) {
    return st;
  }
  if (plan.prompt.size() > static_cast<size_t>(std::max(plan.prompt_cap, 0)))
    plan.prompt.erase(plan.prompt.begin(), plan.prompt.end() - std::max(plan.prompt_cap, 0));
  plan.temperatures = temperature_list(e.temperature, e.temperature_increment);
  const double init = static_cast<double>(e.max_initial_timestamp);
  if (std::isfinite(init) && init >= 0) {
    const double idx = std::floor(init / 0.02);
    plan.max_initial_index = idx >= double(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                : static_cast<int32_t>(idx);
  }
  return TRANSCRIBE_OK;
}

Judgement judge(const Attempt& a, int32_t eot, int32_t n_vocab) {
  std::vector<int32_t> seq = a.tokens;
  if (a.ended) seq.push_back(eot);
  Judgement j;
  j.ratio = token_compression_ratio(seq, n_vocab);
  j.mean = a.count >= 1 ? static_cast<float>(a.logprob_sum / a.count) : -std::numeric_limits<float>::infinity();
  return j;
}

void read_row(const vt::Tensor* t, int row, int32_t n_vocab, std::vector<float>& out) {
  out.resize(static_cast<size_t>(n_vocab));
  vt::backend_tensor_get(t, out.data(), static_cast<size_t>(row) * static_cast<size_t>(n_vocab) * sizeof(float),
                         static_cast<size_t>(n_vocab) * sizeof(float));
}

float softmax_at(const std::vector<float>& x, int32_t id) {
  if (id < 0 || static_cast<size_t>(id) >= x.size()) return 0.0f;
  double m = -std::numeric_limits<double>::infinity(), sum = 0;
  for (float v : x)
    if (std::isfinite(v)) m = std::max(m, double{v});
  for (float v : x)
    if (std::isfinite(v)) sum += std::exp(double{v} - m);
  if (!(sum > 0) || !std::isfinite(x[static_cast<size_t>(id)])) return 0.0f;
  return static_cast<float>(std::exp(double{x[static_cast<size_t>(id)]} - m) / sum);
}

namespace {

// An additive mask of `rows` rows of `width` columns, 0 where visible(row, col).
template <typename Fn>
std::vector<float> mask_rows(int64_t width, int64_t rows, Fn visible) {
  std::vector<float> m(static_cast<size_t>(width * rows), kMaskOff);
  for (int64_t r = 0; r < rows; ++r)
    for (int64_t c = 0; c < width; ++c)
      if (visible(r, c)) m[static_cast<size_t>(r * width + c)] = 0.0f;
  return m;
}

class WindowDecoder {
 public:
  WindowDecoder(WhisperSession& s, const WhisperModel& m, const Plan& plan, std::mt19937& rng, int n_enc)
      : s_(s), m_(m), plan_(plan), rng_(rng), n_enc_(n_enc) {}

  float no_speech_prob = 0.0f;

  // Picks a token from `logits` after suppression and the timestamp rules.
  int32_t pick(std::vector<float>& logits, const Attempt& a, float temperature, bool first) {
    PerfCounters& perf = s_.perf;
    const int64_t start = vt::time_us();
    const auto suppress = [&](const std::vector<int32_t>& list) {
      for (int32_t id : list)
        if (id >= 0 && id < plan_.n_vocab) logits[static_cast<size_t>(id)] = -std::numeric_limits<float>::infinity();
    };
    suppress(m_.hparams.suppress_tokens);
    if (first) suppress(m_.hparams.begin_suppress_tokens);
    int64_t t = lap(perf, first ? kPromptSuppress : kStepSuppress, start);
    apply_timestamp_rules(logits.data(), a.tokens, plan_.timestamps, m_.hparams.no_timestamps_token_id, plan_.ts_begin,
                          plan_.n_vocab, plan_.eot, plan_.max_initial_index);
    t = lap(perf, first ? kPromptTs : kStepTs, t);
    const int32_t id = sample_token(logits.data(), plan_.n_vocab, rng_, s_.sample_scratch, temperature);
    float lp = 0.0f;
    if (temperature > 0) {  // a greedy pick's log-probability counts as part of the pick
      t = lap(perf, first ? kPromptSample : kStepSample, t);
      lp = token_logprob(logits.data(), plan_.n_vocab, id, temperature);
      lap(perf, first ? kPromptLogprob : kStepLogprob, t);
    } else {
      lp = greedy_pick(logits.data(), plan_.n_vocab).logprob;
      lap(perf, first ? kPromptSample : kStepSample, t);
    }
    perf.add(first ? kPromptCpu : kStepCpu, vt::time_us() - start);
    return last_logprob_ = lp, id;
  }

  transcribe_status attempt(const std::vector<int32_t>& prefix, int sot_pos, float temperature, bool first_attempt,
                            Attempt& a) {
    s_.kv.n_past = 0;
    PerfCounters& perf = s_.perf;
    const int n_prefix = static_cast<int>(prefix.size());
    const int pad = m_.backends.primary_kind == kKindMetal && s_.decoder_flash ? 32 : 1;
    int64_t t = vt::time_us();
    if (!ensure_compute_ctx(s_, size_t{16} << 20)) return kFail;
    DecoderGraph g = build_decoder_kv_graph(s_.compute_ctx, m_.tensors, m_.hparams, s_.kv, n_prefix, 0, n_enc_, pad,
                                            false, s_.decoder_flash);
    t = lap(perf, kPromptBuild, t);
    if (g.graph == nullptr || place_graph(s_, g.graph, "whisper run: alloc_graph failed (prompt)") == nullptr) return kFail;
    std::vector<int32_t> pos(static_cast<size_t>(n_prefix));
    for (int i = 0; i < n_prefix; ++i) pos[static_cast<size_t>(i)] = i;
    upload(g.token_ids, prefix);
    upload(vt::graph_get_tensor(g.graph, "dec.pos_ids"), pos);
    if (g.causal_mask)
      upload(g.causal_mask, mask_rows(g.causal_mask->ne[0], n_prefix, [&](int64_t q, int64_t k) { return k <= q && k < n_prefix; }));
    if (g.cross_mask) upload(g.cross_mask, mask_rows(g.cross_mask->ne[0], n_prefix, [&](int64_t, int64_t c) { return c < n_enc_; }));
    t = lap(perf, kPromptAlloc, t);
    if (vt::sched_graph_compute(s_.sched, g.graph) != vt::Status::Success) return kFail;
    t = lap(perf, kPromptCompute, t);
    s_.kv.n_past = n_prefix;
    std::vector<float> logits;
    const int32_t no_speech = m_.hparams.no_timestamps_token_id - 1;
    if (first_attempt && m_.hparams.no_timestamps_token_id >= 1 && m_.hparams.no_timestamps_token_id <= plan_.n_vocab) {
      read_row(g.output, sot_pos, plan_.n_vocab, logits);
      t = lap(perf, kPromptTget, t);
      no_speech_prob = softmax_at(logits, no_speech);
      t = vt::time_us();
    }
    read_row(g.output, n_prefix - 1, plan_.n_vocab, logits);
    lap(perf, kPromptTget, t);
    int32_t token = pick(logits, a, temperature, true);
    a.count = 1;
    a.logprob_sum = last_logprob_;
    if (dump_prompt && first_attempt) dump_decoder(g);
    const bool cached = gpu_kind(m_.backends.primary_kind) && !dump;
    StepGraph sg;
    std::vector<uint16_t> mask16;
    int32_t max_n_kv = 0;
    if (cached) {
      int32_t want = 256;
      while (want < n_prefix + 256) want *= 2;
      max_n_kv = std::min(want, plan_.n_text_ctx);
      t = vt::time_us();
      if (!ensure_compute_ctx(s_, size_t{8} << 20)) return kFail;
      sg = build_step_graph(s_.compute_ctx, m_.tensors, m_.hparams, s_.kv, max_n_kv, n_enc_, s_.decoder_flash);
      if (sg.graph == nullptr) {
        log(TRANSCRIBE_LOG_ERROR, "whisper run: build_step_graph failed");
        return kFail;
      }
      lap(perf, kStepBuild, t);
      if (place_graph(s_, sg.graph, "whisper run: sched_alloc_graph failed (step)") == nullptr) return kFail;
      mask16.assign(static_cast<size_t>(max_n_kv), vt::fp32_to_fp16(-std::numeric_limits<float>::infinity()));
      for (int i = 0; i < n_prefix; ++i) mask16[static_cast<size_t>(i)] = vt::fp32_to_fp16(0.0f);
      if (sg.cross_mask) upload(sg.cross_mask, mask_rows(sg.cross_mask->ne[0], 1, [&](int64_t, int64_t c) { return c < n_enc_; }));
    }
    for (int k = 0;; ++k) {
      if (token == plan_.eot) {
        a.ended = true;
        break;
      }
      if (abort_requested(s_)) return TRANSCRIBE_ERR_ABORTED;
      record_token(token, a.tokens, a.text, plan_.ts_begin, plan_.n_vocab);
      const int32_t n_past = s_.kv.n_past;
      if (n_past >= plan_.n_text_ctx) break;
      const vt::Tensor* out = nullptr;
      t = vt::time_us();
      if (cached) {
        if (n_past >= max_n_kv) {
          log(TRANSCRIBE_LOG_INFO, "whisper run: hit max_n_kv=%d at n_past=%d", max_n_kv, n_past);
          break;
        }
        upload(sg.token_ids, std::vector<int32_t>{token});
        upload(sg.pos_ids, std::vector<int32_t>{n_past});
        upload(sg.kv_idx, std::vector<int64_t>{n_past});
        mask16[static_cast<size_t>(n_past)] = vt::fp32_to_fp16(0.0f);
        upload(sg.self_mask, mask16);
        t = lap(perf, kStepAlloc, t);
        if (vt::sched_graph_compute(s_.sched, sg.graph) != vt::Status::Success) return kFail;
        out = sg.logits;
      } else {
        if (!ensure_compute_ctx(s_, size_t{4} << 20)) return kFail;
        DecoderGraph st = build_decoder_kv_graph(s_.compute_ctx, m_.tensors, m_.hparams, s_.kv, 1, n_past, n_enc_, pad,
                                                 true, s_.decoder_flash);
        t = lap(perf, kStepBuild, t);
        if (st.graph == nullptr || place_graph(s_, st.graph, nullptr) == nullptr) return kFail;
        upload(st.token_ids, std::vector<int32_t>{token});
        upload(vt::graph_get_tensor(st.graph, "dec.pos_ids"), std::vector<int32_t>{n_past});
        if (st.causal_mask)
          upload(st.causal_mask, mask_rows(st.causal_mask->ne[0], 1, [&](int64_t, int64_t c) { return c <= n_past; }));
        if (st.cross_mask) upload(st.cross_mask, mask_rows(st.cross_mask->ne[0], 1, [&](int64_t, int64_t c) { return c < n_enc_; }));
        t = lap(perf, kStepAlloc, t);
        if (vt::sched_graph_compute(s_.sched, st.graph) != vt::Status::Success) return kFail;
        out = st.output;
        if (k == 19 && dump_prompt && first_attempt)  // a step graph's output is its raw logits
          dump_tensor("dec.logits_raw.gen20", st.output, "decoder.logits_raw.gen20");
      }
      t = lap(perf, kStepCompute, t);
      s_.kv.n_past = n_past + 1;
      read_row(out, 0, plan_.n_vocab, logits);
      lap(perf, kStepTget, t);
      token = pick(logits, a, temperature, false);
      a.logprob_sum += last_logprob_;
      ++a.count;
      if (k == 255) break;
    }
    return TRANSCRIBE_OK;
  }

  bool dump = false;         // tensor dumps are on (the cached step graph is not used then)
  bool dump_prompt = false;  // dump the prompt pass of the first attempt

 private:
  static void dump_decoder(const DecoderGraph& g) {
    const std::pair<vt::Tensor*, const char*> taps[] = {{g.token_emb, "decoder.embedding"},
                                                        {g.pos_emb, "decoder.position_embedding"},
                                                        {g.embed_sum, "decoder.embed_sum"}};
    for (const auto& [t, stage] : taps)
      if (t) dump_tensor(vt::get_name(t), t, stage);
    for (size_t i = 0; i < g.block_outs.size(); ++i) {
      char name[64], stage[64];
      std::snprintf(name, sizeof name, "dec.block.%zu.out", i);
      std::snprintf(stage, sizeof stage, "decoder.block%zu.out", i);
      dump_tensor(name, g.block_outs[i], stage);
    }
    const std::pair<vt::Tensor*, const char*> tail[] = {{g.out_before_head, "decoder.output_before_head"},
                                                        {g.logits_raw, "decoder.logits_raw"},
                                                        {g.logits, "decoder.logits"}};
    for (const auto& [t, stage] : tail)
      if (t) dump_tensor(vt::get_name(t), t, stage);
  }

  WhisperSession& s_;
  const WhisperModel& m_;
  const Plan& plan_;
  std::mt19937& rng_;
  int n_enc_;
  float last_logprob_ = 0.0f;
};

}  // namespace

transcribe_status detect_language(WhisperSession& s, const WhisperModel& m, int n_enc, int32_t& lang_token,
                                  std::string& code) {
  const int64_t D = s.enc_out.ne0;
  s.enc_host.resize(static_cast<size_t>(D * n_enc));
  vt::backend_tensor_get(s.enc_out.tensor, s.enc_host.data(), 0, s.enc_host.size() * sizeof(float));
  if (!ensure_compute_ctx(s, size_t{16} << 20)) return kFail;
  DecoderGraph g = build_decoder_graph(s.compute_ctx, m.tensors, m.hparams, 1, n_enc, s.decoder_flash);
  if (g.graph == nullptr || place_graph(s, g.graph, nullptr) == nullptr) return kFail;
  upload(g.token_ids, std::vector<int32_t>{m.hparams.decoder_start_token_id});
  upload(g.encoder_out, s.enc_host);
  if (vt::sched_graph_compute(s.sched, g.graph) != vt::Status::Success) return kFail;
  std::vector<float> logits;
  read_row(g.output, 0, m.hparams.vocab_size, logits);
  int best = -1;
  for (size_t i = 0; i < m.language_token_ids.size(); ++i) {
    const int32_t id = m.language_token_ids[i];
    if (id < 0 || id >= m.hparams.vocab_size) continue;
    if (best < 0 || logits[static_cast<size_t>(id)] > logits[static_cast<size_t>(m.language_token_ids[static_cast<size_t>(best)])])
      best = static_cast<int>(i);
  }
  if (best >= 0) {
    lang_token = m.language_token_ids[static_cast<size_t>(best)];
    code = m.language_codes[static_cast<size_t>(best)];
  }
  return TRANSCRIBE_OK;
}

int32_t kv_type_for(const WhisperSession& s, const WhisperModel& m) {
  if (s.compute_type == 1) return 0;
  if (s.compute_type == 2) return 1;
  const auto& layers = m.tensors.dec_layers;
  return !layers.empty() && layers[0].self_q_weight->type == vt::Type::F32 ? 0 : 1;
}

namespace {

std::vector<int32_t> decoder_prefix(const Plan& plan, const std::vector<std::vector<int32_t>>& history, bool condition,
                                    int64_t seek, bool multilingual, int32_t sot, int32_t lang, int32_t no_ts,
                                    int& sot_pos) {
  std::vector<int32_t> prefix;
  const bool all = plan.ext.prompt_condition == TRANSCRIBE_WHISPER_PROMPT_ALL_SEGMENTS;
  if (condition && !history.empty() && plan.sop >= 0) {
    prefix.push_back(plan.sop);
    if (all) prefix.insert(prefix.end(), plan.prompt.begin(), plan.prompt.end());
    std::vector<int32_t> joined;
    for (const auto& e : history) {
      const bool drop_last = e.size() >= 3 && is_timestamp(e[e.size() - 2], plan.ts_begin, plan.n_vocab);
      joined.insert(joined.end(), e.begin(), drop_last ? e.end() - 1 : e.end());
    }
    const size_t keep = std::min(joined.size(), static_cast<size_t>(std::max(plan.prompt_cap, 0)));
    prefix.insert(prefix.end(), joined.end() - static_cast<std::ptrdiff_t>(keep), joined.end());
  } else if (!plan.prompt.empty() && plan.sop >= 0 && (seek == 0 || all)) {
    prefix.push_back(plan.sop);
    prefix.insert(prefix.end(), plan.prompt.begin(), plan.prompt.end());
  }
  sot_pos = static_cast<int>(prefix.size());
  prefix.push_back(sot);
  if (multilingual) {
    prefix.push_back(lang);
    prefix.push_back(plan.task_token);
  }
  if (!plan.timestamps) prefix.push_back(no_ts);
  return prefix;
}

}  // namespace

std::vector<float> temperature_list(float start, float increment) {
  std::vector<float> list = {start};
  if (increment > 0)
    while (list.size() < kMaxTemperatures && list.back() + increment <= 1.0001f) list.push_back(list.back() + increment);
  return list;
}

transcribe_status run(transcribe_session* base, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (base == nullptr || samples == nullptr || n < 1 || base->model == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<WhisperSession*>(base);
  const WhisperModel& m = s.wmodel();
  if (m.backends.primary == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  const int64_t start = vt::time_us();
  const WhisperHParams& hp = m.hparams;
  const int n_samples_win = hp.n_samples > 0 ? hp.n_samples : 480000;
  const int n_frames_win = hp.nb_max_frames > 0 ? hp.nb_max_frames : 3000;
  const int n_mels = hp.num_mel_bins;
  if (!m.frontend) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: model has no MelFrontend (load skipped?)");
    return kFail;
  }
  const bool short_form = n <= n_samples_win;
  std::vector<float> padded;
  if (short_form) {
    padded.assign(static_cast<size_t>(n_samples_win), 0.0f);
    std::copy(samples, samples + n, padded.begin());
  }
  std::vector<float> mel;
  int got_mels = 0, n_frames = 0;
  const transcribe_status fst = m.frontend->compute(short_form ? padded.data() : samples,
                                                    short_form ? padded.size() : static_cast<size_t>(n), mel, got_mels,
                                                    n_frames, 0);
  if (fst != TRANSCRIBE_OK) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: MelFrontend::compute failed (%d)", static_cast<int>(fst));
    return fst;
  }
  if (got_mels != n_mels) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: mel n_mels %d != expected %d", got_mels, n_mels);
    return kFail;
  }
  if (short_form && n_frames != n_frames_win) {
    log(TRANSCRIBE_LOG_ERROR, "whisper run: short-form mel has %d frames, expected %d", n_frames, n_frames_win);
    return kFail;
  }
  s.features.resize(static_cast<size_t>(n_frames) * static_cast<size_t>(n_mels));
  for (int c = 0; c < n_mels; ++c)
    for (int t = 0; t < n_frames; ++t)
      s.features[static_cast<size_t>(t) * n_mels + c] = mel[static_cast<size_t>(c) * n_frames + t];
  const int64_t mel_us = vt::time_us() - start;
  if (n_frames < 1) return kFail;

  Plan plan;
  if (const transcribe_status st = make_plan(m, p, plan)) return st;
  s.clear_result();
  s.chunk_traces.clear();
  s.perf = PerfCounters{};
  s.mel_us = mel_us;
  if (const transcribe_status st = read_extension(m, p, plan)) return st;
  uint32_t seed = plan.ext.seed;
  if (seed == 0) seed = std::random_device("/dev/urandom")();
  std::mt19937 rng(seed);
  const bool multilingual = m.caps.lang_detect != 0;
  std::vector<std::vector<int32_t>> history;
  if (plan.ext.prompt_condition == TRANSCRIBE_WHISPER_PROMPT_FIRST_SEGMENT && !plan.prompt.empty())
    history.push_back(plan.prompt);
  std::vector<int32_t> all_text;
  bool condition = plan.ext.condition_on_prev_tokens != 0;
  bool decode_started = false;
  int64_t decode_start = 0;
  std::vector<float> window(static_cast<size_t>(n_frames_win) * n_mels);
  const bool dump = debug_dump_init();

  for (int64_t seek = 0; seek < n_frames;) {
    if (abort_requested(s)) {
      finish_run(s, decode_started, decode_start, all_text, m, plan.timestamps);
      return TRANSCRIBE_ERR_ABORTED;
    }
    const int frames_here = static_cast<int>(std::min<int64_t>(n_frames_win, n_frames - seek));
    std::fill(window.begin(), window.end(), 0.0f);
    std::copy_n(s.features.begin() + static_cast<std::ptrdiff_t>(seek * n_mels),
                static_cast<size_t>(frames_here) * n_mels, window.begin());
    const int64_t enc_start = vt::time_us();
    int n_enc = 0;
    if (const transcribe_status st = run_encoder(s, m, window.data(), n_mels, n_frames_win, dump && seek == 0, n_enc))
      return st;
    if (!decode_started) {
      s.encode_us = vt::time_us() - enc_start;
      decode_started = true;
      decode_start = vt::time_us();
    }
    if (seek == 0 && multilingual && plan.lang_token < 0 && !m.language_codes.empty())
      if (detect_language(s, m, n_enc, plan.lang_token, s.detected_language) != TRANSCRIBE_OK) return kFail;
    if (multilingual && plan.lang_token < 0) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: could not resolve a decoder language token");
      return kFail;
    }
    int sot_pos = 0;
    const std::vector<int32_t> prefix = decoder_prefix(plan, history, condition, seek, multilingual,
                                                       hp.decoder_start_token_id, plan.lang_token,
                                                       hp.no_timestamps_token_id, sot_pos);
    if (static_cast<int64_t>(prefix.size()) >= plan.n_text_ctx) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: prefix length %d exceeds decoder context %lld", static_cast<int>(prefix.size()),
          static_cast<long long>(plan.n_text_ctx));
      return TRANSCRIBE_ERR_INVALID_ARGUMENT;
    }
    if (s.kv.ctx == nullptr || s.kv.n_seq != 1 || s.kv.n_ctx != plan.n_text_ctx || s.kv.n_cross != n_enc) {
      kv_cache_free(s.kv);
      if (!kv_cache_init(s.kv, m.backends.primary, plan.n_text_ctx, n_enc, hp.dec_d_model, hp.dec_n_layers,
                         kv_type_for(s, m))) {
        log(TRANSCRIBE_LOG_ERROR, "whisper run: KV cache init failed");
        return TRANSCRIBE_ERR_BACKEND;
      }
    }
    int64_t t = vt::time_us();
    if (!ensure_compute_ctx(s, size_t{8} << 20)) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: ggml_init for cross_kv failed");
      return kFail;
    }
    DecoderGraph cg = build_cross_kv_graph(s.compute_ctx, m.tensors, hp, s.kv, s.enc_out.tensor, n_enc);
    t = lap(s.perf, kCrossBuild, t);
    if (cg.graph == nullptr || place_graph(s, cg.graph, "whisper run: alloc_graph failed (cross_kv)") == nullptr)
      return kFail;
    t = lap(s.perf, kCrossAlloc, t);
    if (const vt::Status cs = vt::sched_graph_compute(s.sched, cg.graph); cs != vt::Status::Success) {
      log(TRANSCRIBE_LOG_ERROR, "whisper run: cross_kv compute failed (%d)", static_cast<int>(cs));
      return kFail;
    }
    lap(s.perf, kCrossCompute, t);
    s.kv.cross_valid = true;

    WindowDecoder dec(s, m, plan, rng, n_enc);
    dec.dump = dump;
    dec.dump_prompt = dump && seek == 0;
    Attempt kept;
    bool silent = false;
    size_t kept_index = 0;
    float ratio = 0.0f, mean = 0.0f;
    for (size_t i = 0; i < plan.temperatures.size(); ++i) {
      Attempt a;
      if (const transcribe_status st = dec.attempt(prefix, sot_pos, plan.temperatures[i], i == 0, a)) {
        if (st == TRANSCRIBE_ERR_ABORTED) finish_run(s, decode_started, decode_start, all_text, m, plan.timestamps);
        return st;
      }
      const Judgement j = judge(a, plan.eot, plan.n_vocab);
      ratio = j.ratio;
      mean = j.mean;
      kept = std::move(a);
      kept_index = i;
      if (mean < plan.ext.logprob_threshold && dec.no_speech_prob > plan.ext.no_speech_threshold) {
        silent = true;
        break;
      }
      if (mean >= plan.ext.logprob_threshold && ratio <= plan.ext.compression_ratio_threshold) break;
    }
    if (silent) kept = Attempt{};
    transcribe_whisper_chunk_trace trace;
    transcribe_whisper_chunk_trace_init(&trace);
    trace.start_ms = seek * 10;
    trace.end_ms = (seek + frames_here) * 10;
    trace.temperature = plan.temperatures[kept_index];
    trace.compression_ratio = ratio;
    trace.avg_logprob = mean;
    trace.no_speech_prob = dec.no_speech_prob;
    trace.skipped = silent ? 1 : 0;
    trace.temperature_index = static_cast<int32_t>(kept_index);
    s.chunk_traces.push_back(trace);
    ++s.perf.chunks;
    condition = plan.ext.condition_on_prev_tokens && plan.temperatures[kept_index] < 0.5f;
    WindowSplit split = split_window_segments(kept.tokens, m.tokenizer_, seek, frames_here, plan.timestamps,
                                              plan.ts_begin, plan.n_vocab);
    for (auto& seg : split.segments) s.segments.push_back(std::move(seg));
    if (!silent)
      for (auto& slice : split.slices) history.push_back(std::move(slice));
    all_text.insert(all_text.end(), kept.text.begin(), kept.text.end());
    seek += !short_form && !silent && split.seek_advance >= 1 ? split.seek_advance : frames_here;
  }
  finish_run(s, decode_started, decode_start, all_text, m, plan.timestamps);
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::whisper
