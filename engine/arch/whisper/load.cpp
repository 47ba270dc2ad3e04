// Loading a whisper model file (keys, tokenizer, front end, weights, back ends, capabilities and
// the language table), making sessions, and the whisper run extension's checks and records.
#include <cstring>

#include "env.h"
#include "log.h"
#include "row.h"
#include "weights_loader.h"
#include "whisper_model.h"

namespace transcribe::whisper {
namespace {

constexpr const char* kName = "whisper";
constexpr uint32_t kTag = fourcc("WHRN");

transcribe_status fill_language_table(WhisperModel& m) {
  m.language_codes.clear();
  m.language_token_ids.clear();
  for (int32_t i = 0; i < m.caps.n_languages; ++i) {
    const char* code = m.caps.languages == nullptr ? nullptr : m.caps.languages[i];
    if (code == nullptr || *code == '\0') continue;
    m.language_codes.emplace_back(code);
    if (!m.caps.lang_detect) continue;
    const std::string piece = std::string("<|") + code + "|>";
    const int32_t id = m.tokenizer_.token_to_id(piece);
    if (id < 0) {
      log(TRANSCRIBE_LOG_ERROR, "whisper: language '%s' has no '%s' token in tokenizer vocab", code, piece.c_str());
      return TRANSCRIBE_ERR_GGUF_LOAD;
    }
    m.language_token_ids.push_back(id);
  }
  return TRANSCRIBE_OK;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            WhisperModel& m) {
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_hparams(g, m.hparams)) return st;
  if (const auto st = m.tokenizer_.load(g)) return st;
  if (m.tokenizer_.pre() != "gpt2") m.tokenizer_.set_pre("gpt2");
  const WhisperHParams& hp = m.hparams;
  std::vector<float> filterbank, window;
  const size_t n_bins = static_cast<size_t>(hp.n_fft / 2 + 1);
  for (auto [name, count, out] :
       {std::tuple{"frontend.mel_filterbank", static_cast<size_t>(hp.num_mels) * n_bins, &filterbank},
        std::tuple{"frontend.window", static_cast<size_t>(hp.n_fft), &window}}) {
    const int r = load_host_f32(*g, req.path, name, count, kName, *out);
    if (r != 0 && r != 1) return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  if (const auto st = init_frontend(hp, std::move(filterbank), std::move(window), m.frontend)) return st;
  const auto bind = [&](vt::Context* c) { return bind_tensors(c, m.hparams, m.tensors); };
  if (const auto st = load_weights(req, params, kName, bind, weights_slots(m))) return st;
  set_capabilities(m);
  m.caps.n_languages = 0;
  m.caps.languages = nullptr;
  if (const auto st = read_capability_flags(g, m.caps)) return st;
  if (const auto st = read_language_lists(g, m)) return st;
  return fill_language_table(m);
}

}  // namespace

bool is_whisper(const transcribe_model* m) { return is_arch(m, kName); }

transcribe_status init_frontend(const WhisperHParams& hp, std::vector<float> filterbank, std::vector<float> window,
                                std::optional<MelFrontend>& frontend) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = hp.pad_mode;
  c.window = hp.window;
  if (hp.normalize != "whisper_logmel" && hp.normalize != "per_utterance") {
    log(TRANSCRIBE_LOG_ERROR, "whisper: unsupported fe_normalize='%s'", hp.normalize.c_str());
    return TRANSCRIBE_ERR_GGUF_LOAD;
  }
  c.normalize = "per_utterance";
  c.mel_filterbank = std::move(filterbank);
  c.window_values = std::move(window);
  frontend.reset();
  frontend.emplace(c);
  return TRANSCRIBE_OK;
}

void set_capabilities(transcribe_model& m) {
  m.caps.sample_rate = 16000;
  m.caps.lang_detect = 1;
  m.caps.translate = 1;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_SEGMENT;
  m.features |= 0xFu;
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<WhisperModel>(req, params, out, kName, "whisper", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<WhisperSession, WhisperModel>(
      model, params, out, kName, [](WhisperSession& s) { read_flash_attn_env(&s.encoder_flash, &s.decoder_flash); });
}

bool ext_accepts(transcribe_model*, uint32_t place, uint32_t tag) { return place == 0 && tag == kTag; }

transcribe_status validate_run(transcribe_session*, const transcribe_run_params* p) {
  return transcribe_ext_check(p == nullptr ? nullptr : p->ext, kTag, sizeof(transcribe_whisper_run_ext));
}

}  // namespace transcribe::whisper

extern "C" void transcribe_whisper_run_ext_init(transcribe_whisper_run_ext* e) {
  if (e == nullptr) return;
  std::memset(e, 0, sizeof *e);
  e->struct_size = sizeof *e;
  e->kind = transcribe::fourcc("WHRN");
  e->max_prompt_tokens = 223;
  e->temperature = 0.0f;
  e->temperature_increment = 0.2f;
  e->compression_ratio_threshold = 2.4f;
  e->logprob_threshold = -1.0f;
  e->no_speech_threshold = 0.6f;
  e->max_initial_timestamp = 1.0f;
}

extern "C" void transcribe_whisper_chunk_trace_init(transcribe_whisper_chunk_trace* t) {
  if (t == nullptr) return;
  std::memset(t, 0, sizeof *t);
  t->struct_size = sizeof *t;
}

static_assert(sizeof(transcribe_whisper_run_ext) == 80);
static_assert(sizeof(transcribe_whisper_chunk_trace) == 48);
