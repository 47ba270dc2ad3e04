// Loading a moonshine_streaming model file (capabilities, tokenizer, keys, weights, back ends) and
// making sessions.
#include "env.h"
#include "moonshine_streaming_model.h"
#include "row.h"
#include "weights_loader.h"

namespace transcribe::moonshine_streaming {
namespace {

constexpr const char* kName = "moonshine_streaming";

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            MoonshineStreamingModel& m) {
  const GgufFile* g = req.gguf.get();
  m.caps.sample_rate = 16000;
  m.caps.translate = 0;
  m.caps.streaming = 1;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  m.features |= 0x08u;
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  if (const auto st = load_hparams(g, m.hparams)) return st;
  m.caps.max_audio_ms = 250 * static_cast<int64_t>(m.hparams.max_position_embeddings);
  const auto bind = [&](vt::Context* c) { return bind_weights(c, m.hparams, m.weights); };
  return load_weights(req, params, kName, bind, weights_slots(m));
}

}  // namespace

MoonshineStreamingSession::~MoonshineStreamingSession() { moonshine::kv_cache_free(kv); }

bool is_moonshine_streaming(const transcribe_model* m) { return is_arch(m, kName); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<MoonshineStreamingModel>(req, params, out, kName, "moonshine-streaming", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<MoonshineStreamingSession, MoonshineStreamingModel>(
      model, params, out, kName,
      [](MoonshineStreamingSession& s) { read_flash_attn_env(&s.enc_flash, &s.dec_flash); });
}

bool ext_accepts(transcribe_model*, uint32_t place, uint32_t tag) { return place == 1 && tag == fourcc("MSST"); }

}  // namespace transcribe::moonshine_streaming
