// Loading a moonshine model file (capabilities, tokenizer, keys, weights, back ends) and making
// sessions.
#include "env.h"
#include "moonshine_model.h"
#include "row.h"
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
  m.features |= 0x8u;
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  if (const auto st = load_hparams(g, m.hparams)) return st;
  m.caps.max_audio_ms = 250 * static_cast<int64_t>(m.hparams.max_position_embeddings);
  const auto bind = [&](vt::Context* c) { return bind_tensors(c, m.hparams, m.tensors); };
  return load_weights(req, params, kName, bind, weights_slots(m));
}

}  // namespace

MoonshineSession::~MoonshineSession() { kv_cache_free(kv); }

bool is_moonshine(const transcribe_model* m) { return is_arch(m, kName); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<MoonshineModel>(req, params, out, kName, "moonshine", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<MoonshineSession, MoonshineModel>(model, params, out, kName, [](MoonshineSession& s) {
    s.dec_flash = s.mmodel().backends.primary_kind != kKindMetal;
    read_flash_attn_env(&s.enc_flash, &s.dec_flash);
  });
}

}  // namespace transcribe::moonshine
