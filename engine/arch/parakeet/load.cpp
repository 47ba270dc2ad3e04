// Loading a parakeet model file: keys, front end, tensors, back ends, weight preparation and the
// decoder; and making sessions.
#include <cstring>

#include "debug_dump.h"
#include "parakeet_model.h"
#include "row.h"
#include "weights_loader.h"

namespace transcribe::parakeet {
namespace {

constexpr const char* kName = "parakeet";

FrontendConfig frontend_config(const ParakeetHParams& hp) {
  FrontendConfig c = mel_config_of(hp);
  c.pad_mode = "constant";
  c.window = "hann_symmetric";
  c.normalize = hp.normalize;
  c.global_log_mel_max = 1.5f;
  c.log_clamp_min = 0.0f;
  return c;
}

bool streams(const ParakeetHParams& hp) {
  if (hp.att_context_style == AttContextStyle::ChunkedLimitedWithRc)
    return !hp.att_chunk_left_choices.empty() && !hp.att_chunk_chunk_choices.empty() &&
           !hp.att_chunk_right_choices.empty();
  return hp.att_context_style == AttContextStyle::ChunkedLimited && hp.att_context_left >= 0 &&
         hp.att_context_right >= 0;
}

transcribe_status load_into(const transcribe_load_request& req, const transcribe_model_load_params* params,
                            ParakeetModel& m) {
  m.caps.sample_rate = 16000;
  m.caps.translate = 0;
  m.caps.timestamps = TRANSCRIBE_TIMESTAMPS_TOKEN;
  m.features |= uint64_t{1} << 3;
  const GgufFile* g = req.gguf.get();
  if (const auto st = read_common_keys(g, m, *m.tokenizer_)) return st;
  if (const auto st = load_hparams(g, m.hparams)) return st;
  if (streams(m.hparams)) m.caps.streaming = 1;
  m.frontend.emplace(frontend_config(m.hparams));

  const auto bind = [&](vt::Context* c) { return bind_tensors(c, m.hparams, m.tensors); };
  if (const auto st = load_weights(req, params, kName, bind, weights_slots(m))) return st;
  if (m.hparams.conv_norm_type == ConvNormType::BatchNorm)
    if (const auto st = fold_batch_norm(m)) return st;
  if (const auto st = promote_pointwise_weights(m)) return st;
  if (const auto st = decoder_init(m.hparams, m.tensors, m.decoder)) return st;
  if (m.decoder.rescore_weights) {
    auto src = std::make_shared<RescoreSource>();
    src->model_id = m.id;
    const auto name = req.metadata.find("general.name");
    src->model_name = name == req.metadata.end() ? "" : name->second;
    src->decoder = m.decoder.rescore_weights;
    src->tokenizer = m.tokenizer_;
    m.rescore = std::move(src);
  }
  return TRANSCRIBE_OK;
}

}  // namespace

ParakeetModel::~ParakeetModel() {
  free_context_and_buffer(bn_ctx, bn_buffer);
  free_context_and_buffer(promoted_ctx, promoted_buffer);
}

ParakeetSession::~ParakeetSession() {
  free_context_and_buffer(stream.cache_ctx, stream.cache_buffer);
  free_context_and_buffer(stream.pos_proj_ctx, stream.pos_proj_buffer);
}

transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
                       transcribe_model** out) {
  return load_model<ParakeetModel>(req, params, out, kName, "tdt-0.6b-v2", load_into);
}

transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out) {
  return make_session<ParakeetSession, ParakeetModel>(model, params, out, kName);
}

}  // namespace transcribe::parakeet
