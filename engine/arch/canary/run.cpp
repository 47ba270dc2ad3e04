// The canary single run: the prompt of special tokens for the two prompt formats, the encoder,
// the cross-attention entries, the prompt pass, then greedy decoding (a graph per token on
// CPU-like back ends, one re-executed step graph on GPUs), and the transcript.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "backend.h"
#include "canary.h"
#include "debug_dump.h"
#include "log.h"
#include "tensor/fp16.h"
#include "tensor/log.h"

namespace transcribe::canary {
namespace {

constexpr size_t kMiB = size_t{1} << 20;
constexpr int32_t kMaxNewTokens = 512;

transcribe_status failed(transcribe_status st, const char* fmt, auto... args) {
  log(TRANSCRIBE_LOG_ERROR, fmt, args...);
  return st;
}

vt::Status compute(CanarySession& s, vt::Graph* graph) {
  set_sched_threads(s.sched, s.n_threads);
  return vt::sched_graph_compute(s.sched, graph);
}

template <typename T>
void put(vt::Tensor* t, const T* data, size_t count) {
  vt::backend_tensor_set(t, data, 0, count * sizeof(T));
}

int32_t read_token(vt::Tensor* t) {
  int32_t id = -1;
  vt::backend_tensor_get(t, &id, 0, sizeof id);
  return id;
}

void dump_decoder(const CanaryDecoderGraph& g, int32_t L) {
  if (!debug_dump_enabled()) return;
  for (int32_t l : {0, L / 2, L - 1}) {
    if (l < 0 || l >= kMaxDumpedLayers || g.self_out[l] == nullptr) continue;
    char name[64], stage[64];
    const std::tuple<vt::Tensor*, const char*, const char*> parts[] = {
        {g.self_out[l], "self_attn", "self_attn"}, {g.cross_out[l], "cross_attn", "cross_attn"}, {g.ffn_out[l], "ffn", "ffn"}};
    for (const auto& [t, part, st] : parts) {
      std::snprintf(name, sizeof name, "dec.layer.%d.%s.out", l, part);
      std::snprintf(stage, sizeof stage, "decoder.layer%d.%s", l, st);
      dump_tensor(name, t, stage);
    }
  }
}

// One utterance's greedy decoding after the prompt pass.
struct Greedy {
  CanarySession& s;
  const CanaryModel& m;
  const transcribe_run_params* p;
  int32_t T_enc = 0, n = 0, n_ctx = 0, budget = 0;
  int64_t start_us = 0;
  std::vector<int32_t> ids;
  int32_t last = -1;

  int32_t eos() const { return m.hparams.eos_id; }

  // Appends `tok` unless it ends the text; false when decoding stops here.
  bool take(int32_t tok, int32_t i) {
    last = tok;
    if (tok == eos()) return false;
    ids.push_back(tok);
    return i < budget;
  }

  transcribe_status aborted() {
    finish_transcript(s, start_us, ids, p);
    return TRANSCRIBE_ERR_ABORTED;
  }

  // A decoder graph per token whose key/value views are exactly as long as the filled rows.
  transcribe_status per_token_graphs() {
    const CanaryHparams& hp = m.hparams;
    if (new_compute_ctx(s, 4 * kMiB)) {
      const CanaryDecoderGraph big =
          build_decoder_graph_kv(s.compute_ctx, m.weights, hp, s.kv, 1, n_ctx - 1, T_enc, true, s.dec_flash);
      if (big.graph != nullptr) place(s, big.graph);  // the largest graph of the loop
    }
    for (int32_t i = 2;; ++i) {
      if (abort_requested(s)) return aborted();
      const int32_t pos = n + i - 2;
      if (pos >= n_ctx) {
        log(TRANSCRIBE_LOG_WARN, "canary run: KV cache full at n_past=%d", pos);
        break;
      }
      if (!new_compute_ctx(s, 4 * kMiB)) break;
      const CanaryDecoderGraph g =
          build_decoder_graph_kv(s.compute_ctx, m.weights, hp, s.kv, 1, pos, T_enc, true, s.dec_flash);
      if (g.graph == nullptr || g.argmax == nullptr || !place(s, g.graph)) break;
      put(g.token_ids, &last, 1);
      put(g.pos_ids, &pos, 1);
      if (compute(s, g.graph) != vt::Status::Success) break;
      s.kv.n_past = s.kv.n_filled = pos + 1;
      if (!take(read_token(g.argmax), i)) break;
    }
    return TRANSCRIBE_OK;
  }

