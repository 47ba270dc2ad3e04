// SenseVoice decoding: the prefix row of a requested language, and greedy CTC over the
// log-probabilities of one utterance, with the language read from the first kept control token.
#pragma once

#include <cstdint>

#include "hparams.h"
#include "sensevoice_model.h"
#include "transcribe.h"

namespace transcribe::sensevoice {

// The prefix row for `language`: null, "" and "auto" (and any language without a row of its own)
// give the automatic row.
int32_t language_prefix_id(const SenseVoiceHParams& hp, const char* language);

// The text-normalisation row: with inverse text normalisation on (2) "withitn", else "woitn".
int32_t textnorm_prefix_id(const SenseVoiceHParams& hp, const transcribe_run_params* p);

// Greedy CTC over `frames` rows of `vocab` log-probabilities (blank 0, repeats collapsed) into the
// session's result: tokens, one segment over the whole audio of `n_samples`, the text, the
// detected language when `language` asks for detection.
void ctc_decode_utterance(SenseVoiceSession& s, const SenseVoiceModel& m, const transcribe_run_params* p,
                          const float* log_probs, int32_t frames, int32_t vocab, const char* language,
                          int32_t n_samples);

}  // namespace transcribe::sensevoice
