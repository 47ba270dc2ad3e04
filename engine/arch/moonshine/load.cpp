// Loading a moonshine model file (capabilities, tokenizer, keys, weights, back ends) and making
// sessions.
#include <memory>

#include "env.h"
#include "moonshine_model.h"
#include "row.h"
#include "tensor/log.h"
#include "weights_loader.h"

namespace transcribe::moonshine {
namespace {

constexpr const char* kName = "moonshine";

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            MoonshineModel& m) {
  const GgufFile* g = req.gguf.get();
  m.caps.sample_rate = 16000;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  m.caps.translate = 0;
  m.caps.n_languages = 0;
  m.caps.languages = nullptr;
  m.features |= 0x8u;
  if (const auto st = read_capability_flags(g, m.caps)) return st;
  if (const auto st = read_language_lists(g, m)) return st;
  if (const auto st = m.tokenizer_.load(g)) return st;
  if (const auto st = load_hparams(g, m.hparams)) return st;
  m.caps.max_audio_ms = 250 * static_cast<int64_t>(m.hparams.max_position_embeddings);
  const auto bind = [&](vt::Context* c) { return bind_tensors(c, m.hparams, m.tensors); };
  return load_weights(req, params, kName, bind, weights_slots(m));
}

}  // namespace

MoonshineModel::~MoonshineModel() {
  safe_backend_buffer_free(weights_buffer);
  weights_buffer = nullptr;
  if (weights_ctx) vt::free(weights_ctx);
  weights_ctx = nullptr;
}

MoonshineSession::~MoonshineSession() {
  kv_cache_free(kv);
  safe_backend_sched_free(sched);
  if (compute_ctx) vt::free(compute_ctx);
}

bool is_moonshine(const transcribe_model* m) { return m != nullptr && m->ops != nullptr && m->ops == find_arch(kName); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  if (req == nullptr || out == nullptr || req->gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t start = vt::time_us();
  auto m = std::make_unique<MoonshineModel>();
  m->ops = find_arch(kName);
  m->variant = req->variant.empty() ? "moonshine" : req->variant;
  m->backend_name.clear();
  if (const transcribe_status st = load_into(*req, params, *m)) return st;
  m->load_us = vt::time_us() - start;
  *out = m.release();
  return TRANSCRIBE_OK;
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  if (out == nullptr || !is_moonshine(model)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto* m = static_cast<MoonshineModel*>(model);
  auto s = std::make_unique<MoonshineSession>(m);
  if (params != nullptr) {
    s->n_threads = params->n_threads;
    s->compute_type = static_cast<int32_t>(params->compute_type);
  }
  s->kv.n_batch = 1;
  s->enc_flash = true;
  s->dec_flash = m->backends.primary_kind != kKindMetal;
  read_flash_attn_env(&s->enc_flash, &s->dec_flash);
  *out = s.release();
  return TRANSCRIBE_OK;
}

}  // namespace transcribe::moonshine
