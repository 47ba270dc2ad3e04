// The parakeet offline run's shared pieces: turning decoded tokens into results, the language
// prompt input and the token-text helpers the streaming refresh reuses.
#pragma once

#include <string>
#include <vector>

#include "parakeet_model.h"

namespace transcribe::parakeet {

// Decodes T frames of width D with the model's head and fills the session's result lists.
// `batch_index` ≥ 0 marks a batch item (no rescoring recorder); `dump_tag` may be null.
transcribe_status decode_and_collect(ParakeetSession& s, const ParakeetModel& m, const transcribe_run_params& p,
                                     const float* frames, int32_t T, int32_t D, int32_t batch_index,
                                     const char* dump_tag);

// Q × T × B zeros with a 1 at each item's prompt id in every frame; false for no id or one outside [0, Q).
bool fill_prompt_one_hot(std::vector<float>& out, int32_t Q, int32_t T, int32_t B, const std::vector<int32_t>& ids);

bool is_special_token(const Tokenizer& tok, int32_t id);

// Drops every space that follows a space, then leading and trailing spaces.
void collapse_spaces(std::string& text);

// t0/t1 of a token at encoder frame f lasting d frames, rounded half away from zero.
int64_t frame_ms(const ParakeetHParams& hp, int64_t frame);

// The session's scheduler (made on first use), reset, with `graph` allocated on it; null on
// failure, logging `new_message` or `alloc_message` when they are not null.
vt::Sched* place_graph(ParakeetSession& s, vt::Graph* graph, const char* new_message, const char* alloc_message);

// A fresh no-alloc compute context of `mib` MiB replacing the previous one; false on failure.
bool renew_compute_ctx(ParakeetSession& s, size_t mib);

// Uploads a host vector into a graph input.
bool upload(vt::Tensor* t, const std::vector<float>& v);

// A language for messages: between double quotes, or <null> without them.
std::string language_text(const char* language);

}  // namespace transcribe::parakeet