  // One step graph of fixed shape, re-executed with a new token, position, index and mask.
  transcribe_status step_graph() {
    int32_t n_kv = 1024;
    while (n_kv < n + budget) n_kv *= 2;
    n_kv = std::min(n_kv, n_ctx);
    if (!new_compute_ctx(s, 8 * kMiB)) {
      finish_transcript(s, start_us, ids, p);
      return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY, "canary run: step compute context allocation failed \xE2\x80\x94 out of memory.");
    }
    const CanaryStepGraph g = build_step_graph(s.compute_ctx, m.weights, m.hparams, s.kv, n_kv, T_enc, s.dec_flash);
    if (g.graph == nullptr || g.argmax == nullptr) {
      finish_transcript(s, start_us, ids, p);
      return failed(TRANSCRIBE_ERR_GGUF_LOAD, "canary run: build_step_graph failed");
    }
    if (!place(s, g.graph)) {
      finish_transcript(s, start_us, ids, p);
      return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY, "canary run: step graph allocation failed \xE2\x80\x94 out of memory.");
    }
    const uint16_t open = vt::fp32_to_fp16(0.0f);
    std::vector<uint16_t> mask(static_cast<size_t>(n_kv), vt::fp32_to_fp16(-std::numeric_limits<float>::infinity()));
    std::fill_n(mask.begin(), std::min(n, n_kv), open);
    int32_t k = n;
    for (int32_t i = 2;; ++i, ++k) {
      if (abort_requested(s)) return aborted();
      if (k >= std::max(n_kv, n)) {
        log(TRANSCRIBE_LOG_WARN, "canary run: hit max_n_kv=%d at n_past=%d", n_kv, k);
        break;
      }
      const int64_t row = k;
      put(g.token_id, &last, 1);
      put(g.pos_id, &k, 1);
      put(g.kv_idx, &row, 1);
      mask[static_cast<size_t>(k)] = open;
      put(g.mask, mask.data(), mask.size());
      if (compute(s, g.graph) != vt::Status::Success) break;
      s.kv.n_past = s.kv.n_filled = k + 1;
      if (!take(read_token(g.argmax), i)) break;
    }
    return TRANSCRIBE_OK;
  }
};

