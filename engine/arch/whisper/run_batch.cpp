// The whisper run over several utterances. On a GPU back end the short utterances (one window
// each) get their features in parallel, are encoded one by one and are then decoded together by
// one decoder over a key/value cache of all sequences, temperature by temperature. Everything the
// batched decoder does not take goes through the single run per utterance, so it gets the result
// and the errors it would get alone.
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

#include "batch.h"
#include "debug_dump.h"
#include "env.h"
#include "graphs.h"
#include "log.h"
#include "row.h"
#include "rules.h"
#include "run.h"
#include "session.h"
#include "tensor/fp16.h"
#include "tensor/log.h"
#include "threads.h"

namespace transcribe::whisper {
namespace {

constexpr transcribe_status kFail = TRANSCRIBE_ERR_GGUF_LOAD;
constexpr transcribe_status kOk = TRANSCRIBE_OK;
constexpr uint32_t kDefaultSeed = 1463005566;
constexpr int kMaxSteps = 255;  // after the first pick: at most 256 appended tokens per sequence

UtteranceResult failed(transcribe_status st) {
  UtteranceResult r;
  r.status = static_cast<int32_t>(st);
  return r;
}

// The single run on one utterance, captured as its record.
UtteranceResult run_alone(WhisperSession& s, const float* samples, int32_t count, const transcribe_run_params* p) {
  const transcribe_status st = run(&s, samples, count, p);
  return st == TRANSCRIBE_OK ? take_utterance_result(s, 0) : failed(st);
}

// Each utterance through the single run, in order; every one gets a record.
transcribe_status serial_batch(WhisperSession& s, const float* const* samples, const int32_t* counts, int32_t n,
                               const transcribe_run_params* p) {
  std::vector<UtteranceResult> records;
  records.reserve(static_cast<size_t>(n));
  for (int32_t u = 0; u < n; ++u) records.push_back(run_alone(s, samples[u], counts[u], p));
  for (auto& r : records) s.batch_results.push_back(std::move(r));
  return TRANSCRIBE_OK;
}

enum class Role { kInvalid, kBatched, kSerial };

struct Utterance {
  Role role = Role::kBatched;
  bool finished = false;
  std::vector<float> features;  // frame-major
  int n_enc = 0;
  std::vector<float> enc;  // host copy of the encoder output, n_enc × D
  std::string language;    // detected here; empty when the caller gave one
  std::vector<int32_t> prefix;
  Attempt attempt, last;
  bool done = false;
  int32_t last_token = 0;
  float no_speech = 0.0f;
  std::mt19937 rng;
  UtteranceResult record;
};

// What the setup of the call decided, shared by every sequence.
struct Shared {
  Plan plan;
  bool multilingual = false;
  int n_mels = 0, n_samples_win = 0, n_frames_win = 0;
  int32_t no_speech_id = -1;
  std::vector<int32_t> prompt_prefix;
  int64_t mel_us = 0, enc_us = 0;
};

// The lock-step decoder over all sequences of one call (the non-batched ones are fed end-of-text).
class BatchDecoder {
 public:
  BatchDecoder(WhisperSession& s, const WhisperModel& m, const Shared& sh, std::vector<Utterance>& utts, int T_enc_max)
      : s_(s), m_(m), sh_(sh), plan_(sh.plan), utts_(utts), n_(static_cast<int>(utts.size())), T_(T_enc_max) {}

  int32_t capacity() const { return capacity_; }
  int32_t window() const { return window_; }
  int prefix_length() const { return f_; }
  int64_t decode_us() const { return decode_us_; }

