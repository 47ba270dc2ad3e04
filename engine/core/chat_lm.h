// A chat model of the llama family (the GGUF files the hub converter writes): its keys, tokenizer,
// template and weights loaded onto the CPU back end, a key/value cache, and greedy generation on
// the decoder-only runtime's prompt pass and one-token step.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tokenizer.h"
#include "transcribe.h"

namespace transcribe::chat {

// How the next token is chosen: the arg-max when `temperature` is 0 or less, else a draw from the
// scores divided by `temperature`, kept to the smallest set of most likely tokens whose chances
// reach `top_p`, by a generator seeded with `seed` (the same seed, prompt and options give the
// same reply).
struct Sampling {
  float temperature = 0.0f;
  float top_p = 1.0f;
  uint64_t seed = 0;
};

// What a generation took: the prompt pass and the tokens after it, in microseconds; of the
// prompt's tokens, `prompt_reused` came from the cache.
struct GenerationTimes {
  int64_t prompt_us = 0, eval_us = 0;
  int32_t prompt_tokens = 0, prompt_reused = 0, eval_tokens = 0;
};

class Sampler;

// Receives each new token as soon as it is chosen; false ends the generation there.
using TokenSink = std::function<bool(int32_t)>;

class Model {
 public:
  ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  // The model of the file at `path` with a cache of `n_ctx` positions (0: the model's context,
  // at most 4096); null, with the reason in `error`, when it cannot be loaded.
  static std::unique_ptr<Model> open(const std::string& path, int32_t n_ctx, std::string& error);

  const Tokenizer& tokenizer() const;
  const std::string& chat_template() const;
  int32_t n_ctx() const;
  int32_t eos() const;

  // The greedy continuation of `prompt` (the cache rows of a beginning it shares with the last
  // prompt and reply are reused, or those of the prompt before, kept aside when the last one shared
  // too little of it): at most `max_tokens` tokens, the
  // end token not included, none past the cache. 0, 3 (an empty prompt or one the cache cannot
  // hold), or 4 (a graph that cannot be built or computed).
  transcribe_status generate(const std::vector<int32_t>& prompt, int32_t max_tokens, int32_t n_threads,
                             std::vector<int32_t>& out);
  // The same with `sampling`, each token handed to `sink` as it comes (the end token not), and
  // the times written to `times` when given.
  transcribe_status generate(const std::vector<int32_t>& prompt, int32_t max_tokens, int32_t n_threads,
                             const Sampling& sampling, const TokenSink& sink, GenerationTimes* times = nullptr);
  // The arg-max of the scores after `ids` by one prompt pass, with no cache reused (nothing is
  // kept aside afterwards either).
  transcribe_status next_token(const std::vector<int32_t>& ids, int32_t n_threads, int32_t& out);

  struct State;

 private:
  Model();
  // The prompt pass over `ids` and the token the sampler chooses after it. A beginning that the
  // last prompt and its reply left in the cache is not computed again.
  transcribe_status prompt_pass(const std::vector<int32_t>& ids, int32_t n_threads, Sampler& sampler, int32_t& out);
  // The pass over `ids` after their first `kept` tokens, whose cache rows are kept.
  transcribe_status extend(const std::vector<int32_t>& ids, int32_t kept, int32_t n_threads, Sampler& sampler,
                           int32_t& out);
  std::unique_ptr<State> s_;
};

}  // namespace transcribe::chat