// The cross-attention entries of the utterance, then the prompt; leaves the first token.
transcribe_status prompt_pass(Greedy& d, const std::vector<int32_t>& prompt) {
  CanarySession& s = d.s;
  const CanaryModel& m = d.m;
  const CanaryHparams& hp = m.hparams;
  if (!new_compute_ctx(s, 4 * kMiB))
    return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY, "canary run: cross-KV compute context allocation failed \xE2\x80\x94 out of memory.");
  const CanaryDecoderGraph cg = build_cross_kv_graph(s.compute_ctx, m.weights, hp, s.kv, d.T_enc);
  if (cg.graph == nullptr) return failed(TRANSCRIBE_ERR_GGUF_LOAD, "canary run: build_cross_kv_graph failed");
  if (!place(s, cg.graph))
    return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY, "canary run: cross-KV graph allocation failed \xE2\x80\x94 out of memory.");
  put(cg.encoder_out, s.enc_host.data(), s.enc_host.size());
  if (const vt::Status st = compute(s, cg.graph); st != vt::Status::Success)
    return failed(TRANSCRIBE_ERR_GGUF_LOAD, "canary run: cross_kv compute failed (%d)", static_cast<int>(st));
  s.kv.cross_ready = true;

  if (!new_compute_ctx(s, 4 * kMiB))
    return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                  "canary run: decoder-prompt compute context allocation failed \xE2\x80\x94 out of memory.");
  const bool dumps = debug_dump_enabled();
  const CanaryDecoderGraph g =
      build_decoder_graph_kv(s.compute_ctx, m.weights, hp, s.kv, d.n, 0, d.T_enc, !dumps, s.dec_flash);
  if (g.logits == nullptr || g.graph == nullptr)
    return failed(TRANSCRIBE_ERR_GGUF_LOAD, "canary run: build_decoder_graph_kv (prompt) failed");
  if (!place(s, g.graph))
    return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY, "canary run: decoder-prompt graph allocation failed \xE2\x80\x94 out of memory.");
  put(g.token_ids, prompt.data(), prompt.size());
  std::vector<int32_t> pos(prompt.size());
  for (size_t i = 0; i < pos.size(); ++i) pos[i] = static_cast<int32_t>(i);
  put(g.pos_ids, pos.data(), pos.size());
  if (d.n >= 2) {
    if (vt::Tensor* mask = vt::get_tensor(s.compute_ctx, "dec.causal_mask"); mask != nullptr && mask->type == vt::Type::F32) {
      const size_t n = static_cast<size_t>(d.n);
      std::vector<float> causal(n * n);
      for (size_t j = 0; j < n; ++j)
        for (size_t i = 0; i < n; ++i) causal[j * n + i] = i <= j ? 0.0f : -1e9f;
      put(mask, causal.data(), causal.size());
    }
  }
  if (const vt::Status st = compute(s, g.graph); st != vt::Status::Success)
    return failed(TRANSCRIBE_ERR_GGUF_LOAD, "canary run: decoder prompt compute failed (%d)", static_cast<int>(st));
  dump_decoder(g, hp.dec_n_layers);
  s.kv.n_past = s.kv.n_filled = d.n;
  s.clear_result();
  if (g.argmax != nullptr) {
    d.last = read_token(g.argmax);
  } else {
    std::vector<float> row(static_cast<size_t>(g.logits->ne[0]));
    vt::backend_tensor_get(g.logits, row.data(), static_cast<size_t>(d.n - 1) * g.logits->nb[1],
                           row.size() * sizeof(float));
    d.last = static_cast<int32_t>(std::max_element(row.begin(), row.end()) - row.begin());
  }
  if (d.last != hp.eos_id) d.ids.push_back(d.last);
  return TRANSCRIBE_OK;
}

bool keeps_special_tokens(const transcribe_run_params* p) { return p != nullptr && p->special_tokens != 0; }

}  // namespace

int32_t lang_token_id(const CanaryHparams& hp, const char* code) {
  if (code == nullptr) return -1;
  for (size_t i = 0; i < hp.lang_codes.size(); ++i)
    if (hp.lang_codes[i] == code) return hp.lang_ids[i];
  return -1;
}

bool pair_advertised(const CanaryHparams& hp, const char* src, const char* tgt) {
  if (hp.translation_pairs.empty()) return true;
  if (src == nullptr || tgt == nullptr || *src == '\0' || *tgt == '\0') return false;
  const std::string pair = std::string(src) + ">" + tgt;
  return std::find(hp.translation_pairs.begin(), hp.translation_pairs.end(), pair) != hp.translation_pairs.end();
}

