// What the models and sessions of every built family share, and the skeletons of a row's `load`
// and `session_init` (arch_row.h). A family derives its model from ArchModel and its session from
// ArchSession, and writes the two entry points with load_model and make_session:
//
//   transcribe_status load(const transcribe_load_request* req, const transcribe_model_load_params* params,
//                          transcribe_model** out) {
//     return load_model<MyModel>(req, params, out, "myfamily", "my-default-variant", load_into);
//   }
//   transcribe_status session_init(transcribe_model* model, const transcribe_session_params* params,
//                                  transcribe_session** out) {
//     return make_session<MySession, MyModel>(model, params, out, "myfamily",
//                                             [](MySession& s) { /* the family's own settings */ });
//   }
//
// `load_into(req, params, model)` reads the file into the new model: read_common_keys (capabilities, languages,
// tokenizer), the family's hyper-parameters, then the weights through
// load_weights(req, params, "myfamily", bind, weights_slots(m)) (weights_loader.h).
#pragma once

#include <memory>
#include <vector>

#include "arch.h"
#include "backend.h"
#include "gguf_kv.h"
#include "mel.h"
#include "model.h"
#include "tensor/log.h"
#include "tokenizer.h"

namespace transcribe {

// A loaded model of a built family: the weights of its file (one context, one buffer on the
// primary back end) and the back ends they live on; the weights are freed with the model.
class ArchModel : public transcribe_model {
 public:
  ArchModel() = default;
  ~ArchModel() override;

  vt::Context* weights_ctx = nullptr;
  BackendSet backends;
  vt::Buffer* weights_buffer = nullptr;
};

// A session of a built family: its graph context and its scheduler, freed with the session.
class ArchSession : public transcribe_session {
 public:
  explicit ArchSession(transcribe_model* m) : transcribe_session(m) {}
  ~ArchSession() override;

  vt::Context* compute_ctx = nullptr;  // metadata only; re-made for the graphs the session builds
  vt::Sched* sched = nullptr;          // made on first use, kept for the session's life
};

// Whether `m` is a model of the row named `name`.
bool is_arch(const transcribe_model* m, const char* name);

// The keys a family reads before its own, once it has set its capability defaults: the file's
// capability flags over them, the file's language lists, then the tokenizer.
transcribe_status read_common_keys(const GgufFile* g, transcribe_model& m, Tokenizer& tokenizer);

// A fresh metadata-only compute context of `bytes` for the session's next graph (the previous one
// is freed). TRANSCRIBE_ERR_OUT_OF_MEMORY, logged as "<family> run: compute context allocation
// failed — …", when it cannot be made.
transcribe_status renew_compute_context(ArchSession& s, size_t bytes, const char* family);
// The session's scheduler (made on first use); false when it cannot be made.
bool ensure_sched(ArchSession& s);
// Frees the compute context and makes a new metadata-only one of `bytes`.
bool new_compute_ctx(ArchSession& s, size_t bytes);
// Resets the session's scheduler and allocates `graph` on it.
bool place(ArchSession& s, vt::Graph* graph);

// Allocates the encoder `graph` on the session's scheduler, made on first use over `backends` with
// room for `nodes` nodes. TRANSCRIBE_ERR_OUT_OF_MEMORY, logged as "<family> run: scheduler
// allocation failed — …" or "<family> run: encoder graph allocation failed — …", when either fails.
transcribe_status place_encoder_graph(ArchSession& s, BackendSet& backends, vt::Graph* graph, size_t nodes,
                                      const char* family);

// The session's result of a decoder that emits token `ids[i]` at encoder frame `frames[i]`: the
// detokenized text with one leading space removed, token-level granularity, and one token record
// per id spanning its frame of `frame_ms` milliseconds.
void store_frame_tokens(transcribe_session& s, const Tokenizer& tok, const std::vector<int32_t>& ids,
                        const std::vector<int32_t>& frames, int64_t frame_ms);

// A row's `load`: checks the request, makes a Model of the row `name` with the file's variant
// (`default_variant` when it names none), fills it with `fill(*req, params, model)` and times the
// whole. The model goes to *out on success and is freed on failure (with whatever `fill` left in it).
template <typename Model, typename Fill>
transcribe_status load_model(const transcribe_load_request* req, const transcribe_model_load_params* params,
                             transcribe_model** out, const char* name, const char* default_variant, const Fill& fill) {
  if (req == nullptr || out == nullptr || req->gguf == nullptr) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  const int64_t start = vt::time_us();
  auto m = std::make_unique<Model>();
  m->ops = find_arch(name);
  m->variant = req->variant.empty() ? default_variant : req->variant;
  if (const transcribe_status st = fill(*req, params, *m)) return st;
  m->load_us = vt::time_us() - start;
  *out = m.release();
  return TRANSCRIBE_OK;
}

// A row's `session_init`: a Session of a model of the row `name`, with the caller's thread count and
// compute type, then `setup(session)` for the family's own settings.
template <typename Session, typename Model, typename Setup>
transcribe_status make_session(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out, const char* name, const Setup& setup) {
  if (out == nullptr || !is_arch(model, name)) return TRANSCRIBE_ERR_INVALID_ARGUMENT;
  auto s = std::make_unique<Session>(static_cast<Model*>(model));
  if (params != nullptr) {
    s->n_threads = params->n_threads;
    s->compute_type = static_cast<int32_t>(params->compute_type);
  }
  setup(*s);
  *out = s.release();
  return TRANSCRIBE_OK;
}

template <typename Session, typename Model>
transcribe_status make_session(transcribe_model* model, const transcribe_session_params* params,
                               transcribe_session** out, const char* name) {
  return make_session<Session, Model>(model, params, out, name, [](Session&) {});
}

// Reads the file's optional front-end tables into `c` and installs it as the model's mel front end
// (its `frontend_config` and `frontend` members); false when a table is there but wrong.
template <typename Model>
bool install_mel_frontend(Model& m, const GgufFile& g, const std::string& path, const char* caller, FrontendConfig c) {
  if (!load_frontend_tables(g, path, caller, c.num_mels, c.n_fft, c.win_length, c.mel_filterbank, c.window_values))
    return false;
  m.frontend_config = std::move(c);
  m.frontend.emplace(*m.frontend_config);
  return true;
}

}  // namespace transcribe
