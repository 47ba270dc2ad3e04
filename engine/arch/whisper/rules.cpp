// The whisper decoding rules (see rules.h).
#include "rules.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace transcribe::whisper {
namespace {

constexpr float kNegInf = -std::numeric_limits<float>::infinity();

void suppress(float* logits, int64_t from, int64_t to) {
  for (int64_t i = std::max<int64_t>(from, 0); i < to; ++i) logits[i] = kNegInf;
}

// m + log(sum exp(x - m)) over the finite x of [from, to), with m the largest finite value;
// minus infinity when there is none or the sum is not positive.
double log_sum_exp(const float* x, int64_t from, int64_t to, double scale = 1.0) {
  double m = -std::numeric_limits<double>::infinity();
  for (int64_t i = from; i < to; ++i)
    if (std::isfinite(x[i])) m = std::max(m, scale * x[i]);
  if (!std::isfinite(m)) return -std::numeric_limits<double>::infinity();
  double sum = 0;
  for (int64_t i = from; i < to; ++i)
    if (std::isfinite(x[i])) sum += std::exp(scale * x[i] - m);
  return sum > 0 ? m + std::log(sum) : -std::numeric_limits<double>::infinity();
}

int32_t argmax(const float* x, int32_t n) {
  int32_t best = 0;
  for (int32_t i = 1; i < n; ++i)
    if (x[i] > x[best]) best = i;
  return best;
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

void apply_timestamp_rules(float* logits, const std::vector<int32_t>& picked, bool timestamps, int32_t no_timestamps_id,
                           int32_t ts_begin, int32_t n_vocab, int32_t eot, int32_t max_initial_index) {
  if (!timestamps) return;
  if (no_timestamps_id >= 0 && no_timestamps_id < n_vocab) logits[no_timestamps_id] = kNegInf;
  const size_t n = picked.size();
  const bool last_ts = n >= 1 && is_timestamp(picked[n - 1], ts_begin, n_vocab);
  const bool penult_ts = n < 2 || is_timestamp(picked[n - 2], ts_begin, n_vocab);
  if (last_ts) {
    if (penult_ts) suppress(logits, ts_begin, n_vocab);
    else suppress(logits, 0, std::min(eot, n_vocab));
  }
  for (size_t i = n; i-- > 0;) {
    if (!is_timestamp(picked[i], ts_begin, n_vocab)) continue;
    int64_t limit = (last_ts && !penult_ts) ? picked[i] : int64_t{picked[i]} + 1;
    suppress(logits, ts_begin, std::min<int64_t>(limit, n_vocab));
    break;
  }
  // Text ids end where the timestamps begin, or with the vocabulary of a file whose timestamps
  // would begin past it.
  const int64_t text_end = std::min(ts_begin, n_vocab);
  if (n == 0) {
    suppress(logits, 0, text_end);
    if (max_initial_index >= 0 && int64_t{ts_begin} + max_initial_index + 1 < n_vocab)
      suppress(logits, int64_t{ts_begin} + max_initial_index + 1, n_vocab);
  }
  const double ts_mass = ts_begin < n_vocab ? log_sum_exp(logits, std::max(ts_begin, 0), n_vocab)
                                            : -std::numeric_limits<double>::infinity();
  double text_max = -std::numeric_limits<double>::infinity();
  for (int64_t i = 0; i < text_end; ++i) text_max = std::max(text_max, double{logits[i]});
  if (text_max < ts_mass) suppress(logits, 0, text_end);
}

Pick greedy_pick(const float* logits, int32_t n_vocab) {
  Pick p;
  if (n_vocab < 1) {
    p.logprob = kNegInf;
    return p;
  }
  p.id = argmax(logits, n_vocab);
  const double lse = log_sum_exp(logits, 0, n_vocab);
  p.logprob = std::isfinite(lse) ? static_cast<float>(double{logits[p.id]} - lse) : kNegInf;
  return p;
}

int32_t sample_token(const float* logits, int32_t n_vocab, std::mt19937& rng, std::vector<double>& scratch,
                     float temperature) {
  if (temperature <= 0) return n_vocab < 2 ? 0 : argmax(logits, n_vocab);
  if (n_vocab < 1) return 0;
  double m = -std::numeric_limits<double>::infinity();
  for (int32_t i = 0; i < n_vocab; ++i)
    if (std::isfinite(logits[i])) m = std::max(m, double{logits[i]});
  if (!std::isfinite(m)) return 0;
  scratch.assign(static_cast<size_t>(n_vocab), 0.0);
  double sum = 0;
  for (int32_t i = 0; i < n_vocab; ++i)
    if (std::isfinite(logits[i])) sum += scratch[static_cast<size_t>(i)] = std::exp((logits[i] - m) / temperature);
  if (!(sum > 0)) return argmax(logits, n_vocab);
  const uint64_t lo = rng(), hi = rng();
  const double u = static_cast<double>(lo + (hi << 32)) * 0x1p-64;
  const double r = sum * u;
  double run = 0;
  for (int32_t i = 0; i < n_vocab; ++i) {
    run += scratch[static_cast<size_t>(i)];
    if (run > r) return i;
  }
  return n_vocab - 1;
}

float token_logprob(const float* logits, int32_t n_vocab, int32_t token, float temperature) {
  const double scale = temperature > 0 ? temperature : 1.0;
  if (token < 0 || token >= n_vocab) return kNegInf;
  const double lse = log_sum_exp(logits, 0, n_vocab, scale);
  return std::isfinite(lse) ? static_cast<float>(scale * logits[token] - lse) : kNegInf;
}

void record_token(int32_t token, std::vector<int32_t>& tokens, std::vector<int32_t>& text, int32_t ts_begin,
                  int32_t n_vocab) {
  tokens.push_back(token);
  if (is_text_token(token, ts_begin, n_vocab)) text.push_back(token);
}

float token_compression_ratio(const std::vector<int32_t>& tokens, int32_t n_vocab) {
  if (tokens.empty()) return 0.0f;
  const size_t width = n_vocab < 2 ? 1 : static_cast<size_t>(std::floor(std::log2(double(n_vocab)) / 8.0)) + 1;
  std::vector<unsigned char> raw;
  raw.reserve(tokens.size() * width);
  for (int32_t t : tokens) {
    const uint32_t u = static_cast<uint32_t>(t);
    for (size_t b = 0; b < width; ++b) raw.push_back(b < 4 ? static_cast<unsigned char>(u >> (8 * b)) : 0);
  }
  uLongf out_len = compressBound(static_cast<uLong>(raw.size()));
  std::vector<unsigned char> out(out_len);
  if (compress2(out.data(), &out_len, raw.data(), static_cast<uLong>(raw.size()), Z_DEFAULT_COMPRESSION) != Z_OK ||
      out_len == 0)
    return 0.0f;
  return static_cast<float>(static_cast<double>(raw.size()) / static_cast<double>(out_len));
}

std::string decode_text_tokens(const std::vector<int32_t>& tokens, size_t first, size_t end, const Tokenizer& tok,
                               int32_t ts_begin, int32_t n_vocab) {
  std::vector<int32_t> kept;
  for (size_t i = first; i < std::min(end, tokens.size()); ++i)
    if (is_text_token(tokens[i], ts_begin, n_vocab)) kept.push_back(tokens[i]);
  if (kept.empty()) return {};
  std::string text = tok.detokenize(kept.data(), static_cast<int32_t>(kept.size()));
  size_t a = 0, b = text.size();
  while (a < b && is_blank(text[a])) ++a;
  while (b > a && is_blank(text[b - 1])) --b;
  return text.substr(a, b - a);
}

WindowSplit split_window_segments(const std::vector<int32_t>& tokens, const Tokenizer& tok, int64_t window_start,
                                  int32_t window_frames, bool make_segments, int32_t ts_begin, int32_t n_vocab) {
  WindowSplit out;
  out.seek_advance = window_frames;
  const size_t len = tokens.size();
  if (len == 0) return out;
  const int64_t offset_ms = window_start * 10;
  const auto ts = [&](size_t i) { return is_timestamp(tokens[i], ts_begin, n_vocab); };
  std::vector<size_t> bounds;
  for (size_t i = 0; i + 1 < len; ++i)
    if (ts(i) && ts(i + 1)) bounds.push_back(i + 1);
  const bool single_end = len >= 2 && !ts(len - 2) && ts(len - 1);
  const auto add_segment = [&](int64_t t0, int64_t t1, size_t first, size_t end) {
    if (!make_segments) return;
    SegmentElement s;
    s.text = decode_text_tokens(tokens, first, end, tok, ts_begin, n_vocab);
    s.t0_ms = t0;
    s.t1_ms = t1;
    if (!s.text.empty()) out.segments.push_back(std::move(s));
  };
  if (!bounds.empty()) {
    if (single_end) bounds.push_back(len);
    else bounds.back() += 1;
    size_t start = 0;
    for (size_t k = 0; k < bounds.size(); ++k) {
      const size_t end = bounds[k];
      if (end > start && start < len && ts(start)) {
        const bool last = k + 1 == bounds.size();
        const size_t end_idx = last && !single_end ? end - 2 : end - 1;
        if (end_idx >= start && end_idx < len && ts(end_idx)) {
          const int64_t t0 = offset_ms + int64_t{tokens[start] - ts_begin} * 20;
          const int64_t t1 = tokens[end_idx] < tokens[start] ? t0 : offset_ms + int64_t{tokens[end_idx] - ts_begin} * 20;
          add_segment(t0, t1, start, end);
          out.slices.emplace_back(tokens.begin() + static_cast<std::ptrdiff_t>(start),
                                  tokens.begin() + static_cast<std::ptrdiff_t>(std::min(end, len)));
        }
      }
      start = end;
    }
    const size_t b = bounds.back();
    if (!single_end && b > 1 && ts(b - 2)) out.seek_advance = (tokens[b - 2] - ts_begin) * 2;
    return out;
  }
  int64_t last_pos = window_frames / 2;
  for (size_t i = len; i-- > 0;)
    if (ts(i) && tokens[i] != ts_begin) {
      last_pos = tokens[i] - ts_begin;
      break;
    }
  add_segment(offset_ms, offset_ms + last_pos * 20, 0, len);
  out.slices.push_back(tokens);
  return out;
}

}  // namespace transcribe::whisper