std::vector<int32_t> build_prompt_canary(const CanaryHparams& hp, int32_t src, int32_t tgt, const char* task,
                                         bool pnc) {
  const bool translate = (task != nullptr && std::string(task) == "translate") || src != tgt;
  int32_t task_id = translate ? hp.translate_id : hp.transcribe_id;
  if (task_id < 0) task_id = hp.transcribe_id;
  std::vector<int32_t> ids = {hp.startoftranscript_id, src, task_id, tgt, pnc ? hp.pnc_id : hp.nopnc_id};
  if (std::any_of(ids.begin(), ids.end(), [](int32_t id) { return id < 0; })) ids.clear();
  return ids;
}

std::vector<int32_t> build_prompt_canary2(const CanaryModel& m, const CanaryHparams& hp, int32_t src, int32_t tgt,
                                          bool pnc) {
  const Tokenizer& tok = m.tokenizer_;
  std::vector<int32_t> ids;
  if (hp.single_sp) ids.push_back(tok.token_to_id("\xE2\x96\x81"));
  for (int32_t id : {hp.startofcontext_id, hp.startoftranscript_id, tok.token_to_id("<|emo:undefined|>"), src, tgt,
                     pnc ? hp.pnc_id : hp.nopnc_id, hp.noitn_id, hp.notimestamp_id, hp.nodiarize_id})
    ids.push_back(id);
  if (std::any_of(ids.begin(), ids.end(), [](int32_t id) { return id < 0; })) ids.clear();
  return ids;
}

PromptRequest prompt_request(const transcribe_run_params* p) {
  PromptRequest r;
  r.source = p != nullptr && p->language != nullptr ? p->language : "en";
  const bool translate = p != nullptr && p->task == 1;
  r.task = translate ? "translate" : "asr";
  r.target = translate && p->target_language != nullptr ? p->target_language : r.source;
  r.pnc = p == nullptr || p->pnc != 1;
  return r;
}

transcribe_status make_prompt(const CanaryModel& m, const PromptRequest& r, bool loud, std::vector<int32_t>& prompt) {
  const CanaryHparams& hp = m.hparams;
  const auto quietly = [&](transcribe_status st, const char* fmt, auto... args) {
    if (loud) log(TRANSCRIBE_LOG_ERROR, fmt, args...);
    return st;
  };
  const int32_t src = lang_token_id(hp, r.source.c_str()), tgt = lang_token_id(hp, r.target.c_str());
  if (src < 0)
    return quietly(TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, "canary run: source language '%s' has no token id (model supports %zu langs)",
                   r.source.c_str(), hp.lang_codes.size());
  if (tgt < 0)
    return quietly(TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, "canary run: target language '%s' has no token id (model supports %zu langs)",
                   r.target.c_str(), hp.lang_codes.size());
  if (r.task == "translate" && !pair_advertised(hp, r.source.c_str(), r.target.c_str()))
    return quietly(TRANSCRIBE_ERR_UNSUPPORTED_LANGUAGE, "canary run: translation pair '%s>%s' is not advertised",
                   r.source.c_str(), r.target.c_str());
  prompt.clear();
  if (hp.prompt_format == "canary") prompt = build_prompt_canary(hp, src, tgt, r.task.c_str(), r.pnc);
  else if (hp.prompt_format == "canary2") prompt = build_prompt_canary2(m, hp, src, tgt, r.pnc);
  if (prompt.empty())
    return quietly(TRANSCRIBE_ERR_INVALID_ARGUMENT, "canary run: failed to build prompt for format='%s'",
                   hp.prompt_format.c_str());
  return TRANSCRIBE_OK;
}

int32_t session_n_ctx(const CanarySession& s) {
  int32_t P = s.cmodel().hparams.max_position;
  if (P < 1) P = 1024;
  return s.n_ctx >= 1 && s.n_ctx < P ? s.n_ctx : P;
}