  // Cache, cross keys and values, masks and the first step graph; 0, 4 or 8.
  transcribe_status prepare() {
    const WhisperHParams& hp = m_.hparams;
    const auto first = std::find_if(utts_.begin(), utts_.end(), [](const Utterance& u) { return u.role == Role::kBatched; });
    f_ = static_cast<int>(first->prefix.size());
    int32_t want = 256;
    while (want < f_ + 256) want *= 2;
    window_ = std::min(want, plan_.n_text_ctx);
    WhisperKvCache& kv = s_.kv;
    if (kv.ctx != nullptr && kv.n_seq == n_ && kv.n_cross == T_ && kv.n_ctx == window_) {
      vt::backend_buffer_clear(kv.buffer, 0);
      kv.n_past = 0;
      kv.cross_valid = false;
    } else {
      kv_cache_free(kv);
      if (!kv_cache_init_batched(kv, m_.backends.primary, window_, T_, hp.dec_d_model, hp.dec_n_layers, n_,
                                 kv_type_for(s_, m_))) {
        log(TRANSCRIBE_LOG_ERROR, "whisper run_batch: kv_cache_init_batched failed");
        return TRANSCRIBE_ERR_BACKEND;
      }
    }
    start_us_ = vt::time_us();
    if (const transcribe_status st = fill_cross()) return st;
    const uint16_t zero = vt::fp32_to_fp16(0.0f);
    cross_mask_.assign(static_cast<size_t>(n_) * T_, kNegInf16);
    for (int u = 0; u < n_; ++u) {
      const Utterance& x = utts_[static_cast<size_t>(u)];
      const int visible = x.role == Role::kBatched ? x.n_enc : 1;
      std::fill_n(cross_mask_.begin() + static_cast<std::ptrdiff_t>(u) * T_, visible, zero);
    }
    capacity_ = 64;
    if (window_ < 64)
      for (capacity_ = 1; capacity_ * 2 <= window_;) capacity_ *= 2;
    self_mask_.assign(static_cast<size_t>(n_) * capacity_, kNegInf16);
    if (const transcribe_status st = build_step()) return st;
    for (int u = 0; u < n_; ++u)
      utts_[static_cast<size_t>(u)].rng.seed((plan_.ext.seed != 0 ? plan_.ext.seed : kDefaultSeed) + static_cast<uint32_t>(u));
    return TRANSCRIBE_OK;
  }

  // Every temperature in turn until each batched sequence stands; 0, 4 or 13.
  transcribe_status run(int batched) {
    const transcribe_whisper_run_ext& e = plan_.ext;
    const auto unfinished = [](const Utterance& u) { return u.role == Role::kBatched && !u.finished; };
    for (size_t i = 0; i < plan_.temperatures.size(); ++i) {
      if (std::none_of(utts_.begin(), utts_.end(), unfinished)) break;
      if (const transcribe_status st = decode(i, plan_.temperatures[i])) return st;
      for (Utterance& u : utts_) {
        if (!unfinished(u)) continue;
        const Judgement j = judge(u.attempt, plan_.eot, plan_.n_vocab);
        u.last = u.attempt;
        if (u.no_speech > e.no_speech_threshold && j.mean < e.logprob_threshold) finish(u, Attempt{}, batched);
        else if (j.ratio <= e.compression_ratio_threshold && j.mean >= e.logprob_threshold) finish(u, u.last, batched);
      }
    }
    for (Utterance& u : utts_)
      if (unfinished(u)) finish(u, u.last, batched);
    decode_us_ = vt::time_us() - start_us_;
    for (Utterance& u : utts_)
      if (u.role == Role::kBatched) u.record.decode_us = decode_us_ / std::max(batched, 1);
    return TRANSCRIBE_OK;
  }

 private:
  static inline const uint16_t kNegInf16 = vt::fp32_to_fp16(-std::numeric_limits<float>::infinity());

  transcribe_status fill_cross() {
    if (!ensure_compute_ctx(s_, size_t{16} << 20)) return kFail;
    DecoderGraph g = build_cross_kv_graph_batched(s_.compute_ctx, m_.tensors, m_.hparams, s_.kv, T_, n_);
    if (g.graph == nullptr || place_graph(s_, g.graph, "whisper run_batch: alloc_graph failed (cross_kv)") == nullptr)
      return kFail;
    const size_t D = static_cast<size_t>(m_.hparams.dec_d_model);
    std::vector<float> packed(static_cast<size_t>(n_) * T_ * D, 0.0f);
    for (int u = 0; u < n_; ++u) {
      const Utterance& x = utts_[static_cast<size_t>(u)];
      if (x.role == Role::kBatched) std::copy(x.enc.begin(), x.enc.end(), packed.begin() + static_cast<std::ptrdiff_t>(u * T_ * D));
    }
    upload(g.encoder_out, packed);
    if (vt::sched_graph_compute(s_.sched, g.graph) != vt::Status::Success) return kFail;
    s_.kv.cross_valid = true;
    return TRANSCRIBE_OK;
  }

