// Loading a sensevoice model file (capabilities, tokenizer, keys, weights, back ends, front end)
// and making sessions.
#include "frontend.h"
#include "row.h"
#include "sensevoice_model.h"
#include "weights_loader.h"

namespace transcribe::sensevoice {
namespace {

constexpr const char* kName = "sensevoice";
constexpr int64_t kMaxAudioMs = 30000;

// The CMVN vectors, read back from the loaded weights, become the front end's.
void install_frontend(SenseVoiceModel& m) {
  const size_t I = static_cast<size_t>(m.hparams.d_input);
  std::vector<float> shift(I), scale(I);
  vt::backend_tensor_get(m.weights.cmvn_shift, shift.data(), 0, I * sizeof(float));
  vt::backend_tensor_get(m.weights.cmvn_scale, scale.data(), 0, I * sizeof(float));
  replace_frontend(m.frontend, make_frontend(frontend_config(m.hparams, std::move(shift), std::move(scale))));
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            SenseVoiceModel& m) {
  const GgufFile* g = req.gguf.get();
  m.caps.sample_rate = 16000;
  m.caps.translate = 0;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_NONE;
  m.features |= 0x08u | (1u << TRANSCRIBE_FEATURE_ITN);
  if (const auto st = read_common_keys(g, m, m.tokenizer_)) return st;
  if (const auto st = load_hparams(g, m.hparams)) return st;
  m.vocab_size = static_cast<int32_t>(m.tokenizer_.size());
  m.caps.max_audio_ms = kMaxAudioMs;
  const auto bind = [&](vt::Context* c) { return build_sensevoice_weights(c, m.hparams, m.vocab_size, m.weights); };
  if (const auto st = load_weights(req, params, kName, bind, weights_slots(m))) return st;
  install_frontend(m);
  return TRANSCRIBE_OK;
}

}  // namespace

bool is_sensevoice(const transcribe_model* m) { return is_arch(m, kName); }

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<SenseVoiceModel>(req, params, out, kName, "sensevoice-small", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<SenseVoiceSession, SenseVoiceModel>(model, params, out, kName);
}

}  // namespace transcribe::sensevoice
