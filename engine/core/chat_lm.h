// A chat model of the llama family (the GGUF files the hub converter writes): its keys, tokenizer,
// template and weights loaded onto the CPU back end, a key/value cache, and greedy generation on
// the decoder-only runtime's prompt pass and one-token step.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tokenizer.h"
#include "transcribe.h"

namespace transcribe::chat {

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

  // The greedy continuation of `prompt` (the cache begins anew): at most `max_tokens` tokens, the
  // end token not included, none past the cache. 0, 3 (an empty prompt or one the cache cannot
  // hold), or 4 (a graph that cannot be built or computed).
  transcribe_status generate(const std::vector<int32_t>& prompt, int32_t max_tokens, int32_t n_threads,
                             std::vector<int32_t>& out);
  // The arg-max of the scores after `ids` by one prompt pass, with no cache reused.
  transcribe_status next_token(const std::vector<int32_t>& ids, int32_t n_threads, int32_t& out);

  struct State;

 private:
  Model();
  std::unique_ptr<State> s_;
};

}  // namespace transcribe::chat