  transcribe_status build_step() {
    if (!ensure_compute_ctx(s_, size_t{32} << 20)) return kFail;
    sg_ = build_step_graph_batched(s_.compute_ctx, m_.tensors, m_.hparams, s_.kv, capacity_, T_, n_, s_.decoder_flash);
    if (sg_.graph == nullptr || place_graph(s_, sg_.graph, "whisper run_batch: alloc_graph failed (step)") == nullptr)
      return kFail;
    upload(sg_.cross_mask, cross_mask_);
    return TRANSCRIBE_OK;
  }

  // A graph that attends to position `pos`: the capacity doubles (up to the window) past it.
  transcribe_status grow(int pos) {
    if (pos < capacity_) return TRANSCRIBE_OK;
    while (capacity_ <= pos && capacity_ < window_) capacity_ = std::min(capacity_ * 2, window_);
    self_mask_.assign(static_cast<size_t>(n_) * capacity_, kNegInf16);
    for (int u = 0; u < n_; ++u)
      std::fill_n(self_mask_.begin() + static_cast<std::ptrdiff_t>(u) * capacity_, std::min(pos, capacity_),
                  vt::fp32_to_fp16(0.0f));
    return build_step();
  }

  transcribe_status step(int pos, const std::vector<int32_t>& tokens) {
    for (int u = 0; u < n_; ++u) self_mask_[static_cast<size_t>(u) * capacity_ + pos] = vt::fp32_to_fp16(0.0f);
    upload(sg_.token_ids, tokens);
    upload(sg_.pos_ids, std::vector<int32_t>(static_cast<size_t>(n_), pos));
    upload(sg_.kv_idx, std::vector<int64_t>(static_cast<size_t>(n_), pos));
    upload(sg_.self_mask, self_mask_);
    return vt::sched_graph_compute(s_.sched, sg_.graph) == vt::Status::Success ? kOk : kFail;
  }

  // Suppression, timestamp rules and the pick of sequence u from its logit row; the pick counts.
  int32_t pick(Utterance& u, int row, bool first, float temperature) {
    read_row(sg_.logits, row, plan_.n_vocab, logits_);
    const auto suppress = [&](const std::vector<int32_t>& list) {
      for (int32_t id : list)
        if (id >= 0 && id < plan_.n_vocab) logits_[static_cast<size_t>(id)] = -std::numeric_limits<float>::infinity();
    };
    suppress(m_.hparams.suppress_tokens);
    if (first) suppress(m_.hparams.begin_suppress_tokens);
    apply_timestamp_rules(logits_.data(), u.attempt.tokens, plan_.timestamps, m_.hparams.no_timestamps_token_id,
                          plan_.ts_begin, plan_.n_vocab, plan_.eot, plan_.max_initial_index);
    Pick p;
    if (temperature <= 0) {
      p = greedy_pick(logits_.data(), plan_.n_vocab);
    } else {
      p.id = sample_token(logits_.data(), plan_.n_vocab, u.rng, s_.sample_scratch, temperature);
      p.logprob = token_logprob(logits_.data(), plan_.n_vocab, p.id, temperature);
    }
    u.attempt.logprob_sum += p.logprob;
    ++u.attempt.count;
    return p.id;
  }

  void take(Utterance& u, int32_t id) {
    if (id == plan_.eot) {
      u.done = u.attempt.ended = true;
      return;
    }
    record_token(id, u.attempt.tokens, u.attempt.text, plan_.ts_begin, plan_.n_vocab);
    u.last_token = id;
  }

