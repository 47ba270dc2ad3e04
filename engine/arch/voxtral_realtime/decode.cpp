// The host side of decoding: the prompt, the padded audio, the number of proposed tokens, the
// proposals from the token history, the cache size a clip needs, and the transcript of the ids.
#include <algorithm>

#include "voxtral_realtime.h"

namespace transcribe::voxtral_realtime {

int32_t proposal_count(const transcribe_run_params* p) {
  if (p == nullptr || p->struct_size < 60) return 1;
  const int32_t d = p->arch_param;
  if (d == 0) return 0;
  if (d < 2) return 1;
  return std::min(d, kMaxProposals);
}

std::vector<int32_t> build_prompt(const Model& m, int32_t delay) {
  std::vector<int32_t> ids(static_cast<size_t>(1 + m.n_left_pad_tokens + delay), m.streaming_pad_id);
  ids[0] = m.bos_id;
  return ids;
}

std::vector<float> padded_audio(const float* samples, int32_t n, int64_t per_embedding, int32_t left, int32_t delay) {
  const int64_t S = per_embedding, blocks = (int64_t{n} + S - 1) / S;
  std::vector<float> out(static_cast<size_t>(S * (blocks + left + delay + 11)), 0.0f);
  std::copy_n(samples, n, out.begin() + static_cast<std::ptrdiff_t>(S * left));
  return out;
}

int32_t kv_capacity_for(int32_t n_audio) {
  int64_t c = kSessionKvPositions;
  while (c <= n_audio) c *= 2;
  return static_cast<int32_t>(std::min<int64_t>(c, INT32_MAX));
}

int64_t segment_end_ms(int64_t samples, int32_t sample_rate) {
  return sample_rate > 0 ? samples * 1000 / sample_rate : 0;
}

void Proposer::seed(const std::vector<int32_t>& prompt) {
  history = prompt;
  last.clear();
  for (size_t i = 0; i < prompt.size(); ++i) last[prompt[i]] = static_cast<int32_t>(i);
}

std::vector<int32_t> Proposer::propose(int32_t current, int32_t d) const {
  std::vector<int32_t> out(static_cast<size_t>(d), kUnseenProposal);
  const auto it = last.find(current);
  if (it == last.end()) return out;
  for (int32_t k = 0; k < d; ++k) {
    const size_t at = static_cast<size_t>(it->second) + 1 + static_cast<size_t>(k);
    if (at < history.size()) out[static_cast<size_t>(k)] = history[at];
  }
  return out;
}

void Proposer::accept(int32_t token) {
  last[token] = static_cast<int32_t>(history.size());
  history.push_back(token);
}

std::string tokens_to_text(const Model& m, const std::vector<int32_t>& tokens) {
  std::vector<int32_t> kept;
  for (const int32_t id : tokens)
    if (!m.tokenizer_.is_control_token(id)) kept.push_back(id);
  std::string text = m.tokenizer_.detokenize(kept.data(), static_cast<int32_t>(kept.size()));
  const char* blanks = " \t\n\v\f\r";
  const size_t b = text.find_first_not_of(blanks);
  if (b == std::string::npos) return {};
  return text.substr(b, text.find_last_not_of(blanks) - b + 1);
}

}  // namespace transcribe::voxtral_realtime
