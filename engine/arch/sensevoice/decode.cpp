// Greedy CTC decoding with the language and event prefixes.
#include "decode.h"

#include <cmath>
#include <cstring>
#include <string>

#include "tensor/log.h"

namespace transcribe::sensevoice {
namespace {

constexpr int32_t kBlank = 0;
constexpr const char* kDetectable[] = {"zh", "en", "yue", "ja", "ko"};

bool wants_detection(const char* language) {
  return language == nullptr || *language == '\0' || std::strcmp(language, "auto") == 0;
}

std::string without_leading_space(std::string text) {
  if (!text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

// The language inside a control token's text "<|xx|>", or empty.
std::string language_of(const std::string& text) {
  if (text.size() <= 4 || text.compare(0, 2, "<|") != 0 || text.compare(text.size() - 2, 2, "|>") != 0) return {};
  const std::string inside = text.substr(2, text.size() - 4);
  for (const char* l : kDetectable)
    if (inside == l) return inside;
  return {};
}

}  // namespace

int32_t language_prefix_id(const SenseVoiceHParams& hp, const char* language) {
  if (language == nullptr) return hp.lang_auto;
  const struct {
    const char* name;
    int32_t row;
  } rows[] = {{"zh", hp.lang_zh},   {"en", hp.lang_en}, {"yue", hp.lang_yue},
              {"ja", hp.lang_ja},   {"ko", hp.lang_ko}, {"nospeech", hp.lang_nospeech}};
  for (const auto& r : rows)
    if (std::strcmp(language, r.name) == 0) return r.row;
  return hp.lang_auto;
}

int32_t textnorm_prefix_id(const SenseVoiceHParams& hp, const transcribe_run_params* p) {
  return p != nullptr && p->itn == 2 ? hp.withitn : hp.woitn;
}

void ctc_decode_utterance(SenseVoiceSession& s, const SenseVoiceModel& m, const transcribe_run_params* p,
                          const float* log_probs, int32_t frames, int32_t vocab, const char* language,
                          int32_t n_samples) {
  const int64_t start = vt::time_us();
  std::vector<int32_t>& kept = s.collapsed;
  kept.clear();
  int32_t previous = -1;
  for (int32_t t = 0; t < frames; ++t) {
    const float* row = log_probs + static_cast<size_t>(t) * static_cast<size_t>(vocab);
    int32_t best = 0;
    for (int32_t v = 1; v < vocab; ++v)
      if (row[v] > row[best]) best = v;
    if (best != previous && best != kBlank) kept.push_back(best);
    previous = best;
  }
  if (kept.empty()) {
    s.decode_us = vt::time_us() - start;
    return;
  }
  const Tokenizer& tok = m.tokenizer_;
  const auto piece_text = [&](int32_t id) { return tok.detokenize(&id, 1); };
  if (wants_detection(language) && tok.is_control_token(kept.front()))
    s.detected_language = language_of(without_leading_space(piece_text(kept.front())));
  const bool keep_special = p != nullptr && p->special_tokens != 0;
  std::vector<int32_t> shown;
  for (int32_t id : kept) {
    TokenElement e;
    e.id = id;
    e.text = piece_text(id);
    e.word = -1;
    s.tokens.push_back(std::move(e));
    if (keep_special || !tok.is_control_token(id)) shown.push_back(id);
  }
  SegmentElement seg;
  seg.text = without_leading_space(tok.detokenize(shown.data(), static_cast<int32_t>(shown.size())));
  seg.t0_ms = 0;
  seg.t1_ms = std::llround(static_cast<double>(n_samples) * 1000.0 / m.hparams.sample_rate);
  seg.first_token = 0;
  seg.n_tokens = static_cast<int32_t>(s.tokens.size());
  s.text = seg.text;
  s.segments.push_back(std::move(seg));
  s.returned_timestamps = 0;
  s.has_result = 1;
  s.decode_us = vt::time_us() - start;
}

}  // namespace transcribe::sensevoice