std::string transcript_text(const CanaryModel& m, const std::vector<int32_t>& tokens, const transcribe_run_params* p) {
  const Tokenizer& tok = m.tokenizer_;
  std::vector<int32_t> kept;
  for (int32_t id : tokens)
    if (keeps_special_tokens(p) || !tok.is_control_token(id)) kept.push_back(id);
  std::string text = tok.detokenize(kept.data(), static_cast<int32_t>(kept.size()));
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

void finish_transcript(CanarySession& s, int64_t decode_start_us, const std::vector<int32_t>& tokens,
                       const transcribe_run_params* p) {
  s.decode_us = vt::time_us() - decode_start_us;
  if (tokens.empty()) return;
  SegmentElement seg;
  seg.text = transcript_text(s.cmodel(), tokens, p);
  s.text = seg.text;
  s.segments.push_back(std::move(seg));
  s.returned_timestamps = 0;
  s.has_result = 1;
}

transcribe_status run(transcribe_session* session, const float* samples, int32_t n, const transcribe_run_params* p) {
  if (session == nullptr || samples == nullptr || n < 1 || session->model == nullptr)
    return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto& s = *static_cast<CanarySession*>(session);
  const CanaryModel& m = s.cmodel();
  const CanaryHparams& hp = m.hparams;
  if (m.backends.backends.empty()) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  if (abort_requested(s)) return TRANSCRIBE_ERR_ABORTED;
  debug_dump_init();
  if (const auto st = encode_utterance(s, samples, n)) return st;

  Greedy d{s, m, p};
  d.T_enc = static_cast<int32_t>(s.enc_out->ne[1]);
  std::vector<int32_t> prompt;
  if (const auto st = make_prompt(m, prompt_request(p), true, prompt)) return st;
  d.n = static_cast<int32_t>(prompt.size());

  // Only the encoder length decides whether the cache is kept (a batch's cache serves too).
  const bool reuse = s.kv.buffer != nullptr && s.kv.n_cross == d.T_enc;
  const int32_t n_ctx = reuse ? s.kv.n_ctx : session_n_ctx(s);
  if (n_ctx < d.n)
    return failed(TRANSCRIBE_ERR_INVALID_ARGUMENT, "canary run: n_ctx (%d) cannot hold the %d-token prompt", n_ctx,
                  d.n);
  if (reuse) {
    s.kv.n_past = s.kv.n_filled = 0;
    s.kv.cross_ready = false;
  } else {
    kv_cache_free(s.kv);
    if (!kv_cache_init(s.kv, m.backends.primary, n_ctx, d.T_enc, hp.dec_d_model, hp.dec_n_layers,
                       s.compute_type == 1 ? 0 : 1))
      return failed(TRANSCRIBE_ERR_OUT_OF_MEMORY,
                    "canary run: KV cache allocation failed (n_ctx=%d, T_enc=%d, %d d_model x %d layers) \xE2\x80\x94 "
                    "out of memory. Lower transcribe_session_params.n_ctx or shorten the audio.",
                    n_ctx, d.T_enc, hp.dec_d_model, hp.dec_n_layers);
  }
  d.n_ctx = s.kv.n_ctx;
  d.start_us = vt::time_us();
  if (const auto st = prompt_pass(d, prompt)) return st;
  d.budget = std::min(kMaxNewTokens, d.n_ctx - d.n);
  if (d.budget >= 2 && d.last != hp.eos_id) {
    const transcribe_status st = gpu_kind(m.backends.primary_kind) ? d.step_graph() : d.per_token_graphs();
    if (st != TRANSCRIBE_OK) return st;
  }
  if (d.last != hp.eos_id) {
    s.truncated = 1;
    log(TRANSCRIBE_LOG_WARN,
        "canary run: output truncated at %d tokens \xE2\x80\x94 decode reached the generation budget / decoder context "
        "(%d) before end-of-stream; the transcript may be incomplete.",
        static_cast<int>(d.ids.size()), d.n_ctx);
  }
  finish_transcript(s, d.start_us, d.ids, p);
  return s.truncated ? TRANSCRIBE_ERR_OUTPUT_TRUNCATED : TRANSCRIBE_OK;
}

}  // namespace transcribe::canary