  // One attempt at temperature index i for every batched sequence, finished ones included (their
  // new attempts are not used).
  transcribe_status decode(size_t i, float temperature) {
    std::fill(self_mask_.begin(), self_mask_.end(), kNegInf16);
    for (Utterance& u : utts_) {
      u.attempt = Attempt{};
      u.done = u.role != Role::kBatched;
      u.last_token = 0;
    }
    std::vector<int32_t> tokens(static_cast<size_t>(n_));
    const int sot_pos = static_cast<int>(sh_.prompt_prefix.size());
    for (int j = 0; j < f_; ++j) {
      if (abort_requested(s_)) return TRANSCRIBE_ERR_ABORTED;
      if (const transcribe_status st = grow(j)) return st;
      for (int u = 0; u < n_; ++u) {
        const Utterance& x = utts_[static_cast<size_t>(u)];
        tokens[static_cast<size_t>(u)] = x.role == Role::kBatched ? x.prefix[static_cast<size_t>(j)] : plan_.eot;
      }
      if (const transcribe_status st = step(j, tokens)) return st;
      if (i == 0 && j == sot_pos && sh_.no_speech_id >= 0 && sh_.no_speech_id < plan_.n_vocab)
        for (int u = 0; u < n_; ++u) {
          Utterance& x = utts_[static_cast<size_t>(u)];
          if (x.role != Role::kBatched) continue;
          read_row(sg_.logits, u, plan_.n_vocab, logits_);
          x.no_speech = softmax_at(logits_, sh_.no_speech_id);
        }
    }
    for (int u = 0; u < n_; ++u) {
      Utterance& x = utts_[static_cast<size_t>(u)];
      if (x.role == Role::kBatched) take(x, pick(x, u, true, temperature));
    }
    for (int k = f_; k < f_ + kMaxSteps; ++k) {
      if (abort_requested(s_)) return TRANSCRIBE_ERR_ABORTED;
      if (std::all_of(utts_.begin(), utts_.end(), [](const Utterance& u) { return u.done; })) break;
      if (k >= window_) break;
      if (const transcribe_status st = grow(k)) return st;
      for (int u = 0; u < n_; ++u) {
        const Utterance& x = utts_[static_cast<size_t>(u)];
        tokens[static_cast<size_t>(u)] = x.done ? plan_.eot : x.last_token;
      }
      if (const transcribe_status st = step(k, tokens)) return st;
      for (int u = 0; u < n_; ++u) {
        Utterance& x = utts_[static_cast<size_t>(u)];
        if (!x.done) take(x, pick(x, u, false, temperature));
      }
    }
    return TRANSCRIBE_OK;
  }

  // The record of a batched utterance from the attempt that stands (empty when silent).
  void finish(Utterance& u, const Attempt& a, int batched) {
    UtteranceResult& r = u.record;
    r.text = decode_text_tokens(a.text, 0, a.text.size(), m_.tokenizer_, plan_.ts_begin, plan_.n_vocab);
    if (plan_.timestamps) {
      r.segments = split_window_segments(a.tokens, m_.tokenizer_, 0, sh_.n_frames_win, true, plan_.ts_begin,
                                         plan_.n_vocab).segments;
      r.returned_timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
    } else {
      SegmentElement seg;
      seg.text = r.text;
      r.segments = {std::move(seg)};
      r.returned_timestamps = 0;
    }
    r.detected_language = u.language;
    r.has_result = 1;
    r.status = 0;
    r.mel_us = sh_.mel_us / std::max(batched, 1);
    r.encode_us = sh_.enc_us / std::max(batched, 1);
    u.finished = true;
  }

