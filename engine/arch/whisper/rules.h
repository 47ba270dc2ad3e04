// The host-side decoding rules of whisper: timestamp-token rules on the logits, greedy and
// temperature picks with their log-probabilities, the token compression ratio that judges an
// attempt, and the split of a window's tokens into timestamped segments, prompt slices and the
// seek advance.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model.h"
#include "tokenizer.h"

namespace transcribe::whisper {

// The largest id that can be a text token, whatever the model.
inline constexpr int32_t kLastTextToken = 50256;

inline bool is_timestamp(int32_t t, int32_t ts_begin, int32_t n_vocab) { return t >= ts_begin && t < n_vocab; }
inline bool is_text_token(int32_t t, int32_t ts_begin, int32_t n_vocab) {
  return t >= 0 && t <= kLastTextToken && !is_timestamp(t, ts_begin, n_vocab);
}

// Suppresses in place what the timestamp rules forbid after `picked` (the attempt's tokens
// without the prompt); `max_initial_index` < 0 puts no limit on the first timestamp.
void apply_timestamp_rules(float* logits, const std::vector<int32_t>& picked, bool timestamps, int32_t no_timestamps_id,
                           int32_t ts_begin, int32_t n_vocab, int32_t eot, int32_t max_initial_index);

struct Pick {
  int32_t id = 0;
  float logprob = 0.0f;
};
Pick greedy_pick(const float* logits, int32_t n_vocab);

// A draw from softmax(logits / temperature); greedy for a temperature of 0 or less.
int32_t sample_token(const float* logits, int32_t n_vocab, std::mt19937& rng, std::vector<double>& scratch,
                     float temperature);

// log softmax(scale × logits)[token], scale = the temperature when positive, else 1.
float token_logprob(const float* logits, int32_t n_vocab, int32_t token, float temperature);

void record_token(int32_t token, std::vector<int32_t>& tokens, std::vector<int32_t>& text, int32_t ts_begin,
                  int32_t n_vocab);

// Raw byte length over deflated length of the ids written in the fewest bytes that hold n_vocab.
float token_compression_ratio(const std::vector<int32_t>& tokens, int32_t n_vocab);

// The text tokens of tokens[first, end), detokenised and trimmed of ASCII blanks.
std::string decode_text_tokens(const std::vector<int32_t>& tokens, size_t first, size_t end, const Tokenizer& tok,
                               int32_t ts_begin, int32_t n_vocab);

struct WindowSplit {
  std::vector<SegmentElement> segments;
  std::vector<std::vector<int32_t>> slices;
  int32_t seek_advance = 0;  // feature frames
};

// `window_start` in feature frames (10 ms each); one timestamp step is 20 ms.
WindowSplit split_window_segments(const std::vector<int32_t>& tokens, const Tokenizer& tok, int64_t window_start,
                                  int32_t window_frames, bool make_segments, int32_t ts_begin, int32_t n_vocab);

}  // namespace transcribe::whisper