  WhisperSession& s_;
  const WhisperModel& m_;
  const Shared& sh_;
  const Plan& plan_;
  std::vector<Utterance>& utts_;
  const int n_;
  const int T_;
  int f_ = 0;
  int32_t window_ = 0, capacity_ = 0;
  int64_t start_us_ = 0, decode_us_ = 0;
  StepGraph sg_;
  std::vector<uint16_t> self_mask_, cross_mask_;
  std::vector<float> logits_;
};

// The features of one utterance for the batch: its samples zero-padded to one window.
void batch_mel(const WhisperModel& m, const Shared& sh, const float* samples, int32_t count, Utterance& u) {
  std::vector<float> padded(static_cast<size_t>(sh.n_samples_win), 0.0f);
  std::copy_n(samples, std::min(count, sh.n_samples_win), padded.begin());
  std::vector<float> mel;
  int got_mels = 0, frames = 0;
  if (m.frontend->compute(padded.data(), padded.size(), mel, got_mels, frames, 1) != TRANSCRIBE_OK ||
      got_mels != sh.n_mels || frames != sh.n_frames_win) {
    u.role = Role::kSerial;
    return;
  }
  u.features.resize(static_cast<size_t>(frames) * static_cast<size_t>(got_mels));
  for (int c = 0; c < got_mels; ++c)
    for (int t = 0; t < frames; ++t)
      u.features[static_cast<size_t>(t) * got_mels + c] = mel[static_cast<size_t>(c) * frames + t];
}

// Encoder pass, host copy and language of one batched utterance; the utterance becomes serial
// when the pass fails or no language token is found. Only a failed detection is an error (4).
transcribe_status encode(WhisperSession& s, const WhisperModel& m, Shared& sh, Utterance& u) {
  const int64_t start = vt::time_us();
  int n_enc = 0;
  if (run_encoder(s, m, u.features.data(), sh.n_mels, sh.n_frames_win, false, n_enc) != TRANSCRIBE_OK || n_enc < 1) {
    u.role = Role::kSerial;
    return TRANSCRIBE_OK;
  }
  sh.enc_us += vt::time_us() - start;
  u.n_enc = n_enc;
  u.enc.resize(static_cast<size_t>(s.enc_out.ne0) * static_cast<size_t>(n_enc));
  vt::backend_tensor_get(s.enc_out.tensor, u.enc.data(), 0, u.enc.size() * sizeof(float));
  int32_t lang = sh.plan.lang_token;
  if (sh.multilingual && lang < 0 && !m.language_codes.empty())
    if (detect_language(s, m, n_enc, lang, u.language) != TRANSCRIBE_OK) return kFail;
  if (sh.multilingual && lang < 0) {
    u.role = Role::kSerial;
    return TRANSCRIBE_OK;
  }
  const WhisperHParams& hp = m.hparams;
  u.prefix = sh.prompt_prefix;
  u.prefix.push_back(hp.decoder_start_token_id);
  if (sh.multilingual) u.prefix.insert(u.prefix.end(), {lang, sh.plan.task_token});
  if (!sh.plan.timestamps) u.prefix.push_back(hp.no_timestamps_token_id);
  return TRANSCRIBE_OK;
}

// Whether the batched decoder can take this call at all; else every utterance runs alone.
bool batchable(const WhisperSession& s, const WhisperModel& m, int32_t n, const transcribe_run_params* p) {
  transcribe_whisper_run_ext e;
  if (p != nullptr && p->ext != nullptr) std::memcpy(&e, p->ext, sizeof e);
  else transcribe_whisper_run_ext_init(&e);
  return n > 1 && s.decoder_flash && gpu_kind(m.backends.primary_kind) && !debug_dump_init() &&
         (p == nullptr || p->timestamps != TRANSCRIBE_TIMESTAMPS_WORD) &&
         !(e.prompt_condition == TRANSCRIBE_WHISPER_PROMPT_ALL_SEGMENTS && !e.condition_on_prev_tokens);
}

}  // namespace

transcribe_status run_batch(transcribe_session* base, const float* const* samples, const int32_t* counts, int32_t n,
                            const transcribe_run_params* p) {
  if (base == nullptr || samples == nullptr || counts == nullptr || n < 1 || base->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<WhisperSession*>(base);
  const WhisperModel& m = s.wmodel();
  if (m.backends.primary == nullptr || !m.frontend) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const transcribe_ext_header* ext = p ? p->ext : nullptr;
  if (const transcribe_status st = transcribe_ext_check(ext, fourcc("WHRN"), sizeof(transcribe_whisper_run_ext)))
    return st;
  if (!batchable(s, m, n, p)) return serial_batch(s, samples, counts, n, p);

  const WhisperHParams& hp = m.hparams;
  Shared sh;
  sh.multilingual = m.caps.lang_detect != 0;
  sh.n_mels = hp.num_mel_bins;
  sh.n_samples_win = hp.n_samples > 0 ? hp.n_samples : 480000;
  sh.n_frames_win = hp.nb_max_frames > 0 ? hp.nb_max_frames : 3000;
  sh.no_speech_id = hp.no_timestamps_token_id - 1;
  // Task, language and prompt problems are reported by the single run, utterance by utterance.
  if (make_plan(m, p, sh.plan) != TRANSCRIBE_OK || read_extension(m, p, sh.plan) != TRANSCRIBE_OK)
    return serial_batch(s, samples, counts, n, p);
  if (!sh.plan.prompt.empty()) {
    sh.prompt_prefix.push_back(sh.plan.sop);
    sh.prompt_prefix.insert(sh.prompt_prefix.end(), sh.plan.prompt.begin(), sh.plan.prompt.end());
  }
  // A prefix that fills the decoder context is the single run's refusal.
  const size_t prefix_length = sh.prompt_prefix.size() + 1 + (sh.multilingual ? 2 : 0) + (sh.plan.timestamps ? 0 : 1);
  if (static_cast<int64_t>(prefix_length) >= sh.plan.n_text_ctx) return serial_batch(s, samples, counts, n, p);

  std::vector<Utterance> utts(static_cast<size_t>(n));
  for (int32_t u = 0; u < n; ++u) {
    Utterance& x = utts[static_cast<size_t>(u)];
    if (samples[u] == nullptr || counts[u] < 1) {
      x.role = Role::kInvalid;
      x.record = failed(TRANSCRIBE_ERR_INVALID_ARGUMENT);
    } else if (counts[u] > sh.n_samples_win) {
      x.role = Role::kSerial;
    }
  }
  const int64_t mel_start = vt::time_us();
  parallel_for(n, s.n_threads >= 1 ? s.n_threads : resolve_threads(8), [&](int32_t u) {
    Utterance& x = utts[static_cast<size_t>(u)];
    if (x.role == Role::kBatched) batch_mel(m, sh, samples[u], counts[u], x);
    return true;
  });
  sh.mel_us = vt::time_us() - mel_start;

  int T_enc_max = 0;
  for (Utterance& x : utts) {
    if (x.role != Role::kBatched) continue;
    if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
    if (const transcribe_status st = encode(s, m, sh, x)) return st;
    if (x.role == Role::kBatched) T_enc_max = std::max(T_enc_max, x.n_enc);
  }
  const int batched = static_cast<int>(std::count_if(utts.begin(), utts.end(), [](const Utterance& x) { return x.role == Role::kBatched; }));
  if (batched < 1 || T_enc_max < 1) {
    for (int32_t u = 0; u < n; ++u)
      if (utts[static_cast<size_t>(u)].role != Role::kInvalid) utts[static_cast<size_t>(u)].record = run_alone(s, samples[u], counts[u], p);
  } else {
    BatchDecoder dec(s, m, sh, utts, T_enc_max);
    if (const transcribe_status st = dec.prepare()) return st;
    if (const transcribe_status st = dec.run(batched)) return st;
    int serial = 0;
    for (int32_t u = 0; u < n; ++u) {
      Utterance& x = utts[static_cast<size_t>(u)];
      if (x.role != Role::kSerial || x.finished) continue;
      ++serial;
      if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
      x.record = run_alone(s, samples[u], counts[u], p);
    }
    if (env_flag("TRANSCRIBE_PERF_DEBUG"))
      log(TRANSCRIBE_LOG_DEBUG,
          "whisper run_batch: n=%d batched=%d serial=%d tiers=%d want_ts=%d T_enc_max=%d kv_window=%d (cap %d) prompt=%d\n"
          "  mel=%.1fms (parallel)  enc=%.1fms (serial x%d)  decode=%.1fms (batched)",
          n, batched, serial, static_cast<int>(sh.plan.temperatures.size()), sh.plan.timestamps ? 1 : 0, T_enc_max,
          dec.capacity(), dec.window(), dec.prefix_length(), static_cast<double>(sh.mel_us) / 1000.0,
          static_cast<double>(sh.enc_us) / 1000.0, batched, static_cast<double>(dec.decode_us()) / 1000.0);
  }
  for (Utterance& x : utts) s.batch_results.push_back(std::move(x.record));
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::whisper
